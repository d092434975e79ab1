// Spotify: the PKCE values, the browser login end to end (the test plays the browser against the
// loopback receiver; the accounts service and the Web API are a loopback server), the access
// token's renewal, the status codes of the Web API, and the user's playlists.
#include "core/settings.h"
#include "online/pkce.h"
#include "online/spotify.h"
#include "online_fixture.h"
#include "online_printers.h"
#include "util/http.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <map>
#include <thread>

namespace quarlo {
namespace {

using test::HttpReply;
using test::Json;
using test::param;
using test::Query;

const QString CLIENT = QStringLiteral("0123456789abcdef0123456789abcdef");

// The accounts service ("/api/token") and the Web API ("/v1") of Spotify.
class FakeSpotify {
public:
    FakeSpotify() : server_([this](const test::HttpRequestSeen& r) { return handle(r); }, true) {}
    QString api() const { return server_.url(QStringLiteral("/v1")); }
    QString token_url() const { return server_.url(QStringLiteral("/api/token")); }

    std::mutex mutex;
    std::function<std::optional<HttpReply>(const QString& path, const Query& q, const test::HttpRequestSeen& r)> answer;
    Json me = {{"id", "me1"}, {"display_name", "Me Name"}};
    std::vector<Json> playlist_pages;               // pages of /me/playlists
    std::map<QString, std::vector<Json>> item_pages;  // pages of /playlists/<id>/items
    std::atomic<int> tokens{0};
    Json token_extra = Json::object();  // merged into every token answer

