#include "hebrew/nml_patch.h"

#include "hebrew/errors.h"
#include "hebrew/file_io.h"
#include "hebrew/hebtag_log.h"
#include "hebrew/phase.h"
#include "library/collection_choice.h"
#include "library/track.h"
#include "library/traktor_nml.h"
#include "library/utf8.h"
#include "library/xml_stream.h"
#include "util/atomic_file_writer.h"
#include "util/log.h"
#include "util/worker.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>
#include <string_view>

namespace quarlo::hebtag {
namespace {

constexpr auto npos = std::string_view::npos;

std::atomic<int> g_runs{0};

// The ending of the patched collection's name until it is renamed over the collection.
constexpr const char* COLLECTION_TMP = ".srvn.tmp";

std::mutex& patch_mutex() {
    static std::mutex m;
    return m;
}

bool word_byte(unsigned char c) {
    return c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// XML's white space, the only bytes that may stand between a tag's attributes and around their '='.
bool xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A byte of an element's or attribute's name as far as the walk over a tag is concerned.
bool name_byte(char c) { return !xml_space(c) && c != '=' && c != '>' && c != '/' && c != '<' && c != '"' && c != '\''; }

// One attribute of a start tag: its name, and where its value lies between its quotes.
struct TagAttr {
    std::string_view name;
    std::size_t value_at = 0;
    std::size_t value_len = 0;
    char quote = '"';
};

// The attributes of one start tag (from its "<" to its ">"), in order, read as XML writes them:
// after the element's name, each is white space, a name, optional white space, '=', optional
// white space and a value in double or single quotes. Only what stands where an attribute may
// stand is taken for one, so a name written inside another attribute's value never is.
class AttrWalk {
public:
    explicit AttrWalk(std::string_view tag) : tag_(tag), at_(std::min<std::size_t>(1, tag.size())) {
        while (at_ < tag_.size() && name_byte(tag_[at_])) ++at_;
    }

    // The next attribute; false at the end of the tag, or at anything that is no attribute.
    bool next(TagAttr& a) {
        const std::size_t n = tag_.size();
        std::size_t p = at_;
        while (p < n && xml_space(tag_[p])) ++p;
        if (p == at_) return false;
        const std::size_t name_at = p;
        while (p < n && name_byte(tag_[p])) ++p;
        if (p == name_at) return false;
        const std::size_t name_end = p;
        while (p < n && xml_space(tag_[p])) ++p;
        if (p >= n || tag_[p] != '=') return false;
        ++p;
        while (p < n && xml_space(tag_[p])) ++p;
        if (p >= n || (tag_[p] != '"' && tag_[p] != '\'')) return false;
        const char quote = tag_[p];
        const std::size_t close = tag_.find(quote, p + 1);
        if (close == npos) return false;
        a = {tag_.substr(name_at, name_end - name_at), p + 1, close - p - 1, quote};
        at_ = close + 1;
        return true;
    }

    // Once next() gave false: true when the walk stands at the tag's own ending (">" or "/>",
    // white space allowed before it), so that it has seen every attribute of the tag.
    bool at_end() const {
        std::size_t p = at_;
        while (p < tag_.size() && xml_space(tag_[p])) ++p;
        const std::string_view rest = tag_.substr(p);
        return rest == ">" || rest == "/>";
    }

private:
    std::string_view tag_;
    std::size_t at_;
};

// The next "<NAME" in s[from, end) that is followed by a non-word byte, as a start tag's name is.
std::size_t find_tag(std::string_view s, std::string_view open, std::size_t from, std::size_t end) {
    while (from < end) {
        const std::size_t p = s.substr(0, end).find(open, from);
        if (p == npos) return npos;
        const std::size_t after = p + open.size();
        if (after >= s.size() || !word_byte(static_cast<unsigned char>(s[after]))) return p;
        from = p + 1;
    }
    return npos;
}

// The '>' that ends the tag opened at `open`. XML lets a '>' stand unescaped inside an attribute
// value, so the first '>' after the name may still be inside ARTIST="a>b"; taking it for the end
// would write the new TITLE into the middle of that value.
std::size_t tag_end(std::string_view s, std::size_t open) {
    for (std::size_t i = open; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '>') return i;
        if (c == '"' || c == '\'') {
            i = s.find(c, i + 1);
            if (i == npos) return npos;
        }
    }
    return npos;
}

void append_utf8(QByteArray& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// The code point of a reference's name ("amp", "#38", "#x26"); none for an unknown or bad one.
std::optional<char32_t> reference(std::string_view name) {
    if (name == "amp") return U'&';
    if (name == "lt") return U'<';
    if (name == "gt") return U'>';
    if (name == "quot") return U'"';
    if (name == "apos") return U'\'';
    if (name.size() < 2 || name[0] != '#') return std::nullopt;
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return std::nullopt;
    std::uint32_t cp = 0;
    for (const char c : digits) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return std::nullopt;
        cp = cp * (hex ? 16 : 10) + std::uint32_t(d);
        if (cp > 0x10FFFF) return std::nullopt;
    }
    if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    return char32_t(cp);
}

// VOLUME, DIR and FILE of a LOCATION start tag, each decoded; a later duplicate wins.
struct Location {
    std::string_view volume, dir, file;
    bool has_file = false;
};

Location location_of(std::string_view tag) {
    Location loc;
    AttrWalk walk(tag);
    for (TagAttr a; walk.next(a);) {
        const std::string_view value = tag.substr(a.value_at, a.value_len);
        if (a.name == "VOLUME") loc.volume = value;
        else if (a.name == "DIR") loc.dir = value;
        else if (a.name == "FILE") loc.file = value, loc.has_file = true;
    }
    return loc;
}

QString text_of(std::string_view v) { return _xml_text(v.data(), qsizetype(v.size())); }

QByteArray read_collection(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw FileError(QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) throw FileError(QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.constData());
    if (const qsizetype bad = library::utf8::invalid_at(s, bytes.size()); bad >= 0)
        throw FileError(QStringLiteral("%1 is not UTF-8 (byte %2); nothing was changed").arg(path).arg(bad));
    return bytes;
}

// Copies the collection, with its times, into the backup folder under a name of its own.
void backup_collection(const QString& nml) {
    const QString dir = _collection_backup_dir();
    if (!atomic_file::make_dirs(dir)) throw FileError(QStringLiteral("cannot create the folder %1").arg(dir));
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
    const QString target = _free_path(dir, QStringLiteral("collection ") + stamp, QStringLiteral(".nml"));
    const QFileInfo info(nml);
    io::InFile in(nml);
    atomic_file::Writer out(target, atomic_file::Options{.tries = 1});
    for (;;) {
        const QByteArray block = in.read(io::BLOCK);
        if (block.isEmpty()) break;
        out.write(block);
        _phase("collection backup", nml);
    }
    out.file().flush();
    out.file().setFileTime(info.lastModified(), QFileDevice::FileModificationTime);
    out.file().setFileTime(info.lastRead(), QFileDevice::FileAccessTime);
    out.commit();
}

// The collection with its edits, read as a stream: the patched text is never held whole beside
// the collection's own (a collection of 150 MB would take as much again).
class PatchedText : public QIODevice {
public:
    PatchedText(const QByteArray& bytes, const std::vector<NmlEdit>& edits) {
        qsizetype at = 0;
        for (const NmlEdit& e : edits) {
            pieces_.push_back({bytes.constData() + at, e.at - at});
            pieces_.push_back({e.text.constData(), e.text.size()});
            at = e.at + e.len;
        }
        pieces_.push_back({bytes.constData() + at, bytes.size() - at});
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }

