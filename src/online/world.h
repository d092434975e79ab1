#pragma once
// The world view's source: which songs DJs play right after and right before a song. The rows of
// the DJ-set store come first; then the public DJ-mix wiki is asked, its tracklists counted
// around the song, and its answer kept in world.db for CACHE_DAYS so the same song answers at
// once, also offline. One lookup at a time, on a worker thread, answered by the queued signal
// `done` once or twice.
#include "djsets/djsets.h"
#include "library/track.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

namespace quarlo {

class Settings;
namespace sqlite {
class Db;
}

// One song played right before or after the song asked about.
struct WorldRow {
    QString name;            // "Artist - Title" as the tracklists wrote it
    std::int64_t count = 0;  // after + before
    std::int64_t after = 0;
    std::int64_t before = 0;
    QStringList sets;        // at most 3 set titles
    QStringList djs;         // store rows only: the DJs whose sets hold the pair
    QString src;             // store rows only: "il"
    TrackPtr track;          // store rows only: the DJ's own (or a Telegram) song of that name
    bool operator==(const WorldRow&) const = default;
};
using WorldRows = std::vector<WorldRow>;

namespace world {

inline constexpr int CACHE_DAYS = 30;
inline constexpr int MAX_SETS = 150;     // set pages read at most; also each search's limit
inline constexpr int LOOSE_BELOW = 30;   // a looser search runs only below this many pages
inline constexpr int MAX_ROWS = 30;      // neighbours answered at most
// The wiki's API script.
inline const QString API = QStringLiteral("https://www.mixesdb.com/w/api.php");
inline const QString UA = QStringLiteral("Quarlo/1.0 (personal DJ tool)");
inline constexpr std::chrono::seconds TIMEOUT{15};

// The message when the wiki cannot be reached and the store has nothing either.
inline const QString OFFLINE_TEXT = QStringLiteral("אין חיבור לאינטרנט או ש-MixesDB לא זמין כרגע");

// The cache key of a song: "v2 " and the comparison form of its main artist and core title.
QString cache_key(const QString& artist, const QString& title);

// The counting half of a wiki lookup: the songs standing right after and right before the song
// (its core title `ct` and main artist `ma`) in the tracklists of the pages, given as the
// "pages" lists of the page-text answers in request order; best first, at most MAX_ROWS.
WorldRows count_neighbours(const std::vector<nlohmann::json>& page_lists, const QString& ct,
                           const QString& ma);

}  // namespace world

// The track lists the store's library index is built from: the library's current songs, then
// the Telegram list.
using TracksProvider = std::function<std::vector<djsets::TrackList>()>;

class WorldSource : public QObject {
    Q_OBJECT
public:
    using Json = nlohmann::json;
    using Params = std::vector<std::pair<QString, QString>>;

    // What a source is built with; the defaults are the program's, tests change them.
    struct Options {
        QString data_dir;                           // empty: folders::data_dir()
        QString api = world::API;                   // the wiki's API script
        std::chrono::seconds timeout = world::TIMEOUT;  // for the connection and each arrival of data
        djsets::Clock clock;                        // empty: the wall clock
        bool tester = false;                        // the shipped pairs only (BundledSets)
        djsets::SetsOptions sets;                   // how the DJ-set store is built
    };

    // Without settings there is no DJ-set store. A broken world.db is moved aside and made anew;
    // construction never throws.
    explicit WorldSource(Settings* settings = nullptr, Options options = default_options());
    ~WorldSource() override;
    static Options default_options();

    // Starts a lookup of the song unless one runs (then false, and no answer follows).
    bool lookup(const TrackPtr& track);

    void set_tracks_provider(TracksProvider provider);
    TracksProvider tracks_provider() const;

    // --- the parts of a lookup (worker thread) ---
    std::unique_ptr<sqlite::Db> _db() const;
    void _run(const TrackPtr& track);
    // The wiki's neighbours of the song, best first; throws on any failure of the wiki.
    WorldRows _fetch(const QString& artist, const QString& title) const;
    // One request to the wiki's API with the caller's parameters (then format=json and
    // formatversion=2); the parsed answer.
    Json _api(const Params& params) const;
    // The page ids of a full-text search, in the wiki's order.
    std::vector<std::int64_t> _search(const QString& query, int limit) const;

    // The rows of the DJ-set store for the song, marked with the DJ's own songs when the tracks
    // provider is set; failures are logged and leave the rows as far as they got.
    WorldRows _store_rows(const QString& artist, const QString& title);

    QString db_path;
    std::atomic<bool> busy{false};
    std::unique_ptr<djsets::IsraeliSets> il;

Q_SIGNALS:
    // The answer of a lookup: the track given to lookup, the rows (store rows first), an error
    // text for the user (only when the lookup failed and has no store rows), and whether this is
    // the lookup's last answer.
    void done(const quarlo::TrackPtr& track, const quarlo::WorldRows& rows, const QString& error, bool final);

private:
    double now() const;
    void open_or_replace();

    Options options_;
    mutable std::mutex provider_mutex_;
    TracksProvider provider_;
    std::atomic<int> running_{0};
};

}  // namespace quarlo
