// The picture of the DJ program's window through the fake OS layer, and the look the search window
// starts: valid only when the DJ program was in front, waited for at most a while, never answered
// by a look of an earlier opening, and a failing analysis logged once.
#include "look/screen_look.h"

#include "core/djsoft.h"
#include "support/fake_sysutil.h"
#include "support/temp_env.h"

#include <QElapsedTimer>
#include <QPainter>
#include <atomic>
#include <future>
#include <thread>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace quarlo;
using namespace quarlo::test;
using namespace std::chrono_literals;

namespace {

// One Traktor window lies wholly on a 1920×1080 screen filled with grey 19, so a capture succeeds
// unless a test changes something. Each test gets a new layer and may alter it freely.
struct Layer : ::testing::Test {
    Layer() {
        os.windows.push_back({WindowId(7), "Traktor Pro 4", "NINormalWindow", "Traktor.exe", QRect(100, 50, 1600, 900)});
        os.running << "Traktor.exe";
        os.screen = QImage(1920, 1080, QImage::Format_RGB32);
        os.screen.fill(QColor(19, 19, 19));
        os.monitor_scale = 1.0;
    }
    // The current DJ program is global state, and a test here switches it to VirtualDJ; without
    // this the next test would look for the wrong window.
    void TearDown() override { djsoft::set_current(djsoft::TRAKTOR); }
    FakeSysUtil os;
    LogCapture log;
};

// The image's pixels are not filled in, so an analysis given this shot must not depend on them.
ScreenShot shot() { return ScreenShot{QImage(10, 10, QImage::Format_RGB32), {0, 0, 10, 10}, 1.25, 1.0}; }

// The x of deck A serves as a mark: the tests put the picture's width or the opening's number
// there and can tell which look an answer came from.
LookResult found(int x) {
    LookResult r;
    r.decks.set(QStringLiteral("A"), QPoint(x, 1));
    return r;
}

// An analysis that waits until the test lets it finish.
struct Gate {
    // open must stay above opened: members are initialised in this order, and opened takes its
    // future from open.
    std::promise<void> open;
    // A shared future can be copied into an analysis, and the copy stays usable there on its own.
    std::shared_future<void> opened = open.get_future().share();
};


TEST_F(Layer, CaptureTakesTheVisiblePartOfTheWindow) {
    const auto s = traktor_view::capture(os);
    ASSERT_TRUE(s);
    // WindowRect holds left, top, right and bottom, QRect a corner and a size: 100 + 1600 = 1700
    // and 50 + 900 = 950.
    EXPECT_EQ(s->rect, (WindowRect{100, 50, 1700, 950}));
    EXPECT_EQ(s->image.size(), QSize(1600, 900));
    EXPECT_EQ(s->ui_scale, 1.0);
    EXPECT_EQ(s->px_per_coord, 1.0);

    os.screen_readable = false;
    EXPECT_FALSE(traktor_view::capture(os)) << "no permission";
    os.screen_readable = true;
    os.windows[0].rect = QRect(100, 50, 150, 900);
    EXPECT_FALSE(traktor_view::capture(os)) << "too small a visible part";
    os.windows.clear();
    EXPECT_FALSE(traktor_view::capture(os)) << "no window";
    // A missing permission, a narrow window and no window are ordinary answers and leave no log
    // line, unlike the exception tested further down.
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(Layer, RekordboxAndVirtualDjAreReadFromTheWindowsOwnPicture) {
    os.windows[0] = {WindowId(8), "VirtualDJ", "vdjWin", "virtualdj.exe", QRect(0, 0, 800, 600)};
    os.running = {"virtualdj.exe"};
    djsoft::set_current(djsoft::VIRTUALDJ);
    os.windows[0].drawing = QImage(800, 600, QImage::Format_RGB32);
    // White against the screen's grey 19 lets a single pixel tell which of the two pictures was
    // used.
    os.windows[0].drawing.fill(Qt::white);
    auto s = traktor_view::capture(os);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->image.pixel(10, 10), qRgb(255, 255, 255)) << "the window's own picture";
    EXPECT_EQ(log.count("window-only capture 800x600", "INFO"), 1);

    // A null drawing means the window cannot be pictured by itself; capture then falls back to the
    // screen and logs that it did. With the screen gone too, nothing is returned.
    os.windows[0].drawing = QImage();
    s = traktor_view::capture(os);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->image.pixel(10, 10), qRgb(19, 19, 19)) << "the screen";
    EXPECT_EQ(log.count("window-only capture unavailable; using the screen", "INFO"), 1);
    os.screen = QImage();
    EXPECT_FALSE(traktor_view::capture(os)) << "no picture at all";
}

