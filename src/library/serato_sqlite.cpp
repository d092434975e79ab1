// Serato 5's SQLite library "master.sqlite", read-only: songs, crates, history and the songs on
// the decks of the open session, with the drive of every location found by probing its songs.
#include "library/serato_db.h"

#include "library/winpath.h"
#include "os/sysutil.h"
#include "text/keys.h"
#include "util/sqlite.h"
#include "util/join_on_exit.h"
#include "util/memory.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace quarlo::serato_db {

using namespace library;

namespace {

// A location is remembered under its uuid, or its id when it has none; the first byte keeps the
// two kinds apart.
QByteArray location_key(std::int64_t id, const QByteArray& uuid) {
    if (!uuid.isEmpty()) return QByteArrayLiteral("u") + uuid;
    return QByteArrayLiteral("i") + QByteArray::number(id);
}

// What a probe found: the root, or none while the drives stay those probed.
struct Remembered {
    std::optional<QString> root;
    QStringList drives;
};

std::mutex g_loc_mutex;
QHash<QByteArray, Remembered> g_loc_cache;

std::optional<Remembered> remembered(const QByteArray& key) {
    std::lock_guard hold(g_loc_mutex);
    const auto it = g_loc_cache.constFind(key);
    if (it == g_loc_cache.constEnd()) return std::nullopt;
    return *it;
}

void remember(const QByteArray& key, Remembered r) {
    std::lock_guard hold(g_loc_mutex);
    g_loc_cache.insert(key, std::move(r));
}

void forget(const QByteArray& key) {
    std::lock_guard hold(g_loc_mutex);
    g_loc_cache.remove(key);
}

QByteArray bytes_of(const sqlite::Statement& q, int col) {
    if (q.is_null(col)) return {};
    const sqlite::Value v = q.value(col);
    if (const auto* b = std::get_if<QByteArray>(&v)) return *b;
    return q.text(col).toUtf8();
}

QString text_of(const sqlite::Statement& q, int col) { return q.is_null(col) ? QString() : q.text(col); }

// A column with few distinct values (keys, genres): each value is made once per load and its text
// shared by every song that has it.
class Shared {
public:
    explicit Shared(QString (*make)(const QString&)) : make_(make) {}
    QString operator()(const sqlite::Statement& q, int col) {
        if (q.is_null(col)) return make_(QString());
        const QByteArrayView raw = q.utf8(col);
        const auto it = made_.constFind(QByteArray::fromRawData(raw.data(), raw.size()));
        if (it != made_.constEnd()) return *it;
        return *made_.insert(raw.toByteArray(), make_(q.text(col)));
    }

private:
    QString (*make_)(const QString&);
    QHash<QByteArray, QString> made_;
};

[[noreturn]] void not_a_number(const char* what, const QString& text) {
    throw sqlite::Error(std::string("not a number in ") + what + ": " + text.left(40).toStdString(), 20 /* SQLITE_MISMATCH */);
}

// A column read as a number: null and the empty text are 0, another text must be one.
double real_of(const sqlite::Statement& q, int col, const char* what) {
    const sqlite::Value v = q.value(col);
    if (std::holds_alternative<std::monostate>(v)) return 0.0;
    if (const auto* i = std::get_if<std::int64_t>(&v)) return double(*i);
    if (const auto* d = std::get_if<double>(&v)) return *d;
    const QString t = q.text(col).trimmed();
    if (t.isEmpty()) return 0.0;
    const std::optional<double> x = parse_decimal(t.toStdString());
    if (!x) not_a_number(what, t);
    return *x;
}

std::int64_t int_of(const sqlite::Statement& q, int col, const char* what) {
    const sqlite::Value v = q.value(col);
    if (std::holds_alternative<std::monostate>(v)) return 0;
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
    if (const auto* d = std::get_if<double>(&v)) return std::isfinite(*d) ? std::int64_t(std::clamp(*d, -9.2e18, 9.2e18)) : 0;
    const QString t = q.text(col).trimmed();
    if (t.isEmpty()) return 0;
    const std::optional<std::int64_t> x = parse_integer(t.toStdString());
    if (!x) not_a_number(what, t);
    return *x;
}

// A deck number: a whole number, also written as text; none for anything else.
std::optional<std::int64_t> deck_of(const sqlite::Statement& q, int col) {
    const sqlite::Value v = q.value(col);
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
    if (const auto* d = std::get_if<double>(&v)) return std::isfinite(*d) ? std::optional(std::int64_t(std::trunc(*d))) : std::nullopt;
    if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
    return parse_integer(q.text(col).toStdString());
}

// The full path of a song of a location: none when the location has no root or the text no path.
std::optional<QString> song_path(const QHash<std::int64_t, QString>& roots, const sqlite::Statement& q, int loc_col,
                                 int pid_col, const VolumeMap& volumes) {
    if (q.is_null(loc_col)) return std::nullopt;
    const auto root = roots.constFind(q.integer(loc_col));
    if (root == roots.constEnd()) return std::nullopt;
    const std::optional<QString> p = to_path(text_of(q, pid_col), *root);
    if (!p) return std::nullopt;
    return volumes.to_native(*p);
}

// Where the songs named by (location, portable id) lie, each found once per load: the history
// names the collection's songs again and again, 200,000 times in a large library, and working out
// a path (join, normalise, the volume's mount, the path's key) costs more than finding it again.
class Places {
public:
    struct Place {
        QString path;  // empty: the row names no song of this computer
        QString key;   // path_key(path)
    };

