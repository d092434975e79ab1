#include "library/rekordbox_xml.h"

#include "core/settings.h"
#include "library/winpath.h"
#include "library/xml_halves.h"
#include "library/xml_stream.h"
#include "os/sysutil.h"
#include "text/keys.h"
#include "util/log.h"
#include "util/memory.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <pugixml.hpp>
#include <stdexcept>

QUARLO_LOGGER(lcRekordbox, "quarlo.rekordbox_xml")

namespace quarlo::rekordbox_xml {

using namespace library;

namespace {

constexpr qint64 HEAD_BYTES = 600;
constexpr qint64 MIN_EXPORT_BYTES = 200;

// The file the search adopted last, so that each new choice is logged once.
std::mutex g_adopted_mutex;
QString g_adopted;

void log_adopted(const QString& path) {
    std::lock_guard hold(g_adopted_mutex);
    if (path == g_adopted) return;
    g_adopted = path;
    qCInfo(lcRekordbox, "rekordbox xml: using the export found at %s", qUtf8Printable(path));
}

int hex_value(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

// Percent escapes to the bytes they stand for, read as UTF-8 with U+FFFD for what is not.
QString percent_decoded(QStringView s) {
    if (!s.contains(QLatin1Char('%'))) return s.toString();
    QByteArray bytes;
    bytes.reserve(s.size() * 2);
    qsizetype literal = 0;  // start of the run of text not yet copied
    for (qsizetype i = 0; i + 2 < s.size(); ++i) {
        if (s[i] != QLatin1Char('%')) continue;
        const int hi = hex_value(s[i + 1]);
        const int lo = hex_value(s[i + 2]);
        if (hi < 0 || lo < 0) continue;
        bytes += s.mid(literal, i - literal).toUtf8();
        bytes += char(hi * 16 + lo);
        i += 2;
        literal = i + 1;
    }
    bytes += s.mid(literal).toUtf8();
    return QString::fromUtf8(bytes);
}

bool starts_with_ci(QStringView s, QLatin1String prefix) { return s.startsWith(prefix, Qt::CaseInsensitive); }

QString text_of(const char* v) { return QString::fromUtf8(v); }

bool is_network(const QString& windows_path) { return windows_path.startsWith(QLatin1String("\\\\")); }

// The collection's songs and the two maps that playlist entries resolve through.
struct Reading {
    const VolumeMap& volumes;
    Network network;
    CollectionData data;
    // A song's full path and its key, found once for all the playlists that name it.
    struct Place {
        QString path;
        QString key;
        std::ptrdiff_t lists = -1;  // in data.playlists, once a playlist named the song
    };
    std::vector<Place> places;
    // TrackID and Location texts as the file writes them (UTF-8) to their place. An id written
    // as a plain decimal number (nearly all) is kept as that number, which costs no copy of its
    // text; the locations are kept as one run of text and indexed only once a playlist names
    // its songs by location, which few exports do.
    QHash<std::int64_t, std::size_t> by_number;
    QHash<QByteArray, std::size_t> by_id;
    std::string locations;
    std::vector<std::pair<std::size_t, std::size_t>> location_spans;  // of each place in locations
    QHash<QByteArray, std::size_t> by_loc;
    bool by_loc_made = false;

    // The number of an id that is written as a plain decimal number, without sign or leading
    // zero: two such texts are equal exactly when their numbers are.
    static std::optional<std::int64_t> plain_number(std::string_view id) {
        if (id.empty() || id.size() > 18 || (id.size() > 1 && id[0] == '0')) return std::nullopt;
        std::int64_t n = 0;
        for (const char c : id) {
            if (c < '0' || c > '9') return std::nullopt;
            n = n * 10 + (c - '0');
        }
        return n;
    }

    void add_id(std::string_view id, std::size_t place) {
        if (const auto n = plain_number(id)) by_number.insert(*n, place);
        else by_id.insert(QByteArray(id.data(), qsizetype(id.size())), place);
    }

    const std::size_t* find_id(std::string_view id) const {
        if (const auto n = plain_number(id)) {
            const auto it = by_number.constFind(*n);
            return it == by_number.constEnd() ? nullptr : &*it;
        }
        const auto it = by_id.constFind(QByteArray::fromRawData(id.data(), qsizetype(id.size())));
        return it == by_id.constEnd() ? nullptr : &*it;
    }

    const std::size_t* find_location(std::string_view loc) {
        if (!by_loc_made) {
            by_loc_made = true;
            by_loc.reserve(qsizetype(location_spans.size()));
            for (std::size_t i = 0; i < location_spans.size(); ++i)
                by_loc.insert(QByteArray(locations.data() + location_spans[i].first, qsizetype(location_spans[i].second)), i);
        }
        const auto it = by_loc.constFind(QByteArray::fromRawData(loc.data(), qsizetype(loc.size())));
        return it == by_loc.constEnd() ? nullptr : &*it;
    }
    // The songs a reading of the file's later part found, after this one's: the maps then give
    // each id and location the place one pass gives it, the later one where a text repeats.
    void append(Reading&& later) {
        const std::size_t base = places.size();
        for (const auto& [key, song] : later.data.songs) data.songs.insert_or_assign(key, song);
        later.data.songs = TrackMap{};
        places.insert(places.end(), std::make_move_iterator(later.places.begin()), std::make_move_iterator(later.places.end()));
        for (auto it = later.by_number.cbegin(); it != later.by_number.cend(); ++it) by_number.insert(it.key(), it.value() + base);
        for (auto it = later.by_id.cbegin(); it != later.by_id.cend(); ++it) by_id.insert(it.key(), it.value() + base);
        const std::size_t text_base = locations.size();
        locations.append(later.locations);
        for (const auto& [at, n] : later.location_spans) location_spans.emplace_back(at + text_base, n);
    }

    QSet<QString> interned;
    // A library has a few dozen key texts for its 100,000 songs: each is normalised once.
    QHash<QString, QString> key_of;

    QString intern(QString s) {
        if (s.isEmpty()) return s;
        const auto it = interned.constFind(s);
        if (it != interned.constEnd()) return *it;
        interned.insert(s);
        return s;
    }

    // The path of this computer for a location text; none when it has none or is not allowed.
    std::optional<QString> path_of(QStringView loc) const {
        const std::optional<QString> p = location_to_path(loc);
        if (!p || (network == Network::dropped && is_network(*p))) return std::nullopt;
        return volumes.to_native(*p);
    }

    void song(const std::vector<XmlStream::Attr>& attrs, const XmlStream& xml) {
        std::string_view loc, bpm, plays, bitrate, size, id;
        const XmlStream::Attr *name = nullptr, *artist = nullptr, *album = nullptr, *tonality = nullptr, *genre = nullptr;
        // Numbers and keys are read as bytes; the scratch of each lives as long as its view.
        std::string s_loc, s_bpm, s_plays, s_bitrate, s_size, s_id;
        for (const XmlStream::Attr& a : attrs) {
            const std::string_view n = a.name;
            if (n == "Location") loc = xml.bytes(a, s_loc);
            else if (n == "Name") name = &a;
            else if (n == "Artist") artist = &a;
            else if (n == "Album") album = &a;
            else if (n == "AverageBpm") bpm = xml.bytes(a, s_bpm);
            else if (n == "Tonality") tonality = &a;
            else if (n == "PlayCount") plays = xml.bytes(a, s_plays);
            else if (n == "BitRate") bitrate = xml.bytes(a, s_bitrate);
            else if (n == "Size") size = xml.bytes(a, s_size);
            else if (n == "Genre") genre = &a;
            else if (n == "TrackID") id = xml.bytes(a, s_id);
        }
        const auto text = [&](const XmlStream::Attr* a) { return a ? xml.value(*a) : QString(); };
        const std::optional<QString> path = path_of(QString::fromUtf8(loc.data(), qsizetype(loc.size())));
        if (!path || !song_file(*path)) return;
        CollectionTrack t{.path = *path,
                          .title = text(name).trimmed(),
                          .artist = intern(text(artist).trimmed()),
                          .album = intern(text(album).trimmed())};
        t.bpm = round2(_num<double>(bpm));
        const QString key_text = text(tonality);
        if (!key_text.isEmpty()) {
            auto made = key_of.constFind(key_text);
            if (made == key_of.constEnd()) made = key_of.insert(key_text, intern(keys::normalize_key_text(key_text)));
            t.key = *made;
        }
        t.playcount = _num<std::int64_t>(plays);
        const std::int64_t kbps = _num<std::int64_t>(bitrate);
        t.bitrate = kbps > 0 && kbps < 5000 ? kbps : 0;
        t.size = _num<std::int64_t>(size);
        t.genre = intern(text(genre).trimmed());
        QString key = path_key(*path);
        data.songs.insert_or_assign(key, std::make_shared<const CollectionTrack>(std::move(t)));
        places.push_back({*path, std::move(key)});
        if (!id.empty()) add_id(id, places.size() - 1);
        location_spans.emplace_back(locations.size(), loc.size());
        locations.append(loc);
    }

    // The places a playlist names, in its order: the collection's own, shared with its songs,
    // and (for a list keyed by location) places the collection does not list, which still count.
    std::vector<Place*> entries(const pugi::xml_node& list, std::deque<Place>& outside) {
        const pugi::xml_attribute kt = list.attribute("KeyType");
        const bool by_track_id = !kt || !std::strcmp(kt.value(), "0");
        std::vector<Place*> out;
        for (pugi::xml_node e = list.child("TRACK"); e; e = e.next_sibling("TRACK")) {
            const char* key = e.attribute("Key").value();
            const std::string_view text(key);
            if (const std::size_t* at = by_track_id ? find_id(text) : find_location(text)) {
                out.push_back(&places[*at]);
            } else if (!by_track_id) {
                if (const std::optional<QString> p = path_of(text_of(key))) out.push_back(&outside.emplace_back(Place{*p, path_key(*p)}));
            }
        }
        return out;
    }

    void playlists(const pugi::xml_node& top) {
        std::deque<Place> outside;  // a deque: the places handed out stay where they are
        struct Frame {
            pugi::xml_node next;
            bool in_history;
        };
        std::vector<Frame> stack{{top.child("NODE"), false}};
        while (!stack.empty()) {
            Frame& f = stack.back();
            if (!f.next) {
                stack.pop_back();
                continue;
            }
            const pugi::xml_node node = f.next;
            const bool in_history = f.in_history;
            f.next = node.next_sibling("NODE");
            const QString name = text_of(node.attribute("Name").value()).trimmed();
            if (!std::strcmp(node.attribute("Type").value(), "0")) {
                const bool history = in_history || HISTORY_FOLDERS.contains(name.toLower());
                stack.push_back({node.child("NODE"), history});  // f is not used after this
                continue;
            }
            const std::vector<Place*> found = entries(node, outside);
            if (in_history) {
                if (found.empty()) continue;
                QStringList paths;
                paths.reserve(qsizetype(found.size()));
                for (const Place* p : found) paths << p->path;
                data.history.push_back({name, std::move(paths)});
            } else if (!name.isEmpty()) {
                // A song's list of playlists is found by its key once, then by its place.
                for (Place* p : found) {
                    if (p->lists < 0) p->lists = std::ptrdiff_t(data.playlists.place_or_add(p->key));
                    data.playlists.value_at(std::size_t(p->lists)) << name;
                }
            }
        }
    }
};

QStringList search_places() {
    SysUtil& os = sysutil();
    const QString home = os.home_folder();
    QString documents;
    try {
        documents = os.drives().documents_folder();
    } catch (...) {
    }
    if (documents.isEmpty()) documents = join_path(home, QStringLiteral("Documents"));
    QStringList places;
    QSet<QString> seen;
    for (const QString& p : {documents, join_path(home, QStringLiteral("Desktop")), join_path(home, QStringLiteral("Music")),
                             join_path(home, QStringLiteral("Downloads"))}) {
        const QString key = path_key(QDir::cleanPath(p));
        if (seen.contains(key)) continue;
        seen.insert(key);
        places << p;
    }
    return places;
}

}  // namespace

std::optional<QString> location_to_path(QStringView loc) {
    if (loc.isEmpty()) return std::nullopt;
    QStringView rest = loc;
    for (const QLatin1String prefix : {QLatin1String("file://localhost/"), QLatin1String("file:///"), QLatin1String("file://")}) {
        if (starts_with_ci(rest, prefix)) {
            rest = rest.mid(prefix.size());
            break;
        }
    }
    const QString decoded = percent_decoded(rest);
    if (decoded.size() >= 2 && decoded[1] == QLatin1Char(':')) return winpath::normalize(decoded);
    if (decoded.startsWith(QLatin1String("//")) || decoded.startsWith(QLatin1String("\\\\"))) return winpath::normalize(decoded);
    return std::nullopt;
}

bool is_rekordbox_xml(const QString& path) {
    if (QFileInfo(path).isDir()) return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = f.read(HEAD_BYTES);
    return head.contains("<DJ_PLAYLISTS");
}

std::optional<QString> find_xml(const Settings* settings) {
    const QString chosen = settings ? settings->text("rb_xml") : QString();
    if (!chosen.isEmpty() && is_file(chosen)) return chosen;
    std::optional<ListedFile> best;
    for (const QString& place : search_places()) {
        std::vector<ListedFile> files = list_matching(place, u"*.xml");
        for (const ListedFile& sub : list_matching(place, u"*", Listed::folders)) {
            std::vector<ListedFile> more = list_matching(sub.path, u"*.xml");
            files.insert(files.end(), more.begin(), more.end());
        }
        for (const ListedFile& f : files) {
            // The listing's own time decides, so a file removed meanwhile cannot fail the search.
            if (f.status.size <= MIN_EXPORT_BYTES || !is_rekordbox_xml(f.path)) continue;
            if (!best || f.status.mtime > best->status.mtime) best = f;
        }
    }
    if (!best) return std::nullopt;
    log_adopted(best->path);
    return best->path;
}

namespace {

// The stream of the export's elements: the TRACK elements of its first COLLECTION become songs
// as they pass, and the root's first PLAYLISTS element is kept, small beside the songs, for the
// document reader, which needs the whole collection read before it.
class TrackReader : public XmlStream::Handler {
public:
    // inside: the reading starts between two songs of the collection (the second half's).
    explicit TrackReader(Reading& reading, bool inside = false)
        : reading_(reading), collection_seen_(inside), in_collection_(inside) {}

