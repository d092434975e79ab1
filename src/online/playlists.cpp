/*
 * Runs playlist lookups at a music service off the UI thread. A public call goes through _start,
 * which draws a request number, counts the worker in running_ and returns; the worker runs
 * _run_search, _run_song or _run_tracks, which call the service's virtual methods and answer with
 * a signal, turning an exception into user text. Workers share the songs cache, guarded by
 * cache_mutex_. Destruction has to wait until running_ is zero, since the workers hold a plain
 * pointer to the source. The free functions ahead of the class prepare search text, recognise
 * pasted links and match songs.
 */
#include "online/playlists.h"

#include "online/fetch.h"
#include "online/playlists_log.h"
#include "text/chars.h"
#include "text/styles.h"
#include "text/textutil.h"
#include "util/errors.h"
#include "util/http.h"
#include "util/log.h"
#include "util/worker.h"

#include <QHash>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <thread>

QUARLO_LOGGER(lcPlaylists, "quarlo.playlists")

namespace quarlo {
namespace playlists {
namespace {

std::atomic<int> g_requests{0};

// The search text of a recognised style, by the style's Hebrew name. The two Israeli styles are
// searched in Hebrew.
const QHash<QString, QString>& STYLE_QUERY() {
    // Built once at the first call, which C++ makes thread-safe, and only read afterwards, so
    // workers can share it without a lock.
    static const QHash<QString, QString> table = {
        {QStringLiteral("אפרו האוס"), QStringLiteral("afro house")},
        {QStringLiteral("טכנו"), QStringLiteral("techno")},
        {QStringLiteral("טראנס"), QStringLiteral("trance")},
        {QStringLiteral("טק האוס"), QStringLiteral("tech house")},
        {QStringLiteral("האוס"), QStringLiteral("house")},
        {QStringLiteral("רגאטון"), QStringLiteral("reggaeton")},
        {QStringLiteral("היפ הופ"), QStringLiteral("hip hop")},
        {QStringLiteral("דראם אנד בייס"), QStringLiteral("drum and bass")},
        {QStringLiteral("מזרחית"), QStringLiteral("מזרחית")},
        {QStringLiteral("חסידי"), QStringLiteral("חסידי")},
    };
    return table;
}

}  // namespace

// A single atomic step, so requests started on different threads cannot get the same number.
int _next_request() { return ++g_requests; }

Json _http_json(const QString& url, const std::optional<QByteArray>& data,
                const std::vector<std::pair<QString, QString>>& headers, std::chrono::seconds timeout) {
    const http::Headers sent =
        headers.empty() ? http::Headers{{QStringLiteral("User-Agent"), USER_AGENT}} : http::Headers(headers);
    return online::fetch_json(url, sent, data, timeout);
}

std::optional<std::pair<QString, QString>> link_source(const QString& text) {
    static const QRegularExpression spotify(
        QStringLiteral(R"((?:open\.spotify\.com/(?:intl-[a-z]+/)?playlist/|spotify:playlist:)([A-Za-z0-9]{10,40}))"));
    // The list parameter may stand anywhere in the query:
    // "youtube.com/watch?v=abc&list=PL12345678" gives "PL12345678". \S* keeps the match inside one
    // link when the text holds more words.
    static const QRegularExpression youtube(
        QStringLiteral(R"((?:youtube\.com|youtu\.be)/\S*[?&]list=([A-Za-z0-9_-]{10,60}))"),
        QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression deezer(QStringLiteral(R"(deezer\.com/(?:[a-z]{2}/)?playlist/([0-9]{4,20}))"));
    // The patterns are tried in this order and the first that matches decides, even when the text
    // holds links of several services.
    for (const auto& [key, re] : {std::pair{QStringLiteral("spotify"), &spotify}, std::pair{QStringLiteral("youtube"), &youtube},
                                  std::pair{QStringLiteral("deezer"), &deezer}}) {
        const QRegularExpressionMatch m = re->match(text);
        if (m.hasMatch()) return std::pair{key, m.captured(1)};
    }
    return std::nullopt;
}

QString style_query(const QString& text) {
    const QString trimmed = chars::trimmed(text);
    const StyleRow* style = styles::detect_style(text);
    if (!style) return trimmed;
    // A style without a row in the table falls back to the trimmed text, just like text in which
    // no style was found.
    return STYLE_QUERY().value(style->name, trimmed);
}

bool same_song(const PlaylistSong& item, const QStringList& title_words, const QStringList& artist_words) {
    const QString t = textutil::normalize(item.title);
    // The title is part of this text too, so an artist named only in the title still counts, as in
    // uploads titled "artist - song". With no artist words the title words decide alone; with both
    // lists empty every song would match.
    const QString a = textutil::normalize(item.artist + QLatin1Char(' ') + item.title);
    for (const QString& w : title_words)
        if (!t.contains(w) && !a.contains(w)) return false;
    for (const QString& w : artist_words)
        if (!a.contains(w)) return false;
    return true;
}

}  // namespace playlists

PlaylistSource::PlaylistSource(Settings* settings, SourceOptions options)
    : settings(settings), options_(std::move(options)) {
    // The signals are emitted on worker threads, so a receiver on the UI thread gets them queued.
    // Qt then copies the arguments through its meta-type system, under the qualified names the
    // signals use.
    qRegisterMetaType<PlaylistEntry>("quarlo::PlaylistEntry");
    qRegisterMetaType<PlaylistEntries>("quarlo::PlaylistEntries");
    qRegisterMetaType<PlaylistSongs>("quarlo::PlaylistSongs");
}

// The derived part is already destroyed here, so this wait protects only the base's own members.
PlaylistSource::~PlaylistSource() { _wait_idle(); }

void PlaylistSource::_wait_idle() const {
    // A request's worker uses this object up to its answer.
    while (running_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

SourceOptions PlaylistSource::_with_api(SourceOptions options, const QString& api) {
    if (options.api.isEmpty()) options.api = api;
    return options;
}

// "a/b?c" becomes "a%2Fb%3Fc", so an id cannot add a path step or a query to the address. The
// result is pure ASCII.
QString PlaylistSource::_segment(const QString& id) { return QString::fromLatin1(QUrl::toPercentEncoding(id)); }

int PlaylistSource::_start(const char* what, std::function<void(int)> job) {
    const int no = playlists::_next_request();
    // Counted before the worker starts; counted inside it, _wait_idle could see zero while a
    // worker was about to use this object.
    ++running_;
    worker::start_worker(QString::fromLatin1(what), [this, no, job = std::move(job)] {
        // Lowers the count when the job ends, by return or by exception. The job has emitted its
        // signal by then, and this is the worker's last use of the source.
        struct Done {
            std::atomic<int>& running;
            ~Done() { --running; }
        } done{running_};
        job(no);
    });
    return no;
}

int PlaylistSource::search_style(const QString& text) {
    return _start("playlist search", [this, text](int no) { _run_search(no, text); });
}

int PlaylistSource::playlists_with_song(const TrackPtr& track) {
    return _start("playlist song", [this, track](int no) { _run_song(no, track); });
}

int PlaylistSource::open_playlist(const PlaylistEntry& playlist) {
    return _start("playlist songs", [this, playlist](int no) { _run_tracks(no, playlist); });
}

void PlaylistSource::_run_search(int no, const QString& text) {
    try {
        const QString q = playlists::style_query(text);
        PlaylistEntries entries = _search_playlists(q, playlists::STYLE_SEARCH);
        _add_followers(entries);
        _sort(entries);
        qCInfo(lcPlaylists, "%s: '%s' -> %d playlists", qUtf8Printable(key()), qUtf8Printable(q), int(entries.size()));
        // The note stays empty when the user's own words were sent. For a style named "טכנו" the
        // query is "techno", which differs from the text, so the note tells the window what was
        // searched.
        Q_EMIT playlistsDone(no, entries, QString(), q == chars::trimmed(text) ? QString() : q);
    } catch (...) {
        Q_EMIT playlistsDone(no, PlaylistEntries{}, _error_text(std::current_exception()), QString());
    }
}

void PlaylistSource::_run_tracks(int no, PlaylistEntry entry) {
    // Copied because entry may be replaced below; the songs are still read by the id that was
    // asked for.
    const QString pid = entry.id;
    try {
        // If this lookup throws, entry keeps its old value, so the failure signal still carries
        // the requested id.
        if (entry.name.isEmpty()) entry = _playlist_info(pid);
        const PlaylistSongs songs = _tracks(pid, playlists::MAX_TRACKS);
        Q_EMIT tracksDone(no, entry, songs, QString());
    } catch (...) {
        Q_EMIT tracksDone(no, entry, PlaylistSongs{}, _error_text(std::current_exception()));
    }
}

void PlaylistSource::_sort(PlaylistEntries& playlists) {
    // The comparison must stay strict: with >= two equal counts would each come before the other,
    // which the sort does not allow.
    std::stable_sort(playlists.begin(), playlists.end(), [](const PlaylistEntry& a, const PlaylistEntry& b) {
        return a.followers.value_or(0) > b.followers.value_or(0);
    });
}

PlaylistEntry PlaylistSource::_playlist(const QString& pid, const QString& name, const QString& owner, std::int64_t total,
                                        std::optional<std::int64_t> followers, const QString& url) const {
    return PlaylistEntry{key(), pid, name, owner, total, followers, url};
}

std::optional<PlaylistSongs> PlaylistSource::_cached(const QString& pid, int cap) const {
    std::lock_guard lock(cache_mutex_);
    const auto it = _tracks_cache.find(pid);
    if (it == _tracks_cache.end()) return std::nullopt;
    const auto& [songs, complete] = it->second;
    // With 300 songs kept from an unfinished reading, a cap of 300 is served and a cap of 1000 is
    // a miss. With 120 songs of a complete playlist, a cap of 1000 gives all 120. A negative cap
    // counts as 0; it is clamped before the cast, which would turn it into a huge number.
    if (!complete && songs.size() < std::size_t(std::max(cap, 0))) return std::nullopt;
    return PlaylistSongs(songs.begin(), songs.begin() + std::ptrdiff_t(std::min(songs.size(), std::size_t(std::max(cap, 0)))));
}

PlaylistSongs PlaylistSource::_keep(const QString& pid, PlaylistSongs songs, bool complete, int cap) {
    // Copied before songs is moved into the cache. For 350 songs and a cap of 300 the caller gets
    // 300 and the cache keeps 350, replacing what it held for this id.
    PlaylistSongs first(songs.begin(), songs.begin() + std::ptrdiff_t(std::min(songs.size(), std::size_t(std::max(cap, 0)))));
    std::lock_guard lock(cache_mutex_);
    _tracks_cache[pid] = {std::move(songs), complete};
    return first;
}

// Lets one unreadable candidate count as holding no songs instead of failing the whole song
// search.
PlaylistSongs PlaylistSource::_safe_tracks(const QString& pid, int cap) {
    try {
        return _tracks(pid, cap);
    } catch (...) {
        qCInfo(lcPlaylists, "%s: songs of %s not available", qUtf8Printable(key()), qUtf8Printable(pid));
        return {};
    }
}

QString PlaylistSource::_error_text(std::exception_ptr e) const {
    qCWarning(lcPlaylists, "%s error: %s", qUtf8Printable(key()), qUtf8Printable(errors::describe(e)));
    // Rethrown only to sort it by type. The first matching handler wins, so SourceError, itself a
    // std::exception, must stand before the general handler or its ready text would take the wrong
    // path.
    try {
        std::rethrow_exception(e);
    } catch (const SourceError& x) {
        return x.text;
    } catch (const http::HttpError& x) {
        return label() + QStringLiteral(" החזיר שגיאה ") + QString::number(x.status);
    } catch (const http::NetworkError&) {
        return textutil::with_prefix(QStringLiteral("אין חיבור לאינטרנט או ש"), label()) + QStringLiteral(" לא זמין כרגע");
    } catch (const std::exception& x) {
        return QString::fromUtf8(x.what());
    } catch (...) {
        return errors::type_name(e);
    }
}

void PlaylistSource::sleep(double seconds) const {
    // A replacement wait receives zero and negative times too; the real one skips them.
    if (options_.sleep)
        options_.sleep(seconds);
    else if (seconds > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

double PlaylistSource::now() const {
    if (options_.clock) return options_.clock();
    return double(std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count()) /
           1000.0;
}

bool PlaylistSource::_may_follow(const QString& next) const {
    // Compared with the address in options_, so a source built with another API address follows
    // pages there and not at the default one.
    if (online::same_origin(next, options_.api)) return true;
    qCWarning(lcPlaylists, "%s: a next page outside the service was not followed", qUtf8Printable(key()));
    return false;
}

}  // namespace quarlo