    Places(const QHash<std::int64_t, QString>& roots, const VolumeMap& volumes) : roots_(roots), volumes_(volumes) {}

    // The place of the row's song, as song_path gives it; the same object for the same location
    // and portable id bytes, valid for the whole load.
    const Place& of(const sqlite::Statement& q, int loc_col, int pid_col) {
        if (q.is_null(loc_col)) return none_;
        QHash<QByteArray, std::size_t>& of_location = by_location_[q.integer(loc_col)];
        const QByteArrayView pid = q.utf8(pid_col);
        const auto it = of_location.constFind(QByteArray::fromRawData(pid.data(), pid.size()));
        if (it != of_location.constEnd()) return places_[*it];
        Place place;
        if (const std::optional<QString> p = song_path(roots_, q, loc_col, pid_col, volumes_)) {
            place.key = path_key(*p);
            place.path = *p;
        }
        places_.push_back(std::move(place));
        of_location.insert(pid.toByteArray(), places_.size() - 1);
        return places_.back();
    }

    // Every place handed out, for the history's texts to be shared with the collection's.
    std::deque<Place>& all() { return places_; }

private:
    const QHash<std::int64_t, QString>& roots_;
    const VolumeMap& volumes_;
    QHash<std::int64_t, QHash<QByteArray, std::size_t>> by_location_;
    std::deque<Place> places_;  // a deque: the places handed out stay where they are
    const Place none_;
};

// Asset ids to what the load keeps of each: Serato numbers its assets from 1 up, so a table by id
// is the common case, with a hash for ids too scattered for one.
class ByAsset {
public:
    ByAsset(std::int64_t count, std::int64_t max_id) {
        if (max_id >= 0 && max_id <= 4 * count + 1024) dense_.assign(std::size_t(max_id) + 1, -1);
        else sparse_.reserve(qsizetype(std::clamp<std::int64_t>(count, 0, 1000000)));
    }
    void insert(std::int64_t id, std::ptrdiff_t slot) {
        if (!dense_.empty() && id >= 0 && std::size_t(id) < dense_.size()) dense_[std::size_t(id)] = std::int32_t(slot);
        else sparse_.insert(id, slot);
    }
    // The slot of the id, -1 when it is none of the songs'.
    std::ptrdiff_t find(std::int64_t id) const {
        if (!dense_.empty() && id >= 0 && std::size_t(id) < dense_.size()) return dense_[std::size_t(id)];
        return sparse_.value(id, -1);
    }

private:
    std::vector<std::int32_t> dense_;  // a song's slot fits: a load keeps at most a million
    QHash<std::int64_t, std::ptrdiff_t> sparse_;
};

bool exists(const VolumeMap& volumes, const QString& windows_path) {
    return QFileInfo::exists(volumes.to_native(windows_path));
}

// The first root on which one of the location's first three songs exists.
std::optional<QString> probe(sqlite::Db& con, std::int64_t id) {
    auto songs = con.prepare(QStringLiteral("SELECT portable_id FROM asset WHERE location_id = ? LIMIT 3"));
    songs.bind_all(id);
    while (songs.step()) {
        const QString pid = text_of(songs, 0);
        if (pid.isEmpty()) continue;
        const VolumeMap volumes = volume_roots();
        for (const QString& root : _drive_roots()) {
            const std::optional<QString> p = to_path(pid, root);
            if (p && exists(volumes, *p)) return root;
        }
    }
    return std::nullopt;
}

bool has_songs(sqlite::Db& con, std::int64_t id) {
    auto q = con.prepare(QStringLiteral("SELECT 1 FROM asset WHERE location_id = ? LIMIT 1"));
    q.bind_all(id);
    return q.step();
}

}  // namespace

