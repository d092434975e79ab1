#include "shell/update_check.h"

#include "core/settings.h"
#include "server/report.h"
#include "server/server.h"
#include "support/http_server.h"

#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <mutex>

using namespace quarlo;
using test::HttpReply;
using test::HttpRequestSeen;
using Json = nlohmann::ordered_json;

namespace {

class UpdateCheckTest : public ::testing::Test {
protected:
    void SetUp() override { server::_set_server_url(http.url(QStringLiteral("/"))); }
    void TearDown() override { server::_set_server_url(QString()); }

    std::unique_ptr<UpdateCheck> make(bool store = false, bool in_place = true,
                                      std::function<void(std::function<void()>)> wait_quiet = {}) {
        auto c = std::make_unique<UpdateCheck>(UpdateCheck::Deps{
            settings,
            [this](const Json& rel, bool manual) {
                offers << QString::fromStdString(rel["version"]);
                asked << manual;
            },
            [this] { return splash; }, store, std::move(wait_quiet)});
        c->today = [this] { return day; };
        if (in_place) c->run_in_background = [](std::function<void()> job) { job(); };
        return c;
    }
    void latest(const char* version) {
        std::lock_guard hold(mutex);
        reply = version ? HttpReply{200, {}, QByteArray::fromStdString(Json{{"latest", {{"version", version}}}}.dump())}
                        : HttpReply{200, {}, R"({"latest": null})"};
    }
    void down() {
        std::lock_guard hold(mutex);
        reply = HttpReply{503, {}, "<html>maintenance</html>"};
    }
    std::function<void(const QString&)> writer() {
        return [this](const QString& text) { lines << text; };
    }

