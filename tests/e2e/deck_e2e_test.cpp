// The main job of the program, end to end: the real program, a Traktor-like window on a real
// (virtual) X server, keys pressed the way a keyboard does (XTest), and a real file drop received
// by that window. Ctrl+Space, part of a song's title, then Shift+→, Shift+← or Shift+↑ must land
// exactly that song on deck B, deck A or the Preparation list, in the normal and the small
// layout, at 100 % and 125 %, without any calibration.
//
// Everything waits on what the program logs or what the stand-in prints; the few fixed pauses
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

using namespace quarlo;
using namespace quarlo::test;

namespace {

QString xdotool(const QStringList& args) {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    EXPECT_FALSE(tool.isEmpty()) << "xdotool is installed by scripts/install-deps.sh";
    QProcess p;
    p.start(tool, args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

void press(const QString& combo) { xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), combo}); }

bool wait_for(const std::function<bool()>& cond, int ms) { return QTest::qWaitFor(cond, ms); }

struct Song {
    QString title, path;
};

// The stand-in's drop line: "drop <x> <y> <area> <action> <path>".
struct Drop {
    QPoint at;
    QString area, action, path;
};
std::optional<Drop> parse_drop(const QString& line) {
    const auto m = QRegularExpression(QStringLiteral("^drop (-?\\d+) (-?\\d+) (\\S+) (\\S+) (.+)$")).match(line);
    if (!m.hasMatch()) return std::nullopt;
    return Drop{QPoint(m.captured(1).toInt(), m.captured(2).toInt()), m.captured(3), m.captured(4), m.captured(5)};
}

