// The real program on a real (virtual) X server with a tray host: it waits hidden, wakes when a
// DJ program runs, takes its shortcut, tells the DJ it is ready, and falls back to standby when
// the DJ program closes.
#include "core/djsoft.h"
#include "os/x11/x11_sysutil.h"
#include "test_paths.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <optional>
#include <gtest/gtest.h>

using namespace quarlo;

namespace {

// The program's own input keys are those the deck loader needs; the test presses a shortcut the
// way a user's keyboard does, through the X server's test extension.
QString xdotool(const QStringList& args) {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    EXPECT_FALSE(tool.isEmpty()) << "xdotool is installed by scripts/install-deps.sh";
    QProcess p;
    p.start(tool, args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

void press(const QString& combo) { xdotool({QStringLiteral("key"), combo}); }

// The program's small visible window inside the tray host: its tray icon.
QString tray_icon_window() {
    const QStringList ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--classname"),
                                     QStringLiteral("djsorvane")})
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& id : ids) {
        const QString geometry = xdotool({QStringLiteral("getwindowgeometry"), id});
        const auto m = QRegularExpression(QStringLiteral("Geometry: (\\d+)x(\\d+)")).match(geometry);
        if (m.hasMatch() && m.captured(1).toInt() <= 48 && m.captured(2).toInt() <= 48) return id;
    }
    return {};
}

// The visible windows of the program, with their titles and sizes.
struct ProgramWindow {
    QString id;
    QString title;
    int width = 0, height = 0;
};

std::vector<ProgramWindow> program_windows() {
    std::vector<ProgramWindow> out;
    const QStringList ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--classname"),
                                     QStringLiteral("djsorvane")})
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& id : ids) {
        ProgramWindow w{id, xdotool({QStringLiteral("getwindowname"), id})};
        const auto m = QRegularExpression(QStringLiteral("Geometry: (\\d+)x(\\d+)"))
                           .match(xdotool({QStringLiteral("getwindowgeometry"), id}));
        if (m.hasMatch()) {
            w.width = m.captured(1).toInt();
            w.height = m.captured(2).toInt();
        }
        out.push_back(w);
    }
    return out;
}

const QString SETTINGS_TITLE = QStringLiteral("DJ Sorvane · הגדרות");

QString settings_window() {
    for (const ProgramWindow& w : program_windows())
        if (w.title == SETTINGS_TITLE) return w.id;
    return {};
}

// The search window: a large window of the program, not the settings window, and none of those
// in `before`. The tray's balloon carries the program's name and class too, and may lie above
// the search window, so neither the name nor the stacking tells them apart.
QString search_window(const QStringList& before = {}) {
    for (const ProgramWindow& w : program_windows())
        if (w.title != SETTINGS_TITLE && !before.contains(w.id) && w.width > 200 && w.height > 100) return w.id;
    return {};
}

// The window that holds the keyboard; on a bare X server the focus is the client window itself.
QString keyboard_window() { return xdotool({QStringLiteral("getwindowfocus")}); }

bool wait_for(const std::function<bool()>& cond, int ms) {
    for (int waited = 0; waited < ms; waited += 50) {
        if (cond()) return true;
        QThread::msleep(50);
    }
    return cond();
}

class ShellOnX11 : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "run through scripts/x11-launcher.sh (ctest does)";
        const QString trayer = QStandardPaths::findExecutable(QStringLiteral("trayer"));
        ASSERT_FALSE(trayer.isEmpty()) << "trayer is installed by scripts/install-deps.sh";
        tray_host.start(trayer, {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
                                 QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request")});
        ASSERT_TRUE(tray_host.waitForStarted(5000));
        QDir().mkpath(home());
    }
    void TearDown() override {
        for (QProcess* p : {&dj, &program, &tray_host}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(3000);
            }
        }
    }
    QString home() const { return dir.path() + QStringLiteral("/home"); }
    QString log() const {
        QFile f(dir.path() + QStringLiteral("/local/Quarlo/log.txt"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    void start_program(const QStringList& args) {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.remove(QStringLiteral("QT_QPA_PLATFORM"));
        e.insert(QStringLiteral("HOME"), home());
        e.insert(QStringLiteral("LOCALAPPDATA"), dir.path() + QStringLiteral("/local"));
        e.insert(QStringLiteral("APPDATA"), dir.path() + QStringLiteral("/roaming"));
        e.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path() + QStringLiteral("/config"));
        e.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        program.setProcessEnvironment(e);
        program.start(QStringLiteral(QUARLO_DJSORVANE_EXE), args);
        ASSERT_TRUE(program.waitForStarted(10000));
    }
    // A process whose executable name is the DJ program's, as a DJ program under Wine shows.
    void start_dj(const QString& image) {
        dj.start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("exec -a '%1' sleep 120").arg(image)});
        ASSERT_TRUE(dj.waitForStarted(5000));
    }

    QTemporaryDir dir;
    QProcess tray_host, program, dj;
};

