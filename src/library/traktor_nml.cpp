#include "library/traktor_nml.h"

#include "library/library_log.h"
#include "library/utf8.h"
#include "library/winpath.h"
#include "library/xml_halves.h"
#include "library/xml_stream.h"
#include "text/keys.h"
#include "util/memory.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <pugixml.hpp>
#include <stdexcept>

namespace quarlo::library {
namespace {

const QString SEP = QStringLiteral("/:");

// True when the file's bytes are meant as UTF-8: no UTF-16/32 byte order mark and no other
// encoding named in the XML declaration.
bool declared_utf8(const unsigned char* s, qsizetype n) {
    if (n >= 2 && ((s[0] == 0xFF && s[1] == 0xFE) || (s[0] == 0xFE && s[1] == 0xFF))) return false;
    if (n >= 4 && s[0] == 0 && s[1] == 0) return false;
    const QByteArray head = QByteArray::fromRawData(reinterpret_cast<const char*>(s), std::min<qsizetype>(n, 200));
    static const QRegularExpression enc(QStringLiteral("^(?:\\xEF\\xBB\\xBF)?<\\?xml[^>]*encoding\\s*=\\s*[\"']([^\"']+)"));
    const auto m = enc.match(QString::fromLatin1(head));
    if (!m.hasMatch()) return true;
    const QString name = m.captured(1).toLower();
    return name == QLatin1String("utf-8") || name == QLatin1String("utf8");
}

std::string_view stripped(std::string_view v) {
    while (!v.empty() && std::isspace(static_cast<unsigned char>(v.front()))) v.remove_prefix(1);
    while (!v.empty() && std::isspace(static_cast<unsigned char>(v.back()))) v.remove_suffix(1);
    return v;
}

// An integer as the text writes it (blanks around it and a sign allowed); none otherwise.
std::optional<std::int64_t> parse_int(std::string_view v) {
    v = stripped(v);
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    std::int64_t out = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    if (ec != std::errc() || end != v.data() + v.size() || v.empty()) return std::nullopt;
    return out;
}

// A finite decimal number (blanks around it allowed); none otherwise.
std::optional<double> parse_number(std::string_view v) {
    v = stripped(v);
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    double out = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    if (ec != std::errc() || end != v.data() + v.size() || v.empty() || !std::isfinite(out)) return std::nullopt;
    return out;
}

// The number of a text of ASCII digits alone; none for anything else (or too large a number).
std::optional<std::int64_t> parse_digits(std::string_view v) {
    if (v.empty()) return std::nullopt;
    for (const char c : v)
        if (c < '0' || c > '9') return std::nullopt;
    std::int64_t out = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    if (ec != std::errc()) return std::nullopt;
    return out;
}

// Albums, genres and other texts that many entries repeat are kept once.
class Interned {
public:
    QString operator()(const QString& s) {
        if (s.isEmpty()) return s;
        const auto it = seen_.constFind(s);
        if (it != seen_.constEnd()) return *it;
        seen_.insert(s);
        return s;
    }

private:
    QSet<QString> seen_;
};

void share_equal(QString& text, const QString& before) {
    if (text == before) text = before;
}

// t's texts equal to those of the record read before are that record's.
void share_texts(CollectionTrack& t, const CollectionTrack& before) {
    share_equal(t.path, before.path);
    share_equal(t.title, before.title);
    share_equal(t.artist, before.artist);
    share_equal(t.album, before.album);
    share_equal(t.key, before.key);
    share_equal(t.genre, before.genre);
}

// A location's text with its "." and ".." parts resolved below the drive's root: a file from
// outside may point anywhere by them. Plain locations, nearly all of them, are kept as written.
QString resolved(QString text) {
    for (qsizetype i = text.indexOf(QLatin1Char('.')); i >= 0; i = text.indexOf(QLatin1Char('.'), i + 1)) {
        const bool starts = i > 0 && winpath::is_sep(text[i - 1]);
        qsizetype end = i + 1;
        if (end < text.size() && text[end] == QLatin1Char('.')) ++end;
        if (starts && (end == text.size() || winpath::is_sep(text[end]))) return winpath::normalize(text);
    }
    return text;
}

// Parses `got` bytes of a buffer of pugixml's allocator, which the document then owns.
void parse_owned(void* buf, qint64 got, pugi::xml_document& doc) {
    const auto* bytes = static_cast<const unsigned char*>(buf);
    if (declared_utf8(bytes, got)) {
        if (const qsizetype bad = utf8::invalid_at(bytes, got); bad >= 0) {
            pugi::get_memory_deallocation_function()(buf);
            throw std::runtime_error("not well-formed (invalid UTF-8 at byte " + std::to_string(bad) + ")");
        }
    }
    const pugi::xml_parse_result r = doc.load_buffer_inplace_own(buf, size_t(got), pugi::parse_default, pugi::encoding_auto);
    if (!r) throw std::runtime_error(std::string("not well-formed (") + r.description() + " at byte " + std::to_string(r.offset) + ")");
    if (!doc.document_element()) throw std::runtime_error("not well-formed (no element)");
}

}  // namespace

void parse_nml_file(const QString& path, pugi::xml_document& doc) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot open " + path.toStdString() + ": " + f.errorString().toStdString());
    const qint64 size = f.size();
    // The buffer is handed to the parser, which frees it with the document.
    void* buf = pugi::get_memory_allocation_function()(size_t(std::max<qint64>(size, 1)));
    if (!buf) throw std::bad_alloc();
    qint64 got = 0;
    while (got < size) {
        const qint64 n = f.read(static_cast<char*>(buf) + got, size - got);
        if (n <= 0) {
            pugi::get_memory_deallocation_function()(buf);
            throw std::runtime_error("cannot read " + path.toStdString() + ": " + f.errorString().toStdString());
        }
        got += n;
    }
    parse_owned(buf, got, doc);
}

