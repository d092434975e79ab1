#include "server_fixture.h"

#include "core/folders.h"
#include "support/temp_env.h"

#include <QDir>
#include <QFile>

using namespace quarlo;
using test::HttpReply;
using test::HttpRequestSeen;

namespace {

class CallTest : public test::ServerFixture {};

TEST_F(CallTest, RequestsCarryTheFixedHeadersAndTheirBody) {
    server::_set_server_url(http.url(QStringLiteral("//")));  // trailing slashes collapse
    server::call(QStringLiteral("/v1/switches"));
    server::call(QStringLiteral("/v1/report"), Json::object());
    server::call(QStringLiteral("/v1/bug"), Json{{"t", "שלום"}}, {{QStringLiteral("USER-AGENT"), QStringLiteral("other")},
                                                                  {QStringLiteral("Content-Type"), QStringLiteral("text/x")},
                                                                  {QStringLiteral("X-Extra"), QStringLiteral("1")}});
    const auto seen = http.requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].target, QStringLiteral("/v1/switches"));
    EXPECT_EQ(seen[0].method, QStringLiteral("GET"));
    EXPECT_TRUE(seen[0].body.isEmpty());
    EXPECT_EQ(seen[0].header(QStringLiteral("content-type")), QStringLiteral("application/json"));
    EXPECT_EQ(seen[0].header(QStringLiteral("user-agent")), QStringLiteral("DJSorvane"));

    EXPECT_EQ(seen[1].method, QStringLiteral("POST"));
    EXPECT_EQ(seen[1].body, "{}");

    EXPECT_EQ(seen[2].body, QStringLiteral(R"({"t":"שלום"})").toUtf8());  // UTF-8, not \u escapes
    EXPECT_EQ(seen[2].header(QStringLiteral("user-agent")), QStringLiteral("other"));
    EXPECT_EQ(seen[2].header(QStringLiteral("content-type")), QStringLiteral("text/x"));
    EXPECT_EQ(seen[2].header(QStringLiteral("x-extra")), QStringLiteral("1"));
    int agents = 0;
    for (const auto& [name, value] : seen[2].headers) agents += name == QLatin1String("user-agent");
    EXPECT_EQ(agents, 1);
}

TEST_F(CallTest, RepliesBecomeValuesOrErrorCodes) {
    struct Case {
        const char* name;
        HttpReply reply;
        int timeout;
        const char* code;  // nullptr: a value comes back
        int status;
        bool malformed = false;  // the server answered, with something unusable
    };
    const QByteArray ok = R"({"fine": true})";
    const QByteArray deep = "{\"a\":" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}";
    const QByteArray deep_reason = R"({"error": "x", "more": )" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}";
    const std::vector<Case> cases = {
        {"json object", {200, {}, ok}, 5, nullptr, 0},
        {"redirect followed", {302, {{QStringLiteral("Location"), QStringLiteral("/elsewhere")}}, ""}, 5, nullptr, 0},
        {"refusal with a reason", {429, {{QStringLiteral("Retry-After"), QStringLiteral("30")}}, R"({"error": "too_many"})"}, 5, "too_many", 429},
        {"html error page", {500, {}, "<html>oops</html>"}, 5, "server", 500},
        {"empty reason", {403, {}, R"({"error": ""})"}, 5, "server", 403},
        {"null reason", {400, {}, R"({"error": null})"}, 5, "server", 400},
        {"reason not text", {400, {}, R"({"error": 7})"}, 5, "server", 400},
        {"success that is not json", {200, {}, "<html>portal</html>"}, 5, "offline", 0, true},
        {"empty success", {200, {}, ""}, 5, "offline", 0, true},
        {"no answer in time", {200, {}, ok, 2500}, 1, "offline", 0},
        {"stalls mid-body", {200, {}, "{\"a\":", 0, {QByteArray("1}")}, 2500}, 1, "offline", 0},
        {"cut mid-body", {200, {}, R"({"long": "text"})", 0, {}, 0, 5}, 5, "offline", 0},
        {"endless body", {200, {}, "", 0, {}, 0, -1, true}, 5, "offline", 0, true},
        {"success nested past any real answer", {200, {}, deep}, 5, "offline", 0, true},
        {"refusal nested past any real answer", {400, {}, deep_reason}, 5, "server", 400},
    };
    for (const Case& c : cases) {
        answer([&c, ok](const HttpRequestSeen& r) {
            if (r.target == QLatin1String("/elsewhere")) return HttpReply{200, {}, ok};
            return c.reply;
        });
        test::LogCapture logs;
        try {
            const Json value = server::call(QStringLiteral("/v1/x"), std::nullopt, {}, c.timeout);
            EXPECT_EQ(c.code, nullptr) << c.name;
            EXPECT_EQ(value, Json::parse(ok.toStdString())) << c.name;
        } catch (const ServerError& e) {
            ASSERT_NE(c.code, nullptr) << c.name << ": " << e.what();
            EXPECT_EQ(e.code, QString::fromLatin1(c.code)) << c.name;
            EXPECT_STREQ(e.what(), c.code) << c.name;
            EXPECT_EQ(e.status, c.status) << c.name;
            const bool offline = e.code == QLatin1String("offline");
            EXPECT_EQ(logs.count(QStringLiteral("server unreachable: ")), offline && !c.malformed ? 1 : 0) << c.name;
            EXPECT_EQ(logs.count(QStringLiteral("server reply malformed: ")), offline && c.malformed ? 1 : 0) << c.name;
            if (e.code == QLatin1String("too_many")) {
                EXPECT_EQ(e.retry_after.value_or(-1), 30.0);
                EXPECT_TRUE(server::ERRORS.at(e.code).startsWith(QStringLiteral("נשלחו היום")));
            }
        }
    }
}