    // The next stretch of the text, at most `max` bytes; empty at the end.
    std::string_view next(qsizetype max) {
        while (piece_ < pieces_.size() && used_ == pieces_[piece_].second) {
            ++piece_;
            used_ = 0;
        }
        if (piece_ == pieces_.size()) return {};
        const auto& [p, n] = pieces_[piece_];
        const qsizetype take = std::min(max, n - used_);
        const std::string_view out(p + used_, std::size_t(take));
        used_ += take;
        return out;
    }

protected:
    qint64 readData(char* data, qint64 max) override {
        qint64 got = 0;
        while (got < max) {
            const std::string_view s = next(qsizetype(max - got));
            if (s.empty()) break;
            std::memcpy(data + got, s.data(), s.size());
            got += qint64(s.size());
        }
        return got;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    std::vector<std::pair<const char*, qsizetype>> pieces_;
    std::size_t piece_ = 0;
    qsizetype used_ = 0;
};

// Streams the collection with its edits into "<collection>.srvn.tmp" and renames it over.
void write_patched(const QString& nml, const QByteArray& bytes, const std::vector<NmlEdit>& edits) {
    atomic_file::Writer out(nml, atomic_file::Options{.tries = 1}, QString::fromLatin1(COLLECTION_TMP));
    PatchedText text(bytes, edits);
    for (std::string_view s; !(s = text.next(io::BLOCK)).empty();) {
        out.write(s.data(), qsizetype(s.size()));
        _phase("collection temp", nml);
    }
    _phase("collection before rename", nml);
    out.commit();
}

// The element name and the attributes (names and raw values, in order) of one start tag, as the
// collection's reader reads it; throws what that reader throws when the tag is not well-formed.
struct ReadTag {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attrs;
    bool closed = false;  // "/>": the element ends with its start tag
};
ReadTag read_tag(const QByteArray& tag) {
    struct Reader : XmlStream::Handler {
        ReadTag got;
        void start(std::string_view name, int depth, const std::vector<XmlStream::Attr>& attrs, const XmlStream&) override {
            if (depth != 0) return;
            got.name = name;
            for (const XmlStream::Attr& a : attrs) got.attrs.emplace_back(a.name, a.raw);
        }
        void end(std::string_view, int) override {}
    } reader;
    // The tag alone, closed right after it, is a document of its own.
    const std::string_view t(tag.constData(), std::size_t(tag.size()));
    std::size_t name_end = 1;
    while (name_end < t.size() && name_byte(t[name_end])) ++name_end;
    QByteArray doc = tag;
    reader.got.closed = tag.endsWith("/>");
    if (!reader.got.closed) doc += "</" + tag.mid(1, qsizetype(name_end) - 1) + '>';
    QBuffer in(&doc);
    in.open(QIODevice::ReadOnly);
    XmlStream(in).run(reader);
    return reader.got;
}

// True when `now` is `was` with only attribute values changed, or attributes added after the last.
bool same_but_values(const ReadTag& was, const ReadTag& now) {
    if (now.name != was.name || now.closed != was.closed || now.attrs.size() < was.attrs.size()) return false;
    for (std::size_t i = 0; i < was.attrs.size(); ++i)
        if (now.attrs[i].first != was.attrs[i].first) return false;
    return true;
}

}  // namespace

QString _xml_attr(const QString& v) {
    QString out;
    out.reserve(v.size() + 8);
    for (qsizetype i = 0; i < v.size(); ++i) {
        const QChar c = v[i];
        if (c.isHighSurrogate() && i + 1 < v.size() && v[i + 1].isLowSurrogate()) {
            out += c;
            out += v[++i];
            continue;
        }
        if (c.isSurrogate()) continue;
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\t': out += QLatin1String("&#9;"); break;
        case '\n': out += QLatin1String("&#10;"); break;
        case '\r': out += QLatin1String("&#13;"); break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0xFFFE || c.unicode() == 0xFFFF) break;
            out += c;
        }
    }
    return out;
}