std::optional<QString> find_sqlite() {
    const QString path = QDir(sysutil().local_app_data()).filePath(QStringLiteral("Serato/Library/master.sqlite"));
    return is_file(path) ? std::optional(path) : std::nullopt;
}

Stamp sqlite_stamp(const QString& path) {
    Stamp out;
    for (const QString& p : {path, path + QStringLiteral("-wal")})
        if (const std::optional<FileStamp> s = stamp_of(p)) out.push_back(*s);
    return out;
}

std::unique_ptr<sqlite::Db> _sql(const QString& path) {
    if (!QFileInfo(path).isAbsolute()) throw sqlite::Error("no file URI for a relative path: " + path.toStdString(), 14);
    // Read-only in place: never a copy and never "immutable", since Serato may be writing. Each
    // connection lives and dies on the thread that opened it, so SQLite's own lock around every
    // column read buys nothing.
    auto con = std::make_unique<sqlite::Db>(path, sqlite::Db::Mode::ReadOnly, 2000, true);
    for (const char* name : _COLLATIONS) con->add_codepoint_collation(name);
    return con;
}

QString _sql_root() {
    const QString home = sysutil().home_folder();
    QString drive = winpath::split_drive(home).drive.toString();
    if (drive.isEmpty()) {
        if (const std::optional<QString> text = windows_text(volume_roots(), home))
            drive = winpath::split_drive(*text).drive.toString();
    }
    if (drive.isEmpty()) drive = QStringLiteral("C:");
    drive.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return drive + QLatin1Char('\\');
}

QStringList _drive_roots() {
    QStringList out;
    for (const Drive& d : drives().drives()) {
        const QString letter = d.letter.left(1).toUpper();
        if (letter == QLatin1String("A") || letter == QLatin1String("B")) continue;
        out << letter + QStringLiteral(":\\");
    }
    if (out.isEmpty()) out << _sql_root();  // the system told no drive at all
    return out;
}

QHash<std::int64_t, QString> _location_roots(sqlite::Db& con) {
    QHash<std::int64_t, QString> out;
    out.insert(2, _sql_root());
    const QStringList present = _drive_roots();
    auto locations = con.prepare(QStringLiteral("SELECT id, uuid FROM location WHERE id != 2"));
    while (locations.step()) {
        const std::int64_t id = locations.integer(0);
        const QByteArray key = location_key(id, bytes_of(locations, 1));
        if (const std::optional<Remembered> r = remembered(key)) {
            // A root whose drive went away, or a miss while other drives came or went, is probed
            // again; anything else stands.
            if (r->root && present.contains(*r->root)) {
                out.insert(id, *r->root);
                continue;
            }
            if (!r->root && r->drives == present) continue;
            forget(key);
        }
        if (const std::optional<QString> root = probe(con, id)) {
            remember(key, {root, present});
            out.insert(id, *root);
        } else if (has_songs(con, id)) {
            remember(key, {std::nullopt, present});
        }
    }
    return out;
}

