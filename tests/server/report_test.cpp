/*
 * Follows a Reporter from the start of a session to the JSON file in the outbox, and checks that a
 * kill in the middle of a write leaves no partial report. The session tests move the clock through
 * the member t, end a session and read back the file it left. Events come in through calls on the
 * Reporter, through the free functions in report, which reach the current Reporter, and through
 * critical log lines. Background jobs run at once unless a test holds them back.
 */
#include "server_fixture.h"

#include "server/report.h"
#include "support/temp_env.h"
#include "util/log.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <csignal>

using namespace quarlo;

namespace {

class ReportTest : public test::ServerFixture {
protected:
    // The log handler has to be in place for critical lines to end up in a report. Clearing the
    // outbox lets each test count files from zero.
    void SetUp() override {
        ServerFixture::SetUp();
        log::install_handler();
        QDir(report::OUTBOX()).removeRecursively();
    }
    // Passing no mailbox leaves the choice to the Reporter. The clock reads t on each call, so a
    // test moves time by changing t. Jobs run on the calling thread, so their effects are there
    // when the call returns.
    std::unique_ptr<Reporter> make(bool on = true) {
        auto r = std::make_unique<Reporter>(settings, nullptr, on, [this] { return t; });
        r->run_in_background = [this](std::function<void()> job) {
            ++sends_started;
            job();
        };
        return r;
    }
    QStringList outbox() const { return QDir(report::OUTBOX()).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name); }
    Json read(const QString& name) const {
        QFile f(report::OUTBOX() + QLatin1Char('/') + name);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        return Json::parse(f.readAll().toStdString());
    }

    // The 400 ms must vanish from the stamps: a start at this moment is written as 21:03:17.
    QDateTime t{QDate(2026, 12, 5), QTime(21, 3, 17, 400)};
    int sends_started = 0;
};

// A Reporter that is off still registers as the current one and still gets a mailbox, but it
// records nothing, starts no job and creates no report_id.
TEST_F(ReportTest, FullProfileDoesNothingButIsCurrent) {
    auto r = make(false);
    EXPECT_EQ(report::current(), r.get());
    ASSERT_TRUE(r->mailbox);
    EXPECT_TRUE(dynamic_cast<ServerMailbox*>(r->mailbox.get()));  // a server address is set
    r->session_start(QStringLiteral("Traktor"));
    r->count(QStringLiteral("load_A"));
    report::deck_miss({{QStringLiteral("deck"), QStringLiteral("A")}});
    qCCritical(lcQuarlo, "something broke");
    t = t.addSecs(600);
    r->session_end();
    r->send_waiting();
    EXPECT_TRUE(outbox().isEmpty());
    EXPECT_EQ(sends_started, 0);
    EXPECT_TRUE(settings.text("report_id").isEmpty());
    r.reset();
    EXPECT_EQ(report::current(), nullptr);
    // Without a server address the choice falls to the bot mailbox.
    server::_set_server_url(QString());
    EXPECT_TRUE(dynamic_cast<BotMailbox*>(make(false)->mailbox.get()));
}

