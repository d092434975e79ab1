// Real input: the pointer, clicks, keys by their place on the keyboard, and global shortcuts.
#include "../../../src/os/win32/native/w32.h"
#include "test_windows.h"
#include "wine.h"

namespace quarlo::win32 {
namespace {

using test::TestWindow;

TEST(Win32Input, AbsoluteCoordinatesSpanTheVirtualDesktop) {
    struct Case {
        Point p;
        Rect desk;
        Point want;
    };
    const Case cases[] = {
        {{0, 0}, {0, 0, 1920, 1080}, {0, 0}},
        {{1919, 1079}, {0, 0, 1920, 1080}, {65535, 65535}},
        {{960, 540}, {0, 0, 1920, 1080}, {32784, 32797}},
        {{-1, 0}, {0, 0, 1920, 1080}, {-34, 0}},
        {{-1280, 0}, {-1280, 0, 1920, 1024}, {0, 0}},
        {{5, 5}, {5, 5, 6, 6}, {0, 0}},  // one pixel: divided by 1, not by 0
    };
    for (const Case& c : cases) EXPECT_EQ(absolute_coords(c.p, c.desk), c.want) << c.p.x << "," << c.p.y;
}

TEST(Win32Input, PointerGoesWhereItIsSent) {
    const Rect desk = virtual_desktop();
    ASSERT_GT(desk.width(), 0);
    for (Point to : {Point{desk.left + 10, desk.top + 20}, Point{desk.left + desk.width() / 2, desk.top + desk.height() / 3}}) {
        move_mouse(to);
        test::pump_until([&] { return cursor_pos() == to; }, std::chrono::seconds(2));
        EXPECT_EQ(cursor_pos(), to);
    }
}

TEST(Win32Input, ClickArrivesAtTheClientPoint) {
    TestWindow w(u"click", u"QuarloClick", 100, 100, 400, 300, 0x808080);
    set_foreground(w.hwnd());
    test::pump_for(std::chrono::milliseconds(100));
    move_mouse(w.to_screen({120, 80}));
    test::pump_for(std::chrono::milliseconds(50));
    left_down();
    left_up();
    ASSERT_TRUE(test::pump_until([&] { return !w.clicks.empty(); }));
    EXPECT_EQ(w.clicks.front(), (Point{120, 80}));
}

void press(std::initializer_list<std::uint16_t> keys) {
    for (auto k : keys) send_key(k, false);
    for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) send_key(*it, true);
}

TEST(Win32Input, KeysArriveByScanCode) {
    TestWindow w(u"keys", u"QuarloKeys", 100, 100, 500, 200, 0x808080, true);
    w.focus_edit();
    EXPECT_NE(scan_code('A'), 0);
    press({'A'});
    press({'B'});
    press({0xA0 /* left Shift */, 'C'});
    press({'7'});
    ASSERT_TRUE(test::pump_until([&] { return w.edit_text().size() >= 4; }));
    EXPECT_EQ(w.edit_text(), u"abC7");
    press({8 /* Backspace */});
    ASSERT_TRUE(test::pump_until([&] { return w.edit_text().size() == 3; }));
    EXPECT_EQ(w.edit_text(), u"abC");
}

TEST(Win32Input, ModifierStateIsRead) {
    TestWindow w(u"mods", u"QuarloMods", 100, 100, 300, 200, 0x808080, true);
    w.focus_edit();
    send_key(0xA0, false);
    EXPECT_TRUE(test::pump_until([] { return key_down(0x10); }, std::chrono::seconds(2)));
    send_key(0xA0, true);
    EXPECT_TRUE(test::pump_until([] { return !key_down(0x10); }, std::chrono::seconds(2)));
}

// A shortcut registered without a window reaches this thread's queue whatever window has the
// focus, and a second registration of the same keys is refused.
TEST(Win32Hotkeys, ShortcutFiresWhileAnotherWindowHasFocusAndDuplicateIsRefused) {
    TestWindow other(u"someone else", u"QuarloOther", 100, 100, 300, 200, 0x808080, true);
    other.focus_edit();
    const std::uint32_t ctrl_alt = MOD_CONTROL | MOD_ALT;
    ASSERT_TRUE(register_hotkey(7, ctrl_alt, 'K'));
    EXPECT_FALSE(register_hotkey(8, ctrl_alt, 'K'));
    press({0xA2 /* left Ctrl */, 0xA4 /* left Alt */, 'K'});
    bool fired = false, other_id = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!fired && std::chrono::steady_clock::now() < end) {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (is_hotkey_msg(&m, 7)) fired = true;
            if (is_hotkey_msg(&m, 8)) other_id = true;
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        Sleep(10);
    }
    unregister_hotkey(7);
    EXPECT_TRUE(fired);
    EXPECT_FALSE(other_id);
    EXPECT_TRUE(other.edit_text().empty()) << "the shortcut must not reach the focused field";
    // Released: it can be taken again.
    EXPECT_TRUE(register_hotkey(8, ctrl_alt, 'K'));
    unregister_hotkey(8);
    EXPECT_FALSE(is_hotkey_msg(nullptr, 7));
}

}  // namespace
}  // namespace quarlo::win32