void _forget_locations() {
    std::lock_guard hold(g_loc_mutex);
    g_loc_cache.clear();
}

CollectionData load_sqlite(const QString& path) {
    const memory::InLoadArena arena;
    const auto con = _sql(path);
    const QHash<std::int64_t, QString> roots = _location_roots(*con);
    const VolumeMap volumes = volume_roots();
    CollectionData d;

    // The history names the collection's songs again, 200,000 times in a large library: it is
    // read on a second connection and processor while this thread reads the songs and crates.
    // Each statement reads as of its own first step in either case, so a library that Serato is
    // writing meanwhile is read as before.
    struct Session {
        QString id;
        double first = 0;
        std::vector<const Places::Place*> places;
    };
    std::vector<Session> sessions;
    Places history_places(roots, volumes);
    std::exception_ptr history_failed;
    std::thread history([&, arena = memory::current_arena()] {
        memory::use_arena(arena);
        try {
            const auto own = _sql(path);
            QHash<QString, std::size_t> session_at;
            auto entries = own->prepare(QStringLiteral(
                "SELECT session_id, start_time, end_time, location_id, portable_id FROM history_entry "
                "WHERE played = 1 AND end_time > 0 AND end_time - start_time >= ? ORDER BY start_time"));
            entries.bind_all(MIN_SECONDS);
            while (entries.step()) {
                const Places::Place& p = history_places.of(entries, 3, 4);
                if (p.path.isEmpty()) continue;
                const QString id = text_of(entries, 0);
                auto it = session_at.constFind(id);
                if (it == session_at.constEnd()) {
                    it = session_at.insert(id, sessions.size());
                    sessions.push_back({id, real_of(entries, 1, "start_time"), {}});
                }
                sessions[*it].places.push_back(&p);
            }
            std::stable_sort(sessions.begin(), sessions.end(),
                             [](const Session& a, const Session& b) { return a.first < b.first; });
        } catch (...) {
            history_failed = std::current_exception();
        }
    });
    // Whatever ends this thread's reading, the history's thread is waited for.
    const JoinOnExit join_history{history};

    // A song's key and its crate list's place, kept for the crates: they share the song's own key
    // text instead of making 200,000 new ones, and a crate's song is found by its id.
    struct Known {
        QString key;
        std::ptrdiff_t lists = -1;  // in d.playlists, once a crate named the song
    };
    std::vector<Known> known;
    std::int64_t count = 0, max_id = -1;
    {
        auto q = con->prepare(QStringLiteral("SELECT count(*), max(id) FROM asset"));
        if (q.step()) {
            count = std::clamp<std::int64_t>(q.integer(0), 0, 1000000);
            if (!q.is_null(1)) max_id = q.integer(1);
        }
    }
    d.songs.reserve(std::size_t(count));
    known.reserve(std::size_t(count));
    ByAsset by_asset(count, max_id);
    Shared key_of(&keys::normalize_key_text);
    Shared genre_of([](const QString& text) { return text.trimmed(); });
    auto songs = con->prepare(QStringLiteral(
        "SELECT id, location_id, portable_id, name, artist, album, genre, bpm, key, file_bit_rate, file_size, dj_play_count FROM asset"));
    while (songs.step()) {
        std::optional<QString> path = song_path(roots, songs, 1, 2, volumes);
        if (!path || path->isEmpty() || !song_file(*path)) continue;
        QString key = path_key(*path);
        CollectionTrack t{.path = std::move(*path),
                          .title = text_of(songs, 3).trimmed(),
                          .artist = text_of(songs, 4).trimmed(),
                          .album = text_of(songs, 5).trimmed()};
        t.bpm = round2(real_of(songs, 7, "bpm"));
        t.key = key_of(songs, 8);
        const double kbps = std::trunc(real_of(songs, 9, "file_bit_rate") / 1000.0);
        t.bitrate = kbps > 0 && kbps < 5000 ? std::int64_t(kbps) : 0;
        t.size = int_of(songs, 10, "file_size");
        t.genre = genre_of(songs, 6);
        t.playcount = int_of(songs, 11, "dj_play_count");
        d.songs.insert_or_assign(key, std::make_shared<const CollectionTrack>(std::move(t)));
        by_asset.insert(songs.integer(0), std::ptrdiff_t(known.size()));
        known.push_back({std::move(key)});
    }

    d.playlists.reserve(d.songs.size());
    // The crate's own name after its parents' ("Parent%%Crate"), made once per crate.
    Shared crate_name([](const QString& full) {
        const qsizetype cut = full.lastIndexOf(QLatin1String("%%"));
        return (cut < 0 ? full : full.mid(cut + 2)).trimmed();
    });
    auto crates = con->prepare(QStringLiteral(
        "SELECT c.name, ca.asset_id FROM container_asset ca JOIN location_container lc ON lc.id = ca.location_container_id "
        "JOIN container c ON c.id = lc.container_id WHERE c.type = 1 AND c.name != 'Prepare'"));
    while (crates.step()) {
        if (crates.is_null(1)) continue;
        const std::ptrdiff_t slot = by_asset.find(crates.integer(1));
        if (slot < 0) continue;
        const QString name = crate_name(crates, 0);
        if (name.isEmpty()) continue;
        Known& song = known[std::size_t(slot)];
        if (song.lists < 0) song.lists = std::ptrdiff_t(d.playlists.place_or_add(song.key));
        QStringList& names = d.playlists.value_at(std::size_t(song.lists));
        if (!names.contains(name)) names << name;
    }

    // The history was read meanwhile on its own connection: a played song that is in the
    // collection shares its path text with it.
    history.join();
    if (history_failed) std::rethrow_exception(history_failed);
    for (Places::Place& p : history_places.all()) {
        if (p.path.isEmpty()) continue;
        if (const auto* song = d.songs.find(p.key); song && (*song)->path == p.path) p.path = (*song)->path;
    }
    for (Session& s : sessions) {
        QStringList paths;
        paths.reserve(qsizetype(s.places.size()));
        for (const Places::Place* p : s.places) paths << p->path;
        d.history.push_back({QStringLiteral("Serato ") + day_text(s.first) + QStringLiteral(" #s") + s.id, std::move(paths)});
    }
    return d;
}