void parse_nml_bytes(const QByteArray& bytes, pugi::xml_document& doc) {
    void* buf = pugi::get_memory_allocation_function()(size_t(std::max<qsizetype>(bytes.size(), 1)));
    if (!buf) throw std::bad_alloc();
    if (!bytes.isEmpty()) std::memcpy(buf, bytes.constData(), size_t(bytes.size()));
    parse_owned(buf, bytes.size(), doc);
}

std::optional<QString> nml_volume_root(const QString& vol, const VolumeMap& labels) {
    if (vol.size() == 2 && vol[1] == QLatin1Char(':') && vol[0].unicode() < 0x80 && vol[0].isLetter()) return vol;
    const auto it = labels.labels.constFind(vol.toLower());
    if (vol.isEmpty() || it == labels.labels.constEnd()) return std::nullopt;
    return *it;
}

QString nml_location_text(const QString& drive, const QString& dir, const QString& file) {
    // Written through a pointer into room for the longest result, then cut: a load makes one of
    // these for every song.
    QString out(drive.size() + dir.size() + file.size() + 1, Qt::Uninitialized);
    QChar* o = out.data();
    o = std::copy(drive.cbegin(), drive.cend(), o);
    // A drive followed directly by a name would be a path relative to that drive's current
    // folder; Traktor means the volume's root.
    if (!dir.startsWith(SEP) && !dir.startsWith(QLatin1Char('\\')) && !dir.startsWith(QLatin1Char('/')))
        *o++ = QLatin1Char('\\');
    const QChar* d = dir.constData();
    const qsizetype n = dir.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (d[i] == QLatin1Char('/') && i + 1 < n && d[i + 1] == QLatin1Char(':')) {
            *o++ = QLatin1Char('\\');
            ++i;
        } else {
            *o++ = d[i];
        }
    }
    o = std::copy(file.cbegin(), file.cend(), o);
    out.truncate(o - out.constData());
    return out;
}

QString nml_native_path(const QString& drive, const QString& dir, const QString& file, const VolumeMap& labels) {
    return labels.to_native(resolved(nml_location_text(drive, dir, file)));
}

std::optional<QString> nml_key_to_path(const QString& key, const VolumeMap& labels) {
    const qsizetype i = key.indexOf(SEP);
    if (i < 0) return std::nullopt;
    const auto drive = nml_volume_root(key.left(i), labels);
    if (!drive) return std::nullopt;
    return labels.to_native(resolved(*drive + QLatin1Char('\\') + key.mid(i + 2).replace(SEP, QStringLiteral("\\"))));
}

namespace {

// The songs of the collection, read from the stream of the file's elements: only the entries'
// own elements and attributes are looked at, and nothing of the file is kept once read, so a
// load holds no document tree and no copy of the file.
class EntryReader : public XmlStream::Handler {
public:
    // inside: the reading starts between two entries of the collection (the second half's).
    EntryReader(const VolumeMap& labels, const TrackMap* previous, std::string* playlists, bool inside = false)
        : labels_(labels), previous_(previous), playlists_(playlists), collection_(inside ? Seen::inside : Seen::no) {}

    TrackMap out;

    // Between two entries of the first collection, with nothing of an entry pending.
    bool between_entries() const { return collection_ == Seen::inside && open_.empty() && finished_.empty(); }
    bool playlists_seen() const { return playlists_seen_; }