// The other programs' windows: titles and classes as the program recognises them.
const QStringList REKORDBOX_WINDOW{"--win-title", "rekordbox", "--wm-class", "JUCEWindow"};
const QStringList SERATO_WINDOW{"--win-title", "Serato DJ Pro", "--wm-class", "SeratoWindow"};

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
        for (QProcess* p : {&program, &tray_host})
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(3000);
            }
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

    void start_program() {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.remove(QStringLiteral("QT_QPA_PLATFORM"));
        e.insert(QStringLiteral("HOME"), home());
        e.insert(QStringLiteral("LOCALAPPDATA"), dir.path() + QStringLiteral("/local"));
        e.insert(QStringLiteral("APPDATA"), dir.path() + QStringLiteral("/roaming"));
        e.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path() + QStringLiteral("/config"));
        e.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        e.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
        program.setProcessEnvironment(e);
        program.start(QStringLiteral(QUARLO_DJSORVANE_EXE), {QStringLiteral("--autostart")});
        ASSERT_TRUE(program.waitForStarted(10000));
        ASSERT_TRUE(wait_for([&] { return log().contains(QStringLiteral("waiting hidden for the DJ software")); }, 30000))
            << log().toStdString();
    }

    // Starts the Traktor stand-in and waits until the program follows it.
    void start_traktor(const QString& layout, double scale, const QStringList& extra = {}) {
        start_dj(QStringLiteral("Traktor"), QStringLiteral("Traktor.exe"), {"--win-title", "Traktor Pro 4", "--wm-class", "NINormalWindow"},
                 layout, scale, extra);
    }

    // Starts a stand-in DJ program (`name` as the program logs it, run as `exe`) drawn in `layout`
    // and waits until the program follows it; the one before is closed first.
    void start_dj(const QString& name, const QString& exe, const QStringList& window, const QString& layout, double scale,
                  const QStringList& extra = {}) {
        const int before = log_count(QStringLiteral("activated ("));
        if (traktor) {
            const int closed = log_count(QStringLiteral("standby ("));
            traktor.reset();
            ASSERT_TRUE(wait_for([&] { return log_count(QStringLiteral("standby (")) > closed; }, 20000)) << log().toStdString();
        }
        traktor = std::make_unique<StandInProcess>(
            QStringLiteral(QUARLO_DJ_STANDIN_EXE), exe,
            window + QStringList{"--rect", "40,30,1800,1000", "--layout", layout, "--scale", QString::number(scale)} + extra);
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

    // The search window (the program's visible window larger than its tray icon).
    bool search_window_shown() {
        const QStringList ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--classname"),
                                         QStringLiteral("djsorvane")})
                                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString& id : ids) {
            const auto m = QRegularExpression(QStringLiteral("Geometry: (\\d+)x(\\d+)"))
                               .match(xdotool({QStringLiteral("getwindowgeometry"), id}));
            if (m.hasMatch() && m.captured(1).toInt() > 100 && m.captured(2).toInt() > 100) {
                const auto pos = QRegularExpression(QStringLiteral("Position: (-?\\d+),(-?\\d+)"))
                                     .match(xdotool({QStringLiteral("getwindowgeometry"), id}));
                if (pos.hasMatch() && pos.captured(1).toInt() > -1000) return true;
            }
        }
        return false;
    }

    // The program's windows and the keyboard focus, for a failure's message.
    QString windows_text() {
        QString out = QStringLiteral("focus: ") + xdotool({QStringLiteral("getwindowfocus"), QStringLiteral("-f")});
        const QStringList visible = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--classname"),
                                             QStringLiteral("djsorvane")})
                                        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString& id : xdotool({QStringLiteral("search"), QStringLiteral("--classname"), QStringLiteral("djsorvane")})
                                     .split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            out += QStringLiteral("\nwindow %1%2: %3").arg(id, visible.contains(id) ? QStringLiteral(" (visible)") : QString(),
                                                        xdotool({QStringLiteral("getwindowgeometry"), id}).simplified());
        return out;
    }

    // Opens the search window and types the title; then presses `key` until the program asks to
    // load that song (the search answers a moment after the typing). Returns the time from that
    // key press.
    QElapsedTimer request(const Song& song, const QString& key, const QString& what) {
        return request_typed(song.title.left(10), 0, key, what, QStringLiteral(" tracks=1 first=") + song.path + QLatin1Char(' '));
    }

    // The same for what `typed` lists, with the selection first extended `extend` rows down
    // (Shift+Down); done when the program's request line contains `expected`.
    QElapsedTimer request_typed(const QString& typed, int extend, const QString& key, const QString& what,
                                const QString& expected) {
        QElapsedTimer pressed;
        // Each request starts from a freshly opened window, as a DJ's does.
        if (search_window_shown()) {
            press(QStringLiteral("Escape"));
            EXPECT_TRUE(wait_for([&] { return !search_window_shown(); }, 10000)) << windows_text().toStdString();
        }
        press(QStringLiteral("ctrl+space"));
        EXPECT_TRUE(wait_for([&] { return search_window_shown(); }, 10000)) << windows_text().toStdString();
        press(QStringLiteral("ctrl+a"));
        press(QStringLiteral("BackSpace"));
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), typed});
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
                         const std::string& name) {
        const QElapsedTimer pressed = request(song, key, what);
        const auto drop = parse_drop(traktor->line(QStringLiteral("drop "), 30000));
        ASSERT_TRUE(drop) << name << ": no drop\n" << log().toStdString();
        const qint64 ms = pressed.elapsed();
        EXPECT_EQ(drop->area, area) << name;
        EXPECT_EQ(drop->action, QStringLiteral("copy")) << name;
        EXPECT_EQ(drop->path, song.path) << name;
        std::cout << "[figure] " << name << ": key to drop " << ms << " ms\n";
        // The drag is over once the program has judged it; then nothing else may arrive.
        EXPECT_TRUE(wait_for([&] { return log_count(QStringLiteral("drag result ")) > drags; }, 10000))
            << name << ": no verdict on the drop\n" << log().toStdString();
        drags = log_count(QStringLiteral("drag result "));
        EXPECT_TRUE(traktor->line(QStringLiteral("drop "), 800).isEmpty()) << name << ": a second drop";
    }

    void run_scale(double scale, const std::function<void(const std::string&)>& extra_steps) {
        // The desktop's scale is read once per connection: set it before either side connects.
        ASSERT_TRUE(set_root_dpi(int(96 * scale)));
        ASSERT_NO_FATAL_FAILURE(start_program());
        for (const QString& layout : {QStringLiteral("normal"), QStringLiteral("small")}) {
            const std::string name = layout.toStdString() + " at " + QString::number(scale).toStdString();
            ASSERT_NO_FATAL_FAILURE(start_traktor(layout, scale));
            ASSERT_NO_FATAL_FAILURE(load_and_expect(songs[0], QStringLiteral("shift+Right"), QStringLiteral("deck 1"), QStringLiteral("B"), name + ", deck B"));
            ASSERT_NO_FATAL_FAILURE(load_and_expect(songs[1], QStringLiteral("shift+Left"), QStringLiteral("deck 0"), QStringLiteral("A"), name + ", deck A"));
            ASSERT_NO_FATAL_FAILURE(load_and_expect(songs[2], QStringLiteral("shift+Up"), QStringLiteral("prep"), QStringLiteral("prep"), name + ", prep"));
            if (extra_steps) extra_steps(name);
        }
        ::kill(pid_t(program.processId()), SIGTERM);
        EXPECT_TRUE(program.waitForFinished(10000));
        EXPECT_EQ(program.exitCode(), 0);
    }

    void run_other_programs(double scale);

    QTemporaryDir dir;
    QProcess tray_host, program;
    std::unique_ptr<StandInProcess> traktor;
    std::vector<Song> songs;
    int drags = 0;
};

}  // namespace

