#pragma once
// Online playlist sources: read-only lookups at a music service (which playlists exist for a
// style, which playlists hold a song, which songs a playlist holds), each answered later, once,
// by a signal emitted on the request's own worker thread. Nothing goes on the network until the
// user asks; only the services' official JSON APIs are used; nothing is written to disk.
//
// PlaylistSource is the frame every service's source derives from: request numbers from one
// counter shared by all sources, one worker per request, the songs cache, the user texts of
// failures. Each source fills in the service's part of the contract below.
#include "library/track.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace quarlo {

class Settings;

// One playlist in an answer.
struct PlaylistEntry {
    QString src;    // the key of the source that found it
    QString id;     // the service's id; the key by which the playlist is read again
    QString name;   // empty when the service gives none
    QString owner;  // the owner's or channel's name; empty when none
    std::int64_t total = 0;                 // songs the service reports; 0 when none
    std::optional<std::int64_t> followers;  // none where the service has no such count
    QString url;    // the playlist's page at the service; empty when none
    bool operator==(const PlaylistEntry&) const = default;
};

// One song of a playlist, in the playlist's own order.
struct PlaylistSong {
    QString artist;
    QString title;
    bool operator==(const PlaylistSong&) const = default;
};

using PlaylistEntries = std::vector<PlaylistEntry>;
using PlaylistSongs = std::vector<PlaylistSong>;

// A failure whose text, in Hebrew, is ready for the user; passed to the search window unchanged.
class SourceError : public std::runtime_error {
public:
    explicit SourceError(const QString& text) : std::runtime_error(text.toStdString()), text(text) {}
    QString text;
};

namespace playlists {

using Json = nlohmann::json;
using Params = std::vector<std::pair<QString, QString>>;
// Seconds since the Unix epoch; a wait of so many seconds.
using Clock = std::function<double()>;
using Sleep = std::function<void(double seconds)>;

inline constexpr std::chrono::seconds TIMEOUT{15};  // the connection and each arrival of data
inline constexpr int MAX_TRACKS = 1000;   // songs read of a playlist the user opens
inline constexpr int VERIFY_TRACKS = 300; // songs read of a candidate while it is verified
inline constexpr int STYLE_SEARCH = 25;   // playlists a style search asks for
inline constexpr int VERIFY_POOL = 4;     // candidates read at once
// Pages read of one list at most: a service that kept sending "next" would otherwise be followed
// for ever. Far above what MAX_TRACKS or a DJ's own playlists need.
inline constexpr int MAX_PAGES = 200;
inline const QString USER_AGENT = QStringLiteral("Quarlo/1.0");

// The next request number of the one counter shared by every source (1, 2, 3, ...).
int _next_request();

// The parsed JSON answer of one request: GET, or with `data` a POST of exactly those bytes; with
// no headers only "User-Agent: Quarlo/1.0" is sent, otherwise exactly the given headers.
Json _http_json(const QString& url, const std::optional<QByteArray>& data = std::nullopt,
                const std::vector<std::pair<QString, QString>>& headers = {}, std::chrono::seconds timeout = TIMEOUT);

// (source key, playlist id) of a pasted playlist link of Spotify, YouTube or Deezer, or none.
std::optional<std::pair<QString, QString>> link_source(const QString& text);

// The text to search for: a style's search words when the whole text names a music style,
// else the text trimmed.
QString style_query(const QString& text);

// True when the playlist song holds every title word (in its title or in "artist title") and
// every artist word (in "artist title"); plain substring tests over the comparison form.
bool same_song(const PlaylistSong& item, const QStringList& title_words, const QStringList& artist_words);

}  // namespace playlists

// What a source is built with; the defaults are the program's, tests change them.
struct SourceOptions {
    QString api;                                   // empty: the service's own address
    std::chrono::seconds timeout = playlists::TIMEOUT;
    playlists::Sleep sleep;                        // empty: a real wait
    playlists::Clock clock;                        // empty: the wall clock
};

