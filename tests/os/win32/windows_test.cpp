// Finding windows, their rectangles, monitors and DPI, the foreground, and pictures of them.
#include "../../../src/os/win32/native/w32.h"
#include "test_windows.h"
#include "wine.h"

#include <cstdlib>

namespace quarlo::win32 {
namespace {

using test::TestWindow;

const WindowInfo* find(const std::vector<WindowInfo>& all, Hwnd h) {
    for (const auto& w : all)
        if (w.hwnd == h) return &w;
    return nullptr;
}

TEST(Win32Windows, TopWindowsTellTitleClassProcessAndState) {
    TestWindow deck(u"TRAKTOR PRO 4 \u05e9\u05dc\u05d5\u05dd", u"NINormalWindow", 50, 50, 400, 300, 0x204080);
    TestWindow other(u"Notes", u"QuarloOther", 500, 50, 300, 300, 0x808080);
    auto all = top_windows();
    const WindowInfo* d = find(all, deck.hwnd());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->title, u"TRAKTOR PRO 4 \u05e9\u05dc\u05d5\u05dd");
    EXPECT_EQ(d->class_name, u"NINormalWindow");
    EXPECT_EQ(d->pid, own_pid());
    EXPECT_TRUE(d->visible);
    EXPECT_FALSE(d->minimized);
    ASSERT_NE(find(all, other.hwnd()), nullptr);

    deck.minimize();
    all = top_windows();
    ASSERT_NE(find(all, deck.hwnd()), nullptr);
    EXPECT_TRUE(find(all, deck.hwnd())->minimized);
}

TEST(Win32Windows, LongTitlesAreCutAt63Units) {
    const std::u16string title(100, u'x');
    TestWindow w(title, u"QuarloLong", 50, 50, 300, 300, 0);
    const auto all = top_windows();
    ASSERT_NE(find(all, w.hwnd()), nullptr);
    EXPECT_EQ(find(all, w.hwnd())->title, std::u16string(63, u'x'));
}

TEST(Win32Windows, RectOfAWindowAndOfOneThatIsGone) {
    Hwnd gone = 0;
    {
        TestWindow w(u"rect", u"QuarloRect", 60, 70, 320, 240, 0);
        const auto r = window_rect(w.hwnd());
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, (Rect{60, 70, 380, 310}));
        const auto m = monitor_rect(w.hwnd());
        ASSERT_TRUE(m);
        EXPECT_LE(m->left, 60);
        EXPECT_GE(m->right, 380);
        gone = w.hwnd();
    }
    EXPECT_FALSE(window_rect(gone));
    EXPECT_FALSE(window_rect(0));
}

TEST(Win32Windows, ClientRectLeavesTheFrameOut) {
    Hwnd gone = 0;
    {
        TestWindow w(u"client", u"QuarloClient", 60, 70, 320, 240, 0);
        const auto whole = window_rect(w.hwnd());
        const auto client = client_rect(w.hwnd());
        ASSERT_TRUE(whole && client);
        // The test window has a title bar and borders; the client area lies inside them and starts
        // where the window maps its own (0, 0).
        const Point origin = w.to_screen({0, 0});
        EXPECT_EQ(client->left, origin.x);
        EXPECT_EQ(client->top, origin.y);
        EXPECT_GT(client->top, whole->top);
        EXPECT_GE(client->left, whole->left);
        EXPECT_LE(client->right, whole->right);
        EXPECT_LE(client->bottom, whole->bottom);
        EXPECT_LT(client->height(), whole->height());
        gone = w.hwnd();
    }
    EXPECT_FALSE(client_rect(gone));
    EXPECT_FALSE(client_rect(0));
}

// The test run sets QUARLO_EXPECT_DPI to the DPI its prefix was given (96, or 144 at 150 %).
TEST(Win32Windows, MonitorDpiIsTheDesktopScale) {
    const char* want = std::getenv("QUARLO_EXPECT_DPI");
    TestWindow w(u"dpi", u"QuarloDpi", 60, 70, 320, 240, 0);
    const auto dpi = monitor_dpi(w.hwnd());
    ASSERT_TRUE(dpi);
    EXPECT_EQ(*dpi, want ? static_cast<std::uint32_t>(std::atoi(want)) : 96u);
}

TEST(Win32Windows, ForegroundFollowsTheRequest) {
    TestWindow a(u"first", u"QuarloFg", 50, 50, 300, 300, 0);
    TestWindow b(u"second", u"QuarloFg", 400, 50, 300, 300, 0);
    ASSERT_TRUE(set_foreground(a.hwnd()));
    test::pump_until([&] { return foreground_window() == a.hwnd(); });
    EXPECT_EQ(foreground_window(), a.hwnd());
    ASSERT_TRUE(set_foreground(b.hwnd()));
    test::pump_until([&] { return foreground_window() == b.hwnd(); });
    EXPECT_EQ(foreground_window(), b.hwnd());
    EXPECT_FALSE(set_foreground(0));
}

TEST(Win32Windows, DpiAwarenessCallDoesNotFail) {
    // Wine 8 may refuse it; the manifest declares it as well, so only a crash would matter here.
    const bool aware = make_dpi_aware();
    if (!aware) SKIP_UNDER_WINE("accept SetProcessDpiAwarenessContext");
    SUCCEED();
}

std::uint32_t at(const Pixels& p, int x, int y) { return p.data[static_cast<std::size_t>(y) * p.width + x] & 0xFFFFFF; }

TEST(Win32Capture, ScreenPictureShowsWhatIsOnTheScreen) {
    TestWindow w(u"capture", u"QuarloCapture", 100, 100, 400, 300, 0xC01020);
    set_foreground(w.hwnd());
    test::pump_for(std::chrono::milliseconds(100));
    const Point inside = w.to_screen({50, 40});
    const auto p = grab_screen({inside.x, inside.y, inside.x + 201, inside.y + 150});
    ASSERT_TRUE(p);
    EXPECT_EQ(p->width, 201);
    EXPECT_EQ(p->height, 150);
    EXPECT_EQ(p->data.size(), 201u * 150u);
    EXPECT_EQ(at(*p, 0, 0), 0xC01020u);
    EXPECT_EQ(at(*p, 200, 149), 0xC01020u);
}

TEST(Win32Capture, EmptyRectangleGivesNoPicture) {
    EXPECT_FALSE(grab_screen({10, 10, 10, 200}));
    EXPECT_FALSE(grab_screen({10, 10, 200, 5}));
}

TEST(Win32Capture, WindowDrawsItselfEvenWhenCovered) {
    SKIP_UNDER_WINE("let PrintWindow draw a window that paints only in WM_PAINT");
    TestWindow w(u"covered", u"QuarloCovered", 100, 100, 400, 300, 0x10C020);
    TestWindow cover(u"cover", u"QuarloCover", 100, 100, 400, 300, 0x0000FF);
    set_foreground(cover.hwnd());
    test::pump_for(std::chrono::milliseconds(100));
    const auto p = print_window(w.hwnd());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->width, 400);
    EXPECT_EQ(p->height, 300);
    const Point c = w.to_screen({60, 60});
    EXPECT_EQ(at(*p, c.x - 100, c.y - 100), 0x10C020u);
}

TEST(Win32Capture, WindowThatIsGoneGivesNoPicture) {
    Hwnd gone = 0;
    { TestWindow w(u"gone", u"QuarloGone", 100, 100, 300, 300, 0); gone = w.hwnd(); }
    EXPECT_FALSE(print_window(gone));
}

}  // namespace
}  // namespace quarlo::win32