TEST_F(DeckLoadOnX11, EachKeyDropsTheSongOnItsPlaceAt100Percent) {
    run_scale(1.0, [&](const std::string& name) {
        // A second request while the first one's drag runs is not a second load.
        const QElapsedTimer pressed = request(songs[1], QStringLiteral("shift+Right"), QStringLiteral("deck 1"));
        press(QStringLiteral("shift+Right"));
        const auto drop = parse_drop(traktor->line(QStringLiteral("drop "), 30000));
        ASSERT_TRUE(drop) << log().toStdString();
        EXPECT_EQ(drop->area, QStringLiteral("B"));
        EXPECT_EQ(drop->path, songs[1].path);
        ASSERT_TRUE(wait_for([&] { return log_count(QStringLiteral("drag result ")) > drags; }, 10000));
        drags = log_count(QStringLiteral("drag result "));
        EXPECT_TRUE(traktor->line(QStringLiteral("drop "), 2000).isEmpty()) << name << ": a second drop";
        EXPECT_EQ(log_count(QStringLiteral("drag start ")), drags) << name;
        (void)pressed;
    });
}

TEST_F(DeckLoadOnX11, EachKeyDropsTheSongOnItsPlaceAt125Percent) { run_scale(1.25, nullptr); }

TEST_F(DeckLoadOnX11, ADeckTheWindowDoesNotShowIsToldAndNothingIsDropped) {
    ASSERT_TRUE(set_root_dpi(96));
    ASSERT_NO_FATAL_FAILURE(start_program());
    ASSERT_NO_FATAL_FAILURE(start_traktor(QStringLiteral("mixed"), 1.0, {QStringLiteral("--cover"), QStringLiteral("B")}));
    request(songs[0], QStringLiteral("shift+Right"), QStringLiteral("deck 1"));
    // What the DJ is told: the deck is not on the screen, and one hand drag would teach it.
    const QString told = QStringLiteral("notify: דק B לא מוצג עכשיו במסך של Traktor, אז לא טענתי. גרור פעם אחת את השיר "
                                        "בעכבר לדק B — ואז Shift ילמד את המקום.");
    ASSERT_TRUE(wait_for([&] { return log().contains(told); }, 20000)) << log().toStdString();
    EXPECT_TRUE(traktor->line(QStringLiteral("drop "), 1500).isEmpty());
    EXPECT_EQ(log_count(QStringLiteral("drag start ")), 0);
    // Deck A is still found and loaded.
    ASSERT_NO_FATAL_FAILURE(load_and_expect(songs[1], QStringLiteral("shift+Left"), QStringLiteral("deck 0"), QStringLiteral("A"), "mixed, B covered, deck A"));
}