class PlaylistSource : public QObject {
    Q_OBJECT
public:
    explicit PlaylistSource(Settings* settings, SourceOptions options = {});
    ~PlaylistSource() override;

    // The table of sources: the key in entries, maps and logs; the coloured mark; the service's
    // name inside user texts; how many playlists each search of playlists_with_song asks for;
    // whether the source can be used now or its setup must come first.
    virtual QString key() const { return {}; }
    virtual QString icon() const { return {}; }
    virtual QString label() const { return {}; }
    virtual int verify_count() const { return 12; }
    virtual bool configured() const { return true; }

    // The public operations (UI thread): each returns its request number at once.
    int search_style(const QString& text);
    int playlists_with_song(const TrackPtr& track);
    int open_playlist(const PlaylistEntry& playlist);

    // --- the contract each source fills in (worker threads) ---
    virtual PlaylistEntries _search_playlists(const QString& q, int n) = 0;
    virtual PlaylistEntry _playlist_info(const QString& pid) = 0;
    virtual PlaylistSongs _tracks(const QString& pid, int cap) = 0;
    virtual void _add_followers(PlaylistEntries& playlists) {}
    // Most followers first; no count counts as 0; equal counts keep their order.
    virtual void _sort(PlaylistEntries& playlists);

    // --- what the frame offers the sources ---
    PlaylistEntry _playlist(const QString& pid, const QString& name, const QString& owner, std::int64_t total,
                            std::optional<std::int64_t> followers = std::nullopt, const QString& url = {}) const;
    // The cached songs cut to `cap` when the cache holds the whole playlist or at least `cap`.
    std::optional<PlaylistSongs> _cached(const QString& pid, int cap) const;
    // Keeps every song read of the playlist, and whether the reading reached its end; gives the
    // first `cap` of them.
    PlaylistSongs _keep(const QString& pid, PlaylistSongs songs, bool complete, int cap);
    // _tracks, or an empty list when that fails for any reason (logged).
    PlaylistSongs _safe_tracks(const QString& pid, int cap);
    // Logs the failure and gives its text for the user.
    QString _error_text(std::exception_ptr e) const;

    // The jobs behind the public operations.
    void _run_search(int no, const QString& text);
    void _run_song(int no, const TrackPtr& track);
    void _run_tracks(int no, PlaylistEntry entry);

    Settings* settings = nullptr;

Q_SIGNALS:
    // entries: empty on failure; error: empty on success, else the user text; note: the query
    // sent when a style word was replaced, "song" or "artist" for playlists holding a song,
    // "mine:" and a number for Spotify's own playlists.
    void playlistsDone(int no, const quarlo::PlaylistEntries& entries, const QString& error, const QString& note);
    // entry: completed with the service's details when the request had no name.
    void tracksDone(int no, const quarlo::PlaylistEntry& entry, const quarlo::PlaylistSongs& songs, const QString& error);

protected:
    // The options with the service's own address when they name none.
    static SourceOptions _with_api(SourceOptions options, const QString& api);
    // An id as one percent-encoded path segment, whatever it holds.
    static QString _segment(const QString& id);
    // Waits until no request's worker runs. Each source calls it first in its destructor: a
    // worker still running while the source is taken apart would call a service's part that is
    // already gone.
    void _wait_idle() const;
    // Runs job(no) on a new worker with the next request number; returns the number.
    int _start(const char* what, std::function<void(int)> job);
    void sleep(double seconds) const;
    double now() const;
    // Whether a service's "next page" link may be followed: only within the API's own origin,
    // so a forged link cannot send a token or key elsewhere. A refusal is logged (without the
    // link) and ends the reading there.
    bool _may_follow(const QString& next) const;

    SourceOptions options_;

private:
    mutable std::mutex cache_mutex_;
    std::map<QString, std::pair<PlaylistSongs, bool>> _tracks_cache;
    std::atomic<int> running_{0};
};

}  // namespace quarlo