TEST_F(ReportTest, ASessionBecomesOneLineInTheOutbox) {
    auto r = make();
    // The id is in the settings as soon as the Reporter is built, before any session starts.
    const QString id = settings.text("report_id");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(id).hasMatch()) << id.toStdString();
    r->session_start(QStringLiteral("טרקטור"));
    report::count(QStringLiteral("load_A"));
    report::count(QStringLiteral("mode_star"));
    report::count(QStringLiteral("load_A"));
    t = t.addSecs(1);
    // Covers one value of each kind: the unset QVariant must become null and the string list an
    // array. The time under "at" is not passed in; it comes from the clock.
    report::deck_miss({{QStringLiteral("deck"), QStringLiteral("A")}, {QStringLiteral("scale"), 1.25},
                       {QStringLiteral("seen"), QVariant()}, {QStringLiteral("browser"), false},
                       {QStringLiteral("decks"), QStringList{QStringLiteral("A"), QStringLiteral("B")}}});
    // Together with the 1 s above this makes 150 s, so the session ends at 21:05:47, which also
    // names the file.
    t = t.addSecs(149);
    // With false the report is written before the call returns and no sending is started.
    r->session_end(false);
    EXPECT_EQ(sends_started, 0);

    ASSERT_EQ(outbox(), QStringList{QStringLiteral("20261205-210547.json")});
    QFile f(report::OUTBOX() + QStringLiteral("/20261205-210547.json"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray line = f.readAll();
    EXPECT_FALSE(line.contains('\n'));
    EXPECT_TRUE(line.contains(QStringLiteral("\"dj_software\": \"טרקטור\", ").toUtf8()));  // UTF-8 as it is
    const Json rep = Json::parse(line.toStdString());
    std::vector<std::string> keys;
    for (auto it = rep.begin(); it != rep.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "app", "version", "edition", "system", "dj_software", "started", "ended",
                                              "minutes", "counts", "errors", "deck_misses"}));
    EXPECT_EQ(rep["id"], id.toStdString());
    EXPECT_EQ(rep["app"], "DJ Sorvane");
    EXPECT_EQ(rep["version"], report::VERSION.toStdString());
    EXPECT_EQ(rep["edition"], "full");
    EXPECT_EQ(rep["started"], "2026-12-05T21:03:17");
    EXPECT_EQ(rep["ended"], "2026-12-05T21:05:47");
    EXPECT_EQ(rep["minutes"], 2);  // 150 s: 2.5 rounds to even
    EXPECT_EQ(rep["counts"].dump(), R"({"load_A":2,"mode_star":1})");
    EXPECT_EQ(rep["deck_misses"].dump(),
              R"([{"at":"21:03:18","deck":"A","scale":1.25,"seen":null,"browser":false,"decks":["A","B"]}])");
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\S+ \S+ \(\S+\)$)")).match(QString::fromStdString(rep["system"])).hasMatch());

    r->session_end();  // closed: nothing more
    EXPECT_EQ(outbox().size(), 1);
}

// One job does both the writing and the sending. The handler notes how many files the outbox holds
// at each request. It is 1 both times, so the report is on disk before the switches are read and
// is deleted only after the server has answered.
TEST_F(ReportTest, AtStandbyTheReportIsWrittenInTheBackgroundThenSent) {
    auto r = make();
    std::vector<std::function<void()>> jobs;
    r->run_in_background = [&jobs](std::function<void()> job) { jobs.push_back(std::move(job)); };
    r->session_start(QStringLiteral("Traktor"));
    t = t.addSecs(300);
    r->session_end();
    EXPECT_TRUE(outbox().isEmpty());  // nothing touched the disk on the calling thread
    ASSERT_EQ(jobs.size(), 1u);
    std::vector<QString> seen_after_write;
    answer([this, &seen_after_write](const test::HttpRequestSeen& req) {
        seen_after_write.push_back(req.target + QLatin1Char(' ') + QString::number(outbox().size()));
        return json_reply(Json::object());
    });
    jobs[0]();
    EXPECT_EQ(seen_after_write, (std::vector<QString>{QStringLiteral("/v1/switches 1"), QStringLiteral("/v1/report 1")}));
    EXPECT_TRUE(outbox().isEmpty());  // delivered
}

// 150 s is 2.5 minutes and goes down to 2, where rounding halves up would give 3; 210 s is 3.5 and
// goes up to 4. 89 s and 91 s lie on either side of a half.
TEST_F(ReportTest, MinutesRoundHalvesToEven) {
    auto r = make();
    for (const auto& [secs, minutes] : std::vector<std::pair<int, int>>{{150, 2}, {210, 4}, {20, 0}, {89, 1}, {91, 2}}) {
        QDir(report::OUTBOX()).removeRecursively();
        r->session_start(QStringLiteral("Serato"));
        t = t.addSecs(secs);
        r->session_end(false);
        ASSERT_EQ(outbox().size(), 1);
        EXPECT_EQ(read(outbox()[0])["minutes"], minutes) << secs;
    }
}

