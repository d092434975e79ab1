// The rules every backend shares, and the paste that gives the user's clipboard back, over the
// fake layer.
#include "os/winutil_rules.h"

#include "core/djsoft.h"
#include "support/fake_sysutil.h"
#include "support/printers.h"

#include <QPainter>
#include <gtest/gtest.h>

using namespace quarlo;
using winutil::WindowFacts;

// Three tests must pass together: title, window class and owning process. The title ignores case,
// yet "My traktor notes" fails, so holding the word somewhere is not enough. One class out of the
// list suffices and may run on past the expected name, as "NINormalWindowXYZ" does.
TEST(OsRules, DjWindowNeedsTitleClassAndProcess) {
    struct Case {
        const DJApp* app;
        WindowFacts w;
        bool match;
    };
    // Rows that leave out the last two flags take the defaults, shown and not minimized; a lone
    // false hides the window, and true, true minimizes it.
    const std::vector<Case> cases = {
        {&djsoft::TRAKTOR, {WindowId(1), "TRAKTOR PRO 4", {"NINormalWindow"}, "Traktor.exe"}, true},
        {&djsoft::TRAKTOR, {WindowId(1), "Traktor Pro 3", {"traktor.exe", "NINormalWindowXYZ"}, "Traktor Pro 3.exe"}, true},
        {&djsoft::TRAKTOR, {WindowId(1), "TRAKTOR PRO 4", {"ninormalwindow"}, "Traktor.exe"}, false},  // class is case-sensitive
        {&djsoft::TRAKTOR, {WindowId(1), "TRAKTOR PRO 4", {"NINormalWindow"}, "Traktor.exe", true, true}, false},  // minimized
        {&djsoft::TRAKTOR, {WindowId(1), "TRAKTOR PRO 4", {"NINormalWindow"}, "Traktor.exe", false}, false},       // hidden
        {&djsoft::TRAKTOR, {WindowId(1), "My traktor notes", {"NINormalWindow"}, "Traktor.exe"}, false},
        {&djsoft::SERATO, {WindowId(2), "Serato DJ Pro", {}, "Serato DJ Pro.exe"}, true},  // any class
        {&djsoft::SERATO, {WindowId(2), "serato - File Explorer", {"CabinetWClass"}, "explorer.exe"}, false},
        {&djsoft::SERATO, {WindowId(2), "Serato DJ Pro", {"x"}, ""}, false},  // owner unknown
        {&djsoft::REKORDBOX, {WindowId(3), "rekordbox", {"JUCE_18a"}, "rekordbox.exe"}, true},
        {&djsoft::VIRTUALDJ, {WindowId(4), "VirtualDJ 2023", {"vdjWin"}, "virtualdj.exe"}, true},
        {&djsoft::TRAKTOR, {WindowId(), "TRAKTOR", {"NINormalWindow"}, "Traktor.exe"}, false},  // no window
    };
    for (const auto& c : cases) EXPECT_EQ(winutil::is_dj_window(c.w, *c.app), c.match) << c.w.title.toStdString();

    // The order is the stacking order. Window 7 is on top but belongs to nautilus, so it is passed
    // over, and 8 wins over the equally good 9 because it lies higher.
    const std::vector<WindowFacts> top_first = {
        {WindowId(7), "Serato folder", {}, "nautilus"},
        {WindowId(8), "Serato DJ Pro", {}, "Serato DJ Pro.exe"},
        {WindowId(9), "Serato DJ Pro", {}, "Serato DJ Pro.exe"},
    };
    EXPECT_EQ(winutil::find_dj_window(top_first, djsoft::SERATO), WindowId(8));
    EXPECT_EQ(winutil::find_dj_window(top_first, djsoft::TRAKTOR), WindowId());
}

