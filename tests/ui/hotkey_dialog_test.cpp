// The shortcut recorder windows, offscreen, with a recording action table.
#include "ui/hotkey_dialog.h"

#include "core/settings.h"
#include "support/fake_sysutil.h"
#include "support/printers.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace quarlo;

namespace {

// Presses keys and clicks buttons in the shortcut recorder windows and checks what reaches the
// program through the hooks. Table stands in for the program: it logs each save and each pause
// call, and can refuse a save. Some tests show a window and drive it directly; others call the
// choose functions, which block until the window closes, so their actions are queued on a zero
// timer beforehand. The warning text held here is shared by the search shortcut and Tag List key
// tests.
const QString TAB_TEXT = QStringLiteral(
    "⚠️ Tab לבד היה תופס את Tab בכל התוכנות. את Tab אפשר לבחור בקיצור השני, שעובד רק בתוך תוכנת התקלוט.");

// The hooks capture this, so a Table must not be copied or moved and has to outlive its dialog.
// The tests declare it first, which destroys it last.
struct Table {
    QStringList saved;     // every set_hotkey call
    bool accept = true;
    QList<bool> pauses;
    RecorderHooks hooks;
    Table(std::optional<QString> main_spec = std::nullopt) {
        hooks.hotkey_label = [] { return QStringLiteral("Ctrl+Space"); };
        // The comma logs the shortcut first and then returns accept, so refused saves are in the
        // list as well.
        hooks.set_hotkey = [this](const QString& s) { return saved << s, accept; };
        hooks.hotkey_pause = [this](bool on) { pauses << on; };
        // The main search shortcut that a DJ key may not repeat; left empty for the search window
        // itself.
        hooks.main_spec = main_spec;
    }
};

void press(QWidget& w, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(&w, key, mods); }

QPushButton* button(QWidget& w, const QString& text) {
    // Button labels in these windows begin with a right-to-left mark, added here so that the tests
    // can pass the plain text. Gives null when there is no such button.
    for (auto* b : w.findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("\u200F") + text) return b;
    return nullptr;
}

// Answers the next question box with the button of that text, once it shows.
void answer_question(const QString& text, bool* asked = nullptr, int tries = 200) {
    if (tries == 0) return;
    QTimer::singleShot(0, [=] {
        // The box's buttons are compared without the right-to-left mark that button() adds.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                if (asked) *asked = true;
                for (QAbstractButton* b : box->buttons())
                    if (b->text() == text) b->click();
                return;
            }
        answer_question(text, asked, tries - 1);
    });
}

// Ends any modal window left open after 5 s, so that a failed check cannot hang the test.
struct Watchdog {
    // A member, so leaving the test destroys the timer and the check ends with it.
    QTimer timer;
    Watchdog() {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [] {
            ADD_FAILURE() << "a window stayed open";
            while (QWidget* w = QApplication::activeModalWidget()) w->close();
        });
        // Started once, so the 5 seconds cover everything that follows in the test and not each
        // window separately.
        timer.start(5000);
    }
};

}  // namespace

TEST(OsDialog, BuildsPausedWithNothingToSave) {
    Table t;
    HotkeyDialog d(t.hooks);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("DJ Sorvane · קיצור לחיפוש"));
    EXPECT_EQ(d.layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(d.shown->text(), "Ctrl+Space");
    EXPECT_FALSE(d.save->isEnabled());
    EXPECT_NE(button(d, QStringLiteral("חזרה ל-Ctrl+Space")), nullptr);
    // The pause starts when the dialog is built, before it is shown. While it lasts, the program's
    // own shortcuts should not react to the keys being recorded.
    EXPECT_EQ(t.pauses, QList<bool>{true});
    // A button with focus would take Enter or Space as a click and leave the recorder without the
    // key.
    for (auto* b : d.findChildren<QPushButton*>()) EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
}