    void start(std::string_view name, int depth, const std::vector<XmlStream::Attr>& attrs, const XmlStream& xml) override {
        if (depth == 1) {
            if (name == "COLLECTION" && collection_ == Seen::no) {
                collection_ = Seen::inside;
                if (const XmlStream::Attr* n = find(attrs, "ENTRIES"))
                    if (const auto count = parse_digits(decoded(*n, xml)))
                        out.reserve(std::size_t(std::min<std::int64_t>(*count, 1000000)));
            } else if (name == "PLAYLISTS" && playlists_ && !playlists_seen_) {
                playlists_seen_ = keeping_ = true;
                xml.keep(playlists_);
            }
            return;
        }
        if (collection_ != Seen::inside) return;
        if (name == "ENTRY") {
            Entry& e = open_.emplace_back();
            e.depth = depth;
            e.order = next_order_++;
            if (const XmlStream::Attr* a = find(attrs, "TITLE")) e.t.title = xml.value(*a);
            if (const XmlStream::Attr* a = find(attrs, "ARTIST")) e.t.artist = xml.value(*a);
            return;
        }
        if (open_.empty() || depth != open_.back().depth + 1) return;
        Entry& e = open_.back();
        if (name == "LOCATION") {
            if (e.location) return;
            e.location = true;
            for (const XmlStream::Attr& a : attrs) {
                if (a.name == "FILE") e.file = xml.value(a);
                else if (a.name == "DIR") e.dir = xml.value(a);
                else if (a.name == "VOLUME") e.volume = decoded(a, xml);
            }
        } else if (name == "ALBUM") {
            if (e.album) return;
            e.album = true;
            const XmlStream::Attr* a = find(attrs, "TITLE");
            e.t.album = a ? intern(xml.value(*a)) : QString();
        } else if (name == "INFO") {
            if (e.info) return;
            e.info = true;
            read_info(e, attrs, xml);
        } else if (name == "TEMPO") {
            if (e.tempo) return;
            e.tempo = true;
            const XmlStream::Attr* a = find(attrs, "BPM");
            e.t.bpm = a ? parse_number(decoded(*a, xml)).value_or(0.0) : 0.0;
        } else if (name == "MUSICAL_KEY") {
            if (e.musical_key) return;
            e.musical_key = true;
            const XmlStream::Attr* a = find(attrs, "VALUE");
            e.t.key = keys::traktor_key_name(a ? xml.value(*a) : QString());
        }
    }

    void end(std::string_view name, int depth) override {
        if (depth == 1) {
            if (name == "COLLECTION" && collection_ == Seen::inside) collection_ = Seen::done;
            else if (keeping_ && name == "PLAYLISTS") {
                keeping_ = false;
                xml_->keep(nullptr);
            }
            return;
        }
        if (open_.empty() || open_.back().depth != depth) return;
        Entry e = std::move(open_.back());
        open_.pop_back();
        finish(e);
        if (open_.empty()) store_finished();
    }

    const XmlStream* xml_ = nullptr;  // the stream, for ending what it keeps

private:
    struct Entry {
        CollectionTrack t;
        int depth = 0;
        std::size_t order = 0;  // of the entry's start in the file
        bool location = false, album = false, info = false, tempo = false, musical_key = false;
        QString file, dir, key_text;
        std::string volume;
    };
    struct Finished {
        std::size_t order;
        QString key;
        CollectionTrack t;
        CollectionPtr same;  // the record read before, when the entry did not change
    };
    enum class Seen { no, inside, done };

    static const XmlStream::Attr* find(const std::vector<XmlStream::Attr>& attrs, std::string_view name) {
        for (const XmlStream::Attr& a : attrs)
            if (a.name == name) return &a;
        return nullptr;
    }

    std::string_view decoded(const XmlStream::Attr& a, const XmlStream& xml) { return xml.bytes(a, scratch_); }

    void read_info(Entry& e, const std::vector<XmlStream::Attr>& attrs, const XmlStream& xml) {
        for (const XmlStream::Attr& a : attrs) {
            if (a.name == "PLAYCOUNT") {
                e.t.playcount = parse_int(decoded(a, xml)).value_or(0);
            } else if (a.name == "BITRATE") {
                if (const auto b = parse_digits(decoded(a, xml))) e.t.bitrate = *b / 1000;
            } else if (a.name == "FILESIZE") {
                // Kilobytes; a count whose bytes pass the 64-bit range is no real size.
                if (const auto n = parse_digits(decoded(a, xml)); n && *n <= INT64_MAX / 1024) e.t.size = *n * 1024;
            } else if (a.name == "KEY") {
                e.key_text = xml.value(a);
            } else if (a.name == "GENRE") {
                e.t.genre = intern(xml.value(a).trimmed());
            }
        }
    }