QByteArray _set_attr(const QByteArray& tag, const QByteArray& name, const QString& value) {
    QByteArray escaped = _xml_attr(value).toUtf8();
    const std::string_view t(tag.constData(), std::size_t(tag.size()));
    const std::string_view wanted(name.constData(), std::size_t(name.size()));
    AttrWalk walk(t);
    for (TagAttr a; walk.next(a);) {
        if (a.name != wanted) continue;
        // The value keeps the quotes it was written in: in single quotes an apostrophe would end it.
        if (a.quote == '\'') escaped.replace('\'', "&apos;");
        QByteArray out = tag;
        out.replace(qsizetype(a.value_at), qsizetype(a.value_len), escaped);
        return out;
    }
    // Added only to a tag whose every attribute was read: one the walk could not read past might
    // be the very attribute, and a second one would make the collection unreadable.
    if (!walk.at_end()) return tag;
    const qsizetype close = tag.endsWith("/>") ? tag.size() - 2 : tag.size() - 1;
    QByteArray out = tag;
    out.insert(close, ' ' + name + "=\"" + escaped + '"');
    return out;
}

QString _xml_text(const char* s, qsizetype n) {
    const std::string_view v(s, std::size_t(n));
    if (v.find('&') == npos) return QString::fromUtf8(s, n);
    QByteArray out;
    out.reserve(n);
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '&') {
            const std::size_t semi = v.find(';', i + 1);
            if (semi != npos && semi - i <= 12) {
                if (const auto cp = reference(v.substr(i + 1, semi - i - 1))) {
                    append_utf8(out, *cp);
                    i = semi;
                    continue;
                }
            }
        }
        out += v[i];
    }
    return QString::fromUtf8(out);
}

