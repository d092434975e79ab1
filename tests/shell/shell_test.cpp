/*
 * Drives the shell between standby and active against a fake operating system, a search window
 * that records calls, and delays that do not run by themselves. A test puts program names into the
 * fake system's running list and calls watch(), the tick in which the shell notices them, takes
 * its shortcuts, updates the tray icon and arms its delayed offers. Results are read back from the
 * held shortcuts, the captured log, the recorded window calls and the settings. Delays are either
 * written down or run on a simulated clock, so hours pass without waiting; the test with the real
 * question box also needs real milliseconds. The fake system, the current DJ program and some
 * hooks belong to the whole process, so tests reset or restore them.
 */
#include "shell/shell.h"

#include "core/djsoft.h"
#include "core/settings.h"
#include "duplicates/dup_dialog.h"
#include "duplicates/duplicates.h"
#include "core/folders.h"
#include "hebrew/hebrew_library.h"
#include "hebrew/hebtag.h"
#include "library/track.h"
#include "os/sysutil.h"
#include "library/library.h"
#include "os/hotkey.h"
#include "server/report.h"
#include "support/fake_sysutil.h"
#include "support/temp_env.h"
#include "text/bidi.h"
#include "brand/question_box.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QThread>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <thread>

using namespace quarlo;
using test::fake_os;

namespace {

// A search window that only records what the shell asked of it.
struct PopupRecorder {
    // Kept in the order the calls were made, so a test can compare the whole list as well as look
    // for one entry.
    QStringList calls;
    // Inputs, not results: a recorded "toggle" or "show_popup" does not change them, so a test
    // that wants the window open or in use has to say so itself.
    bool visible = false;
    bool active = false;
    // The callbacks hold `this`, so the recorder must stay where it is for as long as a shell uses
    // the port. The initialisers go by position: two of the same type could be swapped without the
    // compiler noticing.
    PopupPort port() {
        PopupPort p{
            [this] { calls << QStringLiteral("toggle"); },
            [this] { calls << QStringLiteral("show_popup"); },
            [this] { calls << QStringLiteral("hide"); },
            [this] { return visible; },
            [this] { return active; },
            [this] { calls << QStringLiteral("cycle_mode"); },
            [this] { calls << QStringLiteral("update_hint"); },
            [this] { calls << QStringLiteral("reset_position"); },
            [this](const QString& t) { calls << QStringLiteral("message: ") + t; },
        };
        p.prepare_window = [this] { calls << QStringLiteral("prepare_window"); };
        return p;
    }
};

// Each test gets a new fixture, and so an empty folder and fresh settings. The shells are locals
// of the test bodies, so they are gone before TearDown runs and before the members their callbacks
// point at are destroyed.
class ShellTest : public ::testing::Test {
protected:
    // The fake system and the current DJ program outlive a test, so what the last one left is
    // cleared here. The foreground window, the fake clock and the component installation fields
    // are not reset: a test that depends on them sets them itself or, for the clock, moves it
    // relative to where it stands.
    void SetUp() override {
        os().running.clear();
        os().hotkeys_held.clear();
        os().hotkeys_taken.clear();
        os().windows.clear();
        djsoft::set_current(djsoft::TRAKTOR);
    }
    void TearDown() override {
        // Activation starts a library scan on a worker thread: let it end before the library goes.
        for (int i = 0; i < 500; ++i) {
            // At most 500 rounds of 10 ms, so a scan that does not end holds the test for 5 s and
            // no longer. The sleep comes before the look, which costs an idle library 10 ms.
            QThread::msleep(10);
            if (!library.scanning) break;
        }
    }
    test::FakeSysUtil& os() { return fake_os(); }

    // Builds a shell on the fixture's own parts. `login` stands for a start together with the
    // computer, where the tray icon begins hidden; `tester` chooses the menu with the reporting
    // entries. A reporter passed in must outlive the shell, so tests declare it first.
    std::unique_ptr<Shell> make(bool login = false, bool tester = false, Reporter* reporter = nullptr) {
        Shell::Deps deps{*QCoreApplication::instance(), settings, os(), library, popup.port(), ocr_port(), login,
                         request, tester, [this] { ++warmed; }, reporter};
        // Read afresh at each call, so a test can start and end a load under a living shell by
        // changing `loading`.
        deps.deck.busy = [this] { return loading; };
        auto shell = std::make_unique<Shell>(std::move(deps));
        // Writes down "name delay", for example "warm 4000", and drops the function: nothing that
        // was armed happens. A test that needs the functions to run attaches a HandClock, which
        // replaces this hook.
        shell->arm = [this](int ms, const char* what, std::function<void()>) { armed << QStringLiteral("%1 %2").arg(what).arg(ms); };
        return shell;
    }
    // The third callback stands for the component being started: it succeeds each time and is
    // counted, so a test can tell whether the shell has looked for it yet. What is missing is a
    // separate answer, taken from `ocr_missing`, and an empty string there means nothing is.
    OcrPort ocr_port() {
        return OcrPort{[this] { return ocr_ok; }, [this] { return ocr_missing; },
                       [this] {
                           ocr_ok = true;
                           ++ocr_inits;
                       },
                       [this] { return ocr_package; }};
    }

