// The reading side of Spotify: the user's own and collaborative playlists, one playlist's details
// and its songs. Playlist search is not offered to applications like this one.
#include "online/json_read.h"
#include "online/playlists_log.h"
#include "online/spotify.h"
#include "core/settings.h"
#include "text/chars.h"
#include "util/http.h"

#include <QUrl>
#include <algorithm>

namespace quarlo {
namespace {

using online::at;
using online::list;
using online::text;
using online::truthy;

constexpr double MAX_WAIT = 10.0;      // seconds waited for one Retry-After
constexpr double DEFAULT_WAIT = 2.0;   // when the answer names no whole number of seconds

// The seconds a 429 answer asks to wait, as a whole number; other forms (an HTTP date) wait the
// default.
double retry_wait(const http::HttpError& e) {
    const QString v = chars::trimmed(e.header(QStringLiteral("retry-after")).value_or(QString()));
    bool ok = false;
    const long long secs = v.toLongLong(&ok);
    const double wait = ok && secs >= 0 ? double(secs) : DEFAULT_WAIT;
    return std::min(wait, MAX_WAIT);
}

// The entry of a playlist object of a listing or of one playlist.
PlaylistEntry entry_of(const SpotifySource& src, const QString& pid, const playlists::Json& p) {
    return src._playlist(pid, text(at(p, "name")), text(at(at(p, "owner"), "display_name")), SpotifySource::_total(p),
                         std::nullopt, text(at(at(p, "external_urls"), "spotify")));
}

}  // namespace

SpotifySource::SpotifySource(Settings* settings, SpotifyOptions options)
    : PlaylistSource(settings, _with_api(options, SP_API)), sp_options_(std::move(options)) {}

bool SpotifySource::configured() const {
    return settings && !settings->text("sp_client_id").isEmpty() && !settings->text("sp_refresh_token").isEmpty();
}

playlists::Json SpotifySource::_get(const QString& path, const playlists::Params& params) {
    QString url = path.startsWith(QLatin1String("http")) ? path : options_.api + path;
    if (!params.empty()) url = http::build_url(url, params);
    for (int attempt = 0;; ++attempt) {
        try {
            const QString token = _token_now();
            return playlists::_http_json(url, std::nullopt, {{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token}},
                                         options_.timeout);
        } catch (const http::HttpError& e) {
            if (e.status == 429 && attempt < 3) {
                sleep(retry_wait(e));
                continue;
            }
            if (e.status == 401 && attempt == 0) {
                std::lock_guard lock(state_mutex_);
                _token.reset();
                continue;
            }
            if (e.status == 403)
                throw SourceError(QStringLiteral("ספוטיפיי לא מאפשר לקרוא את הפלייליסט הזה — רק פלייליסטים שלך. "
                                                 "טיפ: העתק את השירים לפלייליסט משלך בספוטיפיי"));
            if (e.status == 404) throw SourceError(QStringLiteral("הפלייליסט לא נמצא בספוטיפיי"));
            throw;
        }
    }
}

std::int64_t SpotifySource::_total(const playlists::Json& p) {
    const playlists::Json& items = at(p, "items");
    const playlists::Json& tracks = at(p, "tracks");
    const playlists::Json& holder = items.is_object() && !items.empty() ? items : truthy(tracks) ? tracks : items;
    return online::integer(at(holder, "total"));
}

int SpotifySource::my_playlists(bool refresh) {
    if (refresh) {
        std::lock_guard lock(state_mutex_);
        _mine.reset();
    }
    return _start("spotify playlists", [this](int no) { _run_mine(no); });
}

void SpotifySource::_run_mine(int no) {
    try {
        std::optional<std::pair<PlaylistEntries, int>> mine;
        std::optional<QString> me;
        std::uint64_t generation = 0;
        {
            std::lock_guard lock(state_mutex_);
            mine = _mine;
            me = _me;
            generation = generation_;
        }
        if (!mine) {
            if (!me) {
                me = text(at(_get(QStringLiteral("/me")), "id"));
                std::lock_guard lock(state_mutex_);
                if (generation == generation_) _me = me;
            }
            PlaylistEntries entries;
            int hidden = 0;
            QString url = QStringLiteral("/me/playlists?limit=50");
            bool refused = false;
            for (int pages = 0; !url.isEmpty(); ++pages) {
                if (pages >= playlists::MAX_PAGES) {
                    qCWarning(lcPlaylists, "spotify: own playlists stopped after %d pages", playlists::MAX_PAGES);
                    break;
                }
                const playlists::Json d = _get(url);
                for (const playlists::Json& p : list(at(d, "items"))) {
                    if (!truthy(p)) continue;
                    const playlists::Json& collaborative = at(p, "collaborative");
                    const bool shared = collaborative.is_boolean() && collaborative.get<bool>();
                    if (text(at(at(p, "owner"), "id")) != *me && !shared) {
                        ++hidden;
                        continue;
                    }
                    entries.push_back(entry_of(*this, text(at(p, "id")), p));
                }
                url = text(at(d, "next"));
                if (!url.isEmpty() && url.startsWith(QLatin1String("http")) && !_may_follow(url)) {
                    refused = true;  // the lists behind it were never read: the listing is cut
                    url.clear();
                }
            }
            mine = std::pair{std::move(entries), hidden};
            // Only a whole listing is answered from memory; a cut one is read again next time.
            const bool complete = url.isEmpty() && !refused;
            std::lock_guard lock(state_mutex_);
            if (generation == generation_ && complete) _mine = mine;
        }
        Q_EMIT playlistsDone(no, mine->first, QString(), QStringLiteral("mine:") + QString::number(mine->second));
    } catch (...) {
        Q_EMIT playlistsDone(no, PlaylistEntries{}, _error_text(std::current_exception()), QString());
    }
}

PlaylistEntries SpotifySource::_search_playlists(const QString& q, int n) {
    throw SourceError(QStringLiteral("בספוטיפיי אפשר רק את הפלייליסטים שלך"));
}

PlaylistEntry SpotifySource::_playlist_info(const QString& pid) {
    const playlists::Json d =
        _get(QStringLiteral("/playlists/") + _segment(pid),
             {{QStringLiteral("fields"), QStringLiteral("id,name,owner(display_name,id),items(total),tracks(total),external_urls")}});
    return entry_of(*this, pid, d);
}

void SpotifySource::_read_page(const playlists::Json& page, PlaylistSongs& into) {
    for (const playlists::Json& it : list(at(page, "items"))) {
        const playlists::Json* t = &at(it, "item");
        if (!truthy(*t)) t = &at(it, "track");
        if (!truthy(*t)) continue;
        // Episodes and other kinds of item are no songs; a missing type counts as a song.
        if (t->is_object() && t->contains("type") && !((*t)["type"].is_string() && (*t)["type"] == "track")) continue;
        const QString name = text(at(*t, "name"));
        if (name.isEmpty()) continue;
        QStringList artists;
        for (const playlists::Json& a : list(at(*t, "artists")))
            if (truthy(a)) artists << text(at(a, "name"));
        into.push_back({artists.join(QStringLiteral(", ")), name});
    }
}

PlaylistSongs SpotifySource::_tracks(const QString& pid, int cap) {
    if (auto cached = _cached(pid, cap)) return *cached;
    PlaylistSongs songs;
    QString url = QStringLiteral("/playlists/") + _segment(pid) + QStringLiteral("/items?limit=50");
    bool refused = false;
    for (int pages = 0; !url.isEmpty() && int(songs.size()) < cap; ++pages) {
        if (pages >= playlists::MAX_PAGES) {
            qCWarning(lcPlaylists, "spotify: songs of %s stopped after %d pages", qUtf8Printable(pid), playlists::MAX_PAGES);
            break;
        }
        const playlists::Json d = _get(url);
        _read_page(d, songs);
        url = text(at(d, "next"));
        if (!url.isEmpty() && url.startsWith(QLatin1String("http")) && !_may_follow(url)) {
            refused = true;  // the songs behind it were never read: the list is cut
            url.clear();
        }
    }
    return _keep(pid, std::move(songs), url.isEmpty() && !refused, cap);
}

}  // namespace quarlo
