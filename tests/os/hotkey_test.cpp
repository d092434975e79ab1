// The global shortcut object over the fake layer, whose presses travel through the application's
// native event filters as the system's would.
#include "os/hotkey.h"

#include "core/settings.h"
#include "os/hotkeys.h"
#include "support/fake_sysutil.h"
#include "support/temp_env.h"
#include "support/printers.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace quarlo;
using quarlo::test::FakeSysUtil;

namespace {

struct OsHotkey : ::testing::Test {
    FakeSysUtil os;
    int presses = 0;
    QCoreApplication& app = *QCoreApplication::instance();
    Hotkey make(const QString& shortcut = {}, int id = 1) { return Hotkey(app, os, [this] { ++presses; }, shortcut, id); }
};

TEST_F(OsHotkey, KeepsTheNormalTextAndRegistersNothingAtFirst) {
    for (const auto& [in, out] : std::vector<std::pair<QString, QString>>{
             {QString(), "ctrl+space"}, {"", "ctrl+space"}, {"nonsense", "ctrl+space"}, {" Alt + SPACE", "alt+space"}}) {
        Hotkey h(app, os, [] {}, in);
        EXPECT_EQ(h.shortcut, out);
        EXPECT_FALSE(h.registered());
    }
    EXPECT_TRUE(os.hotkey_calls.isEmpty());
}

TEST_F(OsHotkey, RegisterOnceUnregisterAlways) {
    Hotkey h(app, os, [] {}, "ctrl+space");
    EXPECT_TRUE(h.register_());
    EXPECT_TRUE(h.register_());  // already held: the system is not asked again
    EXPECT_EQ(os.hotkey_calls, QStringList{"register 1 ctrl+space"});
    h.unregister();
    h.unregister();  // not held: still released with the system
    EXPECT_FALSE(h.registered());
    EXPECT_EQ(os.hotkey_calls, (QStringList{"register 1 ctrl+space", "unregister 1", "unregister 1"}));

    os.hotkeys_taken.insert("ctrl+space");
    EXPECT_FALSE(h.register_());
    EXPECT_FALSE(h.registered());
}

TEST_F(OsHotkey, ChangeKeepsTheOldShortcutWhenRefused) {
    os.hotkeys_taken.insert("alt+space");
    Hotkey h(app, os, [] {}, "ctrl+space");
    ASSERT_TRUE(h.register_());
    os.hotkey_calls.clear();
    EXPECT_FALSE(h.change("Alt+Space"));
    EXPECT_EQ(h.shortcut, "ctrl+space");
    EXPECT_TRUE(h.registered());
    EXPECT_EQ(os.hotkey_calls, (QStringList{"unregister 1", "register 1 alt+space", "register 1 ctrl+space"}));

    EXPECT_TRUE(h.change("ctrl+shift+f"));
    EXPECT_EQ(h.shortcut, "ctrl+shift+f");
    EXPECT_EQ(os.hotkeys_held.at(1), "ctrl+shift+f");

    // Not held before: an accepted change holds the new one, a refused one stays not held.
    h.unregister();
    EXPECT_FALSE(h.change("alt+space"));
    EXPECT_FALSE(h.registered());
    EXPECT_EQ(h.shortcut, "ctrl+shift+f");
    EXPECT_TRUE(h.change("f5"));
    EXPECT_TRUE(h.registered());
}

TEST_F(OsHotkey, EachFilterAnswersOnlyItsOwnId) {
    int dj = 0;
    Hotkey search = make("ctrl+space", 1);
    Hotkey dj_key(app, os, [&] { ++dj; }, "tab", 2);
    ASSERT_TRUE(search.register_());
    ASSERT_TRUE(dj_key.register_());
    EXPECT_TRUE(os.press_hotkey(1));
    EXPECT_TRUE(os.press_hotkey(2));
    EXPECT_TRUE(os.press_hotkey(2));
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(dj, 2);
    EXPECT_FALSE(os.press_hotkey(3));  // nobody's id: not handled

    // A native event of another type is never handled.
    FakeSysUtil::HotkeyMessage msg{1};
    qintptr result = 0;
    EXPECT_FALSE(QAbstractEventDispatcher::instance()->filterNativeEvent("xcb_generic_event_t", &msg, &result));
    EXPECT_EQ(presses, 1);
}

TEST_F(OsHotkey, AThrowingCallbackIsLoggedAndRunsAgainNextTime) {
    quarlo::test::LogCapture log;
    int calls = 0;
    Hotkey h(app, os, [&] {
        ++calls;
        throw std::runtime_error("popup broke");
    });
    EXPECT_FALSE(os.press_hotkey(1));  // dropped, the event passes on as not handled
    EXPECT_FALSE(os.press_hotkey(1));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(log.count("Uncaught", "ERROR"), 2);
}

TEST_F(OsHotkey, TheSameCombinationUnderTwoIdsIsRefused) {
    Hotkey a = make("ctrl+space", 1);
    Hotkey b = make("ctrl+space", 2);
    EXPECT_TRUE(a.register_());
    EXPECT_FALSE(b.register_());
}

// The Tag List key the loader presses and the settings window shows: the stored text, and the
// default for an empty or wrongly typed one.
TEST(OsTagKey, StoredKeyOrTheDefault) {
    QTemporaryDir dir;
    Settings settings(dir.filePath(QStringLiteral("settings.json")));
    FakeSysUtil os;
    for (const auto& [stored, key] : std::vector<std::pair<Settings::Json, QString>>{
             {"ctrl+shift+7", "ctrl+shift+7"}, {"", "alt+l"}, {nullptr, "alt+l"}, {42, "alt+l"}}) {
        settings.set(os.rb_tag_setting().toStdString(), stored);
        EXPECT_EQ(hotkeys::tag_key(settings, os), key) << stored.dump();
    }
}

}  // namespace