// The clock stands still, so the three sessions end in the same second. '.' sorts before '_',
// which keeps the first file, the one without a number, ahead of _2 and _3 for a sender that goes
// by name.
TEST_F(ReportTest, SameSecondGetsItsOwnFileAfterTheFirst) {
    auto r = make();
    for (int i = 0; i < 3; ++i) {
        r->session_start(QStringLiteral("Traktor"));
        r->count(QStringLiteral("n%1").arg(i));
        r->session_end(false);
    }
    const QStringList names = outbox();
    ASSERT_EQ(names.size(), 3);
    QStringList sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (QStringList{QStringLiteral("20261205-210317.json"), QStringLiteral("20261205-210317_2.json"),
                                   QStringLiteral("20261205-210317_3.json")}));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(read(sorted[i])["counts"].contains("n" + std::to_string(i)));
}

// The setting is changed after the Reporter was built and still counts. The first session_end
// drops the session, so turning the setting back on leaves nothing to write.
TEST_F(ReportTest, TechnicalReportOffWritesNothingAndClosesTheSession) {
    auto r = make();
    settings.set("report_tech", false);
    r->session_start(QStringLiteral("Traktor"));
    r->session_end();
    EXPECT_TRUE(outbox().isEmpty());
    EXPECT_EQ(sends_started, 0);
    settings.set("report_tech", true);
    r->session_end();  // the session was closed all the same
    EXPECT_TRUE(outbox().isEmpty());
}

// A report holds at most 20 errors and 30 misses, and the later ones are dropped. An overlong
// error text is treated the other way round: it keeps its last 1500 characters.
TEST_F(ReportTest, ErrorsAndMissesKeepTheFirstOnes) {
    test::ScopedEnv user("USER", QStringLiteral("deejay"));
    auto r = make();
    qCCritical(lcQuarlo, "before the session");  // dropped by the start
    r->session_start(QStringLiteral("Traktor"));
    r->session_start(QStringLiteral("Rekordbox"));  // the first session's data goes too
    QString tail;
    for (int i = 0; i < 2000; ++i) tail += QChar(u'a' + i % 26);
    qCCritical(lcQuarlo, "cannot read D:\\Music\\deejay\\a.mp3 for deejay\n%s", qUtf8Printable(tail));
    qCWarning(lcQuarlo, "a warning is no error");
    // With the long line before them these make 26 errors; 20 stay, so the last one kept is "error
    // 18".
    for (int i = 0; i < 25; ++i) qCCritical(lcQuarlo, "error %d", i);
    for (int i = 0; i < 35; ++i) {
        // deck_miss adds nothing to the counts itself: these 35 calls give exactly 35, although
        // only 30 misses are stored.
        report::count(QStringLiteral("deck_miss"));
        report::deck_miss({{QStringLiteral("n"), i}});
    }
    r->session_end(false);
    const Json rep = read(outbox()[0]);
    EXPECT_EQ(rep["dj_software"], "Rekordbox");
    ASSERT_EQ(rep["errors"].size(), 20u);
    const Json& first = rep["errors"][0];
    EXPECT_EQ(first["where"], "quarlo");
    EXPECT_EQ(first["at"], "21:03:17");
    const QString text = QString::fromStdString(first["text"]);
    EXPECT_EQ(text.size(), 1500);
    EXPECT_TRUE(text.endsWith(tail.right(100)));
    EXPECT_EQ(rep["errors"][1]["text"], "error 0");
    EXPECT_EQ(rep["errors"][19]["text"], "error 18");
    ASSERT_EQ(rep["deck_misses"].size(), 30u);
    EXPECT_EQ(rep["counts"]["deck_miss"], 35);

    r->session_start(QStringLiteral("Traktor"));
    // The path and the words after it, user name included, shrink to a single placeholder.
    qCCritical(lcQuarlo, "cannot read D:\\Music\\x.mp3 for deejay");
    // A later end time gives the second file a later name, so it is found at index 1.
    t = t.addSecs(60);
    r->session_end(false);
    const Json second = read(outbox()[1]);
    ASSERT_EQ(second["errors"].size(), 1u);
    EXPECT_EQ(second["errors"][0]["text"], "cannot read <קובץ>");
}