    std::vector<test::HttpRequestSeen> requests() const { return server_.requests(); }
    std::vector<test::HttpRequestSeen> to(const QString& path_start) const {
        std::vector<test::HttpRequestSeen> out;
        for (const auto& r : server_.requests())
            if (test::split_request(r.target).first.startsWith(path_start)) out.push_back(r);
        return out;
    }
    QString page_url(const QString& path, int page) const { return server_.url(path + QStringLiteral("?page=%1").arg(page)); }

private:
    HttpReply handle(const test::HttpRequestSeen& r) {
        const auto [path, q] = test::split_request(r.target);
        std::lock_guard lock(mutex);
        if (answer)
            if (auto a = answer(path, q, r)) return *a;
        if (path == QLatin1String("/api/token")) {
            const int n = ++tokens;
            Json d = {{"access_token", "AT" + std::to_string(n)}, {"token_type", "Bearer"}, {"expires_in", 3600}};
            if (r.body.contains("grant_type=authorization_code")) d["refresh_token"] = "RT-login";
            d.update(token_extra);
            return test::json_reply(d);
        }
        if (path == QLatin1String("/v1/me")) return test::json_reply(me);
        const int page = param(q, QStringLiteral("page")).toInt();
        if (path == QLatin1String("/v1/me/playlists")) return test::json_reply(playlist_pages.at(std::size_t(page)));
        const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (parts.size() == 4 && parts[3] == QLatin1String("items")) {
            const auto it = item_pages.find(parts[2]);
            if (it == item_pages.end()) return HttpReply{404, {}, ""};
            return test::json_reply(it->second.at(std::size_t(page)));
        }
        if (parts.size() == 3)
            return test::json_reply({{"id", parts[2].toStdString()},
                                     {"name", "Mine"},
                                     {"owner", {{"id", "me1"}, {"display_name", "Me Name"}}},
                                     {"tracks", {{"total", 12}}},
                                     {"external_urls", {{"spotify", "https://open.spotify.com/playlist/x"}}}});
        return HttpReply{404, {}, ""};
    }
    test::HttpServer server_;
};

Json track_item(const QString& artist, const QString& name, const char* key = "item") {
    return {{key, {{"type", "track"}, {"name", name.toStdString()}, {"artists", Json::array({{{"name", artist.toStdString()}}})}}}};
}

class Spotify : public ::testing::Test {
protected:
    QTemporaryDir dir;
    Settings settings{dir.path() + QStringLiteral("/settings.json")};
    FakeSpotify service;
    std::atomic<double> clock{1'700'000'000.0};
    std::mutex sleeps_mutex;
    std::vector<double> sleeps;
    int port = test::free_port();

    std::unique_ptr<SpotifySource> source(std::function<void(SpotifyOptions&)> change = {}) {
        SpotifyOptions o;
        o.api = service.api();
        o.token = service.token_url();
        o.auth = QStringLiteral("https://accounts.example/authorize");
        o.redirect_port = port;
        o.wait_slice = std::chrono::milliseconds(50);
        o.clock = [this] { return clock.load(); };
        o.sleep = [this](double s) {
            std::lock_guard lock(sleeps_mutex);
            sleeps.push_back(s);
        };
        if (change) change(o);
        return std::make_unique<SpotifySource>(&settings, o);
    }
    void log_in() {
        settings.set("sp_client_id", CLIENT.toStdString());
        settings.set("sp_refresh_token", "RT-stored");
    }

    // The browser: asks the receiver until it listens.
    http::Response browse(const QString& path_and_query) {
        const QString url = QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path_and_query);
        for (int i = 0;; ++i) {
            try {
                return http::get(url);
            } catch (const http::NetworkError&) {
                if (i > 250) throw;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    }

    using Login = test::Recorder<bool, QString>;
    using Tracks = test::Recorder<int, PlaylistEntry, PlaylistSongs, QString>;
    using Lists = test::Recorder<int, PlaylistEntries, QString, QString>;

    QString open_error(SpotifySource& sp, const QString& id) {
        Tracks done;
        test::record(&sp, &PlaylistSource::tracksDone, done);
        sp.open_playlist({.src = "spotify", .id = id, .name = "Named"});
        EXPECT_TRUE(done.wait(1));
        QObject::disconnect(&sp, &PlaylistSource::tracksDone, nullptr, nullptr);
        return std::get<3>(done.calls().at(0));
    }
    std::tuple<int, PlaylistEntries, QString, QString> mine(SpotifySource& sp, bool refresh = false) {
        Lists done;
        test::record(&sp, &PlaylistSource::playlistsDone, done);
        const int no = sp.my_playlists(refresh);
        EXPECT_TRUE(done.wait(1));
        QObject::disconnect(&sp, &PlaylistSource::playlistsDone, nullptr, nullptr);
        EXPECT_EQ(std::get<0>(done.calls().at(0)), no);
        return done.calls().at(0);
    }
};

TEST(Pkce, TheChallengeFollowsTheStandardsExample) {
    EXPECT_EQ(pkce::challenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
              QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    const pkce::Login a = pkce::make(), b = pkce::make();
    EXPECT_EQ(a.verifier.size(), 86);
    EXPECT_EQ(a.challenge.size(), 43);
    EXPECT_EQ(a.state.size(), 22);
    EXPECT_EQ(a.challenge, pkce::challenge(a.verifier));
    EXPECT_NE(a.verifier, b.verifier);
    EXPECT_NE(a.state, b.state);
    for (const QString& s : {a.verifier, a.challenge, a.state})
        for (const QChar c : s) EXPECT_TRUE(c.isLetterOrNumber() || c == u'-' || c == u'_') << s.toStdString();
}

TEST_F(Spotify, TheLoginRunsFromTheBrowserToTheAccountsName) {
    auto sp = source();
    settings.set("sp_client_id", "  " + CLIENT.toStdString() + "\t");
    Login done;
    test::record(sp.get(), &SpotifySource::loginDone, done);
    const QUrl url(sp->login_url());
    const QUrlQuery query(url);
    EXPECT_EQ(url.toString(QUrl::RemoveQuery), QStringLiteral("https://accounts.example/authorize"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("client_id")), CLIENT);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("response_type")), QStringLiteral("code"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded), sp_redirect(port));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded).replace(u'+', u' '), SP_SCOPES);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
    const QString challenge = query.queryItemValue(QStringLiteral("code_challenge"));
    const QString state = query.queryItemValue(QStringLiteral("state"));