DeckSongs loaded_now_sqlite(const QString& path) {
    const auto con = _sql(path);
    auto newest = con->prepare(QStringLiteral("SELECT id, end_time FROM history_session ORDER BY id DESC LIMIT 1"));
    if (!newest.step()) return {};
    if (real_of(newest, 1, "end_time") > 0) return {};
    const sqlite::Value session = newest.value(0);
    const QHash<std::int64_t, QString> roots = _location_roots(*con);
    const VolumeMap volumes = volume_roots();

    struct Last {
        double start = 0;
        double end = 0;
        std::optional<QString> path;
    };
    std::map<std::int64_t, Last> decks;
    auto entries = con->prepare(QStringLiteral(
        "SELECT deck, start_time, end_time, location_id, portable_id FROM history_entry WHERE session_id = ? ORDER BY id"));
    entries.bind(1, session);
    while (entries.step()) {
        const std::optional<std::int64_t> deck = deck_of(entries, 0);
        if (!deck) continue;
        decks[*deck] = {real_of(entries, 1, "start_time"), real_of(entries, 2, "end_time"),
                        song_path(roots, entries, 3, 4, volumes)};
    }
    DeckSongs out;
    for (const auto& [deck, last] : decks)
        if (last.end <= 0 && last.path && !last.path->isEmpty()) out[deck] = {last.start, *last.path};
    return out;
}

}  // namespace quarlo::serato_db
