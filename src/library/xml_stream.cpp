#include "library/xml_stream.h"

#include "library/utf8.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace quarlo {

namespace {

// The classes of a byte that the tag reading asks about, looked up once per byte.
enum : unsigned char { SPACE = 1, ENDS_NAME = 2, IN_VALUE = 4, NAME = 8, CONTROL = 16 };

constexpr std::array<unsigned char, 256> byte_classes() {
    std::array<unsigned char, 256> t{};
    for (const char c : {' ', '\t', '\n', '\r'}) t[static_cast<unsigned char>(c)] |= SPACE | ENDS_NAME;
    for (const char c : {'/', '>', '=', '<', '"', '\'', '&'}) t[static_cast<unsigned char>(c)] |= ENDS_NAME;
    // The ASCII name characters; a name's other bytes are looked at one character at a time.
    for (int c = 0; c < 0x80; ++c)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' || c == '-' || c == '.')
            t[std::size_t(c)] |= NAME;
    // The control characters but tab and line ends: refused in the markup, spaces in a value.
    for (int c = 0; c < 0x20; ++c)
        if (!(t[std::size_t(c)] & SPACE)) t[std::size_t(c)] |= CONTROL;
    // What an attribute value's reading stops at: its quotes, a <, a reference, a byte that is
    // not ASCII, a control character.
    for (const char c : {'"', '\'', '<', '&'}) t[static_cast<unsigned char>(c)] |= IN_VALUE;
    for (int c = 0x80; c < 0x100; ++c) t[std::size_t(c)] |= IN_VALUE;
    for (int c = 0; c < 0x20; ++c)
        if (t[std::size_t(c)] & CONTROL) t[std::size_t(c)] |= IN_VALUE;
    return t;
}
constexpr std::array<unsigned char, 256> CLASSES = byte_classes();

bool is_space(char c) { return CLASSES[static_cast<unsigned char>(c)] & SPACE; }
bool ends_name(char c) { return CLASSES[static_cast<unsigned char>(c)] & ENDS_NAME; }
bool stops_value(char c) { return CLASSES[static_cast<unsigned char>(c)] & IN_VALUE; }
bool plain_name(char c) { return CLASSES[static_cast<unsigned char>(c)] & NAME; }
bool is_control(char c) { return CLASSES[static_cast<unsigned char>(c)] & CONTROL; }

// Whether a character outside ASCII may stand in a name, first or later (the XML 1.0 rules).
bool name_char(std::uint32_t c, bool first) {
    const bool start = (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
                       (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
                       (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
                       (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
    if (start || first) return start;
    return c == 0xB7 || (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// True when none of the eight bytes at p stops a value's reading (see IN_VALUE): the bulk of a
// long value is passed over a word at a time.
bool plain8(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    // A byte equal to c becomes zero, and the classic test finds a zero byte in a word.
    const auto has = [&](unsigned char c) {
        const std::uint64_t x = w ^ (ones * c);
        return (x - ones) & ~x & highs;
    };
    // And a byte below 0x20 (a control character, or a tab or line end, which the slow path lets
    // pass) leaves the fast path as well.
    const std::uint64_t low = (w - ones * 0x20) & ~w & highs;
    return !((w & highs) | has('"') | has('\'') | has('<') | has('&') | low);
}

bool bad_name_start(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '.' || ends_name(c); }

bool valid_char(std::uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

bool control_code(std::uint32_t c) { return c < 0x20 && c != 0x9 && c != 0xA && c != 0xD; }

constexpr std::uint32_t NO_CHAR = 0xFFFFFFFF;

// The code point of a character reference's body ("#65", "#x41"); NO_CHAR when it is none. A
// control character counts: a writer that knows it may not write the byte writes the reference
// instead, and it reads as a space like the byte.
std::uint32_t char_ref(std::string_view body) {
    if (body.size() < 2 || body[0] != '#') return NO_CHAR;
    const bool hex = body[1] == 'x';
    const std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty() || digits.size() > 8) return NO_CHAR;
    std::uint32_t v = 0;
    for (const char c : digits) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return NO_CHAR;
        v = v * (hex ? 16 : 10) + std::uint32_t(d);
        if (v > 0x10FFFF) return NO_CHAR;
    }
    return valid_char(v) || control_code(v) ? v : NO_CHAR;
}

// Whether a value must be looked at character by character: it holds a reference, or a byte below
// a space (a tab or a line end, which read as spaces, or a control character).
bool plain_value(std::string_view raw) {
    return std::none_of(raw.begin(), raw.end(), [](char c) { return c == '&' || static_cast<unsigned char>(c) < 0x20; });
}

// A token as the reader of the kept bytes is to read it, with each control character (written as
// it is or by a reference) a space, as the stream read it. Character data holds no references.
void append_mended(std::string& out, std::string_view token) {
    const bool cdata = token.starts_with("<![CDATA[");
    for (std::size_t i = 0; i < token.size(); ++i) {
        const char c = token[i];
        if (is_control(c)) {
            out += ' ';
            continue;
        }
        if (c == '&' && !cdata) {
            // The stream checked every reference of the token: each ends within it.
            const std::size_t semi = token.find(';', i);
            if (semi != std::string_view::npos && control_code(char_ref(token.substr(i + 1, semi - i - 1)))) {
                out += ' ';
                i = semi;
                continue;
            }
        }
        out += c;
    }
}

QChar predefined(std::string_view name) {
    if (name == "lt") return QLatin1Char('<');
    if (name == "gt") return QLatin1Char('>');
    if (name == "amp") return QLatin1Char('&');
    if (name == "apos") return QLatin1Char('\'');
    if (name == "quot") return QLatin1Char('"');
    return QChar();
}

}  // namespace

void warn_mended(const QLoggingCategory& category, const char* reader, const QString& file, const XmlMended& mended, QIODevice& in) {
    if (mended.count == 0) return;
    // The line is counted only now, on this rare path, so that the reading itself counts nothing.
    std::optional<std::uint64_t> line;
    if (!in.isSequential() && in.seek(0)) {
        std::uint64_t lines = 1, left = mended.first;
        std::vector<char> block(1 << 16);
        while (left > 0) {
            const qint64 n = in.read(block.data(), qint64(std::min<std::uint64_t>(left, block.size())));
            if (n <= 0) break;
            lines += std::uint64_t(std::count(block.data(), block.data() + n, '\n'));
            left -= std::uint64_t(n);
        }
        if (left == 0) line = lines;
    }
    const QString where = line ? QStringLiteral("byte %1, line %2").arg(mended.first).arg(*line) : QStringLiteral("byte %1").arg(mended.first);
    const QString what = mended.count == 1 ? QStringLiteral("1 control character in its values, read as a space")
                                           : QStringLiteral("%1 control characters in its values, read as spaces").arg(mended.count);
    qCWarning(category, "%s: %s holds %s (the first at %s)", reader, qUtf8Printable(file), qUtf8Printable(what), qUtf8Printable(where));
}

std::string_view XmlStream::open_name() const {
    const std::size_t from = open_ends_.size() > 1 ? open_ends_[open_ends_.size() - 2] : 0;
    return std::string_view(open_names_).substr(from, open_ends_.back() - from);
}

void XmlStream::fail(const std::string& what, std::size_t at) const { throw XmlStreamError(what, dropped_ + at); }

bool XmlStream::fill() {
    if (eof_) return false;
    if (pos_ > 0) {
        buf_.erase(0, pos_);
        dropped_ += pos_;
        pos_ = 0;
    }
    // Small reads first, so a small file costs little; then whole blocks.
    const std::size_t want = block_;
    block_ = std::min(block_ * 2, BLOCK);
    const std::size_t had = buf_.size();
    buf_.resize(had + want);
    const qint64 n = in_.read(buf_.data() + had, qint64(want));
    if (n < 0) {
        buf_.resize(had);
        fail("cannot read: " + in_.errorString().toStdString(), had);
    }
    buf_.resize(had + std::size_t(n));
    if (n == 0) eof_ = true;
    return n > 0;
}

void XmlStream::prolog() {
    const auto starts = [&](std::string_view s) { return std::string_view(buf_).substr(pos_).starts_with(s); };
    if (starts("\xEF\xBB\xBF")) pos_ += 3;
    if (starts("\xFE\xFF") || starts("\xFF\xFE") || starts(std::string_view("\0<", 2)) || starts(std::string_view("<\0", 2)))
        fail("unsupported encoding (UTF-16 or UTF-32)", pos_);
    if (!starts("<?xml") || buf_.size() < pos_ + 6 || !is_space(buf_[pos_ + 5])) return;
    std::size_t end;
    while ((end = buf_.find("?>", pos_)) == std::string::npos) {
        if (buf_.size() - pos_ > 4096 || !fill()) fail("the XML declaration does not end", pos_);
    }
    XmlMended unread;
    check_controls(std::string_view(buf_).substr(pos_, end - pos_), pos_, unread);
    std::string decl = buf_.substr(pos_, end - pos_);
    std::transform(decl.begin(), decl.end(), decl.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const std::size_t e = decl.find("encoding");
    if (e != std::string::npos) {
        const std::size_t q = decl.find_first_of("\"'", e);
        const std::size_t q2 = q == std::string::npos ? q : decl.find(decl[q], q + 1);
        if (q2 == std::string::npos) fail("malformed XML declaration", pos_);
        const std::string enc = decl.substr(q + 1, q2 - q - 1);
        if (enc == "iso-8859-1" || enc == "latin1" || enc == "latin-1") latin1_ = true;
        else if (enc != "utf-8" && enc != "utf8" && enc != "us-ascii" && enc != "ascii")
            fail("unsupported encoding " + enc, pos_);
    }
    pos_ = end + 2;
}

void XmlStream::run(Handler& handler) { run_until(handler, NO_STOP); }

bool XmlStream::run_until(Handler& handler, std::uint64_t stop) {
    fill();
    prolog();
    if (loop(handler, stop)) return true;
    ended();
    return false;
}

void XmlStream::run_rest(Handler& handler) {
    loop(handler, NO_STOP);
    ended();
}

void XmlStream::run_from(Handler& handler, std::uint64_t at, const std::vector<std::string>& open, bool latin1) {
    if (!in_.seek(qint64(at))) fail("cannot read: " + in_.errorString().toStdString(), 0);
    dropped_ = at;
    latin1_ = latin1;
    root_seen_ = true;
    for (const std::string& name : open) {
        open_names_.append(name);
        open_ends_.push_back(open_names_.size());
    }
    loop(handler, NO_STOP);
    ended();
}

std::vector<std::string> XmlStream::open_elements() const {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (const std::size_t end : open_ends_) {
        out.emplace_back(open_names_, from, end - from);
        from = end;
    }
    return out;
}

// Reads tokens to the end of the file, or up to the token that starts at byte `stop` (true).
bool XmlStream::loop(Handler& handler, std::uint64_t stop) {
    for (;;) {
        if (dropped_ + pos_ >= stop) {
            if (dropped_ + pos_ == stop) return true;
            stop = NO_STOP;  // a token ran over it
        }
        if (pos_ >= buf_.size()) {
            if (!fill()) break;
            continue;
        }
        if (kept_token(handler) == Got::token) continue;
        if (buf_.size() - pos_ > MAX_TOKEN) fail("markup or text too long", pos_);
        // At the end of the file only text may run to its last byte.
        if (!fill() && kept_token(handler) == Got::more) fail("the document is cut off", pos_);
    }
    return false;
}

void XmlStream::ended() const {
    if (!root_seen_) fail("no root element", pos_);
    if (!open_ends_.empty()) fail("the document is cut off inside <" + std::string(open_name()) + ">", pos_);
}

XmlStream::Got XmlStream::kept_token(Handler& handler) {
    const std::size_t at = pos_;
    const std::uint64_t mended_before = mended_.count;
    const Got got = next_token(handler);
    if (got == Got::token && keep_token_) {
        const std::string_view token = std::string_view(buf_).substr(at, pos_ - at);
        if (mended_.count == mended_before) keep_token_->append(token);
        else append_mended(*keep_token_, token);
        keep_token_ = keep_;
    }
    return got;
}

XmlStream::Got XmlStream::next_token(Handler& handler) {
    const std::size_t at = pos_;
    if (buf_[at] != '<') return text(at);
    if (at + 1 >= buf_.size()) return Got::more;
    const char c = buf_[at + 1];
    if (c == '/') return end_tag(at, handler);
    if (c == '?') {
        std::size_t i = at + 2;
        while (i < buf_.size() && !is_space(buf_[i]) && buf_[i] != '?') ++i;
        if (i >= buf_.size()) return Got::more;
        std::string target = buf_.substr(at + 2, i - at - 2);
        std::transform(target.begin(), target.end(), target.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
        if (target == "xml") fail("an XML declaration after the start", at);
        return skip_unread(at + 2, "?>");
    }
    if (c == '!') {
        if (buf_.size() < at + 9) {
            if (!eof_) return Got::more;
        }
        const std::string_view rest = std::string_view(buf_).substr(at);
        if (rest.starts_with("<!--")) return skip_unread(at + 4, "-->");
        if (rest.starts_with("<![CDATA[")) {
            if (open_ends_.empty()) fail("character data outside the root element", at);
            const Got got = skip_until(at + 9, "]]>");
            if (got == Got::token) {
                const std::string_view body = std::string_view(buf_).substr(at + 9, pos_ - 3 - at - 9);
                check_controls(body, at + 9, mended_);
                check_utf8(body, at + 9);
            }
            return got;
        }
        if (rest.starts_with("<!DOCTYPE")) fail("document type declarations are not read", at);
        fail("unknown markup", at);
    }
    return start_tag(at, handler);
}

XmlStream::Got XmlStream::skip_until(std::size_t from, std::string_view close) {
    const std::size_t end = buf_.find(close, from);
    if (end == std::string::npos) return Got::more;
    pos_ = end + close.size();
    return Got::token;
}

XmlStream::Got XmlStream::skip_unread(std::size_t from, std::string_view close) {
    const Got got = skip_until(from, close);
    if (got == Got::token) {
        // Nothing of it is read, and a stray control byte in it costs nothing; but a block of
        // damage over its end would hide everything up to the next such end.
        XmlMended unread;
        check_controls(std::string_view(buf_).substr(from, pos_ - close.size() - from), from, unread);
    }
    return got;
}

void XmlStream::check_references(std::string_view s, std::size_t at, XmlMended& into) const {
    std::size_t amp = s.find('&');
    while (amp != std::string_view::npos) {
        const std::size_t semi = s.find(';', amp);
        if (semi == std::string_view::npos || semi - amp > 12) fail("a bare & or an unfinished reference", at + amp);
        const std::string_view body = s.substr(amp + 1, semi - amp - 1);
        if (body.starts_with('#')) {
            const std::uint32_t c = char_ref(body);
            if (c == NO_CHAR) fail("an undefined entity or a bad character reference", at + amp);
            if (control_code(c)) into.add(dropped_ + at + amp);
        } else if (predefined(body).isNull()) {
            fail("an undefined entity or a bad character reference", at + amp);
        }
        amp = s.find('&', semi);
    }
}

void XmlStream::check_utf8(std::string_view s, std::size_t at) const {
    // A bad byte would become a replacement character in a path or a name, and the song would
    // be lost without a word: the file is not well-formed, as the XML rules have it.
    if (latin1_) return;
    const qsizetype bad = library::utf8::invalid_at(reinterpret_cast<const unsigned char*>(s.data()), qsizetype(s.size()));
    if (bad >= 0) fail("bytes that are not UTF-8", at + std::size_t(bad));
}

XmlStream::Got XmlStream::text(std::size_t at) {
    const void* lt = std::memchr(buf_.data() + at, '<', buf_.size() - at);
    if (!lt && !eof_) return Got::more;
    const std::size_t end = lt ? std::size_t(static_cast<const char*>(lt) - buf_.data()) : buf_.size();
    const std::string_view run = std::string_view(buf_).substr(at, end - at);
    if (open_ends_.empty()) {
        for (const char ch : run)
            if (!is_space(ch)) fail("text outside the root element", at);
    } else {
        check_controls(run, at, mended_);
        check_references(run, at, mended_);
        check_utf8(run, at);
    }
    pos_ = end;
    return Got::token;
}

void XmlStream::control_at(std::size_t i, ControlRun& run, XmlMended& into) const {
    // No writer puts a NUL into a text (its own strings end there); a crash leaves them by blocks.
    if (buf_[i] == '\0') fail("a NUL byte", i);
    if (i != run.next) run.from = i;
    run.next = i + 1;
    if (run.next - run.from > MAX_CONTROL_RUN)
        fail("more than " + std::to_string(MAX_CONTROL_RUN) + " control characters in a row", run.from);
    into.add(dropped_ + i);
}

void XmlStream::check_controls(std::string_view s, std::size_t at, XmlMended& into) const {
    ControlRun run;
    for (std::size_t k = 0; k < s.size(); ++k)
        if (is_control(s[k])) control_at(at + k, run, into);
}

std::size_t XmlStream::name_end(std::size_t i, const char* what, std::size_t at) const {
    const std::size_t n = buf_.size();
    const auto* b = reinterpret_cast<const unsigned char*>(buf_.data());
    const std::size_t from = i;
    for (;;) {
        while (i < n && plain_name(char(b[i]))) ++i;
        if (i >= n || ends_name(char(b[i]))) return i;
        // A damaged name would read as another one, and what the reader looks for in it would
        // be missing without a word: only name characters, each whole, may stand in it.
        if (b[i] < 0x80) fail(what, at);
        std::uint32_t c = b[i];
        int len = 1;
        if (!latin1_) {
            len = library::utf8::sequence_length(b, qsizetype(i), qsizetype(n));
            if (len == 0) {
                if (n - i < 4 && !eof_) return n;  // the rest of the character is still to be read
                fail(what, at);
            }
            c = b[i] & (0xFF >> (len + 1));
            for (int k = 1; k < len; ++k) c = (c << 6) | (b[i + std::size_t(k)] & 0x3F);
        }
        if (!name_char(c, i == from)) fail(what, at);
        i += std::size_t(len);
    }
}

XmlStream::Got XmlStream::start_tag(std::size_t at, Handler& handler) {
    const std::size_t n = buf_.size();
    const char* b = buf_.data();
    std::size_t i = name_end(at + 1, "a bad element name", at);
    if (i >= n) return Got::more;
    const std::string_view name(b + at + 1, i - at - 1);
    if (name.empty() || bad_name_start(name[0])) fail("a bad element name", at);
    attrs_.clear();
    // Told only once the whole tag is read: a tag cut by the block's end is read again.
    XmlMended mended;
    bool self_closing = false;
    for (;;) {
        const std::size_t before = i;
        while (i < n && is_space(b[i])) ++i;
        if (i >= n) return Got::more;
        if (b[i] == '>') {
            ++i;
            break;
        }
        if (b[i] == '/') {
            if (i + 1 >= n) return Got::more;
            if (b[i + 1] != '>') fail("a stray / in a tag", i);
            i += 2;
            self_closing = true;
            break;
        }
        if (i == before) fail("attributes without white space between them", i);
        const std::size_t name_at = i;
        i = name_end(i, "a bad attribute name", name_at);
        if (i >= n) return Got::more;
        const std::string_view attr(b + name_at, i - name_at);
        if (attr.empty() || bad_name_start(attr[0])) fail("a bad attribute name", name_at);
        while (i < n && is_space(b[i])) ++i;
        if (i >= n) return Got::more;
        if (b[i] != '=') fail("an attribute without a value", i);
        ++i;
        while (i < n && is_space(b[i])) ++i;
        if (i >= n) return Got::more;
        const char quote = b[i];
        if (quote != '"' && quote != '\'') fail("an attribute value without quotes", i);
        // One look at each byte (eight at a time while they are plain ASCII) finds the closing
        // quote; the checks that need more than that start at the first byte that asks for them.
        std::size_t close = i + 1;
        std::size_t first_amp = std::string::npos, first_high = std::string::npos;
        ControlRun run;
        for (;; ++close) {
            while (close + 8 <= n && plain8(b + close)) close += 8;
            while (close < n && !stops_value(b[close])) ++close;
            if (close >= n) return Got::more;
            const char c = b[close];
            if (c == quote) break;
            if (c == '<') fail("a < inside an attribute value", i);
            if (is_control(c)) control_at(close, run, mended);
            else if (c == '&' && first_amp == std::string::npos) first_amp = close;
            else if (static_cast<unsigned char>(c) >= 0x80 && first_high == std::string::npos) first_high = close;
        }
        const std::string_view raw(b + i + 1, close - i - 1);
        if (first_high != std::string::npos) check_utf8(std::string_view(b + first_high, close - first_high), first_high);
        if (first_amp != std::string::npos) check_references(std::string_view(b + first_amp, close - first_amp), first_amp, mended);
        for (const Attr& a : attrs_)
            if (a.name == attr) fail("an attribute given twice", name_at);
        attrs_.push_back({attr, raw});
        i = close + 1;
    }
    if (open_ends_.empty() && root_seen_) fail("a second root element", at);
    const int depth = int(open_ends_.size());
    if (depth >= max_depth_) fail("elements nested too deep", at);
    root_seen_ = true;
    mended_.add(mended);
    // The views point into buf_, which stays as it is until the handler returns.
    handler.start(name, depth, attrs_, *this);
    if (self_closing) {
        handler.end(name, depth);
    } else {
        open_names_.append(name);
        open_ends_.push_back(open_names_.size());
    }
    pos_ = i;
    return Got::token;
}

XmlStream::Got XmlStream::end_tag(std::size_t at, Handler& handler) {
    const void* gt = std::memchr(buf_.data() + at, '>', buf_.size() - at);
    if (!gt) return Got::more;
    const std::size_t end = std::size_t(static_cast<const char*>(gt) - buf_.data());
    std::string_view name = std::string_view(buf_).substr(at + 2, end - at - 2);
    while (!name.empty() && is_space(name.back())) name.remove_suffix(1);
    if (open_ends_.empty() || name != open_name()) fail("an end tag that closes no open element", at);
    const int depth = int(open_ends_.size()) - 1;
    handler.end(name, depth);
    open_ends_.pop_back();
    open_names_.resize(open_ends_.empty() ? 0 : open_ends_.back());
    pos_ = end + 1;
    return Got::token;
}

std::string_view XmlStream::bytes(const Attr& a, std::string& scratch) const {
    if (!latin1_ && plain_value(a.raw)) return a.raw;
    scratch = value(a).toStdString();
    return scratch;
}

QString XmlStream::value(const Attr& a) const {
    QString s = latin1_ ? QString::fromLatin1(a.raw.data(), qsizetype(a.raw.size()))
                        : QString::fromUtf8(a.raw.data(), qsizetype(a.raw.size()));
    // Nearly every value is plain text: one look at its bytes tells.
    if (plain_value(a.raw)) return s;
    // Line ends, tabs and control characters written in a value read as spaces; references come
    // after that.
    s.replace(QLatin1String("\r\n"), QLatin1String(" "));
    for (QChar& c : s)
        if (c.unicode() < 0x20) c = QLatin1Char(' ');
    QString out;
    out.reserve(s.size());
    qsizetype i = 0;
    while (i < s.size()) {
        const qsizetype amp = s.indexOf(QLatin1Char('&'), i);
        if (amp < 0) break;
        out += QStringView(s).mid(i, amp - i);
        const qsizetype semi = s.indexOf(QLatin1Char(';'), amp);
        const std::string body = s.mid(amp + 1, semi - amp - 1).toStdString();
        if (!body.empty() && body[0] == '#') {
            const std::uint32_t c = char_ref(body);
            if (control_code(c)) out += QLatin1Char(' ');
            else out += QString::fromUcs4(std::u32string(1, char32_t(c)).c_str(), 1);
        } else {
            out += predefined(body);
        }
        i = semi + 1;
    }
    out += QStringView(s).mid(i);
    return out;
}

}  // namespace quarlo