    // Must stay above `settings` and `request`: members are initialised in the order they are
    // declared, and both build their paths from this folder.
    QTemporaryDir dir;
    Settings settings{dir.path() + QStringLiteral("/settings.json")};
    Library library;
    PopupRecorder popup;
    // The mere existence of this file is the request of a second copy. A test creates it, and the
    // next watch() answers and removes it.
    QString request = dir.path() + QStringLiteral("/show_request");
    QStringList armed;
    bool loading = false;  // the deck loader's `busy`
    int warmed = 0;
    // Empty until the component has been started once, which is a different state from having been
    // tried and failed.
    std::optional<bool> ocr_ok;
    QString ocr_missing;
    QString ocr_package;  // empty: the component installs itself, as on Windows
    int ocr_inits = 0;
};

// With both openings off the text falls back to the word for the icon, the way in that remains. An
// empty `dj_key` still reads as Tab, as the last row shows.
TEST(KeysText, NamesTheOpeningsThatAreOn) {
    QTemporaryDir dir;
    Settings s(dir.path() + QStringLiteral("/s.json"));
    struct Case {
        bool hotkey_on, dj_on;
        const char* dj_key;
        const char* want;
    } cases[] = {{true, true, "tab", "Ctrl+Space או Tab"},
                 {true, false, "tab", "Ctrl+Space"},
                 {false, true, "tab", "Tab"},
                 {false, false, "tab", "האייקון"},
                 {true, true, "", "Ctrl+Space או Tab"}};
    // The rows share one settings object, so each writes all three keys; a key left out would keep
    // the value of the row before.
    for (const Case& c : cases) {
        s.set("hotkey_on", c.hotkey_on);
        s.set("dj_key_on", c.dj_on);
        s.set("dj_key", c.dj_key);
        EXPECT_EQ(keys_text(s), QString::fromUtf8(c.want));
    }
    // These two builders take the finished keys text and need no shell. Their result compares
    // directly, while the tooltip read back from the tray has to go through bidi::strip first.
    EXPECT_EQ(Shell::tooltip_for(QStringLiteral("האייקון")), QStringLiteral("DJ Sorvane  (האייקון)"));
    EXPECT_EQ(Shell::open_text_for(QStringLiteral("Tab")), QStringLiteral("פתח חיפוש   (Tab)"));
}

TEST_F(ShellTest, ActivatesForTheDjProgramAndFallsBackToStandby) {
    auto shell = make();
    test::LogCapture log;
    // A tick with no DJ program running is the starting point: the shell stays in standby.
    shell->watch();
    EXPECT_FALSE(shell->state.active);

    // Other tests write "traktor.exe" and "Traktor.exe" for the same program, so neither the
    // version in the name nor its case decides the match.
    os().running = {QStringLiteral("Traktor Pro 3.exe")};
    shell->watch();
    EXPECT_TRUE(shell->state.active);
    EXPECT_TRUE(shell->state.started);
    // Throughout these tests id 1 is the search shortcut and id 2 the DJ key. The DJ key is not
    // taken here, because activation alone is not enough for it: its program must also be in
    // front.
    EXPECT_EQ(os().hotkeys_held[1], QStringLiteral("ctrl+space"));
    EXPECT_TRUE(shell->dj_watch.isActive());
    // The whole list is compared, so order counts and nothing more may be armed: Traktor brings no
    // Rekordbox offer, and with no Hebrew names waiting there is no write to Traktor either.
    EXPECT_EQ(armed, (QStringList{QStringLiteral("offer_ocr_once 8000"), QStringLiteral("warm 4000"),
                                  QStringLiteral("prepare_window 0")}));
    EXPECT_EQ(log.count(QStringLiteral("notify: DJ Sorvane מוכן — Ctrl+Space או Tab לחיפוש.")), 1);
    EXPECT_EQ(log.count(QStringLiteral("activated (Traktor running)")), 1);
    EXPECT_TRUE(popup.calls.contains(QStringLiteral("update_hint")));

    // Rekordbox takes over when Traktor closes: standby and activation in one tick.
    os().running = {QStringLiteral("rekordbox.exe")};
    shell->watch();
    EXPECT_TRUE(shell->state.active);
    // Compared by address: each program's profile is one object, and current() refers to it.
    EXPECT_EQ(&djsoft::current(), &djsoft::REKORDBOX);
    EXPECT_EQ(log.count(QStringLiteral("standby (Traktor closed)")), 1);
    EXPECT_EQ(log.count(QStringLiteral("notify: DJ Sorvane מוכן ל-Rekordbox — Ctrl+Space או Tab לחיפוש.")), 1);

    os().running.clear();
    shell->watch();
    EXPECT_FALSE(shell->state.active);
    EXPECT_FALSE(os().hotkeys_held.count(1));
    EXPECT_FALSE(shell->dj_watch.isActive());
    EXPECT_TRUE(popup.calls.contains(QStringLiteral("hide")));
    // The program named is the one that was current when it closed, so the switch above must
    // already have replaced Traktor.
    EXPECT_EQ(log.count(QStringLiteral("standby (Rekordbox closed)")), 1);
}

TEST_F(ShellTest, EachDjSessionEndsAsAReportInTheOutbox) {
    // The folder is not the fixture's own, and below the exact list of its files is compared, so
    // reports left from before would fail the test.
    QDir(report::OUTBOX()).removeRecursively();
    QDateTime now(QDate(2026, 5, 1), QTime(22, 0));
    // The reporter reads `now` by reference at each use; moving the variable forward is how time
    // passes for it.
    Reporter reporter(settings, std::make_unique<BotMailbox>(QString(), QString()), true, [&now] { return now; });
    // Runs the job on the spot, so the report is on disk when watch() returns. On a worker thread
    // the folder could be listed too early.
    reporter.run_in_background = [](std::function<void()> job) { job(); };
    auto shell = make(false, true, &reporter);
    os().running = {QStringLiteral("Traktor Pro 3.exe")};
    shell->watch();
    // The first session runs from 22:00 to 23:00 and the second, 600 s long, to 23:10. The files
    // are named for the end of their session, hence 230000 and 231000.
    now = now.addSecs(3600);
    os().running = {QStringLiteral("rekordbox.exe")};  // a switch ends one session and opens the next
    shell->watch();
    now = now.addSecs(600);
    os().running.clear();
    shell->watch();
    // The names are timestamps, so sorting by name is sorting by time and names[1] is the
    // Rekordbox session.
    const QStringList names = QDir(report::OUTBOX()).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    ASSERT_EQ(names, (QStringList{QStringLiteral("20260501-230000.json"), QStringLiteral("20260501-231000.json")}));
    QFile f(report::OUTBOX() + QLatin1Char('/') + names[1]);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const auto rep = nlohmann::ordered_json::parse(f.readAll().toStdString());
    EXPECT_EQ(rep["dj_software"], "Rekordbox");
    // Ten minutes, from 23:00 to 23:10: the second session starts at the switch. Counted from the
    // first activation it would be 70.
    EXPECT_EQ(rep["minutes"], 10);
}

TEST_F(ShellTest, TraktorIsPreferredWhenSeveralRun) {
    auto shell = make();
    os().running = {QStringLiteral("rekordbox.exe")};
    shell->watch();
    ASSERT_EQ(&djsoft::current(), &djsoft::REKORDBOX);
    // Traktor stands second in the list and Rekordbox is already active, so neither list order nor
    // the running session outweighs the preference: the shell changes over in the middle of a
    // session.
    os().running = {QStringLiteral("rekordbox.exe"), QStringLiteral("traktor.exe")};
    shell->watch();
    EXPECT_EQ(&djsoft::current(), &djsoft::TRAKTOR);
}

// Checks which single message an activation brings. A taken shortcut replaces the ready message;
// missing deck points matter when automatic positions are off. In the last row the shortcut is
// both off and taken, and no complaint comes because a shortcut that is off is not asked for.
TEST_F(ShellTest, ActivationMessageTable) {
    struct Case {
        const char* name;
        bool hotkey_on;
        bool taken;
        bool auto_positions;
        const char* want;
    } cases[] = {
        {"taken", true, true, true,
         "הקיצור Ctrl+Space תפוס על ידי תוכנה אחרת. אפשר לבחור קיצור אחר ב-⚙ הגדרות, או לפתוח את החיפוש מהאייקון ליד השעון."},
        {"no deck points, automatic off", true, false, false, "DJ Sorvane מוכן! בתפריט האייקון ליד השעון סמן את מיקום דק A ודק B."},
        {"shortcut off is not tried", false, true, true, "DJ Sorvane מוכן — Tab לחיפוש."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.set("hotkey_on", c.hotkey_on);
        settings.set("auto_positions", c.auto_positions);
        os().hotkeys_taken.clear();
        if (c.taken) os().hotkeys_taken.insert(QStringLiteral("ctrl+space"));
        // A shell of its own for each row, so no row sees activation state left by the one before.
        auto shell = make();
        test::LogCapture log;
        os().running = {QStringLiteral("traktor.exe")};
        shell->watch();
        // count() also matches part of a line. The first check says there was exactly one
        // notification of whatever kind, the second that it was the wanted one.
        EXPECT_EQ(log.count(QStringLiteral("notify: ")), 1);
        EXPECT_EQ(log.count(QStringLiteral("notify: ") + QString::fromUtf8(c.want)), 1);
        // Standby gives the shortcut back to the fake system, which the next row's shell shares.
        os().running.clear();
        shell->watch();
    }
}

TEST_F(ShellTest, SecondCopyRequestShowsTheIconAndSpeaksOnlyInStandby) {
    auto shell = make(/*login=*/true);
    EXPECT_FALSE(shell->tray.isVisible());
    test::LogCapture log;
    // Opening for writing creates the file, and the temporary closes it at the end of the
    // statement. An empty file is enough.
    QFile(request).open(QIODevice::WriteOnly);
    shell->watch();
    EXPECT_FALSE(QFile::exists(request));
    EXPECT_TRUE(shell->tray.isVisible());
    EXPECT_EQ(log.count(QStringLiteral("notify: DJ Sorvane פועל ומחכה לתוכנת התקלוט.")), 1);

    // While active the request shows the icon and says nothing; shown by hand, standby no
    // longer hides the icon.
    os().running = {QStringLiteral("traktor.exe")};
    shell->watch();
    // The request and the program's end are met by the same tick. The message count below stays at
    // 1, so the request is judged while the shell still counts as active, before that tick goes to
    // standby.
    QFile(request).open(QIODevice::WriteOnly);
    os().running.clear();
    shell->watch();
    EXPECT_FALSE(QFile::exists(request));
    EXPECT_TRUE(shell->tray.isVisible());
    EXPECT_EQ(log.count(QStringLiteral("notify: DJ Sorvane פועל ומחכה")), 1);
}

// The counterpart of the test above: with no request from a second copy, standby takes away the
// icon that activation brought.
TEST_F(ShellTest, StartedWithTheComputerTheIconFollowsTheDjProgram) {
    auto shell = make(/*login=*/true);
    os().running = {QStringLiteral("traktor.exe")};
    shell->watch();
    EXPECT_TRUE(shell->tray.isVisible());
    os().running.clear();
    shell->watch();
    EXPECT_FALSE(shell->tray.isVisible());
}

// A visible search window gets the message itself. Otherwise it goes to the tray side, which logs
// it at once even while the icon is hidden; notify() does not bring the icon up, that is left to
// show_tray().
TEST_F(ShellTest, NotifyUsesThePopupWhenVisibleAndKeepsMessagesForAHiddenIcon) {
    auto shell = make(/*login=*/true);
    popup.visible = true;
    shell->notify(QStringLiteral("שלום"));
    EXPECT_TRUE(popup.calls.contains(QStringLiteral("message: שלום")));
    popup.visible = false;
    test::LogCapture log;
    shell->notify(QStringLiteral("נשמר"));
    EXPECT_EQ(log.count(QStringLiteral("notify: נשמר")), 1);
    EXPECT_FALSE(shell->tray.isVisible());
    shell->show_tray();  // the kept message is shown now; the icon is visible
    EXPECT_TRUE(shell->tray.isVisible());
}

TEST_F(ShellTest, SettingsThatCannotBeSavedAreToldOnceInTheWindow) {
    QFile blocker(dir.path() + QStringLiteral("/blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Settings stuck(dir.path() + QStringLiteral("/blocked/settings.json"));
    // Built by hand because make() always passes the fixture's settings, and here the shell must
    // listen to `stuck`.
    Shell::Deps deps{*QCoreApplication::instance(), stuck, os(), library, popup.port(), ocr_port(), false, request, false,
                     {}, nullptr};
    auto shell = std::make_unique<Shell>(std::move(deps));
    popup.visible = true;
    // From a worker thread as well as from the UI thread: one message, from the UI thread.
    std::thread([&] { stuck.set("pinned", true); }).join();
    stuck.set("swap", true);
    // Delivers what the worker thread queued for the UI thread before the messages are counted.
    // Two saves have failed by now, and together they may produce one message.
    QCoreApplication::processEvents();
    EXPECT_EQ(popup.calls.count(QStringLiteral("message: ") + Shell::SETTINGS_NOT_SAVED), 1);
    // A save that fails does not lose the change: the values hold in memory for the rest of the
    // run.
    EXPECT_TRUE(stuck.flag("pinned"));
    EXPECT_TRUE(stuck.flag("swap"));
    // The settings outlive the shell here. The next failing save must not reach the destroyed
    // shell, and the processEvents() after it would deliver a call still queued for it.
    shell.reset();
    stuck.set("pinned", false);  // no shell to tell any more, and nothing breaks
    QCoreApplication::processEvents();
}

TEST_F(ShellTest, DjKeyIsHeldOnlyWhileTheDjProgramIsInFront) {
    auto shell = make();
    test::FakeSysUtil::Window traktor;
    // Ties this window to the foreground id below. Id 99, used later, belongs to no window and so
    // stands for some other program in front.
    traktor.id = WindowId(7);
    traktor.title = QStringLiteral("Traktor Pro 3");
    traktor.class_name = QStringLiteral("NINormalWindow");
    traktor.process = QStringLiteral("traktor.exe");
    traktor.rect = QRect(0, 0, 1600, 900);
    os().windows = {traktor};
    os().foreground = WindowId(7);
    os().running = {QStringLiteral("traktor.exe")};
    shell->watch();
    test::LogCapture log;
    // Called by hand so that the test decides when the shell looks. Activation above left id 1
    // held; this look finds Traktor in front and takes id 2.
    shell->dj_watch_refresh();
    EXPECT_EQ(os().hotkeys_held[2], QStringLiteral("tab"));
    EXPECT_EQ(log.count(QStringLiteral("dj key tab on (DJ software in front)")), 1);

    // A check line is written when its inputs differ from the last ones. The first look logged
    // with the key not held, this one logs because it is now held, and the third sees the same
    // again: two lines.
    shell->dj_watch_refresh();  // "held" changed: logged once more
    shell->dj_watch_refresh();  // same inputs: no new line
    EXPECT_EQ(log.count(QStringLiteral("dj key check:")), 2);

    os().foreground = WindowId(99);
    // Which window is in front is remembered for a short while. Without moving the fake clock the
    // refresh would still work from the old answer and keep the key.
    os().now += 3;  // past the front cache
    shell->dj_watch_refresh();
    EXPECT_FALSE(os().hotkeys_held.count(2));
    EXPECT_EQ(log.count(QStringLiteral("dj key tab off")), 1);

    os().foreground = WindowId(7);
    os().now += 3;
    // A pause releases both shortcuts. Traktor is put back in front first, because resuming
    // decides by itself, with no further refresh, whether the DJ key may be held.
    shell->hotkey_pause(true);
    EXPECT_FALSE(os().hotkeys_held.count(2));
    EXPECT_FALSE(os().hotkeys_held.count(1));
    shell->hotkey_pause(false);
    EXPECT_TRUE(os().hotkeys_held.count(2));
    EXPECT_TRUE(os().hotkeys_held.count(1));

    // Takes effect at once, although Traktor is still in front.
    shell->set_dj_key_on(false);
    EXPECT_FALSE(os().hotkeys_held.count(2));
}

// The choice hangs on `active`, not on `visible`, which stays false throughout. The list is
// compared whole, so creating the shell calls nothing on the window and cycling does not toggle as
// well.
TEST_F(ShellTest, DjKeyCyclesAnActivePopupAndTogglesOtherwise) {
    auto shell = make();
    shell->on_dj_key();
    popup.active = true;
    shell->on_dj_key();
    EXPECT_EQ(popup.calls, (QStringList{QStringLiteral("toggle"), QStringLiteral("cycle_mode")}));
}

TEST_F(ShellTest, ShortcutChanges) {
    auto shell = make();
    // Refused already in standby, before the system is asked for anything.
    EXPECT_FALSE(shell->set_hotkey(QStringLiteral("tab")));
    EXPECT_FALSE(shell->set_hotkey(QStringLiteral("shift+tab")));
    // Stored in one fixed form, lower case with the modifiers in a set order: "Shift+Ctrl+F"
    // becomes "ctrl+shift+f", shown as "Ctrl+Shift+F". Other comparisons, such as the one with the
    // DJ key below, can then rely on equal text.
    EXPECT_TRUE(shell->set_hotkey(QStringLiteral("Shift+Ctrl+F")));
    EXPECT_EQ(settings.text("hotkey"), QStringLiteral("ctrl+shift+f"));
    EXPECT_EQ(bidi::strip(shell->tray.toolTip()), QStringLiteral("DJ Sorvane  (Ctrl+Shift+F או Tab)"));
    EXPECT_EQ(shell->open_act->text(), QStringLiteral("פתח חיפוש   (Ctrl+Shift+F או Tab)"));

    // While active a refused shortcut keeps the old one in force.
    os().running = {QStringLiteral("traktor.exe")};
    shell->watch();
    // The shortcut is marked as taken after activation, when the shell holds its own and so really
    // asks the system for the new one.
    os().hotkeys_taken.insert(QStringLiteral("alt+f1"));
    // A refusal has to leave both sides as they were: the saved setting and the shortcut held
    // under id 1.
    EXPECT_FALSE(shell->set_hotkey(QStringLiteral("alt+f1")));
    EXPECT_EQ(settings.text("hotkey"), QStringLiteral("ctrl+shift+f"));
    EXPECT_EQ(os().hotkeys_held[1], QStringLiteral("ctrl+shift+f"));

    EXPECT_FALSE(shell->set_dj_key(QStringLiteral("ctrl+shift+f")));  // must differ from the search shortcut
    EXPECT_TRUE(shell->set_dj_key(QStringLiteral("F5")));
    EXPECT_EQ(settings.text("dj_key"), QStringLiteral("f5"));
    // Releases the shortcut immediately and drops it from the tooltip, which then names the DJ key
    // alone.
    shell->set_hotkey_on(false);
    EXPECT_FALSE(os().hotkeys_held.count(1));
    EXPECT_EQ(bidi::strip(shell->tray.toolTip()), QStringLiteral("DJ Sorvane  (F5)"));
}

TEST_F(ShellTest, MenuEntriesPerProfile) {
    // Leaves out separators, so positions in these lists count entries and differ from positions
    // in menu.actions().
    auto texts = [](QMenu& m) {
        QStringList out;
        for (QAction* a : m.actions())
            if (!a->isSeparator()) out << a->text();
        return out;
    };
    auto full = make(false, false);
    EXPECT_EQ(full->menu.layoutDirection(), Qt::RightToLeft);
    const QStringList f = texts(full->menu);
    EXPECT_EQ(f.first(), QStringLiteral("פתח חיפוש   (Ctrl+Space או Tab)"));
    EXPECT_EQ(f.last(), QStringLiteral("יציאה"));
    EXPECT_FALSE(f.contains(QStringLiteral("פרטיות — מה נשלח ולאן")));
    auto tester = make(false, true);
    const QStringList t = texts(tester->menu);
    EXPECT_TRUE(t.contains(QStringLiteral("פרטיות — מה נשלח ולאן")));
    EXPECT_TRUE(t.contains(QStringLiteral("שלח למפתח דיווח טכני אחרי כל תקלוט (תקלות, בלי שם)")));
    // The fault report stands right above the privacy entry, in the tester profile only.
    EXPECT_EQ(t.indexOf(QStringLiteral("🐞 שלח תקלה למפתח…")) + 1, t.indexOf(QStringLiteral("פרטיות — מה נשלח ולאן")));
    EXPECT_FALSE(f.contains(QStringLiteral("🐞 שלח תקלה למפתח…")));
    int reports = 0;
    // Set after the menu was built, and the click still reaches it: the entry looks the hook up
    // when it is triggered.
    tester->open_bug_report = [&reports] { ++reports; };
    for (QAction* a : tester->menu.actions())
        if (a->text() == QStringLiteral("🐞 שלח תקלה למפתח…")) a->trigger();
    EXPECT_EQ(reports, 1);

    // The settings entry goes right under the open-search entry.
    QAction settings_act(QStringLiteral("⚙ הגדרות…"));
    // The caller keeps the action; the menu does not own it. It was declared after `full` and so
    // is destroyed first, at which point a QAction takes itself out of the menu.
    full->add_settings_action(&settings_act);
    EXPECT_EQ(full->menu.actions().at(1), &settings_act);
}

TEST_F(ShellTest, TextRecognitionEntryAndOfferFollowTheComponent) {
    auto shell = make();
    // The entry's visibility is worked out when the menu is about to open. Emitting the signal
    // stands in for opening it on screen.
    Q_EMIT shell->menu.aboutToShow();
    EXPECT_FALSE(shell->ocr_act->isVisible());
    ocr_missing = QStringLiteral("no_latin");
    Q_EMIT shell->menu.aboutToShow();
    EXPECT_TRUE(shell->ocr_act->isVisible());

    ocr_missing.clear();
    // With nothing missing no box is shown, so the flag stays unset and a later start may look
    // again. Setting it here would silence the offer for good, even if the component went missing
    // later.
    shell->offer_ocr_once();  // tried, nothing missing: not offered, asked again later
    EXPECT_EQ(ocr_inits, 1);
    EXPECT_FALSE(settings.flag("ocr_offered"));

    test::LogCapture log;
    // The fake system now answers that the installation was not approved; the user is told, and
    // the menu entry remains the way to try again.
    os().ocr_install_accepted = false;
    shell->install_ocr();
    EXPECT_EQ(log.count(QStringLiteral("notify: ההתקנה לא התחילה (לא אושרה?). אפשר לנסות שוב מהתפריט.")), 1);
}

TEST_F(ShellTest, WhereTheComponentIsAPackageTheOfferNamesItAndStartsNoInstallation) {
    struct Seen {
        QString text, info;
        QStringList buttons;
    };
    // Makes one offer and one attempt to install with the given package name, and returns what the
    // box showed. An empty name means the system installs the component itself; any other name
    // means the user must install that package.
    const auto offer = [&](const QString& package) {
        ocr_package = package;
        // Both runs share the fake system and the settings, so the count and the "already offered"
        // flag start over; otherwise the second run would show no box.
        os().ocr_install_requests = 0;
        settings.set("ocr_offered", false);
        auto shell = make();
        Seen seen;
        // Replaces the showing of the box: it reads the texts and returns without a click. The
        // offer therefore starts no installation, and the request counted below comes from
        // install_ocr() alone.
        shell->run_box = [&seen](QMessageBox& box) {
            seen.text = box.text();
            seen.info = box.informativeText();
            for (QAbstractButton* b : box.buttons()) seen.buttons << b->text();
        };
        ocr_missing = QStringLiteral("no_latin");
        shell->offer_ocr_once();
        test::LogCapture log;
        os().ocr_install_accepted = true;
        shell->install_ocr();
        EXPECT_EQ(os().ocr_install_requests, package.isEmpty() ? 1 : 0) << package.toStdString();
        EXPECT_EQ(log.count(QStringLiteral("notify: ") + (package.isEmpty() ? QStringLiteral("Windows מתקין") : QStringLiteral("לזיהוי הדקים חסר"))), 1);
        return seen;
    };
    const Seen here = offer(QStringLiteral("tesseract-ocr-eng"));
    EXPECT_EQ(here.buttons, QStringList{QStringLiteral("הבנתי")});
    EXPECT_FALSE(here.text.contains(QStringLiteral("Windows")));
    EXPECT_TRUE(here.info.contains(QStringLiteral("sudo apt install tesseract-ocr-eng")));
    // Set although no button was clicked: having been shown is what counts as offered.
    EXPECT_TRUE(settings.flag("ocr_offered"));
    const Seen windows = offer(QString());
    EXPECT_EQ(windows.buttons, (QStringList{QStringLiteral("התקן עכשיו"), QStringLiteral("לא עכשיו")}));
    EXPECT_TRUE(windows.info.startsWith(QStringLiteral("רכיב רשמי של Microsoft")));
}

// The shell's delays run by hand on a clock of the test's own: every delay armed so far has
// passed when `advance_to` moves the clock on, one second at a time as the shell looks.
struct HandClock {
    qint64 now = 0;
    // Name with delay, and the function. The delay is there to be read; it does not decide when
    // the function runs.
    std::vector<std::pair<QString, std::function<void()>>> due;
    // Takes the place of the hook from make(), so from here on nothing more is added to the
    // fixture's `armed`. Attach it before the first watch(), or the delays armed by activation are
    // lost.
    void attach(Shell& shell) {
        shell.clock = [this] { return now; };
        shell.arm = [this](int ms, const char* what, std::function<void()> fn) {
            due.emplace_back(QStringLiteral("%1 %2").arg(what).arg(ms), std::move(fn));
        };
    }
    QStringList run_due() {
        QStringList ran;
        // The list is emptied before anything runs. A function may arm a new delay, and adding to
        // the list being walked would break the loop; what is armed now waits for the next call,
        // which also keeps a repeating look from running forever.
        auto now_due = std::exchange(due, {});
        for (auto& [name, fn] : now_due) {
            ran << name;
            fn();
        }
        return ran;
    }
    void advance_to(qint64 ms) {
        // Moves in whole seconds: from 8000 to 20000 makes 12 looks. The clock is moved before the
        // functions run, so they read the new time. A target less than a second ahead, or already
        // passed, does nothing.
        while (now + 1000 <= ms) {
            now += 1000;
            run_due();
        }
    }
};

TEST_F(ShellTest, QuestionsWaitUntilTheSearchWindowIsLeftAloneForAQuietSpellAndComeOnce) {
    auto shell = make();
    HandClock hand;
    hand.attach(*shell);
    QStringList boxes;
    ocr_missing = QStringLiteral("no_latin");
    shell->run_box = [&boxes](QMessageBox&) { boxes << QStringLiteral("ocr"); };
    // A hook shared by the whole process, hence the guard below, which restores it however the
    // test is left.
    hebrew_library::answerer() = [&boxes](const QString& title, const QString&, const QString&, const hebrew_library::Buttons&,
                                          int) {
        boxes << title;
        return -1;
    };
    const auto restore = qScopeGuard([] { hebrew_library::answerer() = hebrew_library::show_box; });

    // The DJ is typing in the search window when both questions come due.
    popup.visible = true;
    os().running = {QStringLiteral("rekordbox.exe")};
    shell->watch();
    const QStringList first = hand.run_due();
    EXPECT_TRUE(first.contains(QStringLiteral("offer_for_rekordbox 5000")) && first.contains(QStringLiteral("offer_ocr_once 8000")));
    // Set directly, without run_due(): time passes but the shell does not look in between.
    hand.now = 8000;
    // A second activation meanwhile: its question joins the one that waits.
    const auto restart_rekordbox = [&] {
        // Two ticks are needed. If the program stopped and started again between two looks, the
        // shell would see no change and no second activation.
        os().running.clear();
        shell->watch();
        os().running = {QStringLiteral("rekordbox.exe")};
        shell->watch();
    };
    restart_rekordbox();
    hand.advance_to(20000);
    // The window closes, but a load still runs; then the load ends.
    popup.visible = false;
    loading = true;
    // The closed window is not enough: a running load also counts as use, so no quiet spell begins
    // before 25000. At 40000 some 15 s have passed, half of what is needed.
    hand.advance_to(25000);
    loading = false;
    hand.advance_to(40000);
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(ocr_inits, 0) << "the component is looked for only when the question may come";
    // The DJ opens the window for a moment, between two of the shell's looks: the spell starts
    // again at the next look.
    shell->search_opening();
    // The opening came at 40000, so the spell begins with the look at 41000 and is full at 41000 +
    // 30000 = 71000. At 70000 nothing may show yet.
    hand.advance_to(70000);
    EXPECT_TRUE(boxes.isEmpty()) << "a question came before 30 s had passed since the last use";
    hand.advance_to(71000);
    EXPECT_EQ(boxes, QStringList{QStringLiteral("ocr")});
    // One question per look: the second waits a second longer instead of opening together with the
    // first. The repeated activation added no second copy of either.
    hand.advance_to(72000);
    EXPECT_EQ(boxes, (QStringList{QStringLiteral("ocr"), QStringLiteral("Rekordbox")}));
    EXPECT_TRUE(hand.due.empty()) << "nothing waits, nothing looks";

    // Asked once: a later activation brings neither again.
    restart_rekordbox();
    hand.run_due();
    hand.advance_to(200000);
    EXPECT_EQ(boxes.size(), 2);
    EXPECT_TRUE(settings.flag("ocr_offered") && settings.flag("heb_rekordbox_asked"));

    // A question that comes due while nobody uses the window still waits a whole spell.
    int runs = 0;
    shell->when_quiet("something", [&runs] { ++runs; });
    // Asked at 200000, so it is due at 200000 + 30000 = 230000. The long quiet before it was asked
    // does not count.
    hand.advance_to(229000);
    EXPECT_EQ(runs, 0);
    hand.advance_to(230000);
    EXPECT_EQ(runs, 1);
    // One whose decision finds nothing to ask is dropped.
    shell->when_quiet("nothing", [&runs] { ++runs; }, [] { return false; });
    // 70 s is more than two spells, so the question was really dropped and is not just still
    // waiting; the empty list shows that the looking has stopped too.
    hand.advance_to(300000);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(hand.due.empty());
}

// A run that ends before its quiet spell (the DJ kept the window open all evening) has not asked
// Rekordbox's Hebrew offer: the next start asks it, and only the run that showed it marks it asked.
TEST_F(ShellTest, TheRekordboxOfferThatNeverShowedComesAtTheNextStart) {
    QStringList boxes;
    hebrew_library::answerer() = [&boxes](const QString& title, const QString&, const QString&, const hebrew_library::Buttons&,
                                          int) {
        boxes << title;
        return -1;
    };
    const auto restore = qScopeGuard([] { hebrew_library::answerer() = hebrew_library::show_box; });
    os().running = {QStringLiteral("rekordbox.exe")};
    // One run: the search window pinned open for `open_for`, then left alone until the program
    // ends `left_for` later.
    const auto run = [&](qint64 open_for, qint64 left_for) {
        // Each run has its own shell and a clock starting at 0, while the settings belong to the
        // fixture: what carries over between runs is what was saved. The program is already in the
        // running list, so the first watch() activates.
        auto shell = make();
        HandClock hand;
        hand.attach(*shell);
        popup.visible = true;
        shell->watch();
        hand.advance_to(open_for);
        popup.visible = false;
        hand.advance_to(open_for + left_for);
    };
    // Four hours are 14,400,000 ms, or 14,400 simulated looks with no real waiting.
    constexpr qint64 EVENING = 4 * 3600 * 1000;
    // 30 s less 5 s leaves 25 s of quiet, too short for a spell, so the run ends with the question
    // still waiting.
    run(EVENING, Shell::QUIET_MS - 5000);
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_FALSE(settings.flag("heb_rekordbox_asked"));
    // A second object on the same path reads the file itself, which is what the next start would
    // see.
    EXPECT_FALSE(Settings(settings.path()).flag("heb_rekordbox_asked")) << "the file says it was asked";
    run(EVENING, Shell::QUIET_MS - 5000);
    EXPECT_TRUE(boxes.isEmpty());
    // The window is open until 10000, the look at 11000 finds it closed, and the spell is full at
    // 41000, before the run ends at 45000.
    run(10000, Shell::QUIET_MS + 5000);
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Rekordbox")});
    EXPECT_TRUE(Settings(settings.path()).flag("heb_rekordbox_asked"));
    // The same timing as the run that showed the box, with a new shell: the saved flag is what
    // holds the question back.
    run(10000, Shell::QUIET_MS + 5000);
    EXPECT_EQ(boxes.size(), 1) << "asked once, whatever the answer";
}

// The real box of the text-recognition offer, under every way the DJ opens the search window:
// the box steps back at once, hidden and unanswered, and the window opens; after the next quiet
// spell it comes again and is answered once.
TEST_F(ShellTest, AQuestionStepsBackForTheSearchWindowAndComesBackAfterTheNextQuietSpell) {
    // One way of opening the window: what the DJ does, and the call that must then reach the
    // search window. Each way starts from the outside event where there is one, so the route
    // through the shell is tested too.
    struct Way {
        const char* name;
        std::function<void(Shell&)> open;
        const char* popup_call;
    };
    const Way ways[] = {
        {"the search shortcut", [this](Shell&) { os().press_hotkey(1); }, "toggle"},
        {"the tray icon", [](Shell& s) { Q_EMIT s.tray.activated(QSystemTrayIcon::Trigger); }, "toggle"},
        {"the tray's open entry", [](Shell& s) { s.open_act->trigger(); }, "show_popup"},
        {"the DJ key", [](Shell& s) { s.on_dj_key(); }, "toggle"},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // The rounds share the settings and the fake system. The last round left the offer marked
        // as made and one installation counted, either of which would spoil this one.
        settings.set("ocr_offered", false);
        ocr_missing = QStringLiteral("no_latin");
        os().ocr_install_accepted = true;
        os().ocr_install_requests = 0;
        popup.calls.clear();
        auto shell = make();
        HandClock hand;
        hand.attach(*shell);
        os().running = {QStringLiteral("traktor.exe")};
        shell->watch();
        hand.run_due();
        // The first way presses id 1, which reaches the shell only if activation has registered
        // it.
        ASSERT_TRUE(os().hotkeys_held.count(1));

        // What the boxes looked like, and what was done to them, while they showed.
        struct Seen {
            bool buttons_off = false;
            bool answered_by_keys = false;
        };
        // One entry for each showing, so its size is the number of times the box came up.
        std::vector<Seen> seen;
        bool clicked = false;
        // The box here is real and runs its own event loop inside advance_to(), which does not
        // return while the box is open. A timer firing in that loop is how the test gets to act on
        // it.
        QTimer watch;
        watch.setInterval(20);
        // Keeps one box from being handled at every 20 ms tick. It turns null when the box is
        // destroyed, so a second box is recognised as new even at the same address.
        QPointer<QWidget> last;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(question_box::showing());
            if (!box || box == last) return;
            last = box;
            Seen now;
            const QList<QAbstractButton*> buttons = box->buttons();
            // The list must not be empty: none_of is true for an empty one, and a box without
            // buttons would pass as a guarded one.
            now.buttons_off = !buttons.isEmpty() && std::none_of(buttons.begin(), buttons.end(), [](QAbstractButton* b) { return b->isEnabled(); });
            if (seen.empty()) {
                // The first showing: keys meant for something else press nothing, then the DJ
                // opens the search window.
                for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Escape}) {
                    // Real keys go to the widget with the focus. Space, Return and Escape would
                    // normally press a button or close a message box, and a DJ who is typing may
                    // hit them just as it appears.
                    QWidget* target = box->focusWidget() ? box->focusWidget() : box;
                    QTest::keyClick(target, key);
                }
                now.answered_by_keys = !box->isVisible() || box->clickedButton();
                // Recorded before the window is opened, because opening it takes this box away;
                // the box is not touched again afterwards.
                seen.push_back(now);
                way.open(*shell);
                return;
            }
            seen.push_back(now);
            // The second showing: once its first moment is over, a click answers it.
            QTimer::singleShot(question_box::GUARD_MS + 300, box, [box, &clicked] {
                for (QAbstractButton* b : box->buttons())
                    if (b->text() == QStringLiteral("התקן עכשיו")) {
                        // Read before the click, which closes the box. On a disabled button the
                        // click would do nothing.
                        clicked = b->isEnabled();
                        QTest::mouseClick(b, Qt::LeftButton);
                    }
            });
        });
        watch.start();
        // A box that is never answered must not hold the test: it is closed after 20 s.
        QTimer stuck;
        stuck.setSingleShot(true);
        QObject::connect(&stuck, &QTimer::timeout, [] {
            if (QWidget* w = QApplication::activeModalWidget()) w->close();
        });
        stuck.start(20000);

        test::LogCapture log;
        // The clock stands at 0, so this runs to 38000. The spell is over at about 30000, and the
        // 8 s that remain after the box steps back are too few for a second showing.
        hand.advance_to(hand.now + 8000 + Shell::QUIET_MS);
        ASSERT_EQ(seen.size(), 1u) << "the offer did not show after its quiet spell";
        EXPECT_TRUE(seen[0].buttons_off);
        EXPECT_FALSE(seen[0].answered_by_keys);
        EXPECT_EQ(question_box::showing(), nullptr) << "the box did not step back";
        EXPECT_TRUE(popup.calls.contains(QString::fromLatin1(way.popup_call)));
        // Stepping back must not pass for an answer: nothing is installed, and the offer stays
        // open for later.
        EXPECT_EQ(os().ocr_install_requests, 0) << "a box that stepped back was answered";
        EXPECT_EQ(log.count(QStringLiteral("question offer_ocr_once steps back for the search window")), 1);

        // The DJ works a while, then leaves the window alone: the offer comes back after 30 s.
        popup.visible = true;
        hand.advance_to(hand.now + 10000);
        popup.visible = false;
        // The first look that finds the window closed. From 48000 that is 49000, so the box must
        // still be away at 78000 and be back at 79000.
        const qint64 left = hand.now + 1000;
        hand.advance_to(left + Shell::QUIET_MS - 1000);
        EXPECT_EQ(seen.size(), 1u) << "the offer came back before the next quiet spell";
        hand.advance_to(left + Shell::QUIET_MS);
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_TRUE(seen[1].buttons_off);
        EXPECT_TRUE(clicked) << "the button was still disabled after the first moment";
        EXPECT_EQ(os().ocr_install_requests, 1);
        // More than three further spells: once answered, the offer does not return.
        hand.advance_to(hand.now + 100000);
        EXPECT_EQ(seen.size(), 2u);
        EXPECT_EQ(os().ocr_install_requests, 1);
        EXPECT_TRUE(hand.due.empty());
        // A single-shot timer is inactive once it has fired, so this shows that no box had to be
        // closed by force.
        EXPECT_TRUE(stuck.isActive()) << "a box was left open";
        os().running.clear();
        shell->watch();
    }
}