    // Other paths, a callback without query and one of another login are refused; the receiver
    // keeps waiting for its own.
    EXPECT_EQ(browse(QStringLiteral("/favicon.ico")).status, 404);
    EXPECT_EQ(browse(QStringLiteral("/callback")).status, 400);
    EXPECT_EQ(browse(QStringLiteral("/callback?code=x&state=other&error=access_denied")).status, 400);
    EXPECT_EQ(done.size(), 0u);
    const http::Response page = browse(QStringLiteral("/callback?code=the-code&state=") + state);
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(QString::fromUtf8(page.body).contains(QStringLiteral("✔ DJ Sorvane מחובר לספוטיפיי")));
    EXPECT_EQ(page.header(QStringLiteral("content-type")), QStringLiteral("text/html; charset=utf-8"));

    ASSERT_TRUE(done.wait(1));
    EXPECT_EQ(done.calls()[0], (std::tuple{true, QStringLiteral("מחובר כ-Me Name")}));
    EXPECT_EQ(settings.text("sp_refresh_token"), QStringLiteral("RT-login"));
    EXPECT_TRUE(sp->configured());

    const auto exchange = service.to(QStringLiteral("/api/token"));
    ASSERT_EQ(exchange.size(), 1u);
    const auto [ignored, form] = test::split_request(QStringLiteral("/?") + QString::fromLatin1(exchange[0].body));
    EXPECT_EQ(param(form, QStringLiteral("grant_type")), QStringLiteral("authorization_code"));
    EXPECT_EQ(param(form, QStringLiteral("code")), QStringLiteral("the-code"));
    EXPECT_EQ(param(form, QStringLiteral("redirect_uri")), sp_redirect(port));
    EXPECT_EQ(param(form, QStringLiteral("client_id")), CLIENT);
    EXPECT_EQ(pkce::challenge(param(form, QStringLiteral("code_verifier"))), challenge);
    EXPECT_EQ(exchange[0].header(QStringLiteral("content-type")), QStringLiteral("application/x-www-form-urlencoded"));
    EXPECT_TRUE(exchange[0].header(QStringLiteral("user-agent")).isEmpty());
    // The profile is read with the new token, without a renewal.
    EXPECT_EQ(service.to(QStringLiteral("/v1/me")).at(0).header(QStringLiteral("authorization")), QStringLiteral("Bearer AT1"));
}

TEST_F(Spotify, EveryLoginEndsWithOneAnswer) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString callback;  // with STATE for the login's state
        bool ok;
        QString text;
        bool stored;
    };
    const QString rejected = QStringLiteral("ספוטיפיי דחה את החיבור (בדוק את ה-Client ID ושה-Redirect URI הוא ") + sp_redirect(port) + ")";
    const Case cases[] = {
        {"refused by the user", [] {}, "/callback?error=access_denied&state=STATE", false,
         QStringLiteral("ספוטיפיי לא אישר: access_denied"), false},
        {"exchange refused",
         [&] { service.answer = [](const QString& p, const Query&, const test::HttpRequestSeen&) -> std::optional<HttpReply> {
                   if (p == QLatin1String("/api/token")) return HttpReply{400, {}, "{\"error\":\"invalid_grant\"}"};
                   return std::nullopt;
               }; },
         "/callback?code=c&state=STATE", false, rejected, false},
        {"profile read failing",
         [&] { service.answer = [](const QString& p, const Query&, const test::HttpRequestSeen&) -> std::optional<HttpReply> {
                   if (p == QLatin1String("/v1/me")) return HttpReply{503, {}, ""};
                   return std::nullopt;
               }; },
         "/callback?code=c&state=STATE", false, rejected, true},
        {"no refresh token",
         [&] { service.answer = [](const QString& p, const Query&, const test::HttpRequestSeen&) -> std::optional<HttpReply> {
                   if (p == QLatin1String("/api/token")) return test::json_reply({{"access_token", "A"}});
                   return std::nullopt;
               }; },
         "/callback?code=c&state=STATE", false, QStringLiteral("the token answer lacks a token"), false},
    };
    for (const Case& c : cases) {
        settings.set("sp_refresh_token", "");
        settings.set("sp_client_id", CLIENT.toStdString());
        {
            std::lock_guard lock(service.mutex);
            service.answer = {};
        }
        {
            std::lock_guard lock(service.mutex);
            c.arrange();
        }
        auto sp = source();
        Login done;
        test::record(sp.get(), &SpotifySource::loginDone, done);
        const QString state = QUrlQuery(QUrl(sp->login_url())).queryItemValue(QStringLiteral("state"));
        browse(QString(c.callback).replace(QStringLiteral("STATE"), state));
        ASSERT_TRUE(done.wait(1)) << c.name;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(done.calls(), (std::vector{std::tuple{c.ok, c.text}})) << c.name;
        EXPECT_EQ(sp->configured(), c.stored) << c.name;
    }
}

