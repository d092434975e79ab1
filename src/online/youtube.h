#pragma once
// The YouTube Data API v3 with the user's own key (setting yt_api_key). Every request spends the
// key's daily quota, so searches ask for at most 25 playlists, their song counts come in one
// request, and songs come 50 to a request.
#include "online/playlists.h"

namespace quarlo {

inline const QString YOUTUBE_API = QStringLiteral("https://www.googleapis.com/youtube/v3");
inline const QString YOUTUBE_SITE = QStringLiteral("https://www.youtube.com");

namespace playlists {
// Artist and title read from a video title and the name of the channel that published it.
PlaylistSong clean_youtube(const QString& video_title, const QString& channel);
}  // namespace playlists

class YouTubeSource : public PlaylistSource {
    Q_OBJECT
public:
    explicit YouTubeSource(Settings* settings, SourceOptions options = {});
    ~YouTubeSource() override { _wait_idle(); }

    QString key() const override { return QStringLiteral("youtube"); }
    QString icon() const override { return QStringLiteral("🔴"); }
    QString label() const override { return QStringLiteral("YouTube"); }
    int verify_count() const override { return 8; }
    // A key is stored (read afresh each time).
    bool configured() const override;

    // One request with the stored key, added last; the service's error reasons become user texts.
    playlists::Json _get(const QString& path, playlists::Params params);

    PlaylistEntries _search_playlists(const QString& q, int n) override;
    // The song counts of the first 50 entries, in one request.
    void _add_counts(PlaylistEntries& playlists);
    // YouTube's own order stays.
    void _sort(PlaylistEntries& playlists) override {}
    PlaylistEntry _playlist_info(const QString& pid) override;
    PlaylistSongs _tracks(const QString& pid, int cap) override;
    // The songs of one page of a playlist's items (deleted and private videos left out), appended.
    static void _read_page(const playlists::Json& page, PlaylistSongs& into);

    // One small request with the stored key, on the caller's thread: none when it works, else the
    // failure's text for the user.
    std::optional<QString> test_key();
};

}  // namespace quarlo