    // The entry's record under its key, or nothing when it has no place on this computer.
    void finish(Entry& e) {
        if (!e.location || e.file.isEmpty() || !song_file(e.file)) return;
        // Collections hold few volumes: the drive of the last one is kept.
        if (!have_last_ || last_volume_ != e.volume) {
            last_volume_ = e.volume;
            last_drive_ = nml_volume_root(QString::fromUtf8(e.volume.data(), qsizetype(e.volume.size())), labels_);
            have_last_ = true;
        }
        if (!last_drive_) return;
        CollectionTrack& t = e.t;
        t.path = nml_native_path(*last_drive_, e.dir, e.file, labels_);
        if (t.key.isEmpty() && !e.key_text.isEmpty()) t.key = keys::normalize_key_text(e.key_text);
        QString key = path_key(t.path);
        if (const std::ptrdiff_t at = previous_ ? previous_->place(key) : -1; at >= 0) {
            const CollectionPtr& before = previous_->value_at(std::size_t(at));
            share_texts(t, *before);
            // An entry Traktor saved again unchanged, nearly every one of a reload, stays the
            // record read before: a reload then holds no second copy of the whole collection.
            if (t == *before) {
                finished_.push_back({e.order, std::move(key), CollectionTrack{}, before});
                return;
            }
        }
        finished_.push_back({e.order, std::move(key), std::move(t), nullptr});
    }

    // Entries inside entries end before the one around them: the records go in by the order of
    // their starts, as the file lists them.
    void store_finished() {
        if (finished_.size() > 1)
            std::sort(finished_.begin(), finished_.end(), [](const Finished& a, const Finished& b) { return a.order < b.order; });
        for (Finished& f : finished_)
            out.insert_or_assign(f.key, f.same ? std::move(f.same) : std::make_shared<const CollectionTrack>(std::move(f.t)));
        finished_.clear();
    }

    const VolumeMap& labels_;
    const TrackMap* previous_;
    std::string* playlists_;
    bool playlists_seen_ = false, keeping_ = false;
    Seen collection_ = Seen::no;
    std::vector<Entry> open_;
    std::vector<Finished> finished_;
    std::size_t next_order_ = 0;
    Interned intern;
    std::string scratch_;
    std::string last_volume_;
    std::optional<QString> last_drive_;
    bool have_last_ = false;
};

// Traktor's own reader never refused a deep file: neither does this one, which keeps only the
// names of the open elements.
constexpr int NML_DEPTH = std::numeric_limits<int>::max();

NmlRead nml_read(TrackMap songs, const std::string& playlists, bool latin1, bool with_playlists) {
    NmlRead r{std::move(songs), {}};
    if (with_playlists) {
        const QByteArray body = latin1 ? QString::fromLatin1(playlists.data(), qsizetype(playlists.size())).toUtf8()
                                       : QByteArray(playlists.data(), qsizetype(playlists.size()));
        r.playlists = "<NML>" + body + "</NML>";
    }
    return r;
}

}  // namespace

NmlRead read_nml(QIODevice& in, const VolumeMap& labels, const TrackMap* previous, bool with_playlists) {
    std::string playlists;
    EntryReader reader(labels, previous, with_playlists ? &playlists : nullptr);
    XmlStream xml(in, NML_DEPTH);
    reader.xml_ = &xml;
    xml.run(reader);
    return nml_read(std::move(reader.out), playlists, xml.latin1(), with_playlists);
}

NmlRead read_nml_file(const QString& path, const VolumeMap& labels, const TrackMap* previous, bool with_playlists,
                      qint64 halves_from) {
    const memory::InLoadArena arena;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot open " + path.toStdString() + ": " + f.errorString().toStdString());
    std::string playlists, their_playlists;
    EntryReader mine(labels, previous, with_playlists ? &playlists : nullptr);
    EntryReader theirs(labels, previous, with_playlists ? &their_playlists : nullptr, true);
    bool latin1 = false;
    XmlMended mended;
    const bool halves = read_in_halves(
        path, f, halves_from, NML_DEPTH, "COLLECTION", "ENTRY", {mine, [&](const XmlStream& x) { mine.xml_ = &x; }},
        {theirs, [&](const XmlStream& x) { theirs.xml_ = &x; }}, [&] { return mine.between_entries(); }, latin1, mended);
    warn_mended(lcLibrary(), "Traktor collection", path, mended, f);
    if (!halves) return nml_read(std::move(mine.out), playlists, latin1, with_playlists);
    // The second half's records go in after the first's, as one pass puts them in.
    for (const auto& [key, song] : theirs.out) mine.out.insert_or_assign(key, song);
    theirs.out = TrackMap{};
    // Only the first PLAYLISTS counts: one before the collection is the first half's.
    return nml_read(std::move(mine.out), mine.playlists_seen() ? playlists : their_playlists, latin1, with_playlists);
}

TrackMap load_nml(const QString& nml_path) { return read_nml_file(nml_path, drive_labels()).songs; }

}  // namespace quarlo::library