    std::mutex mutex;
    HttpReply reply{200, {}, R"({"latest": null})"};
    test::HttpServer http{[this](const HttpRequestSeen&) {
        std::lock_guard hold(mutex);
        return reply;
    }};
    QTemporaryDir dir;
    Settings settings{dir.path() + QStringLiteral("/settings.json")};
    QStringList offers, lines;
    QList<bool> asked;  // each offer: found by a check the user asked for
    bool splash = false;
    QDate day{2026, 3, 1};
};

TEST_F(UpdateCheckTest, AnAutomaticCheckOffersOneReleaseOnceADay) {
    auto c = make();
    latest("0.9.30");
    c->start_check();
    EXPECT_EQ(offers, QStringList{QStringLiteral("0.9.30")});
    EXPECT_EQ(settings.text("update_seen"), QStringLiteral("0.9.30|2026-03-01"));
    c->start_check();  // later that day, after a Telegram login
    EXPECT_EQ(offers.size(), 1);
    latest("0.9.31");  // an even newer release the same day
    c->start_check();
    EXPECT_EQ(offers.size(), 2);
    day = day.addDays(1);
    c->start_check();
    EXPECT_EQ(offers.size(), 3);
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_EQ(asked, (QList<bool>{false, false, false})) << "an automatic check's offer counts as asked";

    down();  // a failed automatic check shows nothing
    c->start_check();
    EXPECT_EQ(offers.size(), 3);
}

// The shell's quiet spell as the updater meets it: one question under its name, until asked
// and answered; a question that stepped back is asked again.
struct QuietSpell {
    std::optional<std::function<void()>> waiting;
    std::function<void(std::function<void()>)> port() {
        return [this](std::function<void()> ask) {
            if (!waiting) waiting = std::move(ask);
        };
    }
    void comes(bool answered = true) {
        if (!waiting) return;
        const auto ask = *waiting;
        ask();
        if (answered) waiting.reset();
    }
};

TEST_F(UpdateCheckTest, ABackgroundOfferWaitsForTheNewestReleaseAndNeverRepeatsTheDjsOwnCheck) {
    QuietSpell spell;
    auto c = make(false, true, spell.port());
    latest("0.9.30");
    c->start_check();
    EXPECT_TRUE(offers.isEmpty()) << "an offer nobody asked for waits for the quiet spell";
    // The DJ checks from the settings window meanwhile: offered at once, and not again later.
    c->check_update_now(writer());
    EXPECT_EQ(offers, QStringList{QStringLiteral("0.9.30")});
    spell.comes();
    EXPECT_EQ(offers.size(), 1);
    EXPECT_EQ(asked, QList<bool>{true});

    // A newer release found while one waits: the newer one is offered, once.
    offers.clear();
    asked.clear();
    day = day.addDays(1);
    c->start_check();
    latest("0.9.31");
    c->start_check();
    spell.comes();
    EXPECT_EQ(offers, QStringList{QStringLiteral("0.9.31")});
    EXPECT_EQ(asked, QList<bool>{false});
    spell.comes();
    EXPECT_EQ(offers.size(), 1);

    // A box that steps back is asked again, for the newest release found by then; the DJ's own
    // check of an older release leaves it waiting.
    offers.clear();
    day = day.addDays(1);
    c->start_check();
    spell.comes(false);
    latest("0.9.32");
    c->start_check();
    latest("0.9.31");
    c->check_update_now(writer());
    spell.comes(false);
    EXPECT_EQ(offers, (QStringList{QStringLiteral("0.9.31"), QStringLiteral("0.9.31"), QStringLiteral("0.9.32")}));
    // The DJ's own check of that release takes it: the box that stepped back does not come again.
    latest("0.9.32");
    c->check_update_now(writer());
    spell.comes();
    EXPECT_EQ(offers.size(), 4);
    EXPECT_EQ(asked.mid(asked.size() - 4), (QList<bool>{false, true, false, true}));
}

TEST_F(UpdateCheckTest, AManualCheckOffersEveryTimeAndWritesItsLine) {
    auto c = make();
    latest("0.9.30");
    c->check_update_now(writer());
    c->check_update_now(writer());
    EXPECT_EQ(offers.size(), 2);
    EXPECT_EQ(asked, (QList<bool>{true, true}));
    EXPECT_EQ(lines, (QStringList{QStringLiteral("יש גרסה חדשה: 0.9.30"), QStringLiteral("יש גרסה חדשה: 0.9.30")}));
    latest(nullptr);
    c->check_update_now(writer());
    EXPECT_EQ(lines.last(), QStringLiteral("✔ יש לך את הגרסה האחרונה (") + report::VERSION + QLatin1Char(')'));
    down();
    c->check_update_now(writer());
    EXPECT_EQ(lines.last(), QStringLiteral("לא הצלחתי לבדוק עכשיו (אין אינטרנט?). נסה שוב בעוד דקה."));
    server::_set_server_url(QStringLiteral("http://127.0.0.1:1"));
    c->check_update_now(writer());
    EXPECT_EQ(lines.size(), 5);
    EXPECT_EQ(lines.last(), lines[3]);

    // An automatic check after a manual one never writes to the line.
    server::_set_server_url(http.url(QStringLiteral("/")));
    latest("0.9.30");
    c->start_check();
    EXPECT_EQ(lines.size(), 5);
}

TEST_F(UpdateCheckTest, TheStoreOnlyNamesTheRunningVersion) {
    auto c = make(true);
    latest("9.9.9");
    c->check_update_now(writer());
    c->start_check();
    EXPECT_TRUE(offers.isEmpty());
    EXPECT_EQ(lines, QStringList{QStringLiteral("הגרסה שלך: ") + report::VERSION +
                                 QStringLiteral(". העדכונים מגיעים אוטומטית מ-Microsoft Store.")});
}

TEST_F(UpdateCheckTest, TheOfferWaitsForTheSplash) {
    auto c = make();
    latest("0.9.30");
    splash = true;
    c->start_check();
    QTest::qWait(400);
    EXPECT_TRUE(offers.isEmpty());
    splash = false;
    EXPECT_TRUE(QTest::qWaitFor([this] { return !offers.isEmpty(); }, 5000));
}

TEST_F(UpdateCheckTest, TheWriterOfAClosedWindowIsDropped) {
    auto c = make(false, false);  // a real worker thread: the result comes back queued
    latest("0.9.30");
    auto* window = new QObject;
    c->check_update_now(writer(), window);
    delete window;  // closed before the answer came
    ASSERT_TRUE(QTest::qWaitFor([this] { return !offers.isEmpty(); }, 5000));
    EXPECT_TRUE(lines.isEmpty());

    QObject open_window;
    c->check_update_now(writer(), &open_window);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !lines.isEmpty(); }, 5000));
    EXPECT_EQ(lines, QStringList{QStringLiteral("יש גרסה חדשה: 0.9.30")});
}

}  // namespace
