// The self-check window over the scripted OS layer: a run, runs overtaking each other, failing
// probes, the summary, the copy and the hand-over to the fault report.
#include "core/djsoft.h"
#include "core/settings.h"
#include "library/library.h"
#include "support/fake_sysutil.h"
#include "support/selfcheck.h"
#include "support/temp_env.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <gtest/gtest.h>

namespace quarlo {
namespace {

using namespace selfcheck;
using test::fake_os;

struct CheckWindow : ::testing::Test {
    QTemporaryDir dir;
    Settings settings{dir.path() + QStringLiteral("/settings.json")};
    Library library;
    std::unique_ptr<SelfCheck> w;
    void SetUp() override {
        fake_os().running.clear();
        w = std::make_unique<SelfCheck>(settings, library, nullptr, nullptr, nullptr);
        w->step_aside_ms = 0;
        w->capture = [] { return std::nullopt; };
        w->net_probe = [] { return Rows{{OK, "אינטרנט", "מחובר"}}; };
    }
    void wait_answer() {
        for (int i = 0; i < 400 && (w->rows.empty() || !w->again->isEnabled()); ++i) QTest::qWait(10);
        ASSERT_FALSE(w->rows.empty());
    }
};

TEST_F(CheckWindow, ARunShowsRowsAndACountedSummary) {
    w->start();
    QTest::qWait(20);
    EXPECT_TRUE(w->isVisible());
    wait_answer();
    EXPECT_EQ(w->rows, (Rows{{BAD, "תוכנת התקלוט", "לא פתוחה. פתח אותה ולחץ \"בדוק שוב\"."},
                             {BAD, "ספרייה", "לא נמצאו שירים. ⚙ ← ספרייה ← סרוק."},
                             {OK, "אינטרנט", "מחובר"}}));  // no Telegram source: no Telegram row
    EXPECT_EQ(w->head->text(), QChar(0x200F) + QStringLiteral("נמצאו 2 בעיות"));
    EXPECT_TRUE(w->head->styleSheet().contains("#FF5B4D"));
    EXPECT_TRUE(w->tech->text().startsWith("DJ Sorvane "));
    EXPECT_EQ(w->grid->count(), 9);
}

TEST_F(CheckWindow, WhileCheckingOnlyCloseWorksAndOnlyTheNewestRunFills) {
    std::atomic<int> calls{0};
    w->net_probe = [&] {
        const int n = ++calls;
        if (n == 1) QThread::msleep(300);  // the first run answers last
        return Rows{{OK, "אינטרנט", QStringLiteral("run %1").arg(n)}};
    };
    w->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls.load() == 1; }, 5000));  // the first run's probe is under way
    EXPECT_FALSE(w->again->isEnabled());
    EXPECT_FALSE(w->copy->isEnabled());
    EXPECT_EQ(w->head->text(), QChar(0x200F) + QStringLiteral("⏳ בודק…"));
    w->start();
    wait_answer();
    QTest::qWait(400);  // the first run's answers arrive and are dropped
    EXPECT_EQ(w->rows.back().text, "run 2");
    EXPECT_EQ(w->run_no, 2);
}

TEST_F(CheckWindow, AFailingProbeGivesItsRowAndTheRestGoesOn) {
    w->net_probe = []() -> Rows { throw std::runtime_error("boom"); };
    test::LogCapture log;
    w->start();
    wait_answer();
    EXPECT_EQ(w->rows.back(), (Row{BAD, "אינטרנט", "הבדיקה נכשלה"}));
    EXPECT_EQ(w->rows.size(), 3u);
    EXPECT_EQ(log.count("self check: אינטרנט", "ERROR"), 1);
    EXPECT_EQ(log.count("self check: ✗ תוכנת התקלוט", "INFO"), 1);
}

TEST_F(CheckWindow, SummaryColoursCopyAndFaultReport) {
    w->run_no = 5;
    w->show_rows(5, {{OK, "a", "x"}, {WARN, "b", "y"}}, "tech");
    EXPECT_EQ(w->head->text(), QChar(0x200F) + QStringLiteral("הכול תקין"));
    EXPECT_TRUE(w->head->styleSheet().contains("#2FB562"));
    w->show_rows(5, {{BAD, "a", "x"}}, "tech");
    EXPECT_EQ(w->head->text(), QChar(0x200F) + QStringLiteral("נמצאה בעיה אחת"));
    w->show_rows(4, {}, "old");  // an older run
    EXPECT_EQ(w->tech->text(), "tech");

    w->show();
    w->copy_picture();
    EXPECT_FALSE(QApplication::clipboard()->pixmap().isNull());
    EXPECT_EQ(w->copy->text(), "הועתק ✔");

    QString sent;
    w->open_bug = [&](Settings&, const QString& text) { sent = text; };
    w->send_bug();
    EXPECT_EQ(sent, "בדיקה עצמית:\n✗ a: x\ntech");
    EXPECT_FALSE(w->isVisible());
}

}  // namespace
}  // namespace quarlo