TEST_F(Spotify, ATakenPortAndFiveMinutesWithoutAnswerAreTold) {
    {
        QTcpServer holder;
        ASSERT_TRUE(holder.listen(QHostAddress(QHostAddress::LocalHost), quint16(port)));
        auto sp = source();
        Login done;
        test::record(sp.get(), &SpotifySource::loginDone, done);
        sp->login_url();
        ASSERT_TRUE(done.wait(1));
        EXPECT_EQ(std::get<1>(done.calls()[0]),
                  QStringLiteral("הפורט %1 תפוס במחשב — סגור תוכנה שמשתמשת בו ונסה שוב").arg(port));
    }
    auto sp = source();
    Login done;
    test::record(sp.get(), &SpotifySource::loginDone, done);
    sp->login_url();
    EXPECT_EQ(browse(QStringLiteral("/x")).status, 404);  // listening, so its deadline is set
    clock = clock + 300;
    ASSERT_TRUE(done.wait(1));
    EXPECT_EQ(done.calls()[0], (std::tuple{false, QStringLiteral("עברו 5 דקות בלי אישור בספוטיפיי — נסה שוב")}));
}

TEST_F(Spotify, ANewLoginEndsTheWaitingOne) {
    auto sp = source();
    settings.set("sp_client_id", CLIENT.toStdString());
    Login done;
    test::record(sp.get(), &SpotifySource::loginDone, done);
    sp->login_url();
    EXPECT_EQ(browse(QStringLiteral("/x")).status, 404);
    const QString state = QUrlQuery(QUrl(sp->login_url())).queryItemValue(QStringLiteral("state"));
    // The first attempt's answer came before login_url returned; the second one still listens.
    ASSERT_EQ(done.size(), 1u);
    EXPECT_FALSE(std::get<0>(done.calls()[0]));
    EXPECT_EQ(browse(QStringLiteral("/callback?code=c&state=") + state).status, 200);
    ASSERT_TRUE(done.wait(2));
    EXPECT_TRUE(std::get<0>(done.calls()[1]));
}

TEST_F(Spotify, RetryAfterIsWaitedOutAtMostTenSeconds) {
    log_in();
    auto sp = source();
    std::atomic<int> limited{0};
    std::vector<std::vector<std::pair<QString, QString>>> headers = {
        {{QStringLiteral("Retry-After"), QStringLiteral("30")}}, {}, {{QStringLiteral("Retry-After"), QStringLiteral("Wed, 21 Oct 2015 07:28:00 GMT")}}};
    service.answer = [&](const QString& p, const Query&, const test::HttpRequestSeen&) -> std::optional<HttpReply> {
        if (p != QLatin1String("/v1/me")) return std::nullopt;
        const int n = limited++;
        if (n < 3) return HttpReply{429, headers[std::size_t(n)], ""};
        return std::nullopt;
    };
    EXPECT_EQ(sp->_get(QStringLiteral("/me"))["id"], "me1");
    EXPECT_EQ(sleeps, (std::vector<double>{10, 2, 2}));

    // Four in a row end the request with the status.
    service.answer = [](const QString&, const Query&, const test::HttpRequestSeen& r) -> std::optional<HttpReply> {
        if (r.target.startsWith(QStringLiteral("/v1"))) return HttpReply{429, {}, ""};
        return std::nullopt;
    };
    EXPECT_EQ(open_error(*sp, QStringLiteral("x")), QStringLiteral("ספוטיפיי החזיר שגיאה 429"));
}

