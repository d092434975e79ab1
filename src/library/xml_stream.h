#pragma once
// A small streaming XML reader for large files from other programs: it reads the file in blocks,
// tells each element's start (with its attributes) and end, and keeps nothing of an element once
// it ended, so memory stays at one block plus the longest tag.
//
// It reads well-formed XML in UTF-8 (or ISO-8859-1 when the declaration says so) and rejects
// what it does not read: a document type declaration (so no entity of the file's own, and no
// external one, is ever expanded; the five predefined entities and character references stand for
// one character each), other encodings, bytes that are not UTF-8, names that hold other than name
// characters, control characters in the markup, an element or text longer than MAX_TOKEN,
// nesting deeper than MAX_DEPTH, and anything not well-formed, cut-off files included.
//
// A control character (but tab and line ends) inside an attribute value or a text, written as it
// is or by a character reference, reads as a space: DJ programs write one now and then (a
// backspace in a comment nobody reads), and refusing it would take a DJ's whole library out of
// the search for it. The markup around it stays as strict as above. What only damage leaves is
// refused wherever it stands: a NUL byte written as it is, and a run of more than
// MAX_CONTROL_RUN control bytes in a row.
#include <QIODevice>
#include <QLoggingCategory>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quarlo {

class XmlStreamError : public std::runtime_error {
public:
    XmlStreamError(const std::string& what, std::uint64_t offset)
        : std::runtime_error(what + " at byte " + std::to_string(offset)), offset(offset) {}
    std::uint64_t offset;
};

// The control characters a reading took as spaces: how many, and where the first stands.
struct XmlMended {
    std::uint64_t count = 0;
    std::uint64_t first = 0;  // byte of the file; meaningful when count > 0
    void add(std::uint64_t at) {
        if (count == 0 || at < first) first = at;
        ++count;
    }
    void add(const XmlMended& other) {
        if (other.count == 0) return;
        if (count == 0 || other.first < first) first = other.first;
        count += other.count;
    }
};

// Tells once, at warning level, that `file` (read through `in`) held control characters that
// were read as spaces, with the byte of the first and its line when `in` can be read again from
// its start. Nothing when there were none. `reader` opens the message ("virtualdj").
void warn_mended(const QLoggingCategory& category, const char* reader, const QString& file, const XmlMended& mended, QIODevice& in);

class XmlStream {
public:
    static constexpr std::size_t BLOCK = 1 << 20;
    static constexpr std::size_t MAX_TOKEN = 16u << 20;
    static constexpr int MAX_DEPTH = 256;
    // The longest run of control bytes read as spaces. A writer's slip leaves one or a few in a
    // value (a backspace in a comment, an escape code pasted with a title), never more than a
    // handful in a row; a crash or a failing disk leaves them by whole blocks, a sector (512
    // bytes) or a page (4 KB) at the least, which would otherwise read as one long value with the
    // songs it covered silently gone. 16 lies far from both. Tabs and line ends end a run.
    static constexpr std::size_t MAX_CONTROL_RUN = 16;

    // An attribute as written: its value still holds its entity references.
    struct Attr {
        std::string_view name;
        std::string_view raw;
    };

    class Handler {
    public:
        virtual ~Handler() = default;
        // depth: 0 for the root element. The views live until the call returns.
        virtual void start(std::string_view name, int depth, const std::vector<Attr>& attrs, const XmlStream& xml) = 0;
        virtual void end(std::string_view name, int depth) = 0;
    };

