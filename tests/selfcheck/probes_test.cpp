// The self-check's probes as tables over the scripted OS layer, a loopback server and a scripted
// Telegram source.
#include "core/djsoft.h"
#include "server/report.h"
#include "server/server_fixture.h"
#include "support/fake_sysutil.h"
#include "support/probes.h"
#include "support/temp_env.h"

#include <QTcpServer>
#include <gtest/gtest.h>

namespace quarlo::selfcheck {
namespace {

using test::fake_os;

struct Screen : ::testing::Test {
    QTemporaryDir dir;
    Settings settings{dir.path() + QStringLiteral("/settings.json")};
    void SetUp() override {
        fake_os().running = {QStringLiteral("Traktor.exe")};
        djsoft::set_current(djsoft::TRAKTOR);
    }
    void TearDown() override {
        fake_os().running.clear();
        fake_os().programs.clear();
        djsoft::set_current(djsoft::TRAKTOR);
    }
    static LookResult view(std::initializer_list<const char*> decks, bool prep) {
        LookResult v;
        v.rect = WindowRect{0, 0, 1800, 1000};
        for (const char* d : decks) v.decks.set(QString::fromLatin1(d), QPoint(100, 100));
        if (prep) v.prep = QPoint(50, 50);
        return v;
    }
    static ScreenShot shot() {
        ScreenShot s;
        s.image = QImage(10, 10, QImage::Format_RGB32);
        s.rect = WindowRect{40, 30, 1840, 1030};
        s.ui_scale = 1.25;
        return s;
    }
};

const QString again = QStringLiteral("\"בדוק שוב\".");

TEST_F(Screen, NoProgramOrNoReading) {
    fake_os().running.clear();
    EXPECT_EQ(check_screen(settings, std::nullopt, std::nullopt, nullptr, {}),
              (Rows{{BAD, "תוכנת התקלוט", "לא פתוחה. פתח אותה ולחץ " + again}}));
    fake_os().running = {QStringLiteral("Traktor.exe")};
    const Row open{OK, "תוכנת התקלוט", "Traktor פתוחה"};
    EXPECT_EQ(check_screen(settings, std::nullopt, std::nullopt, nullptr, {}),
              (Rows{open, {BAD, "קריאת המסך", "החלון של Traktor ממוזער או לא על המסך. פתח אותו ולחץ " + again}}));
    EXPECT_EQ(check_screen(settings, std::nullopt, shot(), nullptr, "no_latin")[1].text,
              "חסר במחשב רכיב קריאת מסך באנגלית. מתקינים מתוך ⚙ הגדרות, בעמוד הדקים.");
    EXPECT_EQ(check_screen(settings, std::nullopt, shot(), nullptr, {})[1].text, "לא הצלחתי לקרוא את המסך.");
}

TEST_F(Screen, DecksFromTheScreenTheDragsOrTheManualPoints) {
    const Row open{OK, "תוכנת התקלוט", "Traktor פתוחה"};
    EXPECT_EQ(check_screen(settings, view({"A", "B"}, false), shot(), nullptr, {}),
              (Rows{open, {OK, "דק A", "נמצא"}, {OK, "דק B", "נמצא"},
                    {WARN, "Preparation", "לא מוצג עכשיו על המסך. צריך אותו רק בשביל Shift+↑."}}));
    // Deck B taught by a drag in this session; or learned for this window size.
    LoaderSpots taught{{"B"}, {}};
    EXPECT_EQ(check_screen(settings, view({"A"}, true), shot(), &taught, {})[2],
              (Row{OK, "דק B", "לפי המקום שלימדת בגרירה"}));
    LoaderSpots learned{{}, [](const QString& l, const std::optional<WindowRect>& r) -> std::optional<QPoint> {
                            if (l == "B" && r && r->r == 1800) return QPoint(1, 1);
                            return std::nullopt;
                        }};
    EXPECT_EQ(check_screen(settings, view({"A"}, true), shot(), &learned, {})[2].mark, OK);
    EXPECT_EQ(check_screen(settings, view({"A"}, true), shot(), nullptr, {})[2],
              (Row{BAD, "דק B", "לא נמצא על המסך של Traktor"}));

    // Traktor with automatic positions off: the manual points, and no screen row.
    settings.set("auto_positions", false);
    settings.set("deck_a", Settings::Json::array({10, 20}));
    EXPECT_EQ(check_screen(settings, std::nullopt, std::nullopt, &taught, {}),
              (Rows{open, {OK, "דק A", "מיקום ידני מסומן"}, {BAD, "דק B", "מיקום ידני לא מסומן"},
                    {WARN, "Preparation", "מיקום ידני לא מסומן"}}));

    // Other programs ignore the setting and the taught spots, and name their decks their way.
    fake_os().running = {QStringLiteral("rekordbox.exe")};
    djsoft::set_current(djsoft::REKORDBOX);
    const Rows rb = check_screen(settings, view({"A"}, false), shot(), &taught, {});
    ASSERT_EQ(rb.size(), 4u);
    EXPECT_EQ(rb[1], (Row{OK, "דק 1", "נמצא"}));
    EXPECT_EQ(rb[2], (Row{BAD, "דק 2", "לא נמצא על המסך של Rekordbox"}));
}

TEST(Library, RowsAndGrouping) {
    EXPECT_EQ(check_library(0, true), (Row{WARN, "ספרייה", "סורק עכשיו. נסה שוב בעוד דקה."}));
    EXPECT_EQ(check_library(0, false), (Row{BAD, "ספרייה", "לא נמצאו שירים. ⚙ ← ספרייה ← סרוק."}));
    EXPECT_EQ(check_library(1000, false), (Row{OK, "ספרייה", "1,000 שירים"}));
    EXPECT_EQ(check_library(12, true), (Row{OK, "ספרייה", "12 שירים (סורק עכשיו)"}));
    EXPECT_EQ(grouped(1234567), "1,234,567");
    EXPECT_EQ(grouped(999), "999");
}

// A port that answers and one that refuses.
struct Ports {
    QTcpServer open;
    quint16 closed = 0;
    Ports() {
        open.listen(QHostAddress::LocalHost);
        QTcpServer gone;
        gone.listen(QHostAddress::LocalHost);
        closed = gone.serverPort();
    }
};

TEST(Net, OnlineOpensATcpConnection) {
    Ports p;
    EXPECT_TRUE(online("127.0.0.1", p.open.serverPort()));
    EXPECT_FALSE(online("127.0.0.1", p.closed));
    EXPECT_FALSE(online("name.that.does.not.exist.invalid", 443, 1000));
}

struct Server : test::ServerFixture {};

TEST_F(Server, InternetAndServerRows) {
    Ports p;
    const Row up{OK, "אינטרנט", "מחובר"};
    EXPECT_EQ(check_net("127.0.0.1", p.open.serverPort()), (Rows{up, {OK, "השרת של DJ Sorvane", "עונה"}}));
    EXPECT_EQ(http.requests().back().target, "/v1/switches");
    answer([](const test::HttpRequestSeen&) { return test::HttpReply{503, {}, R"({"error":"busy"})"}; });
    EXPECT_EQ(check_net("127.0.0.1", p.open.serverPort()),
              (Rows{up, {BAD, "השרת של DJ Sorvane", "לא עונה (busy). אולי אנטי-וירוס או הרשת חוסמים."}}));
    EXPECT_EQ(check_net("127.0.0.1", p.closed), (Rows{{BAD, "אינטרנט", "אין חיבור"}}));
    server::_set_server_url(QString());
    EXPECT_EQ(check_net("127.0.0.1", p.open.serverPort()), (Rows{up}));
    EXPECT_EQ(check_net("127.0.0.1", p.closed), (Rows{{BAD, "אינטרנט", "אין חיבור"}}));
}

TEST(Telegram, Rows) {
    QTemporaryDir dir;
    Settings settings(dir.path() + QStringLiteral("/settings.json"));
    TelegramProbe tg;
    tg.has_keys = [] { return true; };
    tg.authorized = [](double timeout) {
        EXPECT_EQ(timeout, 25);
        return true;
    };
    tg.chats = [] { return std::vector<std::int64_t>{1, 2, 3}; };
    tg.in_memory = [] { return false; };
    tg.track_count = [] { return std::size_t(42); };
    tg.coverage = [] {
        return std::map<std::int64_t, std::pair<std::int64_t, double>>{{1, {1000, 0}}, {2, {5, 0}}, {3, {1, 0}}, {4, {99999, 0}}};
    };
    EXPECT_EQ(check_telegram(tg, settings, false), (Row{OK, "טלגרם", "מחובר · 3 קבוצות · 1,006 שירים"}));
    tg.in_memory = [] { return true; };
    EXPECT_EQ(check_telegram(tg, settings, false).text, "מחובר · 3 קבוצות · 42 שירים");
    EXPECT_EQ(check_telegram(tg, settings, true), (Row{WARN, "טלגרם", "לא מחובר (לא חובה)"}));  // terms not accepted
    TelegramProbe none = tg;
    none.chats = [] { return std::vector<std::int64_t>{}; };
    EXPECT_EQ(check_telegram(none, settings, false), (Row{WARN, "טלגרם", "מחובר, אבל לא נבחרו קבוצות"}));
    TelegramProbe out = tg;
    out.authorized = [](double) { return false; };
    EXPECT_EQ(check_telegram(out, settings, false), (Row{WARN, "טלגרם", "לא מחובר (לא חובה). ⚙ ← טלגרם ← חיבור."}));
    TelegramProbe keyless = tg;
    keyless.has_keys = [] { return false; };
    EXPECT_EQ(check_telegram(keyless, settings, false).text, "לא מחובר (לא חובה)");
    TelegramProbe silent = tg;
    silent.authorized = [](double) -> bool { throw std::runtime_error("no answer from the Telegram thread in time"); };
    test::LogCapture log;
    EXPECT_EQ(check_telegram(silent, settings, false), (Row{BAD, "טלגרם", "לא הצלחתי להתחבר לטלגרם"}));
    EXPECT_EQ(log.count("self check: telegram", "INFO"), 1);
}

TEST_F(Screen, TechnicalLine) {
    const QString start = QStringLiteral("DJ Sorvane ") + report::VERSION + QStringLiteral(" · ");
    fake_os().running.clear();
    QString line = facts(std::nullopt);
    EXPECT_TRUE(line.startsWith(start));
    EXPECT_EQ(line.count(QStringLiteral(" · ")), 1);
    fake_os().running = {QStringLiteral("Traktor.exe")};
    EXPECT_TRUE(facts(std::nullopt).endsWith(" · Traktor"));  // no version: the name alone
    fake_os().programs[7] = {QStringLiteral("Traktor.exe"), QVersionNumber(3, 11, 1)};
    EXPECT_TRUE(facts(shot()).endsWith(" · Traktor 3.11.1 · 1800x1000 @ 1.25")) << facts(shot()).toStdString();
}

}  // namespace
}  // namespace quarlo::selfcheck