NmlPlan _plan_patch(const QByteArray& nml, const QueueMap& queue, const library::VolumeMap& labels) {
    NmlPlan plan;
    if (queue.empty()) return plan;
    const std::string_view s(nml.constData(), std::size_t(nml.size()));
    QSet<QString> seen;
    // Collections hold few volumes: the root of the last one is kept.
    std::string_view last_volume;
    std::optional<QString> last_root;
    bool have_last = false;

    std::size_t pos = 0;
    // The nearest end tag at or after a point: kept from one start tag to the next, since
    // nested start tags before one far end tag would otherwise each search the same stretch.
    std::size_t next_close = 0;
    bool close_known = false;
    for (;;) {
        const std::size_t st = find_tag(s, "<ENTRY", pos, s.size());
        if (st == npos) break;
        const std::size_t gt = tag_end(s, st);
        if (gt == npos) break;
        // A self-closed ENTRY has no content, and is never the start of a block.
        if (s[gt - 1] == '/') {
            pos = gt + 1;
            continue;
        }
        if (!close_known || (next_close != npos && next_close <= gt)) {
            next_close = s.find("</ENTRY>", gt + 1);
            close_known = true;
        }
        const std::size_t close = next_close;
        if (close == npos) break;
        // Another ENTRY before this end tag: this one was never closed; the end tag is the other's.
        if (const std::size_t inner = find_tag(s, "<ENTRY", gt + 1, close); inner != npos) {
            pos = inner;
            continue;
        }
        pos = close + 8;

        const std::size_t loc = find_tag(s, "<LOCATION", gt + 1, close);
        if (loc == npos) continue;
        const std::size_t loc_end = tag_end(s, loc);
        if (loc_end == npos || loc_end >= close) continue;
        const Location where = location_of(s.substr(loc, loc_end + 1 - loc));
        if (!where.has_file || where.file.empty()) continue;
        if (!have_last || last_volume != where.volume) {
            last_volume = where.volume;
            last_root = library::nml_volume_root(text_of(where.volume), labels);
            have_last = true;
        }
        if (!last_root) continue;
        const QString file = text_of(where.file);
        if (file.isEmpty()) continue;
        const QString key = library::path_key(library::nml_native_path(*last_root, text_of(where.dir), file, labels));
        const QueueEntry* entry = queue.find(key);
        if (!entry) continue;

        const QByteArray start(s.data() + st, qsizetype(gt + 1 - st));
        QByteArray tag = start;
        if (!entry->title.isEmpty()) tag = _set_attr(tag, "TITLE", entry->title);
        if (!entry->artist.isEmpty()) tag = _set_attr(tag, "ARTIST", entry->artist);
        if (tag != start) plan.edits.push_back({qsizetype(st), start.size(), tag});
        if (!entry->album.isEmpty()) {
            const std::size_t al = find_tag(s, "<ALBUM", gt + 1, close);
            const std::size_t al_end = al == npos ? npos : tag_end(s, al);
            if (al_end != npos && al_end < close) {
                const QByteArray old(s.data() + al, qsizetype(al_end + 1 - al));
                const QByteArray next = _set_attr(old, "TITLE", entry->album);
                if (next != old) plan.edits.push_back({qsizetype(al), old.size(), next});
            }
        }
        if (!seen.contains(key)) {
            seen.insert(key);
            plan.done.push_back(key);
        }
    }
    return plan;
}