TEST(OsRules, VisibleRectClipsToTheMonitorOfTheLargestShare) {
    const std::vector<QRect> one{QRect(0, 0, 800, 600)};
    const std::vector<QRect> two{QRect(-1920, 0, 1920, 1080), QRect(0, 0, 1920, 1080)};
    struct Case {
        QRect window;
        std::vector<QRect> monitors;
        std::optional<QRect> visible;
    };
    // The window is cut to one monitor, never to a union of them: at x -300 with width 1000, 300
    // columns lie on the left monitor and 700 on the right, so the right one is chosen and 700
    // remain. Too small a rest counts as not visible: a width of 200 gives nothing, 201 by 201 is
    // enough.
    const std::vector<Case> cases = {
        {QRect(0, 0, 1000, 600), one, QRect(0, 0, 800, 600)},
        {QRect(600, 0, 400, 600), one, std::nullopt},             // 200 pixels on the monitor
        {QRect(599, 399, 400, 400), one, QRect(599, 399, 201, 201)},
        {QRect(0, 0, 1000, 600), {}, QRect(0, 0, 1000, 600)},     // no monitor known: unclipped
        {QRect(-300, 100, 1000, 500), two, QRect(0, 100, 700, 500)},
        {QRect(-1500, 100, 1000, 500), two, QRect(-1500, 100, 1000, 500)},
        {QRect(5000, 0, 500, 500), two, std::nullopt},            // off every monitor: the nearest
        {QRect(), one, std::nullopt},                              // a window that has gone
    };
    for (const auto& c : cases) EXPECT_EQ(winutil::clip_to_monitor(c.window, c.monitors), c.visible);
}

TEST(OsRules, ForegroundCacheWalksOnlyOnChangeOrAfterTwoSeconds) {
    double now = 100.0;
    int walks = 0;
    bool dj = true;
    // The clock is passed in, so the test moves time by changing now and never sleeps.
    winutil::FrontCache cache([&] { return now; });
    // The comma counts the walk and then returns dj, so walks tells whether an answer was worked
    // out or came from the cache.
    auto ask = [&](WindowId fg) { return cache.answer(fg, [&] { return ++walks, dj; }); };

    EXPECT_TRUE(ask(WindowId(5)));  // the first call always walks
    now += 1.0;
    // The truth changes here, but the cache goes on answering true until more than 2.0 s have
    // passed since the walk at 100.0.
    dj = false;
    EXPECT_TRUE(ask(WindowId(5)));
    now += 1.0;                     // exactly 2.0 s: still cached
    EXPECT_TRUE(ask(WindowId(5)));
    EXPECT_EQ(walks, 1);
    now += 0.01;
    EXPECT_FALSE(ask(WindowId(5)));
    EXPECT_EQ(walks, 2);
    dj = true;
    EXPECT_TRUE(ask(WindowId(6)));  // a new foreground window walks at once
    EXPECT_FALSE(ask(WindowId()));  // no foreground window: false without a walk
    EXPECT_EQ(walks, 3);

    // The walk would say true, so the false below can only come from the missing window itself.
    winutil::FrontCache fresh([&] { return 0.0; });
    EXPECT_FALSE(fresh.answer(WindowId(), [&] { return ++walks, true; }));  // even "no window" is a change at first
    EXPECT_EQ(walks, 3);
}

TEST(OsRules, CombinationsAndTheirKeys) {
    // Writes each key as name/send_vk/scan, so one string compares all three and the list also
    // fixes the order of the keys.
    auto names = [](const QString& combo) {
        QStringList out;
        for (const auto& k : winutil::parse_combo(combo)) out << QStringLiteral("%1/%2/%3").arg(k.name).arg(k.send_vk).arg(k.scan);
        return out;
    };
    EXPECT_EQ(names("CTRL+F"), (QStringList{"ctrl/162/29", "f/70/33"}));
    EXPECT_EQ(names("alt+l"), (QStringList{"alt/164/56", "l/76/38"}));
    EXPECT_EQ(names("backspace"), QStringList{"backspace/8/14"});
    // More than one plain key may follow the modifier, and they keep the order in which they were
    // written.
    EXPECT_EQ(names("shift+0+1"), (QStringList{"shift/160/42", "0/48/11", "1/49/2"}));
    // Spaces around the plus are not trimmed, and a trailing plus leaves an empty key name; both
    // are refused like an unknown key.
    for (const char* bad : {"ctrl + f", "", "f5", "space", "tab", "ctrl+"})
        EXPECT_THROW(winutil::parse_combo(QString::fromUtf8(bad)), std::invalid_argument) << bad;
    EXPECT_EQ(winutil::input_keys().size(), 42u);
    // Caught by hand because the message matters: it must quote the key that was not understood,
    // not just the whole combination.
    try {
        winutil::parse_combo("ctrl+f5");
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("'f5'"), std::string::npos);
    }
}

// The point is half the width across and 14 above top plus height. QRect corners are inclusive, so
// 200 to 699 is 500 high and y is 200 + 500 - 14 = 686. An empty rectangle is not refused and
// gives y = -14.
TEST(OsRules, DragStartsAboveTheMiddleOfTheBottomEdge) {
    EXPECT_EQ(winutil::drag_point(QRect(QPoint(100, 200), QPoint(500, 699))), QPoint(300, 686));
    EXPECT_EQ(winutil::drag_point(QRect(QPoint(-1001, 0), QPoint(-501, 599))), QPoint(-751, 586));
    EXPECT_EQ(winutil::drag_point(QRect()), QPoint(0, -14));
}

