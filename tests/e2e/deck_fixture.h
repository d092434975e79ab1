#pragma once
// The deck end-to-end tests' ground: the real program with its own home, a tray host, a stand-in
// DJ program (tests/support/dj_standin.cpp) drawn like the DJ program's window, keys pressed the
// way a keyboard does (XTest through xdotool), and the stand-in's report of every file dropped on
// it. Everything waits on what the program logs or what the stand-in prints; the few fixed pauses
// only give a refused or repeated drop the time to show itself.
#include "library/audio_maker.h"
#include "support/dj_collections.h"
#include "support/printers.h"
#include "support/standin.h"
#include "support/x11_resources.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <memory>
#include <optional>

namespace quarlo::test {

inline QString xdotool(const QStringList& args) {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    EXPECT_FALSE(tool.isEmpty()) << "xdotool is installed by scripts/install-deps.sh";
    QProcess p;
    p.start(tool, args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

inline void press(const QString& combo) { xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), combo}); }

inline bool wait_for(const std::function<bool()>& cond, int ms) { return QTest::qWaitFor(cond, ms); }

struct Song {
    QString title, path;
};

// The stand-in's drop line: "drop <x> <y> <area> <action> <path>".
struct Drop {
    QPoint at;
    QString area, action, path;
};
inline std::optional<Drop> parse_drop(const QString& line) {
    const auto m = QRegularExpression(QStringLiteral("^drop (-?\\d+) (-?\\d+) (\\S+) (\\S+) (.+)$")).match(line);
    if (!m.hasMatch()) return std::nullopt;
    return Drop{QPoint(m.captured(1).toInt(), m.captured(2).toInt()), m.captured(3), m.captured(4), m.captured(5)};
}

// The other programs' windows: titles and classes as the program recognises them.
inline const QStringList REKORDBOX_WINDOW{"--win-title", "rekordbox", "--wm-class", "JUCEWindow"};
inline const QStringList SERATO_WINDOW{"--win-title", "Serato DJ Pro", "--wm-class", "SeratoWindow"};
inline const QStringList VIRTUALDJ_WINDOW{"--win-title", "VirtualDJ", "--wm-class", "vdjWin"};
inline const QStringList TRAKTOR_WINDOW{"--win-title", "Traktor Pro 4", "--wm-class", "NINormalWindow"};