TEST(OsDialog, RecordsPressesAndWarns) {
    Table t;
    HotkeyDialog d(t.hooks);
    d.show();
    press(d, Qt::Key_Control, Qt::ControlModifier);  // a modifier alone changes nothing
    press(d, Qt::Key_A);                             // so does a letter alone
    EXPECT_EQ(d.shown->text(), "Ctrl+Space");
    EXPECT_FALSE(d.shortcut);

    press(d, Qt::Key_Tab);  // reaches the recorder instead of moving the focus
    // The refused key is still displayed, so the user can see what the warning is about.
    EXPECT_EQ(d.shown->text(), "Tab");
    EXPECT_FALSE(d.save->isEnabled());
    EXPECT_EQ(d.msg->text(), TAB_TEXT);

    press(d, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(d.shortcut, "ctrl+shift+f");
    EXPECT_TRUE(d.save->isEnabled());
    // A usable shortcut clears the warning left by the Tab before it.
    EXPECT_EQ(d.msg->text(), "");

    press(d, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(d.msg->text(), QStringLiteral("⚠️ הקיצור הזה משמש בדרך כלל להעתקה."));

    // Ctrl+C is recorded at this point and could be saved, so these two keys would show up in
    // saved if they reached the Save button.
    press(d, Qt::Key_Return);
    press(d, Qt::Key_Space);
    EXPECT_TRUE(t.saved.isEmpty());  // Enter and Space press no button
    EXPECT_TRUE(d.isVisible());
}

TEST(OsDialog, SaveRefusedKeepsTheWindowOpen) {
    Table t;
    t.accept = false;
    HotkeyDialog d(t.hooks);
    d.show();
    press(d, Qt::Key_Space, Qt::AltModifier);
    d.save->click();
    // The refused attempt is logged too, because the table records before it answers.
    EXPECT_EQ(t.saved, QStringList{"alt+space"});
    EXPECT_EQ(d.msg->text(), QStringLiteral("⚠️ הקיצור Alt+Space תפוס על ידי תוכנה אחרת. נסה קיצור אחר."));
    EXPECT_TRUE(d.isVisible());
    // Save stays enabled with the same shortcut recorded, so the second click below works without
    // another key press.
    EXPECT_TRUE(d.save->isEnabled());

    t.accept = true;
    d.save->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // The refused save did not end the pause; only closing the window did.
    EXPECT_EQ(t.pauses, (QList<bool>{true, false}));
}

TEST(OsDialog, CommonlyUsedShortcutAsksFirst) {
    Table t;
    HotkeyDialog d(t.hooks);
    d.show();
    press(d, Qt::Key_V, Qt::ControlModifier);
    bool asked = false;
    // Queued first, since the click on Save blocks inside the question box.
    answer_question(QStringLiteral("לא"), &asked);
    d.save->click();
    EXPECT_TRUE(asked);
    EXPECT_TRUE(t.saved.isEmpty());
    EXPECT_TRUE(d.isVisible());
    // Answering no goes back to the recorder with the shortcut kept, and the next click on Save
    // asks again.
    EXPECT_TRUE(d.save->isEnabled());

    answer_question(QStringLiteral("כן, לבחור בו"));
    d.save->click();
    EXPECT_EQ(t.saved, QStringList{"ctrl+v"});
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

TEST(OsDialog, EveryEndingRestoresTheShortcutsOnce) {
    quarlo::test::FakeSysUtil& os = quarlo::test::fake_os();
    // Escape, the cancel button and closing the window go through different handlers, yet each
    // must end the pause exactly once and save nothing.
    const std::vector<std::function<void(HotkeyDialog&)>> endings = {
        [](HotkeyDialog& d) { press(d, Qt::Key_Escape); },
        [](HotkeyDialog& d) { button(d, QStringLiteral("ביטול"))->click(); },
        [](HotkeyDialog& d) { d.close(); },
    };
    Watchdog watchdog;
    for (const auto& end : endings) {
        Table t;
        HotkeyDialog d(t.hooks);
        // choose blocks in its own event loop, so the ending is queued here and runs once that
        // loop has started.
        QTimer::singleShot(0, &d, [&] { end(d); });
        EXPECT_FALSE(hotkey_dialog::choose(d));
        EXPECT_EQ(t.pauses, (QList<bool>{true, false}));
        EXPECT_TRUE(t.saved.isEmpty());
        EXPECT_TRUE(os.widget_windows.count(&d));  // brought to the foreground when opened
    }

    // Back to default saves at once, before any key.
    Table t;
    HotkeyDialog d(t.hooks);
    // No key is recorded and Save is never clicked: the default button stores ctrl+space and
    // closes the window.
    QTimer::singleShot(0, &d, [&] { button(d, QStringLiteral("חזרה ל-Ctrl+Space"))->click(); });
    EXPECT_TRUE(hotkey_dialog::choose(d));
    EXPECT_EQ(t.saved, QStringList{"ctrl+space"});
    EXPECT_EQ(t.pauses, (QList<bool>{true, false}));
}

TEST(OsDialog, DjKeyMustDifferFromTheSearchShortcut) {
    // Gives the window a main shortcut to compare with; the press of Ctrl+Space below must be
    // turned down because of it.
    Table t(QStringLiteral("ctrl+space"));
    DjKeyDialog d(t.hooks);
    d.show();
    press(d, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_FALSE(d.save->isEnabled());
    EXPECT_EQ(d.msg->text(), QStringLiteral("⚠️ זה כבר הקיצור הראשי לחיפוש. בחר מקש אחר."));
    // A bare Tab is allowed here, unlike in the search shortcut window. Qt reports Shift+Tab as
    // Key_Backtab, so it needs its own entry. F7 comes last and is the key named by the refusal
    // below.
    for (auto [key, mods] : std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>{
             {Qt::Key_Tab, Qt::NoModifier}, {Qt::Key_Backtab, Qt::ShiftModifier}, {Qt::Key_F7, Qt::NoModifier}}) {
        press(d, key, mods);
        EXPECT_TRUE(d.save->isEnabled());
    }
    t.accept = false;
    d.save->click();
    EXPECT_EQ(d.msg->text(), QStringLiteral("⚠️ F7 תפוס על ידי תוכנה אחרת, או שהוא כבר הקיצור הראשי. נסה מקש אחר."));

    t.accept = true;
    button(d, QStringLiteral("חזרה ל-Tab"))->click();  // no question for a bare Tab
    EXPECT_EQ(t.saved.last(), "tab");
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

TEST(OsDialog, DjKeyWindowTakesTheShellsDjEntries) {
    QTemporaryDir dir;
    Settings settings(dir.path() + "/settings.json");
    settings.set("hotkey", "alt+space");
    QStringList calls;
    ShortcutHooks h;
    h.hotkey_label = [] { return QStringLiteral("Ctrl+Space"); };
    h.dj_key_label = [] { return QStringLiteral("Tab"); };
    // The prefixes show which hook was called. Saving a DJ key through the search hook would
    // appear as "search f2" in the log.
    h.set_hotkey = [&](const QString& s) { return calls << "search " + s, true; };
    h.set_dj_key = [&](const QString& s) { return calls << "dj " + s, true; };
    h.hotkey_pause = [&](bool on) { calls << QStringLiteral("pause %1").arg(on); };
    Watchdog watchdog;
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<DjKeyDialog*>(QApplication::activeModalWidget());
        // The window is created inside choose_dj_key, so it can only be reached as the active
        // modal one. If this check fails, just the lambda returns, and the watchdog closes what is
        // open.
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->shown->text(), "Tab");
        press(*d, Qt::Key_Space, Qt::AltModifier);  // the search shortcut read from the settings
        EXPECT_FALSE(d->save->isEnabled());
        press(*d, Qt::Key_F2);
        d->save->click();
    });
    EXPECT_TRUE(hotkey_dialog::choose_dj_key(h, settings));
    // The order matters: the pause covers the recording and the save, and is lifted last.
    EXPECT_EQ(calls, (QStringList{"pause 1", "dj f2", "pause 0"}));
}

TEST(OsDialog, TagListKeyRules) {
    // The accepted ones hold Alt or Ctrl with a letter or digit. Space, function keys, Cmd, Shift
    // alone and the copy shortcut are refused.
    const std::vector<std::pair<QString, bool>> cases = {
        {"alt+l", true},   {"ctrl+shift+7", true}, {"ctrl+space", false}, {"alt+f5", false},
        {"f5", false},     {"cmd+alt+l", false},   {"shift+l", false},    {"ctrl+c", false},
    };
    for (const auto& [shortcut, ok] : cases) EXPECT_EQ(hotkey_dialog::tag_key_ok(shortcut), ok) << shortcut.toStdString();
}

TEST(OsDialog, TagListKeyWindowStoresOnlyPressableKeys) {
    QTemporaryDir dir;
    Settings settings(dir.path() + "/settings.json");
    // Set to true so that the test can see whether a save clears it: the same key must leave it
    // alone and a new key must reset it.
    settings.set("rb_tag_ready", true);
    Watchdog watchdog;
    // Queues act for the moment the window is open, then opens it and returns what choose_tag_key
    // returns.
    auto run = [&](const std::function<void(TagKeyDialog&)>& act) {
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<TagKeyDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            act(*d);
            // An act that saved nothing leaves the window open, and so does a failed ASSERT inside
            // it, which only leaves act. Rejecting the window lets choose_tag_key return false.
            if (d->isVisible()) d->reject();
        });
        return hotkey_dialog::choose_tag_key(settings);
    };

    EXPECT_FALSE(run([&](TagKeyDialog& d) {
        // No key has been stored yet, so the window shows the default.
        EXPECT_EQ(d.shown->text(), "Alt+L");
        press(d, Qt::Key_Space, Qt::ControlModifier);
        ASSERT_TRUE(d.save->isEnabled());  // the window itself allows it; saving refuses it
        d.save->click();
        EXPECT_EQ(d.msg->text(), QStringLiteral("⚠️ Ctrl+Space לא מתאים כאן. בחר קיצור אחר."));
        press(d, Qt::Key_C, Qt::ControlModifier);
        d.save->click();  // commonly used: refused with its reason, no question box
        EXPECT_EQ(d.msg->text(), QStringLiteral("⚠️ Ctrl+C משמש בדרך כלל להעתקה. בחר קיצור אחר."));
        press(d, Qt::Key_Tab);
        EXPECT_FALSE(d.save->isEnabled());
        EXPECT_EQ(d.msg->text(), TAB_TEXT);
    }));
    // Three refused keys and a rejected window leave the setting at its default.
    EXPECT_EQ(settings.text("rb_tag_key"), "alt+l");

    EXPECT_TRUE(run([&](TagKeyDialog& d) { button(d, QStringLiteral("חזרה ל-Alt+L"))->click(); }));
    EXPECT_TRUE(settings.flag("rb_tag_ready"));  // the same key: nothing written

    EXPECT_TRUE(run([&](TagKeyDialog& d) {
        press(d, Qt::Key_7, Qt::ControlModifier | Qt::ShiftModifier);
        d.save->click();
    }));
    EXPECT_EQ(settings.text("rb_tag_key"), "ctrl+shift+7");
    // A different key clears the flag that saving the same key left set.
    EXPECT_FALSE(settings.flag("rb_tag_ready"));
}
