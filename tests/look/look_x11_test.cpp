// The look at the stand-in DJ program on a real X server (run under xvfb-run): its Traktor window
// in each layout, drawn for 100 % or 125 % with the desktop's scale set to match, is captured and
// read, and every deck and the Preparation slot land inside the drop areas the program reports,
// in mouse coordinates; framed like a window manager frames it, anywhere on the screen or partly
// off it, only what the program draws itself is read and a deck off the screen is not offered.
#include "look/screen_look.h"

#include "core/djsoft.h"
#include "os/x11/x11_sysutil.h"
#include "look_fixtures.h"
#include "support/standin.h"
#include "support/traktor_drawing.h"
#include "support/x11_frame.h"
#include "support/x11_resources.h"

#include <QRect>
#include <QTest>
#include <gtest/gtest.h>
#include <map>

using namespace quarlo;
using namespace quarlo::test;

namespace {

struct LookX11 : ::testing::Test {
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X server";
        djsoft::set_current(djsoft::TRAKTOR);
        traktor_view::forget_last_look();
    }
    void TearDown() override {
        set_root_dpi(std::nullopt);  // the server outlives this test
        traktor_view::forget_last_look();
    }
};

// The stand-in's drop areas, from its "area <name> x y w h" lines.
std::map<QString, QRect> areas(StandInProcess& standin) {
    std::map<QString, QRect> out;
    // Printed before the window says it is ready: all there, or none to wait for.
    for (int i = 0; i < 5; ++i) {
        const QStringList f = standin.line(QStringLiteral("area "), 2000).split(QLatin1Char(' '));
        if (f.size() != 6) break;
        out[f[1]] = QRect(f[2].toInt(), f[3].toInt(), f[4].toInt(), f[5].toInt());
    }
    return out;
}

void expect_inside(const LookResult& look, const std::map<QString, QRect>& areas, const std::string& name) {
    for (const char* letter : {"A", "B", "C", "D"}) {
        const auto p = look.decks.find(QString::fromLatin1(letter));
        ASSERT_TRUE(p) << name << ": deck " << letter << " in " << look.decks.text().toStdString();
        EXPECT_TRUE(areas.at(QString::fromLatin1(letter)).contains(*p)) << name << ": deck " << letter;
    }
    ASSERT_TRUE(look.prep) << name;
    EXPECT_TRUE(areas.at("prep").contains(*look.prep)) << name;
}


TEST_F(LookX11, EveryLayoutAndScaleGivesTheDropAreasInMouseCoordinates) {
    for (const TraktorLayout layout : {TraktorLayout::normal, TraktorLayout::small, TraktorLayout::mixed})
        for (const double scale : {1.0, 1.25}) {
            const std::string name = layout_name(layout).toStdString() + " at " + std::to_string(scale);
            // The desktop's scale is read once per connection: set it before either side connects.
            ASSERT_TRUE(set_root_dpi(int(96 * scale)));
            StandInProcess traktor(QStringLiteral(QUARLO_DJ_STANDIN_EXE), QStringLiteral("Traktor.exe"),
                                   {"--win-title", "Traktor Pro 4", "--wm-class", "NINormalWindow", "--rect", "40,30,1800,1000",
                                    "--layout", layout_name(layout), "--scale", QString::number(scale)});
            ASSERT_TRUE(traktor.id) << name;
            const auto drop_areas = areas(traktor);
            ASSERT_EQ(drop_areas.size(), 5u) << name;
            X11SysUtil os;
            const auto shot = traktor_view::capture(os);
            ASSERT_TRUE(shot) << name;
            EXPECT_EQ(shot->rect, (WindowRect{40, 30, 1840, 1030}));
            EXPECT_DOUBLE_EQ(*shot->ui_scale, scale);
            const auto look = traktor_view::analyze(*shot);
            ASSERT_TRUE(look) << name;
            expect_inside(*look, drop_areas, name);
        }
}

TEST_F(LookX11, TheSearchWindowsLookOverTheStandIn) {
    ASSERT_TRUE(set_root_dpi(120));
    StandInProcess traktor(QStringLiteral(QUARLO_DJ_STANDIN_EXE), QStringLiteral("Traktor.exe"),
                           {"--win-title", "Traktor Pro 4", "--wm-class", "NINormalWindow", "--rect", "0,0,1920,1080",
                            "--layout", "mixed", "--scale", "1.25"});
    ASSERT_TRUE(traktor.id);
    const auto drop_areas = areas(traktor);
    X11SysUtil os;
    os.set_foreground(traktor.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return os.traktor_in_front(); }, 3000));
    ScreenLook look(os);
    // The test asks what the look finds, not how fast: on a loaded machine the recognition takes
    // longer than a key press would wait for it.
    look.wait = std::chrono::seconds(60);
    look.look_async(os.traktor_in_front());
    EXPECT_TRUE(look.valid);
    const auto first = look.result();
    ASSERT_TRUE(first);
    expect_inside(*first, drop_areas, "first look");
    // Opened again over the unchanged window: answered from the memo.
    look.look_async(true);
    const auto again = look.result();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->decks, first->decks);
    EXPECT_EQ(again->prep, first->prep);
}

