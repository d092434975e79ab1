#include "library/xml_halves.h"

#include "util/join_on_exit.h"
#include "util/memory.h"

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quarlo {
namespace {

// What the second half's reading needs of the file's head: the root element's name and the
// declared encoding. None when the head is not read cleanly (the one pass then tells why).
struct Head {
    std::string root;
    bool latin1 = false;
};

std::optional<Head> head_of(QIODevice& in, int max_depth) {
    struct Found {
        std::string name;
    };
    struct Root : XmlStream::Handler {
        void start(std::string_view n, int, const std::vector<XmlStream::Attr>&, const XmlStream&) override {
            throw Found{std::string(n)};
        }
        void end(std::string_view, int) override {}
    } root;
    XmlStream xml(in, max_depth);
    try {
        xml.run(root);
    } catch (const Found& r) {
        return Head{r.name, xml.latin1()};
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// Where a start tag named `name` begins at or after byte `from`, if one does.
std::optional<std::uint64_t> start_tag_after(QIODevice& in, std::uint64_t from, std::string_view name) {
    if (!in.seek(qint64(from))) return std::nullopt;
    const std::string tag = "<" + std::string(name);
    std::string window;
    std::uint64_t window_at = from;
    for (;;) {
        const QByteArray block = in.read(1 << 16);
        if (block.isEmpty()) return std::nullopt;
        window.append(block.constData(), std::size_t(block.size()));
        for (std::size_t at = window.find(tag); at != std::string::npos; at = window.find(tag, at + 1)) {
            if (at + tag.size() >= window.size()) break;
            const char next = window[at + tag.size()];
            if (next == ' ' || next == '\t' || next == '\n' || next == '\r' || next == '>' || next == '/') return window_at + at;
        }
        // Keep what could be the start of a tag cut by the block's end.
        const std::size_t keep = std::min(window.size(), tag.size());
        window_at += window.size() - keep;
        window.erase(0, window.size() - keep);
    }
}

void one_pass(QFile& f, int max_depth, const XmlHalf& half, bool& latin1, XmlMended& mended) {
    XmlStream xml(f, max_depth);
    half.attach(xml);
    xml.run(half.handler);
    latin1 = xml.latin1();
    mended = xml.mended();
}

[[noreturn]] void cannot_open(const QString& path, const QFile& f) {
    throw std::runtime_error("cannot open " + path.toStdString() + ": " + f.errorString().toStdString());
}

}  // namespace

bool read_in_halves(const QString& path, QFile& f, qint64 halves_from, int max_depth, std::string_view container,
                    std::string_view entry, const XmlHalf& first, const XmlHalf& second, const std::function<bool()>& first_between,
                    bool& latin1, XmlMended& mended) {
    const qint64 size = f.size();
    if (halves_from <= 0 || size < halves_from) {
        one_pass(f, max_depth, first, latin1, mended);
        return false;
    }
    const std::optional<Head> head = head_of(f, max_depth);
    const std::optional<std::uint64_t> split = head ? start_tag_after(f, std::uint64_t(size / 2), entry) : std::nullopt;
    // The second half is read through a second handle, opened now: a file that was replaced by
    // another in between (or changed since this one was opened) is read in one pass.
    QFile g(path);
    const auto same_file = [&] {
        return g.open(QIODevice::ReadOnly) && g.size() == size &&
               g.fileTime(QFileDevice::FileModificationTime) == f.fileTime(QFileDevice::FileModificationTime);
    };
    if (!split || !same_file() || !f.seek(0)) {
        f.close();
        if (!f.open(QIODevice::ReadOnly)) cannot_open(path, f);
        one_pass(f, max_depth, first, latin1, mended);
        return false;
    }
    const std::vector<std::string> open_there{head->root, std::string(container)};
    std::exception_ptr their_failure;
    XmlMended their_mended;
    std::thread other([&, arena = memory::current_arena()] {
        memory::use_arena(arena);
        try {
            XmlStream xml(g, max_depth);
            second.attach(xml);
            xml.run_from(second.handler, *split, open_there, head->latin1);
            their_mended = xml.mended();
        } catch (...) {
            their_failure = std::current_exception();
        }
    });
    const JoinOnExit join_other{other};

    XmlStream xml(f, max_depth);
    first.attach(xml);
    const bool reached = xml.run_until(first.handler, *split);
    latin1 = xml.latin1();
    mended = xml.mended();
    if (!reached) return false;
    if (!first_between() || xml.open_elements() != open_there) {
        xml.run_rest(first.handler);
        mended = xml.mended();
        return false;
    }
    other.join();
    if (their_failure) std::rethrow_exception(their_failure);
    mended.add(their_mended);
    return true;
}

}  // namespace quarlo
