// Real text recognition on the Rekordbox-, Serato- and VirtualDJ-like drawings, offscreen: each
// layout at 100 %, 125 % and 150 % gives decks A and B inside the drawn decks and, with the list open,
// the preparation point inside the list; closed lists give none. VirtualDJ with small labels on
// one deck finds that deck through the enlarged reading.
#include "look/analyze.h"
#include "look/ocr_tesseract.h"

#include "core/djsoft.h"
#include "look_fixtures.h"
#include "support/dj_drawing.h"
#include "support/temp_env.h"

#include <gtest/gtest.h>

using namespace quarlo;
using namespace quarlo::test;
using namespace quarlo::traktor_view;

namespace {

using OtherRealLook = RealOcrLook;

QRect named_area(const std::vector<TraktorArea>& areas, const QString& name) {
    for (const TraktorArea& a : areas)
        if (a.name == name) return a.rect;
    return {};
}

const DJApp& app_of(OtherLayout layout) {
    const QString p = program_of(layout);
    return p == QLatin1String("rekordbox") ? djsoft::REKORDBOX : p == QLatin1String("serato") ? djsoft::SERATO : djsoft::VIRTUALDJ;
}

}  // namespace

TEST_F(OtherRealLook, EveryLayoutAtBothScalesFindsItsDecksAndList) {
    const QSize size(1800, 1000);
    for (const OtherLayout layout : {OtherLayout::rekordbox, OtherLayout::rekordbox_export, OtherLayout::serato, OtherLayout::serato_off,
                                     OtherLayout::virtualdj, OtherLayout::virtualdj_paused})
        for (const double scale : {1.0, 1.25, 1.5}) {
            djsoft::set_current(app_of(layout));
            const std::string name = std::to_string(int(layout)) + " at " + std::to_string(scale);
            const auto areas = other_areas(layout, size, scale);
            const auto look = analyze(ScreenShot{other_picture(layout, size, scale), {0, 0, 1800, 1000}, scale, 1.0});
            ASSERT_TRUE(look) << name;
            for (const char* letter : {"A", "B"}) {
                const auto p = look->decks.find(QString::fromLatin1(letter));
                ASSERT_TRUE(p) << name << ": deck " << letter << " in " << look->decks.text().toStdString();
                EXPECT_TRUE(named_area(areas, QString::fromLatin1(letter)).contains(*p)) << name << ": deck " << letter;
            }
            if (layout == OtherLayout::rekordbox_export) continue;
            ASSERT_TRUE(look->prep) << name;
            EXPECT_TRUE(named_area(areas, "prep").contains(*look->prep)) << name;
            if (layout == OtherLayout::rekordbox) {
                ASSERT_TRUE(look->browser && look->browser->row) << name;
                EXPECT_EQ(look->browser->count, 12) << name;
                EXPECT_EQ(look->browser->selected, true) << name;
            }
            if (layout == OtherLayout::serato || layout == OtherLayout::virtualdj) {
                forget_last_look();
                const auto closed = analyze(ScreenShot{other_picture(layout, size, scale, false), {0, 0, 1800, 1000}, scale, 1.0});
                ASSERT_TRUE(closed) << name;
                EXPECT_FALSE(closed->prep) << name << ": the list is closed";
            }
        }
}

TEST_F(OtherRealLook, VirtualDjSmallLabelsAreReadFromTheEnlargedPicture) {
    djsoft::set_current(djsoft::VIRTUALDJ);
    const QSize size(1920, 1080);
    const QImage img = other_picture(OtherLayout::virtualdj_small, size, 1.25);
    LogCapture log;
    const auto look = analyze(ScreenShot{img, {0, 0, size.width(), size.height()}, 1.25, 1.0});
    ASSERT_TRUE(look);
    const auto areas = other_areas(OtherLayout::virtualdj_small, size, 1.25);
    for (const char* letter : {"A", "B"}) {
        const auto p = look->decks.find(QString::fromLatin1(letter));
        ASSERT_TRUE(p) << "deck " << letter << " in " << look->decks.text().toStdString();
        EXPECT_TRUE(named_area(areas, QString::fromLatin1(letter)).contains(*p)) << "deck " << letter;
    }
    ASSERT_TRUE(look->prep);
    EXPECT_TRUE(named_area(areas, "prep").contains(*look->prep));
    // The first reading found A only; the enlarged one completes the pair, so no 3x reading.
    EXPECT_EQ(log.count("virtualdj: 2x look found ['A', 'B'] (had ['A'])"), 1);
    EXPECT_EQ(log.count("virtualdj: 3x look"), 0);
}
