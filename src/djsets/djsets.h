#pragma once
// DJ-set neighbours: which songs DJs play right before and right after a song, answered offline
// from tracklists DJs published with their YouTube sets (kept in djsets.db and renewed weekly in
// the background) and from the song pairs shipped with the program (world_sets.json).
//
// IsraeliSets is the store of the full profile (database, synchronisation, shipped "paste"
// pairs); BundledSets, of the tester and store profiles, holds only the shipped pairs and never
// synchronises. Every store operation opens its own SQLite connection; the in-memory set list
// and the library index are replaced whole and read without locks, so lookups, library builds
// and a synchronisation may run on different threads at once.
#include "djsets/song_keys.h"
#include "library/track.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quarlo {
class Settings;
namespace sqlite {
class Db;
}
}  // namespace quarlo

namespace quarlo::djsets {

// An upload of at least this many seconds counts as a set.
inline constexpr int MIN_SET_SECONDS = 720;
// A synchronisation is due when the last completed one is more than this many days old.
inline constexpr int SYNC_DAYS = 7;
// A stored video last read longer ago than this is read again (the service asks for 30 at most).
inline constexpr int REFRESH_DAYS = 25;
// The YouTube Data API v3.
inline const QString API = QStringLiteral("https://www.googleapis.com/youtube/v3");

// One row of the channel table: a YouTube channel id ("UC" and 22 more characters) and the DJ
// name under which its sets are stored and shown.
struct Channel {
    QString id;
    QString dj;
    bool operator==(const Channel&) const = default;
};

// The channels the synchronisation reads, in order. Empty until the owner supplies them.
const std::vector<Channel>& IL_DJS();

// The shipped song-pair file in the assets folder.
QString BUNDLE();

// One song of a set: its keys, its spaceless title key (kept so that lookups need not make it
// for every comparison) and its "Artist - Title" text.
struct SetLine {
    std::string artist;
    std::string title;
    std::string flat;
    QString text;
};

// The keys of a song line as split by split_line.
SetLine set_line(const QString& text);

// One set in play order, or one shipped pair (a two-song set with an empty title, the dj "#id"
// and the pair's count as its weight).
struct SetRow {
    QString title;
    QString dj;
    std::vector<SetLine> lines;
    std::int64_t weight = 1;
};
using SetIndex = std::shared_ptr<const std::vector<SetRow>>;

// The set rows of the listed pair lists ("yt", "paste") of the shipped file, list by list; empty
// (and "bundled sets" logged) when the file is missing or any part of it is unusable.
std::vector<SetRow> bundled(const QStringList& kinds, const QString& path = BUNDLE());

// One song played right before or after the song asked about.
struct Neighbour {
    QString name;              // its line as first met (a Hebrew spelling wins when merging)
    std::int64_t count = 0;    // after + before
    std::int64_t after = 0;    // weight of the sightings right after the song
    std::int64_t before = 0;   // weight of the sightings right before it
    QStringList djs;           // each dj once, in the order met
    QStringList sets;          // at most 3 set titles, in the order met
    bool operator==(const Neighbour&) const = default;
};

// A list of tracks handed to the library index. Lists are compared by identity (the pointer),
// never by contents: the library and the Telegram list are replaced whole when they change.
// A library snapshot's list is handed over as an aliasing pointer that keeps the snapshot alive.
using TrackList = std::shared_ptr<const std::vector<TrackPtr>>;
// Turns a track into its readable (artist, title); may throw, which leaves that track out.
using SplitSong = std::function<std::pair<QString, QString>(const Track&)>;
// Seconds since the Unix epoch.
using Clock = std::function<double()>;
// Called on the worker when a background synchronisation ends: the new sets with a tracklist
// and the error text (empty on success).
using SyncDone = std::function<void(int, const QString&)>;

// One line of stats(): videos of a DJ, how many are sets, how many have a tracklist.
struct DjStats {
    QString dj;
    std::int64_t videos = 0;
    std::int64_t sets = 0;
    std::int64_t with_tracks = 0;
    bool operator==(const DjStats&) const = default;
};

// The library index: spaceless title key → (artist key, track) in the order added, with the
// lists it was built from and when that build started. Published whole.
struct LibraryIndex {
    std::shared_ptr<const std::unordered_map<std::string, std::vector<std::pair<std::string, TrackPtr>>>> map;
    std::vector<TrackList> ids;
    double built = 0.0;
};

// What a store is built with; the defaults are the program's, tests and benchmarks change them.
struct SetsOptions {
    QString api = API;                         // base address of the service
    std::vector<Channel> channels = IL_DJS();  // the channels synchronised
    QString bundle;                            // the shipped pairs; empty: BUNDLE()
    Clock clock;                               // empty: the wall clock
    std::chrono::milliseconds timeout{20000};  // per request
};

class IsraeliSets {
public:
    using Json = nlohmann::json;