TEST_F(CallTest, NoAddressMeansOfflineWithoutARequest) {
    server::_set_server_url(QString());
    EXPECT_FALSE(server::ready());
    try {
        server::call(QStringLiteral("/v1/switches"));
        FAIL();
    } catch (const ServerError& e) {
        EXPECT_EQ(e.code, QStringLiteral("offline"));
        EXPECT_EQ(e.status, 0);
    }
    const Json res = server::check(settings, QStringLiteral("0.9.28"));
    EXPECT_TRUE(res["latest"].is_null());
    EXPECT_TRUE(http.requests().empty());
}

TEST(Versions, PartsAndComparison) {
    using P = std::vector<long long>;
    EXPECT_EQ(server::_parts(QStringLiteral("0.9")), (P{0, 9, 0, 0}));
    EXPECT_EQ(server::_parts(QString()), (P{0, 0, 0, 0}));
    EXPECT_EQ(server::_parts(QStringLiteral("1..2")), (P{1, 0, 2, 0}));
    EXPECT_EQ(server::_parts(QStringLiteral("1.2b.3-rc1")), (P{1, 0, 3, 0}));
    EXPECT_EQ(server::_parts(QStringLiteral("1.2.3.4.5")), (P{1, 2, 3, 4, 5}));
    struct Case {
        const char *a, *b;
        bool newer;
    };
    const Case cases[] = {
        {"0.9.2-beta", "0.9.1-beta", true}, {"0.9.10", "0.9.9", true},   {"0.9.28-rc2", "0.9.28", false},
        {"1.0", "0.9.28", true},            {"0.9.x", "0.9.0", false},   {"1.2.3.4.1", "1.2.3.4", true},
        {"1.2.3.4", "1.2.3.4.1", false},    {"0.9.28", "0.9.28", false}, {"", "0.0.1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(server::newer(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.newer) << c.a << " vs " << c.b;
    EXPECT_FALSE(server::newer(nlohmann::ordered_json(2), nlohmann::ordered_json("1.0")));
}

TEST_F(CallTest, CheckOffersOnlyANewerWellFormedRelease) {
    struct Case {
        const char* name;
        Json reply;
        bool offered;
    };
    const Json good = {{"version", "0.9.30"}, {"sha256", "ab"}, {"size", 3}};
    const std::vector<Case> cases = {
        {"newer", {{"latest", good}}, true},
        {"missing", Json::object(), false},
        {"null", {{"latest", nullptr}}, false},
        {"empty", {{"latest", Json::object()}}, false},
        {"no version", {{"latest", {{"notes", "x"}}}}, false},
        {"same version", {{"latest", {{"version", "0.9.28"}}}}, false},
        {"older", {{"latest", {{"version", "0.9.2"}}}}, false},
        {"path in version", {{"latest", {{"version", "9.9/../../x"}}}}, false},
        {"version not text", {{"latest", {{"version", 10}}}}, false},
        {"version too long for a file name", {{"latest", {{"version", "9." + std::string(70, '1')}}}}, false},
        {"record not an object", {{"latest", "9.9.9"}}, false},
        {"reply not an object", Json::array({1, 2}), false},
    };
    for (const Case& c : cases) {
        answer([&c](const HttpRequestSeen&) { return json_reply(c.reply); });
        const Json res = server::check(settings, QStringLiteral("0.9.28"));
        if (c.offered)
            EXPECT_EQ(res["latest"], good) << c.name;
        else
            EXPECT_TRUE(res["latest"].is_null()) << c.name;
    }
    const auto seen = http.requests();
    ASSERT_FALSE(seen.empty());
    const Json sent = Json::parse(seen.back().body.toStdString());
    EXPECT_EQ(sent["version"], "0.9.28");
    EXPECT_EQ(sent["platform"], "win");
    EXPECT_EQ(seen.back().method, QStringLiteral("POST"));
}

TEST_F(CallTest, TelegramStateFollowsTheLoginAndTheSessionFile) {
    const QString session = server::tg_session_file();
    EXPECT_EQ(session, folders::data_dir() + QStringLiteral("/telegram.session"));
    QFile::remove(session);
    EXPECT_EQ(server::tg_state(settings), QStringLiteral("none"));
    QDir().mkpath(folders::data_dir());
    QFile f(session);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_EQ(server::tg_state(settings), QString());  // logged in, kind unknown
    settings.set("tg_login", "own");
    EXPECT_EQ(server::tg_state(settings), QStringLiteral("own"));
    settings.set("report_tech", false);
    EXPECT_EQ(server::tg_state(settings), QString());
    QFile::remove(session);
}

}  // namespace