// Five fields are required, and losing one throws. deck_misses adds its part only when it has
// entries.
TEST(Caption, TheLineThatTravelsWithAReport) {
    nlohmann::ordered_json rep = {{"dj_software", "Traktor"}, {"minutes", 42}, {"system", "Windows 10 (AMD64)"},
                                  {"version", "0.9.28"}, {"errors", {1, 2, 3}}, {"deck_misses", nlohmann::ordered_json::array()}};
    EXPECT_EQ(report::caption(rep), QStringLiteral("Traktor · 42 דק' · Windows 10 (AMD64) · v0.9.28 · 3 שגיאות"));
    rep["deck_misses"] = {1, 2};
    EXPECT_EQ(report::caption(rep),
              QStringLiteral("Traktor · 42 דק' · Windows 10 (AMD64) · v0.9.28 · 3 שגיאות · ⚠ 2 פעמים דק לא נמצא / לא קיבל"));
    for (const char* key : {"dj_software", "minutes", "system", "version", "errors"}) {
        auto broken = rep;
        broken.erase(key);
        EXPECT_THROW(report::caption(broken), std::invalid_argument) << key;
    }
    // A JSON string reports size 1, so without a type check "many" would pass as one error.
    rep["errors"] = "many";
    EXPECT_THROW(report::caption(rep), std::invalid_argument);
}

// A helper process ends sessions as fast as it can; killed at any moment, it leaves only whole
// reports in the outbox.
TEST_F(ReportTest, AKillMidWriteLeavesOnlyWholeReports) {
    const QString data = dir.path() + QStringLiteral("/crash");
    // The writer uses its argument as the base of its folders, so this path has to match the
    // outbox it arrives at.
    const QString outbox_dir = data + QLatin1Char('/') + QString::fromLatin1(edition::DATA_NAME.data(), edition::DATA_NAME.size()) +
                               QStringLiteral("/reports_outbox");
    const auto written = [&outbox_dir] { return QDir(outbox_dir).entryList({QStringLiteral("*.json")}, QDir::Files).size(); };
    for (int round = 0; round < 10; ++round) {
        const qsizetype before = written();
        QProcess writer;
        writer.start(QStringLiteral(QUARLO_REPORT_WRITER_EXE), {data});
        ASSERT_TRUE(writer.waitForStarted(5000));
        // Killed once it is writing (a loaded machine may take a while to start it), at a
        // different moment each round.
        for (int waited = 0; written() == before && waited < 10000; waited += 10) QThread::msleep(10);
        // Runs from 10 ms in the first round to 217 ms in the last.
        QThread::msleep(10 + 23 * round);
        ::kill(pid_t(writer.processId()), SIGKILL);
        // The killed process must be gone before the next round counts files, or a late one could
        // pass for the new writer's.
        writer.waitForFinished(5000);
    }
    const QStringList names = QDir(outbox_dir).entryList({QStringLiteral("*.json")}, QDir::Files);
    // Each round waits for a new file before the kill, so ten rounds leave at least ten.
    ASSERT_GE(names.size(), 10);
    for (const QString& name : names) {
        QFile f(outbox_dir + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // With exceptions off, a cut file parses to a discarded value, and the assertion below can
        // then name the file.
        const Json rep = Json::parse(f.readAll().toStdString(), nullptr, false);
        ASSERT_TRUE(rep.is_object()) << name.toStdString();
        EXPECT_EQ(rep.size(), 12u) << name.toStdString();
        // The writer's 30 misses carry 1000 two-byte letters each, about 60 kB per report, which
        // gives the kill a real write to hit.
        EXPECT_EQ(rep["deck_misses"].size(), 30u) << name.toStdString();
    }
}

}  // namespace