TEST_F(LookX11, AFramedWindowIsReadInsideItsFrameWhereverItLies) {
    struct Case {
        const char* name;
        const DJApp* app;
        QStringList window;  // title, class and drawing of the stand-in
        double scale;
        QRect client;
        int sides;
        QStringList shown;  // the decks on the screen
    };
    const QStringList traktor{"--win-title", "Traktor Pro 4", "--wm-class", "NINormalWindow", "--layout", "normal"};
    const QStringList all{"A", "B", "C", "D"};
    const Case cases[] = {
        {"traktor at the origin", &djsoft::TRAKTOR, traktor, 1.0, QRect(1, 22, 1600, 900), 1, all},
        {"traktor elsewhere", &djsoft::TRAKTOR, traktor, 1.0, QRect(250, 130, 1600, 900), 1, all},
        {"traktor maximised", &djsoft::TRAKTOR, traktor, 1.0, QRect(0, 22, 1920, 1058), 0, all},
        {"traktor partly off the left edge", &djsoft::TRAKTOR, traktor, 1.0, QRect(-700, 100, 1600, 900), 1, {"B", "D"}},
        {"traktor small decks at 150 %", &djsoft::TRAKTOR,
         {"--win-title", "Traktor Pro 4", "--wm-class", "NINormalWindow", "--layout", "small"}, 1.5, QRect(120, 60, 1700, 980), 1, all},
        {"rekordbox at 125 %", &djsoft::REKORDBOX, {"--win-title", "rekordbox", "--wm-class", "JUCEWindow", "--layout", "rekordbox"}, 1.25,
         QRect(200, 100, 1600, 900), 1, {"A", "B"}},
        {"serato", &djsoft::SERATO, {"--win-title", "Serato DJ Pro", "--wm-class", "SeratoWindow", "--layout", "serato"}, 1.0,
         QRect(200, 100, 1600, 900), 1, {"A", "B"}},
        {"virtualdj at 150 %", &djsoft::VIRTUALDJ, {"--win-title", "VirtualDJ", "--wm-class", "vdjWin", "--layout", "virtualdj"}, 1.5,
         QRect(60, 40, 1800, 1000), 1, {"A", "B"}},
    };
    for (const Case& c : cases) {
        djsoft::set_current(*c.app);
        traktor_view::forget_last_look();
        // The desktop's scale is read once per connection: set it before either side connects.
        ASSERT_TRUE(set_root_dpi(int(96 * c.scale)));
        const QString exe = c.app == &djsoft::TRAKTOR     ? QStringLiteral("Traktor.exe")
                            : c.app == &djsoft::REKORDBOX ? QStringLiteral("rekordbox.exe")
                            : c.app == &djsoft::SERATO    ? QStringLiteral("Serato DJ Pro.exe")
                                                          : QStringLiteral("virtualdj.exe");
        StandInProcess standin(QStringLiteral(QUARLO_DJ_STANDIN_EXE), exe,
                               c.window + QStringList{"--rect",
                                                      QStringLiteral("%1,%2,%3,%4").arg(c.client.x()).arg(c.client.y()).arg(c.client.width()).arg(c.client.height()),
                                                      "--scale", QString::number(c.scale)});
        ASSERT_TRUE(standin.id) << c.name;
        const auto drop_areas = areas(standin);
        ASSERT_TRUE(drop_areas.count("A") && drop_areas.count("B")) << c.name;
        X11Frame frame(standin.id, c.sides);
        ASSERT_TRUE(frame) << c.name;
        QTest::qWait(500);  // moved into its frame, the window draws itself again
        X11SysUtil os;
        ASSERT_EQ(os.traktor_window(), standin.id) << c.name;
        const auto shot = traktor_view::capture(os);
        ASSERT_TRUE(shot) << c.name;
        const QRect on_screen = c.client.intersected(QRect(0, 0, 1920, 1080));
        EXPECT_EQ(shot->rect, (WindowRect{on_screen.left(), on_screen.top(), on_screen.right() + 1, on_screen.bottom() + 1})) << c.name;
        EXPECT_EQ(shot->image.size(), c.client.size()) << c.name << ": the whole content, no frame";
        const auto look = traktor_view::analyze(*shot);
        ASSERT_TRUE(look) << c.name;
        for (const char* letter : {"A", "B", "C", "D"}) {
            const auto p = look->decks.find(QString::fromLatin1(letter));
            if (!c.shown.contains(QString::fromLatin1(letter))) {
                EXPECT_FALSE(p) << c.name << ": deck " << letter << " is not shown";
                continue;
            }
            ASSERT_TRUE(p) << c.name << ": deck " << letter << " in " << look->decks.text().toStdString();
            EXPECT_TRUE(drop_areas.at(QString::fromLatin1(letter)).contains(*p)) << c.name << ": deck " << letter;
        }
        if (look->prep) {
            EXPECT_TRUE(drop_areas.at("prep").contains(*look->prep)) << c.name;
        }
        if (c.shown.size() > 2 || c.app != &djsoft::TRAKTOR) {
            EXPECT_TRUE(look->prep) << c.name;
        }
    }
    djsoft::set_current(djsoft::TRAKTOR);
}

}  // namespace