TEST_F(Spotify, AStaleTokenIsRenewedOnce) {
    log_in();
    auto sp = source();
    std::atomic<int> unauthorized{1};
    service.answer = [&](const QString& p, const Query&, const test::HttpRequestSeen&) -> std::optional<HttpReply> {
        if (p == QLatin1String("/v1/me") && unauthorized-- > 0) return HttpReply{401, {}, ""};
        return std::nullopt;
    };
    EXPECT_EQ(sp->_get(QStringLiteral("/me"))["id"], "me1");
    EXPECT_EQ(service.tokens, 2);  // the first token, then the renewal after the 401
    const auto renewal = service.to(QStringLiteral("/api/token")).back();
    EXPECT_TRUE(renewal.body.contains("grant_type=refresh_token&refresh_token=RT-stored&client_id=" + CLIENT.toLatin1()));

    unauthorized = 2;
    EXPECT_THROW(sp->_get(QStringLiteral("/me")), http::HttpError);
    service.answer = [](const QString& p, const Query&, const test::HttpRequestSeen&) -> std::optional<HttpReply> {
        if (p.startsWith(QStringLiteral("/v1"))) return HttpReply{401, {}, ""};
        return std::nullopt;
    };
    EXPECT_EQ(open_error(*sp, QStringLiteral("any")), QStringLiteral("ספוטיפיי החזיר שגיאה 401"));

    // The renewal itself refused: the login has expired, and nothing is cleared.
    service.answer = [](const QString& p, const Query&, const test::HttpRequestSeen&) -> std::optional<HttpReply> {
        if (p == QLatin1String("/v1/me")) return HttpReply{401, {}, ""};
        if (p == QLatin1String("/api/token")) return HttpReply{400, {}, "{\"error\":\"invalid_grant\"}"};
        return std::nullopt;
    };
    try {
        sp->_get(QStringLiteral("/me"));
        ADD_FAILURE();
    } catch (const SourceError& e) {
        EXPECT_EQ(e.text, QStringLiteral("החיבור לספוטיפיי פג — התחבר שוב ב'ספוטיפיי: חיבור…'"));
    }
    EXPECT_TRUE(sp->configured());
}

TEST_F(Spotify, TheAccessTokenLivesUntilAMinuteBeforeItsEnd) {
    log_in();
    auto sp = source();
    service.token_extra = {{"expires_in", nullptr}};
    EXPECT_EQ(sp->_token_now(), QStringLiteral("AT1"));
    clock = clock + 3600 - 61;
    EXPECT_EQ(sp->_token_now(), QStringLiteral("AT1"));
    clock = clock + 2;
    service.token_extra = {{"refresh_token", "RT-rotated"}};
    EXPECT_EQ(sp->_token_now(), QStringLiteral("AT2"));
    EXPECT_EQ(settings.text("sp_refresh_token"), QStringLiteral("RT-rotated"));

    // Logged out: no request, the not-connected text.
    sp->logout();
    EXPECT_FALSE(sp->configured());
    EXPECT_EQ(settings.text("sp_client_id"), CLIENT);
    const std::size_t seen = service.requests().size();
    try {
        sp->_token_now();
        ADD_FAILURE();
    } catch (const SourceError& e) {
        EXPECT_EQ(e.text, QStringLiteral("ספוטיפיי עוד לא מחובר — תפריט האייקון ← 'ספוטיפיי: חיבור…'"));
    }
    EXPECT_EQ(service.requests().size(), seen);
}

