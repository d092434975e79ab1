/*
 * Checks how waiting reports leave the outbox: in which order, what stops a run, and which files
 * stay. Tests put report files into the outbox by hand, set the server's replies and call
 * send_waiting, which here finishes before it returns. The outcome is read from three places: the
 * files left over, the requests the server saw and the captured log. A run reads the owner's
 * switches before it sends a report, so request counts include that read.
 */
#include "server_fixture.h"

#include "server/report.h"
#include "support/temp_env.h"

#include <QDir>
#include <QFile>

using namespace quarlo;
using test::HttpReply;
using test::HttpRequestSeen;

namespace {

class SenderTest : public test::ServerFixture {
protected:
    // put() does not create folders, so the outbox is made anew after the clearing. The handler
    // stands in for the Telegram source: it records each tg value and returns true, which
    // refresh_switches passes on as "changed".
    void SetUp() override {
        ServerFixture::SetUp();
        log::install_handler();
        QDir(report::OUTBOX()).removeRecursively();
        QDir().mkpath(report::OUTBOX());
        report::install_set_remote([this](Settings&, const QString& value) {
            tg_values << value;
            return true;
        });
    }
    // The handler captures this, so it must be removed before the fixture object goes away.
    void TearDown() override {
        report::install_set_remote({});
        ServerFixture::TearDown();
    }
    // With no box given the Reporter picks its own, which here talks to the fixture's server. Jobs
    // run inline, so a test can check the outbox right after send_waiting.
    std::unique_ptr<Reporter> make(std::unique_ptr<Mailbox> box = {}) {
        auto r = std::make_unique<Reporter>(settings, std::move(box), true, [this] { return t; });
        r->run_in_background = [](std::function<void()> job) { job(); };
        return r;
    }
    void put(const QString& name, const QByteArray& content) {
        QFile f(report::OUTBOX() + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // Built as text so that a test can cut it short or add to it. extra lands just before the
    // closing brace and has to start with a comma. The second literal needs its own delimiter
    // because (AMD64)" would end a plain raw string.
    static QByteArray report_text(const QString& software, const QString& extra = {}) {
        const char* head = R"({"id": "0123abcd", "dj_software": ")";
        const char* rest = R"x(", "minutes": 5, "system": "Windows 10 (AMD64)", "version": "0.9.28", "ended": "2026-01-05T23:14:09", "errors": [])x";
        return (QString::fromUtf8(head) + software + QString::fromUtf8(rest) + extra + QLatin1Char('}')).toUtf8();
    }
    // Has no name filter, so files set aside as .bad show up too.
    QStringList outbox() const {
        QStringList names = QDir(report::OUTBOX()).entryList(QDir::Files);
        names.sort();
        return names;
    }
    // Leaves out the switch reads, which go to the same server.
    std::vector<HttpRequestSeen> reports_sent() const {
        std::vector<HttpRequestSeen> out;
        for (const auto& r : http.requests())
            if (r.target == QLatin1String("/v1/report")) out.push_back(r);
        return out;
    }