// The other three programs, each in its layouts, at a display scale: Shift+← and Shift+→ drop on
// decks 1 and 2, Shift+↑ into Serato's Prepare and VirtualDJ's Automix list; a closed list is
// told, not dropped on. Rekordbox's Tag List is filled by keys: see its own test.
void DeckLoadOnX11::run_other_programs(double scale) {
    struct Program {
        QString name, exe;
        QStringList window;
        QStringList layouts;
        bool list;  // Shift+↑ drops into a list (Rekordbox fills its Tag List by keys instead)
        QString closed_told;
    };
    const std::vector<Program> programs = {
        {"Rekordbox", "rekordbox.exe", REKORDBOX_WINDOW, {"rekordbox", "rekordbox-export"}, false, {}},
        {"Serato", "Serato DJ Pro.exe", SERATO_WINDOW, {"serato", "serato-off"}, true,
         QStringLiteral("notify: רשימת Prepare לא פתוחה ב-Serato.")},
        {"VirtualDJ", "virtualdj.exe", {"--win-title", "VirtualDJ", "--wm-class", "vdjWin"}, {"virtualdj", "virtualdj-paused"}, true,
         QStringLiteral("notify: רשימת AUTOMIX לא פתוחה ב-VirtualDJ.")},
    };
    ASSERT_TRUE(set_root_dpi(int(96 * scale)));
    // The one-time Hebrew offer for Rekordbox is taken as answered: its question box would take the
    // front from Rekordbox 5 s after the start, in the middle of a load.
    djfiles::write_file(dir.path() + QStringLiteral("/roaming/Quarlo/settings.json"), R"({"heb_rekordbox_asked": true})");
    ASSERT_NO_FATAL_FAILURE(start_program());
    const std::string at = " at " + QString::number(scale).toStdString();
    for (const Program& prog : programs) {
        for (const QString& layout : prog.layouts) {
            const std::string name = layout.toStdString() + at;
            ASSERT_NO_FATAL_FAILURE(start_dj(prog.name, prog.exe, prog.window, layout, scale));
            ASSERT_NO_FATAL_FAILURE(load_and_expect(songs[0], QStringLiteral("shift+Left"), QStringLiteral("deck 0"), QStringLiteral("A"), name + ", deck 1"));
            ASSERT_NO_FATAL_FAILURE(load_and_expect(songs[1], QStringLiteral("shift+Right"), QStringLiteral("deck 1"), QStringLiteral("B"), name + ", deck 2"));
            if (prog.list)
                ASSERT_NO_FATAL_FAILURE(load_and_expect(songs[2], QStringLiteral("shift+Up"), QStringLiteral("prep"), QStringLiteral("prep"), name + ", list"));
        }
        if (prog.closed_told.isEmpty()) continue;
        ASSERT_NO_FATAL_FAILURE(start_dj(prog.name, prog.exe, prog.window, prog.layouts.front(), scale, {"--prep", "closed"}));
        const int told = log_count(prog.closed_told);
        request(songs[2], QStringLiteral("shift+Up"), QStringLiteral("prep"));
        EXPECT_TRUE(wait_for([&] { return log_count(prog.closed_told) > told; }, 20000)) << log().toStdString();
        EXPECT_TRUE(traktor->line(QStringLiteral("drop "), 1500).isEmpty()) << prog.name.toStdString() << ": dropped on a closed list";
    }
}

TEST_F(DeckLoadOnX11, RekordboxSeratoAndVirtualDjDecksAndLists) { run_other_programs(1.0); }

TEST_F(DeckLoadOnX11, RekordboxSeratoAndVirtualDjDecksAndListsAt125Percent) { run_other_programs(1.25); }

// Shift+↑ in Rekordbox drives Rekordbox's own keys: the search box filters its list down to the
// song, a click selects it, the add key puts it on the Tag List, and the search is emptied again.
// Nothing is dropped.
TEST_F(DeckLoadOnX11, RekordboxFillsItsTagListThroughItsKeys) {
    // The DJ has confirmed once that Rekordbox's add command has the program's key, and has
    // already answered the one-time Hebrew offer for Rekordbox, whose question box would take the
    // front from Rekordbox 5 s after the start, in the middle of the script.
    djfiles::write_file(dir.path() + QStringLiteral("/roaming/Quarlo/settings.json"),
                        R"({"rb_tag_ready": true, "heb_rekordbox_asked": true})");
    ASSERT_TRUE(set_root_dpi(96));
    ASSERT_NO_FATAL_FAILURE(start_program());
    QStringList collection;
    for (const Song& s : songs) collection << QStringLiteral("--song") << s.title + QStringLiteral("|Test Artist|") + s.path;
    ASSERT_NO_FATAL_FAILURE(start_dj(QStringLiteral("Rekordbox"), QStringLiteral("rekordbox.exe"), REKORDBOX_WINDOW,
                                     QStringLiteral("rekordbox"), 1.0, collection));
    const QString told = QStringLiteral("notify: שיר אחד נשלח ל-Tag List");
    const Song& song = songs[2];
    request(song, QStringLiteral("shift+Up"), QStringLiteral("prep"));
    EXPECT_EQ(traktor->line(QStringLiteral("taglist "), 40000), QStringLiteral("taglist ") + song.path) << log().toStdString();
    ASSERT_TRUE(wait_for([&] { return log_count(told) == 1; }, 20000)) << log().toStdString();
    EXPECT_TRUE(log().contains(QStringLiteral("rekordbox tag list: key sent for ") + song.path));
    // The search found the song alone, and the box was emptied afterwards: the whole list again.
    QStringList searches;
    for (QString line; !(line = traktor->line(QStringLiteral("search "), 200)).isEmpty();) searches << line;
    EXPECT_TRUE(searches.contains(QStringLiteral("search Velvet Yodel Test Artist -> 1"))) << searches.join(u'\n').toStdString();
    EXPECT_EQ(searches.value(searches.size() - 1), QStringLiteral("search  -> 7"))
        << searches.join(u'\n').toStdString() << '\n' << log().toStdString();
    EXPECT_TRUE(traktor->line(QStringLiteral("taglist "), 500).isEmpty()) << "a song added twice";
    EXPECT_TRUE(traktor->line(QStringLiteral("drop "), 500).isEmpty()) << "Rekordbox's Tag List is filled by keys, not by a drop";

    // The whole selection in one request: every song searched and added once, in the list's
    // order, and the DJ told once with the number sent.
    ASSERT_TRUE(wait_for([&] { return !search_window_shown(); }, 10000)) << windows_text().toStdString();
    request_typed(QStringLiteral("Test Artist"), 2, QStringLiteral("shift+Up"), QStringLiteral("prep"), QStringLiteral(" tracks=3 "));
    QStringList added;
    for (QString line; added.size() < 3 && !(line = traktor->line(QStringLiteral("taglist "), 40000)).isEmpty();)
        added << line.mid(8);
    QStringList expected;
    for (const Song& s : songs) expected << s.path;
    QStringList added_sorted = added;
    added_sorted.sort();
    expected.sort();
    EXPECT_EQ(added_sorted, expected) << log().toStdString();
    ASSERT_TRUE(wait_for([&] { return log_count(QStringLiteral("notify: 3 שירים נשלחו ל-Tag List")) == 1; }, 20000))
        << log().toStdString();
    const QStringList lines = log().split(QLatin1Char('\n'));
    QStringList keyed;
    for (const QString& line : lines)
        if (const qsizetype at = line.indexOf(QStringLiteral("rekordbox tag list: key sent for ")); at >= 0)
            keyed << line.mid(at + 33).trimmed();
    EXPECT_EQ(keyed.mid(1), added) << "Rekordbox got the adds in the order they were sent";
    EXPECT_TRUE(traktor->line(QStringLiteral("taglist "), 500).isEmpty()) << "a song added twice";
    EXPECT_TRUE(traktor->line(QStringLiteral("drop "), 500).isEmpty());
}