TEST_F(Spotify, TheUsersOwnAndSharedPlaylistsAreListed) {
    log_in();
    auto sp = source();
    auto pl = [](const char* id, const char* owner, bool collab) {
        return Json{{"id", id}, {"name", std::string("List ") + id}, {"collaborative", collab},
                    {"owner", {{"id", owner}, {"display_name", owner}}}, {"items", {{"total", 3}}},
                    {"external_urls", {{"spotify", std::string("https://open.spotify.com/playlist/") + id}}}};
    };
    service.playlist_pages = {{{"items", Json::array({pl("a", "me1", false), pl("b", "other", false), nullptr})},
                               {"next", service.page_url(QStringLiteral("/v1/me/playlists"), 1).toStdString()}},
                              {{"items", Json::array({pl("c", "other", true), pl("d", "other", false), pl("e", "me1", false),
                                                      pl("f", "other", false)})},
                               {"next", nullptr}}};
    const auto [no, entries, error, note] = mine(*sp);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(note, QStringLiteral("mine:3"));
    QStringList ids;
    for (const PlaylistEntry& e : entries) ids << e.id;
    EXPECT_EQ(ids, (QStringList{"a", "c", "e"}));
    EXPECT_EQ(entries[0], (PlaylistEntry{"spotify", "a", "List a", "me1", 3, std::nullopt, "https://open.spotify.com/playlist/a"}));

    // Answered from memory the second time; read again when asked to.
    const std::size_t seen = service.requests().size();
    EXPECT_EQ(std::get<3>(mine(*sp)), QStringLiteral("mine:3"));
    EXPECT_EQ(service.requests().size(), seen);
    mine(*sp, true);
    EXPECT_GT(service.requests().size(), seen);

    // A failed listing is read again in full next time.
    sp->logout();
    log_in();
    service.answer = [](const QString& p, const Query&, const test::HttpRequestSeen&) -> std::optional<HttpReply> {
        if (p == QLatin1String("/v1/me/playlists")) return HttpReply{500, {}, ""};
        return std::nullopt;
    };
    const auto [no2, none, error2, note2] = mine(*sp);
    EXPECT_EQ(error2, QStringLiteral("ספוטיפיי החזיר שגיאה 500"));
    EXPECT_TRUE(note2.isEmpty());
    service.answer = {};
    EXPECT_EQ(std::get<3>(mine(*sp)), QStringLiteral("mine:3"));
}

// A page link that leaves the Web API is not followed: the lists shown are those read, and the
// cut listing is not kept as the whole one.
TEST_F(Spotify, AnOwnListingCutByARefusedLinkIsReadAgain) {
    log_in();
    auto sp = source();
    test::HttpServer elsewhere([](const test::HttpRequestSeen&) { return test::json_reply({{"items", Json::array()}}); });
    const Json a{{"id", "a"}, {"name", "List a"}, {"owner", {{"id", "me1"}, {"display_name", "me1"}}}, {"items", {{"total", 3}}}};
    service.playlist_pages = {{{"items", Json::array({a})}, {"next", elsewhere.url(QStringLiteral("/v1/me/playlists")).toStdString()}}};
    const auto [no, entries, error, note] = mine(*sp);
    EXPECT_TRUE(error.isEmpty());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].id, "a");
    EXPECT_TRUE(elsewhere.requests().empty());
    const std::size_t seen = service.to(QStringLiteral("/v1/me/playlists")).size();
    mine(*sp);
    EXPECT_EQ(service.to(QStringLiteral("/v1/me/playlists")).size(), seen + 1) << "the cut listing was answered from memory";
    EXPECT_TRUE(elsewhere.requests().empty());

    // Once whole, it is kept.
    service.playlist_pages = {{{"items", Json::array({a})}, {"next", nullptr}}};
    mine(*sp);
    mine(*sp);
    EXPECT_EQ(service.to(QStringLiteral("/v1/me/playlists")).size(), seen + 2);
}

TEST_F(Spotify, SongCountsComeFromItemsOrTracks) {
    EXPECT_EQ(SpotifySource::_total({{"tracks", {{"total", 12}}}}), 12);
    EXPECT_EQ(SpotifySource::_total({{"items", {{"total", 7}}}, {"tracks", {{"total", 12}}}}), 7);
    EXPECT_EQ(SpotifySource::_total({{"items", Json::array({1})}, {"tracks", {{"total", 12}}}}), 12);
    EXPECT_EQ(SpotifySource::_total(Json::object()), 0);
}