TEST_F(ShellOnX11, WakesForTheDjProgramTakesTheShortcutAndFallsBackToStandby) {
    // The wake-up can only be seen where no DJ program runs already: the launcher's process
    // namespace hides the machine's own.
    X11SysUtil machine;
    const DJApp* running = djsoft::detect(machine);
    ASSERT_EQ(running, nullptr) << "a process named like " << running->name.toStdString()
                                << " is visible: run X11 tests through scripts/x11-launcher.sh (ctest does)";
    start_program({QStringLiteral("--autostart")});
    ASSERT_TRUE(wait_for([&] { return log().contains(QStringLiteral("waiting hidden for the DJ software")); }, 15000)) << log().toStdString();
    EXPECT_FALSE(log().contains(QStringLiteral("activated")));

    start_dj(QStringLiteral("Traktor.exe"));
    ASSERT_TRUE(wait_for([&] { return log().contains(QStringLiteral("INFO quarlo: activated (Traktor running)")); }, 20000))
        << log().toStdString();
    // The shortcut was free on this display: the ready message names it.
    EXPECT_TRUE(log().contains(QStringLiteral("INFO quarlo: notify: DJ Sorvane מוכן — Ctrl+Space או Tab לחיפוש.")))
        << log().toStdString();
    // Another program now cannot take the same combination.
    X11SysUtil other;
    EXPECT_FALSE(other.register_hotkey(QStringLiteral("ctrl+space"), 1));

    // The shortcut opens the search window with the keyboard, and pressing it again hides it.
    // Pressed at once, it meets the window's one-time preparation and the ready message's balloon.
    QString search;
    press(QStringLiteral("ctrl+space"));
    ASSERT_TRUE(wait_for([&] { return !(search = search_window()).isEmpty(); }, 5000)) << log().toStdString();
    EXPECT_TRUE(wait_for([&] { return keyboard_window() == search; }, 3000)) << "the keyboard is with " << keyboard_window().toStdString();
    press(QStringLiteral("ctrl+space"));
    EXPECT_TRUE(wait_for([&] { return search_window().isEmpty(); }, 5000));

    // The tray icon is up in the tray host, and a plain click on it opens the window too.
    QString icon;
    ASSERT_TRUE(wait_for([&] { return !(icon = tray_icon_window()).isEmpty(); }, 5000));
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), icon, QStringLiteral("8"), QStringLiteral("8"),
             QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_TRUE(wait_for([&] { return !(search = search_window()).isEmpty(); }, 5000));
    EXPECT_TRUE(wait_for([&] { return keyboard_window() == search; }, 3000));
    press(QStringLiteral("Escape"));
    EXPECT_TRUE(wait_for([&] { return search_window().isEmpty(); }, 5000));

    dj.kill();
    dj.waitForFinished(3000);
    ASSERT_TRUE(wait_for([&] { return log().contains(QStringLiteral("INFO quarlo: standby (Traktor closed)")); }, 20000))
        << log().toStdString();
    // Released at standby: the combination is free again.
    EXPECT_TRUE(wait_for([&] {
        if (!other.register_hotkey(QStringLiteral("ctrl+space"), 1)) return false;
        other.unregister_hotkey(1);
        return true;
    }, 3000));

    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(log().contains(QStringLiteral("INFO quarlo: quit by the user")));
}

// Where a window is on the screen, once it has stopped moving: the same place twice, 200 ms apart.
QRect settled_rect(X11SysUtil& x, const QString& id) {
    const WindowId w(id.toULongLong());
    QRect last = x.window_rect(w);
    for (int i = 0; i < 25; ++i) {
        QThread::msleep(200);
        const QRect now = x.window_rect(w);
        if (now == last && now.isValid()) return now;
        last = now;
    }
    return {};
}