// Serato is judged from its own live session file, not from how the drag ended: a song Serato
// wrote down is taken, a drop onto a playing deck (which Serato accepts and ignores) is a miss
// that the DJ is told about.
TEST_F(DeckLoadOnX11, SeratoLoadsAreJudgedFromItsSessionFile) {
    ASSERT_TRUE(set_root_dpi(96));
    ASSERT_NO_FATAL_FAILURE(start_program());
    const QStringList files{QStringLiteral("--serato-home"), home()};
    ASSERT_NO_FATAL_FAILURE(start_dj(QStringLiteral("Serato"), QStringLiteral("Serato DJ Pro.exe"), SERATO_WINDOW,
                                     QStringLiteral("serato"), 1.0, files));
    const QString taken = QStringLiteral("serato: deck %1 has the song (Serato's live record)");
    ASSERT_NO_FATAL_FAILURE(load_and_expect(songs[0], QStringLiteral("shift+Left"), QStringLiteral("deck 0"), QStringLiteral("A"), "serato, deck 1"));
    EXPECT_FALSE(traktor->line(QStringLiteral("session 1 ") + songs[0].path, 2000).isEmpty());
    EXPECT_TRUE(wait_for([&] { return log_count(taken.arg(QLatin1Char('A'))) == 1; }, 10000)) << log().toStdString();
    ASSERT_NO_FATAL_FAILURE(load_and_expect(songs[1], QStringLiteral("shift+Right"), QStringLiteral("deck 1"), QStringLiteral("B"), "serato, deck 2"));
    EXPECT_TRUE(wait_for([&] { return log_count(taken.arg(QLatin1Char('B'))) == 1; }, 10000)) << log().toStdString();

    // Deck 2 plays: the drop lands but Serato writes nothing, so after its last check the loader
    // calls it a miss, although the drag ended with Copy.
    ASSERT_NO_FATAL_FAILURE(start_dj(QStringLiteral("Serato"), QStringLiteral("Serato DJ Pro.exe"), SERATO_WINDOW,
                                     QStringLiteral("serato"), 1.0, files + QStringList{"--playing", "B"}));
    const QString missed = QStringLiteral("notify: השיר לא נכנס לדק 2. נסה לגרור אותו בעכבר.");
    ASSERT_NO_FATAL_FAILURE(load_and_expect(songs[2], QStringLiteral("shift+Right"), QStringLiteral("deck 1"), QStringLiteral("B"), "serato, deck 2 playing"));
    EXPECT_TRUE(wait_for([&] { return log_count(missed) == 1; }, 10000)) << log().toStdString();
    EXPECT_TRUE(log().contains(QStringLiteral("serato: deck B did not get the drop"))) << log().toStdString();
    EXPECT_EQ(log_count(taken.arg(QLatin1Char('B'))), 1);
}