TEST_F(Spotify, PlaylistSongsAreReadFiftyAtATime) {
    log_in();
    auto sp = source();
    const QString path = QStringLiteral("/v1/playlists/p1/items");
    Json first = Json::array({nullptr,
                              {{"item", {{"type", "episode"}, {"name", "A talk"}}}},
                              {{"item", {{"type", "track"}, {"name", ""}}}},
                              track_item(QStringLiteral("Old"), QStringLiteral("Form"), "track"),
                              {{"item", {{"type", "track"}, {"name", "Both"}, {"artists", Json::array({{{"name", "A"}}, {{"name", "B"}}, nullptr})}}}},
                              {{"item", {{"name", "No type"}}}}});
    service.item_pages[QStringLiteral("p1")] = {{{"items", first}, {"next", nullptr}}};
    EXPECT_EQ(sp->_tracks(QStringLiteral("p1"), 1000),
              (PlaylistSongs{{"Old", "Form"}, {"A, B", "Both"}, {"", "No type"}}));

    // 1200 songs read for at most 1000: twenty pages, cached as incomplete.
    std::vector<Json> pages;
    for (int p = 0; p < 24; ++p) {
        Json items = Json::array();
        for (int i = 0; i < 50; ++i) items.push_back(track_item(QStringLiteral("Ar"), QStringLiteral("S%1").arg(p * 50 + i)));
        pages.push_back({{"items", items},
                         {"next", p < 23 ? Json(service.page_url(QStringLiteral("/v1/playlists/p2/items"), p + 1).toStdString()) : Json()}});
    }
    service.item_pages[QStringLiteral("p2")] = pages;
    EXPECT_EQ(sp->_tracks(QStringLiteral("p2"), 1000).size(), 1000u);
    EXPECT_EQ(service.to(QStringLiteral("/v1/playlists/p2/items")).size(), 20u);
    EXPECT_EQ(sp->_tracks(QStringLiteral("p2"), 1000).size(), 1000u);
    EXPECT_EQ(service.to(QStringLiteral("/v1/playlists/p2/items")).size(), 20u);

    // A page link that leaves the Web API is not followed, so the token never goes there.
    test::HttpServer elsewhere([](const test::HttpRequestSeen&) { return test::json_reply({{"items", Json::array()}}); });
    service.item_pages[QStringLiteral("p3")] = {{{"items", Json::array({track_item("X", "Y")})},
                                                 {"next", elsewhere.url(QStringLiteral("/v1/playlists/p3/items")).toStdString()}}};
    EXPECT_EQ(sp->_tracks(QStringLiteral("p3"), 1000).size(), 1u);
    EXPECT_TRUE(elsewhere.requests().empty());
    EXPECT_EQ(sp->_cached(QStringLiteral("p3"), 1000), std::nullopt);  // cut, not whole
}

TEST_F(Spotify, OthersPlaylistsAndMissingOnesAreTold) {
    log_in();
    auto sp = source();
    service.answer = [](const QString& p, const Query&, const test::HttpRequestSeen&) -> std::optional<HttpReply> {
        if (p.startsWith(QStringLiteral("/v1/playlists/theirs"))) return HttpReply{403, {}, ""};
        return std::nullopt;
    };
    EXPECT_EQ(open_error(*sp, QStringLiteral("theirs")),
              QStringLiteral("ספוטיפיי לא מאפשר לקרוא את הפלייליסט הזה — רק פלייליסטים שלך. טיפ: העתק את השירים לפלייליסט משלך בספוטיפיי"));
    EXPECT_EQ(open_error(*sp, QStringLiteral("missing")), QStringLiteral("הפלייליסט לא נמצא בספוטיפיי"));
    // A pasted link without a name reads the playlist's details first.
    Tracks done;
    test::record(sp.get(), &PlaylistSource::tracksDone, done);
    service.item_pages[QStringLiteral("pasted")] = {{{"items", Json::array()}}};
    sp->open_playlist({.src = "spotify", .id = "pasted"});
    ASSERT_TRUE(done.wait(1));
    EXPECT_EQ(std::get<1>(done.calls()[0]),
              (PlaylistEntry{"spotify", "pasted", "Mine", "Me Name", 12, std::nullopt, "https://open.spotify.com/playlist/x"}));
    const auto info = service.to(QStringLiteral("/v1/playlists/pasted")).front();
    EXPECT_TRUE(info.target.contains(QStringLiteral("fields=id%2Cname%2Cowner%28display_name%2Cid%29")));
}

}  // namespace
}  // namespace quarlo