class DeckLoadOnX11 : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "run through scripts/x11-launcher.sh (ctest does)";
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty());
        const QString trayer = QStandardPaths::findExecutable(QStringLiteral("trayer"));
        ASSERT_FALSE(trayer.isEmpty()) << "trayer is installed by scripts/install-deps.sh";
        tray_host.start(trayer, {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
                                 QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request")});
        ASSERT_TRUE(tray_host.waitForStarted(5000));
        // A few real songs with titles no other song shares, where the disk scan finds them.
        const QString music = home() + QStringLiteral("/Music");
        QDir().mkpath(music);
        for (const QString& title : {QStringLiteral("Quokka Zephyr"), QStringLiteral("Marzipan Oboe"), QStringLiteral("Velvet Yodel")}) {
            const QString path = music + QLatin1Char('/') + title + QStringLiteral(".mp3");
            audio::write_mp3(path);
            audio::tag_id3(path, {{QStringLiteral("TIT2"), {title}}, {QStringLiteral("TPE1"), {QStringLiteral("Test Artist")}}});
            songs.push_back({title, path});
        }
    }
    void TearDown() override {
        traktor.reset();
        for (QProcess* p : {&program, &tray_host, &window_manager})
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(3000);
            }
    }

    // Openbox, as Debian installs it, draws its frame and title bar around every window from now
    // on; it runs with the test's own home, so no user's settings change it. `taskbar` keeps that
    // many rows at the screen's bottom out of the work area, as a taskbar does, so that a
    // maximised window is as high as on a DJ's desktop.
    void start_window_manager(int taskbar = 0) {
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        ASSERT_FALSE(openbox.isEmpty()) << "openbox is installed by scripts/install-deps.sh";
        if (taskbar > 0) {
            QFile shipped(QStringLiteral("/etc/xdg/openbox/rc.xml"));
            ASSERT_TRUE(shipped.open(QIODevice::ReadOnly)) << "openbox's own settings file";
            QString rc = QString::fromUtf8(shipped.readAll());
            const QString margin = QStringLiteral("<bottom>0</bottom>");
            ASSERT_TRUE(rc.contains(margin)) << "openbox's settings name a bottom margin";
            rc.replace(rc.indexOf(margin), margin.size(), QStringLiteral("<bottom>%1</bottom>").arg(taskbar));
            ASSERT_TRUE(QDir().mkpath(dir.path() + QStringLiteral("/config/openbox")));
            QFile mine(dir.path() + QStringLiteral("/config/openbox/rc.xml"));
            ASSERT_TRUE(mine.open(QIODevice::WriteOnly) && mine.write(rc.toUtf8()) > 0);
        }
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("HOME"), home());
        e.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path() + QStringLiteral("/config"));
        e.insert(QStringLiteral("XDG_CACHE_HOME"), dir.path() + QStringLiteral("/cache"));
        window_manager.setProcessEnvironment(e);
        window_manager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        window_manager.start(openbox, {QStringLiteral("--sm-disable")});
        ASSERT_TRUE(window_manager.waitForStarted(5000));
        ASSERT_TRUE(wait_for([] { return window_manager_running(); }, 10000)) << "openbox did not take the screen";
    }

    QString home() const { return dir.path() + QStringLiteral("/home"); }
    QString log() const {
        QFile f(dir.path() + QStringLiteral("/local/Quarlo/log.txt"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    int log_count(const QString& text) const { return int(log().count(text)); }
    // The last log line that contains `text`.
    QString last_line(const QString& text) const {
        const QStringList lines = log().split(QLatin1Char('\n'));
        for (auto it = lines.crbegin(); it != lines.crend(); ++it)
            if (it->contains(text)) return *it;
        return {};
    }

    // Starts the program with `settings` (JSON) as the DJ's saved settings, if given, and `extra`
    // after its start-with-the-computer argument.
    void start_program(const QByteArray& settings = {}, const QStringList& extra = {}) {
        if (!settings.isEmpty()) djfiles::write_file(dir.path() + QStringLiteral("/roaming/Quarlo/settings.json"), settings);
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.remove(QStringLiteral("QT_QPA_PLATFORM"));
        e.insert(QStringLiteral("HOME"), home());
        e.insert(QStringLiteral("LOCALAPPDATA"), dir.path() + QStringLiteral("/local"));
        e.insert(QStringLiteral("APPDATA"), dir.path() + QStringLiteral("/roaming"));
        e.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path() + QStringLiteral("/config"));
        e.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        e.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
        program.setProcessEnvironment(e);
        program.start(QStringLiteral(QUARLO_DJSORVANE_EXE), QStringList{QStringLiteral("--autostart")} + extra);
        ASSERT_TRUE(program.waitForStarted(10000));
        ASSERT_TRUE(wait_for([&] { return log().contains(QStringLiteral("waiting hidden for the DJ software")); }, 30000))
            << log().toStdString();
    }

    // Starts the Traktor stand-in and waits until the program follows it.
    void start_traktor(const QString& layout, double scale, const QStringList& extra = {}) {
        start_dj(QStringLiteral("Traktor"), QStringLiteral("Traktor.exe"), TRAKTOR_WINDOW, layout, scale, extra);
    }

    // Starts a stand-in DJ program (`name` as the program logs it, run as `exe`) drawn in `layout`
    // and waits until the program follows it; the one before is closed first. `extra` may place
    // the window elsewhere (a later --rect wins).
    void start_dj(const QString& name, const QString& exe, const QStringList& window, const QString& layout, double scale,
                  const QStringList& extra = {}) {
        const int before = log_count(QStringLiteral("activated ("));
        if (traktor) {
            const int closed = log_count(QStringLiteral("standby ("));
            traktor.reset();
            ASSERT_TRUE(wait_for([&] { return log_count(QStringLiteral("standby (")) > closed; }, 20000)) << log().toStdString();
        }
        // QUARLO_E2E_SHOTS=<folder> keeps a picture of the screen at each drop, to look at.
        QStringList shots;
        if (const QString to = qEnvironmentVariable("QUARLO_E2E_SHOTS"); !to.isEmpty()) {
            const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            const QString test = QString::fromStdString(std::string(info->test_suite_name()) + "." + info->name())
                                     .replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9.]")), QStringLiteral("_"));
            shots = {QStringLiteral("--shots"), QStringLiteral("%1/%2-%3-%4").arg(to, test).arg(++stints).arg(layout)};
        }
        traktor = std::make_unique<StandInProcess>(
            QStringLiteral(QUARLO_DJ_STANDIN_EXE), exe,
            window + QStringList{"--rect", "40,30,1800,1000", "--layout", layout, "--scale", QString::number(scale)} + extra + shots);
        ASSERT_TRUE(traktor->id) << "the stand-in did not start";
        ASSERT_TRUE(wait_for([&] { return log_count(QStringLiteral("activated (")) > before; }, 20000)) << log().toStdString();
        // The program follows the first DJ program it finds among the processes it can see; the
        // launcher's process namespace leaves it only the test's own.
        const QString activated = last_line(QStringLiteral("activated ("));
        ASSERT_TRUE(activated.contains(QStringLiteral("activated (") + name + QStringLiteral(" running)")))
            << "another DJ program is visible (run X11 tests through scripts/x11-launcher.sh): " << activated.toStdString();
        ASSERT_TRUE(wait_for([&] { return log().contains(QStringLiteral("Scan done: 3 audio files")); }, 60000))
            << log().toStdString();
    }

    // The program's visible windows on the screen larger than its tray icon: the search window,
    // and the tray's message balloon while one shows.
    QStringList large_windows() {
        QStringList out;
        const QStringList ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--classname"),
                                         QStringLiteral("djsorvane")})
                                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString& id : ids) {
            const QString geometry = xdotool({QStringLiteral("getwindowgeometry"), id});
            const auto size = QRegularExpression(QStringLiteral("Geometry: (\\d+)x(\\d+)")).match(geometry);
            const auto pos = QRegularExpression(QStringLiteral("Position: (-?\\d+),(-?\\d+)")).match(geometry);
            if (size.hasMatch() && size.captured(1).toInt() > 100 && size.captured(2).toInt() > 100 && pos.hasMatch() &&
                pos.captured(1).toInt() > -1000)
                out << id;
        }
        return out;
    }
    bool search_window_shown() { return !large_windows().isEmpty(); }
    // The program's visible windows whose title matches `title` (a regular expression). Their
    // names are read one by one: xdotool's own name search misses titles with non-Latin letters.
    QStringList windows_named(const QString& title) {
        QStringList out;
        const QRegularExpression wanted(title);
        for (const QString& id : xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--classname"),
                                          QStringLiteral("djsorvane")})
                                     .split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            if (wanted.match(xdotool({QStringLiteral("getwindowname"), id})).hasMatch()) out << id;
        return out;
    }
    // The search window has the keyboard: what the DJ types goes into it.
    bool search_window_has_keys() {
        const QString focus = xdotool({QStringLiteral("getwindowfocus")});
        return !focus.isEmpty() && large_windows().contains(focus);
    }

    // The program's windows and the keyboard focus, for a failure's message.
    QString windows_text() {
        QString out = QStringLiteral("focus: ") + xdotool({QStringLiteral("getwindowfocus"), QStringLiteral("-f")});
        const QStringList visible = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--classname"),
                                             QStringLiteral("djsorvane")})
                                        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString& id : xdotool({QStringLiteral("search"), QStringLiteral("--classname"), QStringLiteral("djsorvane")})
                                     .split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            out += QStringLiteral("\nwindow %1%2 '%3': %4")
                       .arg(id, visible.contains(id) ? QStringLiteral(" (visible)") : QString(),
                            xdotool({QStringLiteral("getwindowname"), id}),
                            xdotool({QStringLiteral("getwindowgeometry"), id}).simplified());
        return out;
    }

    // Opens the search window and types the title; then presses `key` until the program asks to
    // load that song (the search answers a moment after the typing). Returns the time from that
    // key press.
    QElapsedTimer request(const Song& song, const QString& key, const QString& what, bool fresh_window = true) {
        return request_typed(song.title.left(10), 0, key, what, QStringLiteral(" tracks=1 first=") + song.path + QLatin1Char(' '),
                             fresh_window);
    }

    // The same for what `typed` lists, with the selection first extended `extend` rows down
    // (Shift+Down); done when the program's request line contains `expected`. With `fresh_window`
    // the window is opened anew for the request; without, the request is typed into the window
    // that stays open (pinned), as soon as it is back from the last drop.
    QElapsedTimer request_typed(const QString& typed, int extend, const QString& key, const QString& what,
                                const QString& expected, bool fresh_window = true) {
        QElapsedTimer pressed;
        QString before;  // the windows and the focus before the shortcut, for a failure's message
        if (fresh_window) {
            if (search_window_has_keys()) {
                press(QStringLiteral("Escape"));
                EXPECT_TRUE(wait_for([&] { return !search_window_has_keys(); }, 10000)) << windows_text().toStdString();
            }
            before = windows_text();
            press(QStringLiteral("ctrl+space"));
        }
        EXPECT_TRUE(wait_for([&] { return search_window_has_keys(); }, 10000))
            << "the search window did not get the keyboard\nbefore the shortcut: " << before.toStdString() << "\nafter: "
            << windows_text().toStdString() << log().toStdString();
        // A fresh window opens with an empty box, one kept open with its last name marked: either
        // way the name typed is the whole search (Ctrl+A marks the rows here, not the text).
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), typed});
        // A window kept open still lists the last request's song until the search has answered
        // the new name.
        if (!fresh_window) QTest::qWait(300);
        // A selection extended while the table still shows an earlier keystroke's rows keeps only
        // those of them the final search lists: let the search settle first.
        if (extend > 0) QTest::qWait(1500);
        const QString asked = QStringLiteral("load ") + what + QStringLiteral(" tracks=");
        // The list key answers a key pressed before the search has filled the table with a message
        // instead of a request.
        const QString nothing_local = QStringLiteral("message: אין כאן שירים שנמצאים במחשב");
        for (int attempt = 0; attempt < 30; ++attempt) {
            const int n = log_count(asked);
            const int early = log_count(nothing_local);
            for (int i = 0; i < extend; ++i) press(QStringLiteral("shift+Down"));
            pressed.start();
            press(key);
            if (!wait_for([&] { return log_count(asked) > n || log_count(nothing_local) > early; }, 10000)) {
                ADD_FAILURE() << windows_text().toStdString();
                break;
            }
            if (log_count(asked) == n) {
                QTest::qWait(300);
                continue;
            }
            const QString line = last_line(asked);
            if (line.contains(expected)) return pressed;
            EXPECT_TRUE(line.contains(QStringLiteral(" tracks=0 "))) << line.toStdString();
            QTest::qWait(300);
        }
        ADD_FAILURE() << "the program never asked to load " << typed.toStdString() << "\n" << log().toStdString();
        return pressed;
    }

    // Requests the song and waits for the stand-in's drop; the drop must be the song's only one.
    void load_and_expect(const Song& song, const QString& key, const QString& what, const QString& area,
                         const std::string& name, bool fresh_window = true) {
        // A key pressed while the look is still reading the window, on a loaded machine, finds no
        // drop point yet and the DJ is told so; a DJ presses again, and so does the test, twice
        // at most, saying so.
        const QString no_point = QStringLiteral("notify: עוד לא סימנת איפה");
        QElapsedTimer pressed;
        std::optional<Drop> drop;
        for (int attempt = 0; attempt < 3 && !drop; ++attempt) {
            const int told = log_count(no_point);
            pressed = request(song, key, what, fresh_window);
            QString line;
            wait_for([&] { return !(line = traktor->line(QStringLiteral("drop "), 0)).isEmpty() || log_count(no_point) > told; },
                     30000);
            drop = parse_drop(line);
            if (!drop && log_count(no_point) > told)
                std::cout << "[figure] " << name << ": no drop point yet " << pressed.elapsed() << " ms after the key, pressed again\n";
        }
        ASSERT_TRUE(drop) << name << ": no drop\n" << log().toStdString();
        const qint64 ms = pressed.elapsed();
        EXPECT_EQ(drop->area, area) << name << ": dropped at " << drop->at.x() << "," << drop->at.y() << "\n" << log().toStdString();
        EXPECT_EQ(drop->action, QStringLiteral("copy")) << name;
        EXPECT_EQ(drop->path, song.path) << name;
        std::cout << "[figure] " << name << ": key to drop " << ms << " ms\n";
        // The drag is over once the program has judged it; then nothing else may arrive.
        EXPECT_TRUE(wait_for([&] { return log_count(QStringLiteral("drag result ")) > drags; }, 10000))
            << name << ": no verdict on the drop\n" << log().toStdString();
        drags = log_count(QStringLiteral("drag result "));
        EXPECT_TRUE(traktor->line(QStringLiteral("drop "), 800).isEmpty()) << name << ": a second drop";
    }

    void run_other_programs(double scale);

    QTemporaryDir dir;
    QProcess tray_host, program, window_manager;
    std::unique_ptr<StandInProcess> traktor;
    std::vector<Song> songs;
    int drags = 0;
    int stints = 0;  // stand-ins started
};

}  // namespace quarlo::test