TEST_F(Layer, AFramedWindowIsPicturedWithoutItsFrameAndWholeWhenPartlyOffTheScreen) {
    // The screen: the frame's grey, the window's content dark with a mark at its top-left pixel.
    auto paint = [&](const QRect& frame, const QRect& content) {
        // Desktop, frame and content have different colours, so a wrong pixel shows where it was
        // taken from.
        os.screen.fill(QColor(90, 90, 90));
        QPainter p(&os.screen);
        // Rectangles are in mouse coordinates, while the painter needs the screen picture's own
        // pixels, hence the shift by the screen's origin.
        p.fillRect(frame.translated(-os.screen_origin), QColor(200, 210, 230));
        p.fillRect(content.translated(-os.screen_origin), QColor(19, 19, 19));
        p.fillRect(QRect(content.topLeft() - os.screen_origin, QSize(1, 1)), Qt::white);
    };
    struct Case {
        const char* name;
        QRect frame, content;
        // The part of the content that is on the screen, as left, top, right, bottom. Off the left
        // edge, content from -500 to 1100 leaves 0 to 1100.
        WindowRect rect;
        // The mouse coordinate shown by the picture's pixel (0, 0); it may lie off the screen, as
        // -500 does in the third case.
        QPoint origin;
    } cases[] = {{"framed", QRect(100, 50, 1602, 923), QRect(101, 72, 1600, 900), {101, 72, 1701, 972}, {101, 72}},
                 {"maximised", QRect(0, 0, 1920, 1080), QRect(0, 22, 1920, 1058), {0, 22, 1920, 1080}, {0, 22}},
                 {"off the left edge", QRect(-501, 100, 1602, 923), QRect(-500, 122, 1600, 900), {0, 122, 1100, 1022}, {-500, 122}},
                 {"off the bottom", QRect(200, 600, 1602, 923), QRect(201, 622, 1600, 900), {201, 622, 1801, 1080}, {201, 622}}};
    for (const Case& c : cases) {
        os.windows[0].rect = c.frame;
        os.windows[0].content = c.content;
        paint(c.frame, c.content);
        const auto s = traktor_view::capture(os);
        ASSERT_TRUE(s) << c.name;
        EXPECT_EQ(s->rect, c.rect) << c.name;
        // The picture keeps the content's full size even when the window is partly off the screen,
        // so positions in it do not shift with the cut.
        EXPECT_EQ(s->image.size(), c.content.size()) << c.name;
        EXPECT_EQ(s->px_per_coord, 1.0) << c.name;
        // origin is optional; without it the picture starts at the visible rectangle's top-left
        // corner.
        const QPoint at = s->origin.value_or(QPoint(s->rect.l, s->rect.t));
        EXPECT_EQ(at, c.origin) << c.name;
        // Picture pixel (x, y) shows mouse coordinate origin + (x, y), and nothing of the frame.
        const QPoint seen = QPoint(s->rect.l, s->rect.t) - at;  // where the screen's part starts
        // The white mark is on the screen only if the content's top-left corner is. Off the left
        // edge, seen is (500, 0) and the mark was painted outside the screen.
        if (seen.isNull()) {
            EXPECT_EQ(s->image.pixel(0, 0), qRgb(255, 255, 255)) << c.name;
        }
        EXPECT_EQ(s->image.pixel(seen + QPoint(5, 5)), qRgb(19, 19, 19)) << c.name;
        // The visible part's right end in picture pixels is r minus the origin's x. Off the left
        // edge that is 1100 + 500 = 1600, the full width, so the last column shows content.
        EXPECT_EQ(s->image.pixel(s->image.width() - 1, 5), s->rect.r - at.x() == s->image.width() ? qRgb(19, 19, 19) : qRgb(0, 0, 0))
            << c.name;
        if (seen.x() > 0) {
            EXPECT_EQ(s->image.pixel(seen.x() - 1, 5), qRgb(0, 0, 0)) << c.name << ": off the screen is black";
        }
    }
}

namespace {
struct ThrowingLayer : FakeSysUtil {
    // The exception stands for a window that closes between being found and being measured.
    std::optional<QRect> visible_rect(WindowId) override { throw std::runtime_error("the window went away"); }
};
}  // namespace

TEST_F(Layer, ACaptureFailureIsLoggedAndGivesNone) {
    ThrowingLayer broken;
    // The fixture's window and program are copied so that capture finds a window and gets as far
    // as visible_rect; with an empty layer it would return none without an error.
    broken.windows = os.windows;
    broken.running = os.running;
    EXPECT_FALSE(traktor_view::capture(broken));
    EXPECT_EQ(log.count("traktor capture", "ERROR"), 1);
}

