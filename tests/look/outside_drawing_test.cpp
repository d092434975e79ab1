// A Traktor window drawn by another hand than the stand-in's, maximised on a 1920×1080 screen at
// 100 %: both full-size decks and the Preparation slot are found inside their drop areas, also
// when the same picture is read at another window width or at another scale.
#include "look/analyze.h"

#include "core/djsoft.h"
#include "look_fixtures.h"
#include "test_paths.h"

#include <QPainter>
#include <gtest/gtest.h>

using namespace quarlo;
using namespace quarlo::test;
using namespace quarlo::traktor_view;

namespace {

using OutsideDrawing = RealOcrLook;

QImage look_fixture(const char* name) { return QImage(QStringLiteral(QUARLO_FIXTURES_DIR "/look/") + QString::fromLatin1(name)); }

// The drop areas as the fixture's README gives them, in the picture's pixels.
const QRect DECK_A(3, 106, 855, 217), DECK_B(1063, 106, 855, 217), PREP(243, 403, 236, 33);

}  // namespace

TEST_F(OutsideDrawing, AMaximisedTraktorGetsBothDecksAndItsPreparationSlot) {
    const QImage img = look_fixture("traktor-1920x1040.png");
    ASSERT_FALSE(img.isNull());
    ASSERT_EQ(img.size(), QSize(1920, 1040));
    djsoft::set_current(djsoft::TRAKTOR);
    const auto look = analyze(ScreenShot{img, {0, 0, 1920, 1040}, 1.0, 1.0});
    ASSERT_TRUE(look);
    const auto a = look->decks.find(QStringLiteral("A")), b = look->decks.find(QStringLiteral("B"));
    ASSERT_TRUE(a) << look->decks.text().toStdString();
    ASSERT_TRUE(b) << look->decks.text().toStdString();
    EXPECT_TRUE(DECK_A.contains(*a)) << a->x() << "," << a->y();
    EXPECT_TRUE(DECK_B.contains(*b)) << b->x() << "," << b->y();
    EXPECT_FALSE(look->decks.find(QStringLiteral("C")));
    EXPECT_FALSE(look->decks.find(QStringLiteral("D")));
    ASSERT_TRUE(look->prep);
    EXPECT_TRUE(PREP.contains(*look->prep)) << look->prep->x() << "," << look->prep->y();
}

// The same drawing as a DJ at 125 % or 150 % sees it (every part larger by the scale), and as a
// narrower window shows it (the right deck cut away, the left deck whole): what stays on the
// picture is still found where it is.
TEST_F(OutsideDrawing, TheSameDrawingAtOtherScalesAndWidths) {
    const QImage img = look_fixture("traktor-1920x1040.png");
    ASSERT_FALSE(img.isNull());
    djsoft::set_current(djsoft::TRAKTOR);
    struct Case {
        double scale;  // the UI scale the picture is shown at
        int width;     // of the 100 % picture kept, from its left edge
        bool deck_b;  // deck B shown whole
    };
    for (const Case c : {Case{1.25, 1920, true}, Case{1.5, 1280, false}, Case{1.0, 1366, false}}) {
        const QImage part = img.copy(0, 0, c.width, img.height());
        const QSize size(int(part.width() * c.scale), int(part.height() * c.scale));
        const QImage shown = part.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const std::string name = std::to_string(int(c.scale * 100)) + " %, " + std::to_string(c.width) + " wide";
        forget_last_look();
        const auto look = analyze(ScreenShot{shown, {0, 0, size.width(), size.height()}, c.scale, 1.0});
        ASSERT_TRUE(look) << name;
        const auto a = look->decks.find(QStringLiteral("A"));
        ASSERT_TRUE(a) << name << ": " << look->decks.text().toStdString();
        const QPoint a100(int(a->x() / c.scale), int(a->y() / c.scale));
        EXPECT_TRUE(DECK_A.contains(a100)) << name << ": " << a100.x() << "," << a100.y();
        const auto b = look->decks.find(QStringLiteral("B"));
        // A cut window shows deck B's left part only: found or not, never anywhere else.
        if (c.deck_b) {
            EXPECT_TRUE(b) << name << ": " << look->decks.text().toStdString();
        }
        if (b) {
            const QPoint b100(int(b->x() / c.scale), int(b->y() / c.scale));
            EXPECT_TRUE(DECK_B.contains(b100)) << name << ": " << b100.x() << "," << b100.y();
        }
    }
}