std::optional<QString> _read_back_fault(const QByteArray& nml, const std::vector<NmlEdit>& edits) {
    // Each changed tag is the tag it was with other values: the collection keeps every element,
    // entry and attribute it had, so its songs are the same songs.
    for (const NmlEdit& e : edits) {
        ReadTag was, now;
        try {
            was = read_tag(nml.mid(e.at, e.len));
        } catch (const std::runtime_error& err) {
            return QStringLiteral("the collection itself does not read: %1").arg(QString::fromStdString(err.what()));
        }
        try {
            now = read_tag(e.text);
        } catch (const std::runtime_error& err) {
            return QStringLiteral("the changed tag at byte %1 does not read: %2").arg(e.at).arg(QString::fromStdString(err.what()));
        }
        if (!same_but_values(was, now)) return QStringLiteral("the changed tag at byte %1 is not the tag it was").arg(e.at);
    }
    // And the whole collection reads as the library reads it, which refuses no depth of nesting.
    struct Nothing : XmlStream::Handler {
        void start(std::string_view, int, const std::vector<XmlStream::Attr>&, const XmlStream&) override {}
        void end(std::string_view, int) override {}
    } nothing;
    PatchedText text(nml, edits);
    try {
        XmlStream(text, std::numeric_limits<int>::max()).run(nothing);
    } catch (const std::runtime_error& err) {
        return QString::fromStdString(err.what());
    }
    return std::nullopt;
}

QString _collection_backup_dir() { return _data(QStringLiteral("collection backups")); }

QStringList _backups_to_prune(const QStringList& names, const QDateTime& now) {
    static const QRegularExpression backup(QRegularExpression::anchoredPattern(
        QStringLiteral("collection (\\d{4}-\\d{2}-\\d{2} \\d{2}-\\d{2}-\\d{2})(?: \\((\\d+)\\))?\\.nml")));
    struct Backup {
        QDateTime time;
        int n;
        QString name;
    };
    std::vector<Backup> found;
    for (const QString& name : names) {
        const QRegularExpressionMatch m = backup.match(name);
        if (!m.hasMatch()) continue;
        const QDateTime time = QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH-mm-ss"));
        if (!time.isValid()) continue;
        found.push_back({time, m.captured(2).isEmpty() ? 1 : m.captured(2).toInt(), name});
    }
    // Newest first; a second backup of the same second carries " (2)" and is the newer.
    std::sort(found.begin(), found.end(), [](const Backup& a, const Backup& b) {
        return a.time != b.time ? a.time > b.time : a.n > b.n;
    });
    const QDate today = now.date();
    QSet<QDate> days;
    QStringList gone;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const QDate day = found[i].time.date();
        const bool recent_day = day.daysTo(today) < KEEP_DAYS && !days.contains(day);
        if (recent_day) days.insert(day);
        if (int(i) < KEEP_LAST || recent_day) continue;
        gone << found[i].name;
    }
    return gone;
}