    // Inside the first collection; the stream tells whether a song is open.
    bool in_collection() const { return in_collection_; }
    bool playlists_seen() const { return playlists_seen_; }

    void start(std::string_view name, int depth, const std::vector<XmlStream::Attr>& attrs, const XmlStream& xml) override {
        if (depth == 1) {
            if (name == "COLLECTION" && !collection_seen_) {
                collection_seen_ = in_collection_ = true;
                for (const XmlStream::Attr& a : attrs)
                    if (a.name == "Entries") reserve(_num<std::int64_t>(xml.bytes(a, scratch_)));
            } else if (name == "PLAYLISTS" && !playlists_seen_) {
                playlists_seen_ = keeping_ = true;
                xml.keep(&playlists);
            }
            return;
        }
        if (in_collection_ && name == "TRACK") reading_.song(attrs, xml);
    }

    void end(std::string_view name, int depth) override {
        if (depth != 1) return;
        if (in_collection_ && name == "COLLECTION") {
            in_collection_ = false;
        } else if (keeping_ && name == "PLAYLISTS") {
            keeping_ = false;
            xml_->keep(nullptr);
        }
    }

    const XmlStream* xml_ = nullptr;  // the stream, for ending what it keeps
    std::string playlists;            // the PLAYLISTS element as written; empty when none

private:
    void reserve(std::int64_t entries) {
        const std::size_t n = std::size_t(std::clamp<std::int64_t>(entries, 0, 2'000'000));
        reading_.data.songs.reserve(n);
        reading_.places.reserve(n);
        reading_.by_number.reserve(qsizetype(n));
        reading_.location_spans.reserve(n);
    }

