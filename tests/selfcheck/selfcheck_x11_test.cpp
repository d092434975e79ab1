// The self-check against the stand-in DJ program on a real X server: it steps aside, brings the
// stand-in forward, takes its picture, reads it and reports the decks found; nothing else moves.
#include "core/djsoft.h"
#include "core/settings.h"
#include "library/library.h"
#include "os/sysutil.h"
#include "os/x11/x11_sysutil.h"
#include "support/selfcheck.h"
#include "support/standin.h"
#include "support/x11_resources.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace quarlo {
namespace {

using namespace selfcheck;

TEST(SelfCheckX11, ReadsTheStandInsDecks) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X server";
    ASSERT_TRUE(test::set_root_dpi(120));
    auto previous = install_sysutil(std::make_unique<X11SysUtil>());
    djsoft::set_current(djsoft::TRAKTOR);
    {
        test::StandInProcess traktor(QStringLiteral(QUARLO_DJ_STANDIN_EXE), QStringLiteral("Traktor.exe"),
                                     {"--win-title", "Traktor Pro 4", "--wm-class", "NINormalWindow", "--rect",
                                      "0,0,1920,1080", "--layout", "normal", "--scale", "1.25"});
        ASSERT_TRUE(traktor.id);
        QTemporaryDir dir;
        Settings settings(dir.path() + QStringLiteral("/settings.json"));
        Library library;
        auto* w = new SelfCheck(settings, library, nullptr, nullptr, nullptr);
        w->net_probe = [] { return Rows{{OK, "אינטרנט", "מחובר"}}; };  // no network on this machine
        const QPoint mouse = sysutil().cursor_pos();
        w->start();
        EXPECT_FALSE(w->isVisible());  // stepped aside
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->isVisible(); }, 3000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w->rows.empty() && w->again->isEnabled(); }, 60000));
        ASSERT_GE(w->rows.size(), 4u);
        EXPECT_EQ(w->rows[0], (Row{OK, "תוכנת התקלוט", "Traktor פתוחה"}));
        EXPECT_EQ(w->rows[1], (Row{OK, "דק A", "נמצא"}));
        EXPECT_EQ(w->rows[2], (Row{OK, "דק B", "נמצא"}));
        EXPECT_EQ(w->rows[3], (Row{OK, "Preparation", "נמצא"}));
        EXPECT_TRUE(w->tech->text().contains("1920x1080 @ 1.25")) << w->tech->text().toStdString();
        EXPECT_EQ(sysutil().cursor_pos(), mouse);  // the check only reads
        if (!qEnvironmentVariableIsEmpty("QUARLO_SHOT")) {
            w->grab().save(qEnvironmentVariable("QUARLO_SHOT"));
            QTest::qWait(3000);
        }
        w->hide();
        delete w;
    }
    test::set_root_dpi(std::nullopt);
    install_sysutil(std::move(previous));
}

}  // namespace
}  // namespace quarlo