TEST_F(ShellTest, TicksFollowTheSettingsAtEveryOpening) {
    auto shell = make(false, true);
    QAction* swap_act = nullptr;
    for (QAction* a : shell->menu.actions())
        if (a->text().startsWith(QStringLiteral("הפוך כיוון"))) swap_act = a;
    ASSERT_NE(swap_act, nullptr);
    EXPECT_FALSE(swap_act->isChecked());
    settings.set("swap", true);  // changed elsewhere, as the settings window does
    // Opening the menu reads the settings again. That must set the tick without acting as a click,
    // since a click writes the setting and redraws the hint.
    Q_EMIT shell->menu.aboutToShow();
    EXPECT_TRUE(swap_act->isChecked());
    EXPECT_FALSE(popup.calls.contains(QStringLiteral("update_hint")));  // the refresh wrote nothing
    swap_act->trigger();  // the user's click writes and redraws the hint
    // The click flips the tick that the refresh had just set, so true becomes false. With a stale
    // tick the same click would have written true.
    EXPECT_FALSE(settings.flag("swap"));
    EXPECT_TRUE(popup.calls.contains(QStringLiteral("update_hint")));
}

TEST_F(ShellTest, DuplicatesSubmenuShowsItsReviewEntriesWhileFilesWait) {
    auto shell = make();
    QMenu* sub = nullptr;
    for (QAction* a : shell->menu.actions())
        if (a->menu() && a->text() == QStringLiteral("🧹 שירים כפולים")) sub = a->menu();
    ASSERT_NE(sub, nullptr);
    ASSERT_NE(shell->dups, nullptr);
    // Called directly, with no need to open the menu. An action's isVisible() is its own flag, so
    // it can be true while the menu is closed.
    shell->sync_dup_menu();
    EXPECT_FALSE(shell->dup_open->isVisible() || shell->dup_undo->isVisible() || shell->dup_del->isVisible());

    const QString root = library::home() + QStringLiteral("/") + duplicates::REVIEW_DIR_NAME;
    const QString run = root + QStringLiteral("/2026-11-26 14-03-05");
    ASSERT_TRUE(QDir().mkpath(run + QStringLiteral("/Music")));
    QFile song(run + QStringLiteral("/Music/a.mp3"));
    ASSERT_TRUE(song.open(QIODevice::WriteOnly));
    // 12,345,678 bytes round to the 0.01 GB expected in the entry's text. The file is closed
    // before the menu looks, so that its full size is on disk.
    song.write(QByteArray(12345678, 'x'));
    song.close();
    QFile manifest(run + QStringLiteral("/") + duplicates::MANIFEST);
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    // The manifest pairs the original path with the place in the review folder. It is itself a
    // file of the run, yet the entry below speaks of one file, so it is not counted among the
    // songs.
    manifest.write(duplicates::_manifest_bytes(
        {{library::home() + QStringLiteral("/Music/a.mp3"), run + QStringLiteral("/Music/a.mp3"), QStringLiteral("t")}}));
    manifest.close();
    shell->sync_dup_menu();
    EXPECT_TRUE(shell->dup_open->isVisible() && shell->dup_undo->isVisible() && shell->dup_del->isVisible());
    EXPECT_EQ(shell->dup_open->text(), QStringLiteral("📂 פתח את תיקיית הבדיקה (קובץ אחד · 0.01 GB)"));
    // The folder lies under the library's home and not in the fixture's, so it would otherwise
    // still be there for later tests.
    QDir(root).removeRecursively();
}

