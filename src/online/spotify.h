#pragma once
// Spotify: only the playlists the logged-in user owns or shares as a collaborator can be read, so
// there is no search. A one-time browser login (authorization code with PKCE, as a public client
// of the user's own Spotify application) leaves a refresh token in the settings; every request
// then takes a short-lived access token that is renewed from it when needed.
#include "online/playlists.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace quarlo {

inline const QString SP_AUTH = QStringLiteral("https://accounts.spotify.com/authorize");
inline const QString SP_TOKEN = QStringLiteral("https://accounts.spotify.com/api/token");
inline const QString SP_API = QStringLiteral("https://api.spotify.com/v1");
inline constexpr int SP_REDIRECT_PORT = 8888;
inline const QString SP_SCOPES = QStringLiteral("playlist-read-private playlist-read-collaborative");
// The redirect address of a login on this port: "http://127.0.0.1:<port>/callback".
QString sp_redirect(int port = SP_REDIRECT_PORT);

struct SpotifyOptions : SourceOptions {
    QString auth = SP_AUTH;
    QString token = SP_TOKEN;
    int redirect_port = SP_REDIRECT_PORT;
    double login_seconds = 300;                      // how long the receiver waits for the browser
    std::chrono::milliseconds wait_slice{250};       // how long one wait for a request lasts
};

class SpotifySource : public PlaylistSource {
    Q_OBJECT
public:
    explicit SpotifySource(Settings* settings, SpotifyOptions options = {});
    ~SpotifySource() override;

    QString key() const override { return QStringLiteral("spotify"); }
    QString icon() const override { return QStringLiteral("🟢"); }
    QString label() const override { return QStringLiteral("ספוטיפיי"); }
    // A client id and a login are stored; whether the login still works is not asked.
    bool configured() const override;
    // The redirect address the user registers in their Spotify application.
    QString redirect() const { return sp_redirect(sp_options_.redirect_port); }

    // --- the login (UI thread) ---
    // Makes a new PKCE login, starts its one-shot receiver on the loopback address (ending any
    // earlier one) and gives the authorize address to open in the browser.
    QString login_url();
    // Forgets the refresh token and everything read with it; the client id stays.
    void logout();

    // --- requests (worker threads) ---
    // A valid access token, renewed from the refresh token when fewer than 60 s are left.
    QString _token_now();
    // One request with the access token: Retry-After waited out up to three times, a stale token
    // renewed once.
    playlists::Json _get(const QString& path, const playlists::Params& params = {});
    static std::int64_t _total(const playlists::Json& p);
    // The user's own and collaborative playlists, answered by playlistsDone with the note
    // "mine:" and the number of followed playlists that cannot be read.
    int my_playlists(bool refresh = false);
    void _run_mine(int no);

    PlaylistEntries _search_playlists(const QString& q, int n) override;
    PlaylistEntry _playlist_info(const QString& pid) override;
    PlaylistSongs _tracks(const QString& pid, int cap) override;
    // The songs of one page of a playlist's items (episodes and nameless items left out), appended.
    static void _read_page(const playlists::Json& page, PlaylistSongs& into);

    struct Attempt;
    void _receive_code(const QString& cid, const QString& verifier, const QString& state,
                       const std::shared_ptr<Attempt>& attempt);

Q_SIGNALS:
    // The end of a browser login, with a Hebrew text for the user; exactly one per login_url.
    void loginDone(bool ok, const QString& message);

private:
    // Ends the receiver of an earlier login that still waits; tells its end.
    void stop_receiver();
    // Stores the tokens of a completed exchange.
    void take_tokens(const playlists::Json& answer);

    SpotifyOptions sp_options_;
    std::mutex _lock;                  // one renewal at a time
    mutable std::mutex state_mutex_;   // the fields below
    std::optional<QString> _token;
    double _token_until = 0;
    std::optional<QString> _me;
    std::optional<std::pair<PlaylistEntries, int>> _mine;
    // Raised by every login and logout, so a renewal or listing that began before one cannot
    // store what it read afterwards.
    std::uint64_t generation_ = 0;
    std::shared_ptr<Attempt> attempt_;  // UI thread only
    std::atomic<int> receivers_{0};
};

}  // namespace quarlo