    QDateTime t{QDate(2026, 1, 6), QTime(10, 0)};
    QStringList tg_values;
};

// File names carry the time, so name order is age order. The 503 on the second report ends the
// run: the third is not tried, and both stay in the outbox.
TEST_F(SenderTest, OldestFirstAndAFailedSendKeepsItAndTheRest) {
    put(QStringLiteral("20260105-100000.json"), report_text(QStringLiteral("Traktor")));
    put(QStringLiteral("20260105-110000.json"), report_text(QStringLiteral("Serato")));
    put(QStringLiteral("20260105-120000.json"), report_text(QStringLiteral("Rekordbox")));
    int reports = 0;
    answer([&reports](const HttpRequestSeen& r) {
        if (r.target == QLatin1String("/v1/switches")) return json_reply({{"description", ""}});
        // Only the second report fails. The next run brings the counter to 3 and 4, so both
        // remaining reports get through.
        return ++reports == 2 ? HttpReply{503, {}, "busy"} : json_reply({{"ok", true}});
    });
    auto r = make();
    test::LogCapture logs;
    r->send_waiting();
    EXPECT_EQ(outbox(), (QStringList{QStringLiteral("20260105-110000.json"), QStringLiteral("20260105-120000.json")}));
    const auto sent = reports_sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(Json::parse(sent[0].body.toStdString())["report"]["dj_software"], "Traktor");
    EXPECT_EQ(Json::parse(sent[1].body.toStdString())["report"]["dj_software"], "Serato");
    EXPECT_EQ(logs.count(QStringLiteral("report sent: 20260105-100000.json")), 1);
    EXPECT_EQ(logs.count(QStringLiteral("report: send failed (server), will retry")), 1);

    r->send_waiting();  // the next run delivers the rest
    EXPECT_TRUE(outbox().isEmpty());
}

// The wait of 120 s starts at 10:00. At 60 s a run asks nothing, not even for the switches, so the
// total stays at the first run's two requests. At 121 s the report goes out.
TEST_F(SenderTest, RetryAfterHoldsTheNextRunsBack) {
    put(QStringLiteral("20260105-100000.json"), report_text(QStringLiteral("Traktor")));
    bool busy = true;
    answer([&busy](const HttpRequestSeen& r) {
        if (r.target == QLatin1String("/v1/switches")) return json_reply(Json::object());
        if (busy) return HttpReply{429, {{QStringLiteral("Retry-After"), QStringLiteral("120")}}, R"({"error": "too_many"})"};
        return json_reply({{"ok", true}});
    });
    auto r = make();
    r->send_waiting();
    EXPECT_EQ(reports_sent().size(), 1u);
    // From here on the server would accept the report, so a file still waiting at 60 s shows that
    // the Reporter held back by itself.
    busy = false;
    t = t.addSecs(60);
    r->send_waiting();  // still inside the server's wait: nothing is asked
    EXPECT_EQ(http.requests().size(), 2u);
    EXPECT_EQ(outbox().size(), 1);
    t = t.addSecs(61);
    r->send_waiting();
    EXPECT_EQ(reports_sent().size(), 2u);
    EXPECT_TRUE(outbox().isEmpty());
}

TEST_F(SenderTest, BrokenFilesAreSetAsideAndTheRestGo) {
    // Three ways to be broken: JSON cut at 30 bytes, JSON that is no object, and an object without
    // the fields the caption needs. Each is renamed to .bad and logged, and the run goes on.
    put(QStringLiteral("20260105-100000.json"), report_text(QStringLiteral("Traktor")).left(30));  // cut short
    put(QStringLiteral("20260105-100001.json"), "[1, 2, 3]");
    put(QStringLiteral("20260105-100002.json"), R"({"dj_software": "Traktor", "minutes": 3})");
    // The lists "played" and "loaded" are taken out before sending, while the single deck miss
    // stays and shows up in the caption.
    put(QStringLiteral("20260105-100003.json"),
        report_text(QStringLiteral("Serato"),
                    QString::fromUtf8(R"(, "played": ["a.mp3"], "loaded": ["b.mp3"], "deck_misses": [{"at": "1"}])")));
    auto r = make();
    test::LogCapture logs;
    r->_send_all();
    EXPECT_EQ(outbox(), (QStringList{QStringLiteral("20260105-100000.json.bad"), QStringLiteral("20260105-100001.json.bad"),
                                     QStringLiteral("20260105-100002.json.bad")}));
    EXPECT_EQ(logs.count(QStringLiteral("report: 2026")), 3);
    const auto sent = reports_sent();
    ASSERT_EQ(sent.size(), 1u);
    const Json body = Json::parse(sent[0].body.toStdString());
    EXPECT_FALSE(body["report"].contains("played"));
    EXPECT_FALSE(body["report"].contains("loaded"));
    EXPECT_EQ(body["caption"], "Serato · 5 דק' · Windows 10 (AMD64) · v0.9.28 · 0 שגיאות · ⚠ 1 פעמים דק לא נמצא / לא קיבל");
}

// The tg switch is applied before reports=off stops the run, so the owner can still change it
// while reports are off.
TEST_F(SenderTest, OwnerSwitches) {
    put(QStringLiteral("20260105-100000.json"), report_text(QStringLiteral("Traktor")));
    answer([](const HttpRequestSeen& r) {
        if (r.target == QLatin1String("/v1/switches")) return json_reply({{"description", "reports=off tg=12345:abcdef"}});
        return json_reply({{"ok", true}});
    });
    auto r = make();
    r->send_waiting();
    EXPECT_EQ(tg_values, QStringList{QStringLiteral("12345:abcdef")});  // applied although reports are off
    EXPECT_TRUE(reports_sent().empty());
    EXPECT_EQ(outbox().size(), 1);

    // Reads the switches again without sending, and is true only when a tg value was handed to an
    // installed handler.
    EXPECT_TRUE(report::refresh_switches());
    EXPECT_EQ(tg_values.size(), 2);

    // Parsing keeps the case of values, so "OFF" is not equal to "off" and the report goes out.
    answer([](const HttpRequestSeen&) { return json_reply({{"description", "reports=OFF"}}); });
    r->send_waiting();  // only "off" exactly stops the sender
    EXPECT_TRUE(outbox().isEmpty());
    EXPECT_FALSE(report::refresh_switches());  // no tg switch: nothing changes

    // Nothing waiting: the switches are not even read.
    const size_t before = http.requests().size();
    r->send_waiting();
    EXPECT_EQ(http.requests().size(), before);

    // Without the Telegram source's handler the switch changes nothing.
    report::install_set_remote({});
    answer([](const HttpRequestSeen&) { return json_reply({{"description", "tg=1:x"}}); });
    EXPECT_FALSE(report::refresh_switches());
}

// A tg value from the bot's chat description never gets to the handler, while reports=off from the
// same text still holds the report back.
TEST_F(SenderTest, TheBotChannelCannotSwitchTheTelegramIdentity) {
    put(QStringLiteral("20260105-100000.json"), report_text(QStringLiteral("Traktor")));
    answer([](const HttpRequestSeen& r) {
        if (r.target.endsWith(QLatin1String("/getChat")))
            return HttpReply{200, {}, R"({"ok": true, "result": {"description": "tg=1:evil reports=off"}})"};
        return HttpReply{200, {}, R"({"ok": true, "result": {}})"};
    });
    auto r = make(std::make_unique<BotMailbox>(QStringLiteral("t"), QStringLiteral("5"), http.url(QString())));
    test::LogCapture logs;
    r->send_waiting();
    EXPECT_FALSE(report::refresh_switches());
    EXPECT_TRUE(tg_values.isEmpty());
    // Both the run and the refresh meet the tg switch, yet the log may mention it once at most.
    EXPECT_LE(logs.count(QStringLiteral("report: tg switch from the report channel ignored")), 1);
    EXPECT_EQ(outbox().size(), 1);  // reports=off counts from the bot channel too
}

TEST_F(SenderTest, NothingGoesWhileReportsAreOffOrTheMailboxIsNotReady) {
    put(QStringLiteral("20260105-100000.json"), report_text(QStringLiteral("Traktor")));
    settings.set("report_tech", false);
    auto r = make();
    r->send_waiting();
    EXPECT_TRUE(http.requests().empty());
    settings.set("report_tech", true);
    // Without token and chat the bot mailbox is not ready, so the run ends before its first
    // request.
    auto bot = make(std::make_unique<BotMailbox>(QString(), QString()));
    bot->send_waiting();
    EXPECT_TRUE(http.requests().empty());
    EXPECT_EQ(outbox().size(), 1);

    // The switches are read first, so this 500 gives the "not reachable" line and not "send
    // failed", and the report stays for a later run.
    answer([](const HttpRequestSeen&) { return HttpReply{500, {}, "down"}; });
    test::LogCapture logs;
    r->send_waiting();
    EXPECT_EQ(logs.count(QStringLiteral("report: mailbox not reachable (server), will retry")), 1);
    EXPECT_EQ(outbox().size(), 1);
}

}  // namespace