TEST_F(ShellTest, SourceSetupEntriesStandAboveTheLastGroup) {
    auto shell = make();
    QStringList opened;
    shell->add_source_entries([&](const QString& key) { opened << key; });
    const QList<QAction*> actions = shell->menu.actions();
    qsizetype at = -1;
    // Positions here include separators, because the test is about where the group stands: two
    // setup entries, a separator, then the entry that resets the window's position.
    for (qsizetype i = 0; i < actions.size(); ++i)
        if (actions[i]->text() == QStringLiteral("🔴 יוטיוב: חיבור…")) at = i;
    ASSERT_GE(at, 0);
    EXPECT_EQ(actions[at + 1]->text(), QStringLiteral("🟢 ספוטיפיי (הפלייליסטים שלך): חיבור…"));
    EXPECT_TRUE(actions[at + 2]->isSeparator());
    EXPECT_EQ(actions[at + 3]->text(), QStringLiteral("החזר את חלון החיפוש למקום הרגיל"));
    actions[at]->trigger();
    actions[at + 1]->trigger();
    EXPECT_EQ(opened, (QStringList{"youtube", "spotify"}));
}

TEST_F(ShellTest, ASourceSetupWithoutItsSourceOpensNothing) {
    test::LogCapture log;
    int hidden = 0;
    // With no source the function logs a line and returns before it calls the callback, so nothing
    // happens to the search window for a dialog that will not come. No shell is needed for this.
    open_source_dialog(QStringLiteral("youtube"), {}, settings, [&] { ++hidden; });
    open_source_dialog(QStringLiteral("spotify"), {}, settings, [&] { ++hidden; });
    EXPECT_EQ(hidden, 0);
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty() || !QApplication::activeModalWidget());
    EXPECT_EQ(log.count(QStringLiteral("source setup: no youtube source")), 1);
    EXPECT_EQ(log.count(QStringLiteral("source setup: no spotify source")), 1);
}

