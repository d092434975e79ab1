// Keys and tokens go to their service and nowhere else: every source is made to fail in the ways
// it can, and neither the log file nor any text handed on holds a key or a token.
#include "core/settings.h"
#include "online/spotify.h"
#include "online/youtube.h"
#include "online_fixture.h"
#include "util/http.h"
#include "util/log.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <thread>

namespace quarlo {
namespace {

using test::HttpReply;

// These three values are what the test searches for at the end. Each is distinctive enough that
// finding it in a text can only mean it leaked there.
const QString YOUTUBE_KEY = QStringLiteral("AIzaSECRETkey42");
const QString REFRESH = QStringLiteral("RTsecretRefresh77");
const QString ACCESS = QStringLiteral("ATsecretAccess99");

// The secrets are stored in the settings, the sources are driven into failures by a service that
// repeats whatever it receives, and each text they hand on is collected. The log and those texts
// are then searched for the secrets.
TEST(Secrets, NoKeyOrTokenReachesTheLogOrAText) {
    QTemporaryDir dir;
    const QString log_path = dir.path() + QStringLiteral("/log.txt");
    // Opened before any source exists, so their messages all land in this file.
    log::open_file(log_path);
    Settings settings{dir.path() + QStringLiteral("/settings.json")};
    settings.set("yt_api_key", YOUTUBE_KEY.toStdString());
    settings.set("sp_client_id", "0123456789abcdef0123456789abcdef");
    settings.set("sp_refresh_token", REFRESH.toStdString());

    // Every answer is a failure that repeats what it was sent.
    std::atomic<int> n{0};
    test::HttpServer echo(
        [&](const test::HttpRequestSeen& r) {
            // Gathers the places where a secret travels: the query in the target, the body and the
            // authorization header.
            const QByteArray told = r.target.toUtf8() + " " + r.body + " " + r.header(QStringLiteral("authorization")).toUtf8();
            // The counter moves only for token requests, since the path is tested first. The first
            // exchange succeeds and hands out the access token; later ones fall through to the
            // failure below.
            if (r.target.startsWith(QStringLiteral("/api/token")) && n++ == 0)
                return test::json_reply({{"access_token", ACCESS.toStdString()}, {"expires_in", 3600}});
            // Two kinds of failure are covered: searches are refused with 403, other requests fail
            // with 500. The reply repeats the secrets in its body and, percent-encoded, in a
            // header.
            const int status = r.target.contains(QStringLiteral("search")) ? 403 : 500;
            return HttpReply{status, {{QStringLiteral("X-Echo"), QString::fromUtf8(told.toPercentEncoding())}}, told};
        },
        true);

    QStringList texts;
    // The recorders are declared before the sources, so they are destroyed after them and a late
    // signal still finds them alive.
    test::Recorder<int, PlaylistEntries, QString, QString> lists;
    test::Recorder<int, PlaylistEntry, PlaylistSongs, QString> songs;
    test::Recorder<bool, QString> login;

    SourceOptions yo;
    yo.api = echo.url(QStringLiteral("/youtube/v3"));
    YouTubeSource yt(&settings, yo);
    test::record(&yt, &PlaylistSource::playlistsDone, lists);
    test::record(&yt, &PlaylistSource::tracksDone, songs);
    yt.search_style(QStringLiteral("x"));
    yt.open_playlist({.src = "youtube", .id = "PL1"});
    // A key test that reported no error would add an empty text here, which the last check of this
    // test catches.
    texts << yt.test_key().value_or(QString());
    SourceOptions offline;
    // Nothing listens at this address, so the failure is one of the network and not an HTTP
    // status.
    offline.api = test::closed_port_url();
    YouTubeSource gone(&settings, offline);
    texts << gone.test_key().value_or(QString());

    SpotifyOptions so;
    so.api = echo.url(QStringLiteral("/v1"));
    so.token = echo.url(QStringLiteral("/api/token"));
    so.redirect_port = test::free_port();
    so.wait_slice = std::chrono::milliseconds(50);
    SpotifySource sp(&settings, so);
    test::record(&sp, &PlaylistSource::playlistsDone, lists);
    test::record(&sp, &PlaylistSource::tracksDone, songs);
    test::record(&sp, &SpotifySource::loginDone, login);
    sp.my_playlists();
    sp.open_playlist({.src = "spotify", .id = "p", .name = "n"});
    // One list answer and one song answer come from each of the two services. Waiting for them
    // here also means that the one good token reply is used up before the login below asks for its
    // own.
    ASSERT_TRUE(lists.wait(2));
    ASSERT_TRUE(songs.wait(2));

    // A login whose exchange fails with the code echoed back.
    const QString state = QUrlQuery(QUrl(sp.login_url())).queryItemValue(QStringLiteral("state"));
    // The login's listener may not be up yet, so a refused connection is tried again for about 5
    // seconds, 250 times 20 ms.
    for (int i = 0; i < 250; ++i) {
        try {
            http::get(sp_redirect(so.redirect_port) + QStringLiteral("?code=") + REFRESH + QStringLiteral("&state=") + state);
            break;
        } catch (const http::NetworkError&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ASSERT_TRUE(login.wait(1));
    // Closed before the file is read below, so that what was logged is complete on disk.
    log::close();

    for (const auto& c : lists.calls()) texts << std::get<2>(c);
    for (const auto& c : songs.calls()) texts << std::get<3>(c);
    for (const auto& c : login.calls()) texts << std::get<1>(c);
    QFile f(log_path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(f.readAll());
    // These three checks prove that the failures were logged at all; an empty log would pass the
    // search for secrets without showing anything.
    EXPECT_TRUE(logged.contains(QStringLiteral("youtube error"))) << logged.toStdString();
    EXPECT_TRUE(logged.contains(QStringLiteral("spotify error"))) << logged.toStdString();
    EXPECT_TRUE(logged.contains(QStringLiteral("spotify token exchange"))) << logged.toStdString();
    for (const QString& secret : {YOUTUBE_KEY, REFRESH, ACCESS}) {
        EXPECT_FALSE(logged.contains(secret)) << secret.toStdString() << "\n" << logged.toStdString();
        for (const QString& t : texts) EXPECT_FALSE(t.contains(secret)) << t.toStdString();
    }
    // Two key tests, two list answers, two song answers and one login give at least 7 texts, so
    // this bound only guards against collecting too few.
    EXPECT_GE(texts.size(), 6);
    // Each failure must also say something to the user: hiding a secret by handing on an empty
    // text does not pass.
    for (const QString& t : texts) EXPECT_FALSE(t.isEmpty());
}

}  // namespace
}  // namespace quarlo