    // max_depth: a reader whose files may nest deeper (their own readers never recursed) raises it.
    explicit XmlStream(QIODevice& in, int max_depth = MAX_DEPTH) : in_(in), max_depth_(max_depth) {}
    // Reads the whole document. Throws XmlStreamError when it is not well-formed or not readable.
    void run(Handler& handler);
    // The same in two steps: run_until reads up to the token that starts at byte `stop` of the
    // file and returns true there, with the elements open at that point in open_elements(); it
    // returns false when no token starts there, having then read the whole document as run does.
    // After true, run_rest reads the rest as run would have.
    bool run_until(Handler& handler, std::uint64_t stop);
    void run_rest(Handler& handler);
    // Reads a document from byte `at`, where a token starts inside the elements `open` (their
    // names, outermost first), as run reads it from there: the prolog and everything before lie
    // in the part read by another stream. `latin1`: the encoding that prolog declared.
    void run_from(Handler& handler, std::uint64_t at, const std::vector<std::string>& open, bool latin1);
    // The names of the open elements, outermost first.
    std::vector<std::string> open_elements() const;

    // An attribute's value with its references replaced and its control characters as spaces
    // (already checked by run).
    QString value(const Attr& a) const;
    // The same as UTF-8 bytes: the value where it lies when it holds nothing to replace (nearly
    // every value), else its replaced text put in scratch. Lives as long as both.
    std::string_view bytes(const Attr& a, std::string& scratch) const;

    // From a handler's start: the bytes of that element, its tags included, are appended to *out
    // as written, up to and including the end tag of the element whose end passes nullptr; so a
    // small part of a large file can be kept for a document reader without a second pass.
    void keep(std::string* out) const {
        keep_ = out;
        if (out) keep_token_ = out;
    }
    // True when the declaration named ISO-8859-1: the kept bytes are in that encoding.
    bool latin1() const { return latin1_; }
    // The control characters read so far as spaces (in the kept bytes too, where they are spaces).
    const XmlMended& mended() const { return mended_; }

private:
    enum class Got { token, more };
    static constexpr std::uint64_t NO_STOP = ~std::uint64_t(0);
    bool loop(Handler& handler, std::uint64_t stop);
    void ended() const;
    bool fill();
    void check_utf8(std::string_view s, std::size_t at) const;
    // Where the last control byte of a run stood, and where the run started.
    struct ControlRun {
        std::size_t next = std::string::npos;
        std::size_t from = 0;
    };
    // The control byte at byte i of buf_ reads as a space and counts into `into`, unless it is
    // what only damage leaves: a NUL byte, or a run longer than MAX_CONTROL_RUN.
    void control_at(std::size_t i, ControlRun& run, XmlMended& into) const;
    void check_controls(std::string_view s, std::size_t at, XmlMended& into) const;
    // Where the name that starts at byte i ends; buf_.size() when more must be read first.
    // Fails with `what` at `at` when it holds anything but name characters.
    std::size_t name_end(std::size_t i, const char* what, std::size_t at) const;
    Got next_token(Handler& handler);
    Got kept_token(Handler& handler);
    std::string_view open_name() const;  // of the innermost open element
    Got start_tag(std::size_t at, Handler& handler);
    Got end_tag(std::size_t at, Handler& handler);
    Got skip_until(std::size_t at, std::string_view close);
    // The same for a comment or an instruction, refusing the damage a text refuses.
    Got skip_unread(std::size_t at, std::string_view close);
    Got text(std::size_t at);
    void check_references(std::string_view s, std::size_t at, XmlMended& into) const;
    void prolog();
    [[noreturn]] void fail(const std::string& what, std::size_t at) const;

    QIODevice& in_;
    std::string buf_;
    std::size_t block_ = 1 << 14;  // the size of the next read
    std::size_t pos_ = 0;         // next byte to read in buf_
    std::uint64_t dropped_ = 0;   // bytes of the file before buf_
    bool eof_ = false;
    bool latin1_ = false;
    bool root_seen_ = false;
    bool root_closed_ = false;
    int max_depth_;
    // The names of the open elements, one after another, and where each ends.
    std::string open_names_;
    std::vector<std::size_t> open_ends_;
    std::vector<Attr> attrs_;
    XmlMended mended_;
    mutable std::string* keep_ = nullptr;        // where the bytes of the tokens go
    mutable std::string* keep_token_ = nullptr;  // where the token being read goes
};

}  // namespace quarlo