TEST_F(Layer, ALookIsValidOnlyWhenTheDjProgramWasInFront) {
    ScreenLook look(os);
    look.analysis = [](const ScreenShot& s, bool reuse) {
        // The look started for the search window passes true for reuse on to the analysis.
        EXPECT_TRUE(reuse);
        return std::optional<LookResult>(found(s.image.width()));
    };
    look.look_async(true);
    EXPECT_TRUE(look.valid);
    ASSERT_TRUE(look.result());
    EXPECT_EQ(look.result()->decks.find("A"), QPoint(1600, 1));
    // valid depends on the flag as well as on the picture: the analysis still runs and its result
    // can be fetched.
    look.look_async(false);
    EXPECT_FALSE(look.valid) << "the look runs, but the loader makes its own";
    EXPECT_TRUE(look.result());

    // Without a window there is no picture, so valid is false in spite of the true flag, and
    // result() returns none at once instead of the earlier look's answer.
    os.windows.clear();
    look.look_async(true);
    EXPECT_FALSE(look.valid);
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(look.result());
    EXPECT_LT(t.elapsed(), 1000) << "nothing to wait for";
}

TEST(ScreenLook, TheWaitIsBoundedAndALaterOpeningWins) {
    FakeSysUtil os;
    ScreenLook look(os);
    look.wait = 100ms;
    int n = 0;
    look.capture = [&n](SysUtil&) {
        ScreenShot s = shot();
        // The left edge carries the number of the opening, which the analyses below copy into
        // their result.
        s.rect.l = ++n;
        return std::optional<ScreenShot>(s);
    };
    Gate first, second;
    // The gates are captured by reference, so every analysis must be let through and have finished
    // before the test returns.
    look.analysis = [&](const ScreenShot& s, bool) {
        (s.rect.l == 1 ? first : second).opened.wait();
        return std::optional<LookResult>(found(s.rect.l));
    };
    look.look_async();
    EXPECT_FALSE(look.result()) << "timed out, no earlier result";
    look.look_async();
    // The first analysis is still held at its gate here, so the second opening's answer must not
    // have to wait for it.
    second.open.set_value();
    ASSERT_TRUE(look.result());
    EXPECT_EQ(look.result()->decks.find("A"), QPoint(2, 1));
    first.open.set_value();  // the first opening's look ends late
    // This gives the late worker time to deliver its result; checking at once could pass before it
    // had tried.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(look.result()->decks.find("A"), QPoint(2, 1)) << "an earlier opening never answers a later one";

    // A slow look: after the wait the previous result is given, the new one when it lands.
    Gate third;
    look.analysis = [&](const ScreenShot& s, bool) {
        third.opened.wait();
        return std::optional<LookResult>(found(s.rect.l));
    };
    look.look_async();
    EXPECT_EQ(look.result()->decks.find("A"), QPoint(2, 1));
    third.open.set_value();
    // The longer limit lets result() wait for the third look, which has just been released,
    // instead of giving the second one's answer again.
    look.wait = 3000ms;
    EXPECT_EQ(look.result()->decks.find("A"), QPoint(3, 1));

    // An opening without a picture is not answered by a look still running.
    Gate fourth;
    look.analysis = [&](const ScreenShot& s, bool) {
        fourth.opened.wait();
        return std::optional<LookResult>(found(s.rect.l));
    };
    look.look_async();
    look.capture = [](SysUtil&) { return std::optional<ScreenShot>(); };
    look.look_async();
    // Neither the running fourth look nor the third one's finished result is given: an opening
    // without a picture has no answer, while a slow look falls back to the previous one.
    EXPECT_FALSE(look.result());
    fourth.open.set_value();
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(look.result());
}

TEST(ScreenLook, AFailingAnalysisIsLoggedOnceAndEndsTheWait) {
    LogCapture log;
    FakeSysUtil os;
    ScreenLook look(os);
    look.capture = [](SysUtil&) { return std::optional<ScreenShot>(shot()); };
    // The return type has to be written out, because a body that just throws would be deduced as
    // void and not fit the analysis.
    look.analysis = [](const ScreenShot&, bool) -> std::optional<LookResult> { throw std::runtime_error("reader failed"); };
    look.look_async();
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(look.result());
    EXPECT_LT(t.elapsed(), 2500);
    EXPECT_EQ(log.count("traktor view", "ERROR"), 1);
    // The exception's own text reaches the log, in a single line.
    EXPECT_TRUE(log.lines().filter("reader failed").size() == 1);
}

TEST(ScreenLook, TheObjectMayGoWhileItsLookRuns) {
    FakeSysUtil os;
    Gate gate;
    // The flag is shared with the worker, whose copy keeps it alive however long the analysis
    // runs.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    {
        // This object is destroyed while its analysis is held at the gate. The gate opens after
        // the block, so a destructor that waited for the worker would hang the test.
        ScreenLook look(os);
        look.capture = [](SysUtil&) { return std::optional<ScreenShot>(shot()); };
        look.analysis = [f = gate.opened, finished](const ScreenShot&, bool) {
            f.wait();
            *finished = true;
            return std::optional<LookResult>(found(1));
        };
        look.look_async();
    }
    gate.open.set_value();
    // Polls for up to 100 × 10 ms, about a second, and stops as soon as the worker has set the
    // flag.
    for (int i = 0; i < 100 && !*finished; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(*finished) << "the worker ran to its end on the state it shares";
}

}  // namespace
