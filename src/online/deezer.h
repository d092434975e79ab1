#pragma once
// Deezer's public API: no key, no login, read-only. Style searches come back ordered by the
// playlists' fans.
#include "online/playlists.h"

namespace quarlo {

inline const QString DEEZER_API = QStringLiteral("https://api.deezer.com");

class DeezerSource : public PlaylistSource {
    Q_OBJECT
public:
    explicit DeezerSource(Settings* settings, SourceOptions options = {});
    ~DeezerSource() override { _wait_idle(); }

    QString key() const override { return QStringLiteral("deezer"); }
    QString icon() const override { return QStringLiteral("🟣"); }
    QString label() const override { return QStringLiteral("Deezer"); }

    // One request: a path under the API, or a page link Deezer gave. Deezer reports failures
    // inside ordinary answers; its quota error is waited out three times.
    playlists::Json _get(const QString& url, const playlists::Params& params = {});

    PlaylistEntries _search_playlists(const QString& q, int n) override;
    // The fans of each entry that has none, five playlists at a time; a failed lookup leaves none.
    void _add_followers(PlaylistEntries& playlists) override;
    PlaylistEntry _playlist_info(const QString& pid) override;
    PlaylistSongs _tracks(const QString& pid, int cap) override;
    // The titled songs of one page of a playlist's songs, appended in order.
    static void _read_page(const playlists::Json& page, PlaylistSongs& into);
};

}  // namespace quarlo
