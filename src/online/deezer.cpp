#include "online/deezer.h"

#include "online/json_read.h"
#include "online/playlists_log.h"
#include "util/http.h"
#include "util/worker.h"

#include <QUrl>
#include <algorithm>

namespace quarlo {
namespace {

using online::at;
using online::integer;
using online::list;
using online::text;

constexpr int QUOTA_ERROR = 4;
constexpr int NOT_FOUND = 800;
constexpr int FOLLOWER_POOL = 5;

}  // namespace

DeezerSource::DeezerSource(Settings* settings, SourceOptions options) : PlaylistSource(settings, _with_api(std::move(options), DEEZER_API)) {}

playlists::Json DeezerSource::_get(const QString& url, const playlists::Params& params) {
    QString address = url.startsWith(QLatin1String("http")) ? url : options_.api + url;
    if (!params.empty()) address = http::build_url(address, params);
    for (int attempt = 0;; ++attempt) {
        playlists::Json d = playlists::_http_json(address, std::nullopt, {}, options_.timeout);
        const playlists::Json& err = at(d, "error");
        if (!online::truthy(err)) return d;
        const std::int64_t code = integer(at(err, "code"));
        if (code == QUOTA_ERROR && attempt < 3) {
            sleep(1.5);
            continue;
        }
        if (code == NOT_FOUND) throw SourceError(QStringLiteral("הפלייליסט לא נמצא ב-Deezer"));
        QString message = text(at(err, "message"));
        if (message.isEmpty()) message = QString::fromStdString(err.dump());
        throw SourceError(QStringLiteral("Deezer: ") + message);
    }
}

PlaylistEntries DeezerSource::_search_playlists(const QString& q, int n) {
    const playlists::Json d = _get(QStringLiteral("/search/playlist"), {{QStringLiteral("q"), q}, {QStringLiteral("limit"), QString::number(n)}});
    PlaylistEntries out;
    for (const playlists::Json& p : list(at(d, "data"))) {
        if (!online::truthy(at(p, "id"))) continue;
        if (int(out.size()) >= n) break;
        out.push_back(_playlist(text(at(p, "id")), text(at(p, "title")), text(at(at(p, "user"), "name")),
                                integer(at(p, "nb_tracks")), std::nullopt, text(at(p, "link"))));
    }
    return out;
}

void DeezerSource::_add_followers(PlaylistEntries& playlists) {
    std::vector<PlaylistEntry*> missing;
    for (PlaylistEntry& e : playlists)
        if (!e.followers) missing.push_back(&e);
    // Each job writes only its own entry; the list is read again only after all have ended.
    worker::run_bounded(FOLLOWER_POOL, missing.size(), [&](std::size_t i) {
        try {
            missing[i]->followers = _playlist_info(missing[i]->id).followers;
        } catch (...) {
        }
    });
}

PlaylistEntry DeezerSource::_playlist_info(const QString& pid) {
    const playlists::Json d = _get(QStringLiteral("/playlist/") + _segment(pid));
    const playlists::Json& fans = at(d, "fans");
    return _playlist(pid, text(at(d, "title")), text(at(at(d, "creator"), "name")), integer(at(d, "nb_tracks")),
                     fans.is_number() ? std::optional<std::int64_t>(integer(fans)) : std::nullopt, text(at(d, "link")));
}

void DeezerSource::_read_page(const playlists::Json& page, PlaylistSongs& into) {
    for (const playlists::Json& t : list(at(page, "data"))) {
        const QString title = text(at(t, "title"));
        if (title.isEmpty()) continue;
        into.push_back({text(at(at(t, "artist"), "name")), title});
    }
}

PlaylistSongs DeezerSource::_tracks(const QString& pid, int cap) {
    if (auto cached = _cached(pid, cap)) return *cached;
    PlaylistSongs songs;
    QString url = QStringLiteral("/playlist/") + _segment(pid) + QStringLiteral("/tracks?limit=100");
    int pages = 0;
    bool refused = false;
    while (!url.isEmpty() && int(songs.size()) < cap) {
        if (++pages > playlists::MAX_PAGES) {
            qCWarning(lcPlaylists, "deezer: songs of %s stopped after %d pages", qUtf8Printable(pid), playlists::MAX_PAGES);
            break;
        }
        const playlists::Json d = _get(url);
        _read_page(d, songs);
        url = text(at(d, "next"));
        if (url.startsWith(QLatin1String("http")) && !_may_follow(url)) {
            refused = true;  // the songs behind it were never read: the list is cut
            url.clear();
        }
    }
    const bool complete = url.isEmpty() && !refused;
    return _keep(pid, std::move(songs), complete, cap);
}

}  // namespace quarlo