TEST_F(ShellTest, HebrewSubmenuRekordboxOfferAndTraktorTimers) {
    // The Hebrew store lives in a data folder of this test's own.
    const QString home = dir.path();
    // Replaces the three folder lookups for the whole process, which is why they are put back at
    // the end. Each function holds its own copy of the path, because it is called long after this
    // statement.
    folders::install({[home] { return home; }, [home] { return home + QStringLiteral("/local"); },
                      [home] { return home + QStringLiteral("/roaming"); }});
    auto shell = make();
    QMenu* sub = nullptr;
    for (QAction* a : shell->menu.actions())
        if (a->menu() && a->text() == QStringLiteral("עברית בכל הספרייה")) sub = a->menu();
    ASSERT_NE(sub, nullptr);
    // The third entry is the undo. It is always in the list and merely hidden while there is no
    // backup to go back to.
    ASSERT_EQ(sub->actions().size(), 3);
    EXPECT_EQ(sub->actions()[0]->text(), QStringLiteral("↩ החזר עברית רגילה לכל הספרייה…"));
    EXPECT_EQ(sub->actions()[1]->text(), QStringLiteral("🔄 התאם ל-Traktor את כל הספרייה…"));
    Q_EMIT sub->aboutToShow();
    EXPECT_FALSE(shell->undo_act->isVisible());
    ASSERT_TRUE(QDir().mkpath(hebtag::_backup_dir()));
    QFile backup(hebtag::_backup_dir() + QStringLiteral("/traktor 2025-03-07 21-05-09.json"));
    ASSERT_TRUE(backup.open(QIODevice::WriteOnly));
    backup.write("{\"direction\": \"traktor\", \"files\": []}");
    backup.close();
    // Opening the submenu looks for backups again. The entry takes its wording from the backup it
    // found, here one whose direction is "traktor".
    Q_EMIT sub->aboutToShow();
    EXPECT_TRUE(shell->undo_act->isVisible());
    EXPECT_EQ(shell->undo_act->text(), QStringLiteral("↶ בטל: התאמה ל-Traktor של כל הספרייה"));

    // Rekordbox: the offer is armed once in a run; the setting waits for the box itself.
    os().running = {QStringLiteral("rekordbox.exe")};
    shell->watch();
    EXPECT_FALSE(settings.flag("heb_rekordbox_asked"));
    os().running.clear();
    shell->watch();
    os().running = {QStringLiteral("rekordbox.exe")};
    shell->watch();
    // Two activations, one offer, with the setting still unset: within a run the shell itself
    // remembers having armed it. The recorder drops the function, so the box does not show and
    // nothing marks the setting.
    EXPECT_EQ(armed.count(QStringLiteral("offer_for_rekordbox 5000")), 1);

    // Names waiting for Traktor: 5 s after standby, 3 s after start only while Traktor is closed.
    EXPECT_EQ(armed.count(QStringLiteral("apply_hebrew_to_traktor 5000")), 0);
    // One name now waits. It is Rekordbox that closes next, so the write is armed after standby
    // from either program; the standby above, with nothing waiting, armed none.
    hebtag::queue_for_traktor(home + QStringLiteral("/a.mp3"), {QStringLiteral("שיר"), {}, {}});
    os().running.clear();
    shell->watch();
    EXPECT_EQ(armed.count(QStringLiteral("apply_hebrew_to_traktor 5000")), 1);
    os().running = {QStringLiteral("Traktor.exe")};
    // No watch() comes between the change and this call, so it asks the system itself whether
    // Traktor is running.
    shell->arm_hebrew_at_start();
    EXPECT_EQ(armed.count(QStringLiteral("apply_hebrew_to_traktor 3000")), 0);
    // While Traktor runs, nothing is written and the names stay.
    shell->apply_hebrew_to_traktor();
    // Gives work handed to another thread time to finish and its result time to arrive; otherwise
    // the count could be taken before a wrong write showed.
    QThread::msleep(100);
    QCoreApplication::processEvents();
    EXPECT_EQ(hebtag::pending_count(), 1);
    os().running.clear();
    shell->arm_hebrew_at_start();
    EXPECT_EQ(armed.count(QStringLiteral("apply_hebrew_to_traktor 3000")), 1);
    os().running = {QStringLiteral("Traktor.exe")};
    shell->watch();  // activation for Traktor before the test ends
    // Puts the lookups back on the system's own folders, so later tests do not use this test's
    // folder after it has been deleted.
    folders::install({[] { return sysutil().home_folder(); }, [] { return sysutil().local_app_data(); },
                      [] { return sysutil().roaming_app_data(); }});
}

}  // namespace