    using Options = SetsOptions;

    // Keeps djsets.db in `data_dir`, which exists. A store file that cannot be opened or is no
    // database is moved aside and made anew; construction never throws.
    IsraeliSets(const QString& data_dir, Settings* settings, Options options = {});
    virtual ~IsraeliSets();
    IsraeliSets(const IsraeliSets&) = delete;
    IsraeliSets& operator=(const IsraeliSets&) = delete;

    // Whether this store synchronises (the shell starts its timers only then). Not while its
    // channel table is empty: a synchronisation drops the stored sets of every channel no longer
    // listed, so with no channels it would empty the store.
    virtual bool can_sync() const { return !options_.channels.empty(); }

    // --- the store file ---

    // An open connection to djsets.db with the schema in place; the caller owns it.
    std::unique_ptr<sqlite::Db> _db() const;
    // The channel table this store reads.
    const std::vector<Channel>& djs() const { return options_.channels; }
    // Per DJ: (dj, videos, videos of at least MIN_SET_SECONDS, videos with a tracklist).
    std::vector<DjStats> stats() const;
    // The stored sets (newest first), then the shipped "paste" pairs. Built on the first call
    // and kept until a synchronisation completes. Throws on a database or stored-data error.
    virtual SetIndex _load();

    // --- the YouTube synchronisation ---

    // Starts a synchronisation on a worker when none runs, one is due (or `force`) and a key is
    // set; true when it started. Throws when the due test cannot read the store.
    virtual bool sync_in_background(bool force = false, SyncDone done = {});
    // What the shell's timers call: sync_in_background() with any error (the due test could not
    // read the store) logged as "il sets sync" instead of thrown into the event loop.
    bool sync_from_timer() noexcept;
    bool needs_sync() const;
    // The whole synchronisation on this thread; the new videos stored as sets with a tracklist.
    int sync();
    // One request to the service; the reply's JSON. Never puts the key in an error text.
    Json _get(const QString& path, const std::vector<std::pair<QString, QString>>& params) const;
    int _read_videos(sqlite::Db& con, const QStringList& ids, const QString& channel, const QString& dj);
    void _refresh(sqlite::Db& con);
    QStringList _from_comments(const QString& vid) const;

    // --- neighbours and the library index ---

    static bool same_song(std::string_view ref_artist, std::string_view ref_title, std::string_view artist,
                          std::string_view title) {
        return djsets::same_song(ref_artist, ref_title, artist, title);
    }
    // At most 25 songs played right before or after the song, best first.
    std::vector<Neighbour> lookup(const QString& artist, const QString& title);
    // Builds the library index from the lists unless the current one is still good for them.
    void index_library(const std::vector<TrackList>& tracks_lists, const SplitSong& split_song);
    void forget_library();
    // The indexed tracks that sound like "Artist - Title".
    std::vector<TrackPtr> find_in_library(const QString& name) const;
    // The library index as it stands (none before the first build).
    std::shared_ptr<const LibraryIndex> library_index() const { return lib_.load(); }

    Settings* settings = nullptr;
    QString db_path;
    std::atomic<bool> syncing{false};

protected:
    struct NoStore {};
    // A store without a file, network or key (the shipped-pairs store).
    IsraeliSets(NoStore, Options options);

    double now() const;
    QString bundle_path() const;

    Options options_;
    std::atomic<SetIndex> _index;
    std::atomic<std::shared_ptr<const LibraryIndex>> lib_;

private:
    void open_or_replace();
};

// The shipped pairs only ("yt" and "paste"): no file of its own, no network, no key.
class BundledSets : public IsraeliSets {
public:
    explicit BundledSets(Options options = {});
    bool can_sync() const override { return false; }
    // Does nothing and never calls `done`.
    bool sync_in_background(bool force = false, SyncDone done = {}) override;
    SetIndex _load() override;
};

// The ISO 8601 duration ("PT1H2M3S") in whole seconds; 0 when it does not begin with "P".
// Weeks, years and fractions are not read.
std::int64_t _iso_seconds(const QString& d);

// The tracklist as stored: a JSON array of the lines, ", " between them, non-ASCII unescaped.
QString tracks_json(const QStringList& lines);

}  // namespace quarlo::djsets