// The ⚙ button on a picture of the search window. It is the first box of the buttons' field
// colour from the left in the top row, so it is found by its colour, not by a guessed spot: the
// middle of that box, or none when no box of a button's size is there.
std::optional<QPoint> gear_button(const QImage& window) {
    const QColor field(0x1C, 0x1A, 0x17);
    const auto is_field = [&](int x, int y) {
        const QColor c = window.pixelColor(x, y);
        return std::abs(c.red() - field.red()) <= 2 && std::abs(c.green() - field.green()) <= 2 &&
               std::abs(c.blue() - field.blue()) <= 2;
    };
    const int rows = std::min(window.height(), 100);
    for (int x = 0; x < window.width() / 3; ++x) {
        for (int y = 0; y < rows; ++y) {
            if (!is_field(x, y)) continue;
            // The box's height down a column just inside its left edge (clear of the rounded
            // corners), and its width along a row just under its top, above the glyph.
            const int cx = x + 4;
            int top = y, bottom = y;
            while (top > 0 && is_field(cx, top - 1)) --top;
            while (bottom + 1 < window.height() && is_field(cx, bottom + 1)) ++bottom;
            const int ry = top + 3;
            int right = cx;
            while (right + 1 < window.width() && is_field(right + 1, ry)) ++right;
            const int w = right - x + 1, h = bottom - top + 1;
            if (w >= 30 && w <= 90 && h >= 24 && h <= 70) return QPoint(x + w / 2, top + h / 2);
            break;  // this column's run is not a button: try the next column
        }
    }
    return std::nullopt;
}

TEST_F(ShellOnX11, TrayEntryAndGearButtonOpenTheSettingsWindowOnItsFirstPage) {
    // A DJ program of its own keeps it awake whatever else runs on this machine.
    start_dj(QStringLiteral("Traktor.exe"));
    start_program({});
    ASSERT_TRUE(wait_for([&] { return log().contains(QStringLiteral("INFO quarlo: activated (")); }, 20000))
        << log().toStdString();
    X11SysUtil other;
    // The settings window holds the keyboard (the ready message's balloon, up above the other
    // windows for a while, carries the program's name as well).
    const auto in_front = [&] { return !settings_window().isEmpty() && keyboard_window() == settings_window(); };
    const auto opened = [&] { return log().count(QStringLiteral("INFO quarlo.settings_dialog: opened on page 0 of 8")); };

    // The tray menu's second entry.
    QString icon;
    ASSERT_TRUE(wait_for([&] { return !(icon = tray_icon_window()).isEmpty(); }, 5000));
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), icon, QStringLiteral("8"), QStringLiteral("8"),
             QStringLiteral("click"), QStringLiteral("3")});
    QThread::msleep(500);
    press(QStringLiteral("Down"));
    press(QStringLiteral("Down"));
    press(QStringLiteral("Return"));
    QString win;
    ASSERT_TRUE(wait_for([&] { return !(win = settings_window()).isEmpty(); }, 5000)) << log().toStdString();
    EXPECT_EQ(opened(), 1);
    EXPECT_TRUE(wait_for([&] { return in_front(); }, 3000));
    press(QStringLiteral("Escape"));
    ASSERT_TRUE(wait_for([&] { return settings_window().isEmpty(); }, 5000));

    // The search window's ⚙ button, clicked where a picture of the window shows it. Another DJ
    // program of this machine closing may put the program to standby for a moment: ask again.
    QStringList before;
    for (const ProgramWindow& w : program_windows()) before << w.id;
    QString search;
    std::optional<QPoint> gear;
    QRect rect;
    for (int i = 0; i < 3 && !gear; ++i) {
        press(QStringLiteral("ctrl+space"));
        if (!wait_for([&] { return !(search = search_window(before)).isEmpty(); }, 3000)) continue;
        rect = settled_rect(other, search);
        if (rect.isEmpty()) continue;
        gear = gear_button(other.grab_screen(rect));
        if (!gear) other.grab_screen(rect).save(QStringLiteral(QUARLO_TEST_BINARY_DIR "/e2e-search-window-%1.png").arg(i));
    }
    ASSERT_TRUE(gear) << "no ⚙ button on the search window; its pictures are e2e-search-window-*.png in the build folder\n"
                      << log().toStdString();
    const QPoint at = rect.topLeft() + *gear;
    xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
             QStringLiteral("1")});
    ASSERT_TRUE(wait_for([&] { return !(win = settings_window()).isEmpty(); }, 5000)) << log().toStdString();
    EXPECT_EQ(opened(), 2);
    // The search window went away and the focus is with the settings window.
    EXPECT_TRUE(wait_for([&] { return search_window(before).isEmpty(); }, 2000));
    EXPECT_TRUE(wait_for([&] { return in_front(); }, 3000));
    press(QStringLiteral("Escape"));
    ASSERT_TRUE(wait_for([&] { return settings_window().isEmpty(); }, 5000));

    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(10000));
}

}  // namespace