    Reading& reading_;
    bool collection_seen_, in_collection_, playlists_seen_ = false, keeping_ = false;
    std::string scratch_;
};

// The playlists (as the file wrote them) of a reading whose songs are all in, and the log line.
CollectionData finish(Reading& reading, std::string playlists, bool latin1, const QString& name) {
    if (!playlists.empty()) {
        QByteArray lists = latin1 ? QString::fromLatin1(playlists.data(), qsizetype(playlists.size())).toUtf8()
                                  : QByteArray(playlists.data(), qsizetype(playlists.size()));
        playlists = std::string();
        pugi::xml_document doc;
        const pugi::xml_parse_result r =
            doc.load_buffer_inplace(lists.data(), std::size_t(lists.size()), pugi::parse_default, pugi::encoding_utf8);
        if (!r) throw std::runtime_error(std::string("not well-formed XML (") + r.description() + " in the playlists)");
        reading.playlists(doc.document_element());
    }
    CollectionData& d = reading.data;
    qCInfo(lcRekordbox, "Rekordbox XML %s: %d songs, %d in playlists, %d history sets", qUtf8Printable(name),
           int(d.songs.size()), int(d.playlists.size()), int(d.history.size()));
    return std::move(reading.data);
}

[[noreturn]] void not_well_formed(const XmlStreamError& e) {
    throw std::runtime_error(std::string("not well-formed XML (") + e.what() + ")");
}

// The stream refuses what the export never holds: a document type (so no entity of the file's
// own is ever expanded) and bytes that are not UTF-8 in a UTF-8 file, which would give a song a
// wrong path without a word. Exports nest playlist folders as deep as the DJ made them.
constexpr int EXPORT_DEPTH = std::numeric_limits<int>::max();

CollectionData read_stream(QIODevice& in, const QString& name, Network network, const VolumeMap& volumes) {
    Reading reading{.volumes = volumes, .network = network};
    TrackReader reader(reading);
    XmlStream xml(in, EXPORT_DEPTH);
    reader.xml_ = &xml;
    try {
        xml.run(reader);
    } catch (const XmlStreamError& e) {
        not_well_formed(e);
    }
    warn_mended(lcRekordbox(), "Rekordbox XML", name, xml.mended(), in);
    return finish(reading, std::move(reader.playlists), xml.latin1(), name);
}

}  // namespace

CollectionData load(const QString& path, Network network, qint64 halves_from) {
    const memory::InLoadArena arena;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot open " + path.toStdString() + ": " + f.errorString().toStdString());
    const VolumeMap volumes = volume_roots();
    Reading mine{.volumes = volumes, .network = network}, theirs{.volumes = volumes, .network = network};
    TrackReader first(mine), second(theirs, true);
    bool latin1 = false, halves = false;
    XmlMended mended;
    try {
        halves = read_in_halves(path, f, halves_from, EXPORT_DEPTH, "COLLECTION", "TRACK",
                                {first, [&](const XmlStream& x) { first.xml_ = &x; }},
                                {second, [&](const XmlStream& x) { second.xml_ = &x; }}, [&] { return first.in_collection(); }, latin1,
                                mended);
    } catch (const XmlStreamError& e) {
        not_well_formed(e);
    }
    warn_mended(lcRekordbox(), "Rekordbox XML", path, mended, f);
    if (!halves) return finish(mine, std::move(first.playlists), latin1, QFileInfo(path).fileName());
    mine.append(std::move(theirs));
    // Only the first PLAYLISTS counts: one before the collection is the first half's.
    return finish(mine, std::move(first.playlists_seen() ? first.playlists : second.playlists), latin1, QFileInfo(path).fileName());
}

CollectionData read(QByteArray bytes, const QString& name, Network network) {
    return read(std::move(bytes), name, network, volume_roots());
}

CollectionData read(QByteArray bytes, const QString& name, Network network, const VolumeMap& volumes) {
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    return read_stream(in, name, network, volumes);
}

}  // namespace quarlo::rekordbox_xml
