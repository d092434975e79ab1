// Deck loading on a real X server (run under xvfb-run, with or without a window manager): after a
// real file drop onto a stand-in DJ program, the search window opens again with the keyboard in
// its box, so the DJ types the next name without touching the mouse, and no keystroke reaches the
// DJ program meanwhile. The calibrator reads the real pointer where it rests at the end.
#include "deck/calibrator.h"
#include "deck/deck_loader.h"

#include "core/djsoft.h"
#include "os/hotkey.h"
#include "os/sysutil.h"
#include "os/x11/x11_sysutil.h"
#include "support/standin.h"
#include "ui/popup_fixture.h"

#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace quarlo::test {
namespace {

// A key combination as a keyboard presses it (the OS layer's input knows fewer keys).
void press(const QString& combo) {
    QProcess p;
    p.start(QStandardPaths::findExecutable(QStringLiteral("xdotool")), {QStringLiteral("key"), combo});
    p.waitForFinished(10000);
}

class AfterADrop : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X server";
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty());
        for (const QString& title : {QStringLiteral("Summer Nights"), QStringLiteral("Winter Song")}) {
            const QString path = world.dir.filePath(title + QStringLiteral(".mp3"));
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("ID3");
            songs << path;
        }
        world.set_songs({{songs[0], "Summer Nights", "DJ Alpha"}, {songs[1], "Winter Song", "Gamma"}});
        previous_ = install_sysutil(std::make_unique<X11SysUtil>());
        djsoft::set_current(djsoft::TRAKTOR);
        traktor = std::make_unique<StandInProcess>(
            QStringLiteral(QUARLO_DJ_STANDIN_EXE), QStringLiteral("Traktor.exe"),
            QStringList{"--win-title", "Traktor", "--wm-class", "NINormalWindow", "--rect", "0,0,1200,800"});
        ASSERT_TRUE(traktor->id);
        // A calibrated point: the loader needs no screen reading here.
        world.settings->set("auto_positions", false);
        world.settings->set("deck_b", Settings::Json::array({900, 400}));
    }
    void TearDown() override {
        if (loader) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return loader->workers_running() == 0; }, 10000));
        }
        loader.reset();
        world.popup.reset();
        traktor.reset();
        if (previous_) install_sysutil(std::move(previous_));
    }

    // The search window opened by the real shortcut (unless it stays open), then the name typed
    // with real key presses.
    void open_and_type(SearchPopup& p, const QString& name, const QString& song) {
        if (!p.isVisible()) press(QStringLiteral("ctrl+space"));
        SysUtil& os = sysutil();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return QApplication::focusWidget() == p.edit && p.isActiveWindow() && os.is_own(os.foreground_window(), p); },
            3000))
            << "visible " << p.isVisible() << ", active " << p.isActiveWindow() << ", X focus on it "
            << os.is_own(os.foreground_window(), p);
        // A pinned window keeps the last name, marked, so that the name typed replaces it.
        EXPECT_EQ(p.edit->selectedText(), p.edit->text());
        for (const QChar c : name) os.press_keys(c == QLatin1Char(' ') ? QStringLiteral("space") : QString(c));
        ASSERT_TRUE(QTest::qWaitFor([&] { return p.edit->text() == name; }, 3000))
            << "typed " << name.toStdString() << ", the box holds " << p.edit->text().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return p.selected_track() && p.selected_track()->path == song; }, 3000));
    }

    PopupWorld world;
    QStringList songs;
    std::unique_ptr<StandInProcess> traktor;
    std::unique_ptr<DeckLoader> loader;

private:
    std::unique_ptr<SysUtil> previous_;
};

TEST_F(AfterADrop, TheNextNameGoesIntoTheSearchBoxAndNeverToTheDjProgram) {
    SysUtil& os = sysutil();
    SearchPopup& p = world.make_popup();
    loader = std::make_unique<DeckLoader>(p, *world.settings);
    // Wired as the program wires them: the search shortcut, and the window's deck keys.
    Hotkey shortcut(*QCoreApplication::instance(), os, [&p] { p.toggle(); }, QStringLiteral("ctrl+space"));
    ASSERT_TRUE(shortcut.register_());
    QObject::connect(&p, &SearchPopup::deckRequested, loader.get(), &DeckLoader::load);
    for (const bool pinned : {false, true}) {
        SCOPED_TRACE(pinned ? "pinned" : "not pinned");
        p.pin->setChecked(pinned);
        os.set_foreground(traktor->id);
        ASSERT_TRUE(QTest::qWaitFor([&] { return os.foreground_window() == traktor->id; }, 3000));

        ASSERT_NO_FATAL_FAILURE(open_and_type(p, QStringLiteral("summ"), songs[0]));
        press(QStringLiteral("shift+Right"));
        const QString drop = traktor->line(QStringLiteral("drop "), 15000);
        EXPECT_TRUE(drop.endsWith(songs[0])) << drop.toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !loader->busy; }, 10000));
        // The DJ program had the front while the window was away (unpinned: it gets it back).
        if (!pinned) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return os.foreground_window() == traktor->id; }, 3000));
        }

        // The next request, at once, by keys alone.
        ASSERT_NO_FATAL_FAILURE(open_and_type(p, QStringLiteral("wint"), songs[1]));
        EXPECT_TRUE(traktor->line(QStringLiteral("key "), 300).isEmpty()) << "a keystroke reached the DJ program";
        p.hide_popup(true);
    }
}

TEST(CalibratorX11, TheRealPointerIsReadWhereItRestsAtTheEnd) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X server";
    QTemporaryDir dir;
    auto previous = install_sysutil(std::make_unique<X11SysUtil>());
    {
        Settings settings(dir.filePath(QStringLiteral("settings.json")));
        Calibrator cal(settings);
        cal.timer->setInterval(200);
        QSignalSpy done(&cal, &Calibrator::done);
        sysutil().move_mouse(QPoint(40, 20));  // where the menu entry was clicked
        cal.start(0);
        QTest::qWait(300);
        sysutil().move_mouse(QPoint(300, 200));  // on the way
        QTest::qWait(300);
        sysutil().move_mouse(QPoint(611, 377));  // resting on the deck
        ASSERT_TRUE(done.wait(3000));
        EXPECT_EQ(settings.value("deck_a"), Settings::Json::parse("[611,377]"));
    }
    install_sysutil(std::move(previous));
}

}  // namespace
}  // namespace quarlo::test