int prune_collection_backups(const QDateTime& now) {
    // The start-up clean-up and a patch may both prune: one at a time.
    static std::mutex pruning;
    const std::lock_guard hold(pruning);
    const QDir dir(_collection_backup_dir());
    int removed = 0;
    for (const QString& name : _backups_to_prune(dir.entryList(QDir::Files), now)) {
        if (QFile::remove(dir.filePath(name))) ++removed;
        else qCWarning(lcHebtag, "Traktor collection: cannot remove the old backup %s", qUtf8Printable(name));
    }
    if (removed) qCInfo(lcHebtag, "Traktor collection: %d old backups removed", removed);
    return removed;
}

int remove_collection_leftovers(const QStringList& collections) {
    const std::lock_guard patching(patch_mutex());
    int removed = 0;
    for (const QString& nml : collections) {
        const QString tmp = nml + QString::fromLatin1(COLLECTION_TMP);
        const QFileInfo f(tmp);
        if (!f.isFile() || f.isSymLink() || !QFile::remove(tmp)) continue;
        ++removed;
        qCInfo(lcHebtag, "Traktor collection: removed a half-written copy left by an earlier run: %s", qUtf8Printable(tmp));
    }
    return removed;
}

int apply_to_traktor(const QString& nml_given) { return patch_traktor(nml_given).updated; }

Patched patch_traktor(const QString& nml_given) {
    std::unique_lock patching(patch_mutex(), std::try_to_lock);
    if (!patching.owns_lock() || g_runs.load() > 0) {
        qCInfo(lcHebtag, "Traktor collection: put off while the Hebrew tags of songs are being changed");
        return {0, true};
    }
    const QueueMap queue = _load_queue();
    if (queue.empty()) return {};
    QString nml = nml_given;
    if (nml.isEmpty()) {
        const auto found = library::find_collection();
        if (!found || found->isEmpty()) return {};
        nml = *found;
    }
    const QByteArray bytes = read_collection(nml);
    const NmlPlan plan = _plan_patch(bytes, queue, library::drive_labels());
    if (!plan.done.empty()) {
        // Traktor and the library refuse a collection they cannot read: one the patch would leave
        // unreadable, or with other songs than it had, is never written.
        if (const std::optional<QString> fault = _read_back_fault(bytes, plan.edits))
            throw FileError(QStringLiteral("the patched %1 would not read back (%2); nothing was changed").arg(nml, *fault));
        try {
            backup_collection(nml);
            write_patched(nml, bytes, plan.edits);
        } catch (const atomic_file::WriteError& e) {
            throw FileError(QString::fromStdString(e.what()));
        }
        prune_collection_backups();
    }
    _phase("collection renamed", nml);
    {
        // Only what was read above leaves the queue: names queued meanwhile wait for the next patch.
        std::lock_guard hold(_lock);
        QueueMap now = _load_queue();
        now = _without(now, [&](const QString& key, const QueueEntry& entry) {
            const QueueEntry* read = queue.find(key);
            return read && *read == entry;
        });
        _save_queue(now);
    }
    qCInfo(lcHebtag, "Traktor collection: hebrew names updated for %d of %d songs", int(plan.done.size()), int(queue.size()));
    return {int(plan.done.size()), false};
}

void apply_to_traktor_later(QObject* context, const QString& what, std::function<void(std::optional<Patched>)> done,
                            const QString& nml_path) {
    QPointer<QObject> ctx(context);
    worker::start_worker(QStringLiteral("traktor collection"), [ctx, what, done = std::move(done), nml_path] {
        std::optional<Patched> n;
        try {
            n = patch_traktor(nml_path);
        } catch (const std::exception&) {
            log::error_current(lcHebtag(), what);
        }
        if (ctx) QMetaObject::invokeMethod(ctx.data(), [done, n] { done(n); }, Qt::QueuedConnection);
    });
}

RunMark::RunMark() { ++g_runs; }
RunMark::~RunMark() { --g_runs; }

}  // namespace quarlo::hebtag