// Blankness is judged from a sparse grid of points, not from every pixel: one barely red pixel on
// the grid keeps the picture, while a white one a column beside it goes unnoticed and the result
// is null.
TEST(OsRules, WindowPictureCutAndBlankTest) {
    QImage whole(1000, 400, QImage::Format_RGB32);
    whole.fill(0);
    // 1000 wide: columns 10, 93, ... ; 400 high: rows 10, 43, ...
    whole.setPixel(93, 43, qRgb(1, 0, 0));
    // The point is where the picture's top left lies on the screen, and the rectangle is in screen
    // coordinates too, so here the cut is the whole picture.
    const QImage cut = winutil::cut_window_picture(whole, QPoint(50, 60), QRect(50, 60, 1000, 400));
    ASSERT_FALSE(cut.isNull());
    EXPECT_EQ(cut.size(), QSize(1000, 400));
    EXPECT_EQ(cut.format(), QImage::Format_RGB32);

    whole.fill(0);
    whole.setPixel(94, 43, qRgb(255, 255, 255));  // between the sample points
    EXPECT_TRUE(winutil::cut_window_picture(whole, QPoint(0, 0), QRect(0, 0, 1000, 400)).isNull());

    // Even a fully coloured picture gives null when the cut is too narrow: columns 0 to 9 never
    // reach the first sample column, 10.
    whole.fill(qRgb(200, 10, 10));
    EXPECT_TRUE(winutil::cut_window_picture(whole, QPoint(0, 0), QRect(0, 0, 10, 300)).isNull());  // no sample
    // A part outside the window's picture comes out black.
    const QImage edge = winutil::cut_window_picture(whole, QPoint(100, 100), QRect(1050, 100, 100, 100));
    ASSERT_FALSE(edge.isNull());
    EXPECT_EQ(edge.pixel(0, 0) & 0xFFFFFF, 0xC80A0Au);
    EXPECT_EQ(edge.pixel(60, 0) & 0xFFFFFF, 0u);
}

namespace {

struct OsPaste : ::testing::Test {
    quarlo::test::FakeSysUtil os;
    // Even an empty text yields one format entry, which keeps it distinct from a clipboard with no
    // formats at all.
    ClipboardContent text(const QString& t) { return {{{QStringLiteral("text/plain"), t.toUtf8()}}}; }
};

TEST_F(OsPaste, TypesTheTextAndGivesEveryFormatBack) {
    const QString name = QStringLiteral("שיר אחד - Artist");
    const std::vector<ClipboardContent> before = {
        text("abc"),
        {{{"image/png", QByteArray("\x89PNG...", 7)}, {"application/x-qt-image", "img"}}},
        {},          // an empty clipboard stays empty
        text(""),    // an empty text is a text
    };
    // os.input is not cleared between rounds, so the key check after the loop reads the first
    // paste.
    for (const ClipboardContent& b : before) {
        os.clipboard = b;
        os.typed.clear();
        const double start = os.now;
        EXPECT_TRUE(os.paste_text(name));
        EXPECT_EQ(os.typed, name);
        EXPECT_EQ(os.clipboard, b);
        // Measured on the fake's own clock; the 1e-9 absorbs rounding in the sum of the waits.
        EXPECT_GE(os.now - start, 0.36 - 1e-9);
    }
    EXPECT_EQ(os.input.mid(0, 4), (QStringList{"down ctrl", "down v", "up v", "up ctrl"}));
}

// A failed paste must send no keys: with the song's name not on the clipboard, Ctrl+V would put
// something else into the other program.
TEST_F(OsPaste, NothingIsTypedOrLostWhenTheClipboardIsBusyOrRefuses) {
    os.clipboard = text("keep me");
    os.clipboard_busy = 1;  // busy when it is read: the user's content cannot be kept
    EXPECT_FALSE(os.paste_text("song"));
    EXPECT_TRUE(os.input.isEmpty());
    EXPECT_EQ(os.clipboard, text("keep me"));

    // Here the old content is really gone for a moment, so the last check holds only if the failed
    // paste puts it back.
    os.clipboard_refuses = true;  // empties, then refuses the new text
    EXPECT_FALSE(os.paste_text("song"));
    EXPECT_TRUE(os.input.isEmpty());
    EXPECT_EQ(os.clipboard, text("keep me"));
}

}  // namespace
