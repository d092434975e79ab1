// Real text recognition on the Rekordbox-, Serato- and VirtualDJ-like drawings, offscreen: each
// layout at 100 %, 125 % and 150 % gives decks A and B inside the drawn decks and, with the list open,
// the preparation point inside the list; closed lists give none. VirtualDJ with small labels on
// one deck finds that deck through the enlarged reading, and its Automix list by its dim tabs in
// windows whose panel is too short for a guess under the title; an empty Automix list whose tabs
// are not read is taken under its title.
#include "look/analyze.h"
#include "look/ocr_tesseract.h"

#include "core/djsoft.h"
#include "look_fixtures.h"
#include "support/dj_drawing.h"
#include "support/drawing_kit.h"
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

TEST_F(OtherRealLook, VirtualDjAutomixListIsPlacedByItsDimTabsInAShortWindow) {
    djsoft::set_current(djsoft::VIRTUALDJ);
    struct Case {
        QSize size;
        double scale;
        QPoint at;  // where the window's content starts on the screen
    } cases[] = {{{1900, 1000}, 1.5, {0, 0}}, {{1900, 1000}, 1.5, {1, 23}} /* under a frame's title bar */, {{1280, 680}, 1.0, {0, 0}}};
    // Texts a little darker than the stand-in's own, so that the first reading misses the tabs'
    // grey at 150 % too, as it missed the real program's.
    struct Dimmer {
        const kit::Variant before = kit::variant();
        Dimmer() { kit::variant().ink = -10; }
        ~Dimmer() { kit::variant() = before; }
    } dimmer;
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.size.width()) + "x" + std::to_string(c.size.height()) + " at " +
                                 std::to_string(int(c.scale * 100)) + " % from " + std::to_string(c.at.y());
        forget_last_look();
        LogCapture log;
        const WindowRect rect{c.at.x(), c.at.y(), c.at.x() + c.size.width() - 1, c.at.y() + c.size.height() - 1};
        const auto look = analyze(ScreenShot{other_picture(OtherLayout::virtualdj, c.size, c.scale), rect, c.scale, 1.0});
        ASSERT_TRUE(look) << name;
        ASSERT_TRUE(look->prep) << name;
        EXPECT_TRUE(named_area(other_areas(OtherLayout::virtualdj, c.size, c.scale), "prep").translated(c.at).contains(*look->prep))
            << name << ": " << look->prep->x() << "," << look->prep->y();
        EXPECT_EQ(log.count("traktor view: read again with stretched contrast for dim labels"), 1) << name;
        EXPECT_EQ(log.count("traktor view: dropped points"), 0) << name;
    }
}

TEST_F(OtherRealLook, AnEmptyVirtualDjAutomixListWithUnreadTabsTakesTheSongUnderItsTitle) {
    djsoft::set_current(djsoft::VIRTUALDJ);
    // Windows tall enough for the point 300 px under the title to lie well inside the list.
    const std::pair<QSize, double> cases[] = {{{1920, 1200}, 1.5}, {{1280, 800}, 1.0}};
    // Texts far darker than the stand-in's own: the tabs' grey comes so near the browser's ground
    // that neither reading takes them, while the title and the decks' labels are still read.
    struct Dimmer {
        const kit::Variant before = kit::variant();
        Dimmer() { kit::variant().ink = -70; }
        ~Dimmer() { kit::variant() = before; }
    } dimmer;
    for (const auto& [size, scale] : cases) {
        const std::string name =
            std::to_string(size.width()) + "x" + std::to_string(size.height()) + " at " + std::to_string(int(scale * 100)) + " %";
        forget_last_look();
        LogCapture log;
        const WindowRect rect{0, 0, size.width() - 1, size.height() - 1};
        const auto look = analyze(ScreenShot{other_picture(OtherLayout::virtualdj_empty, size, scale), rect, scale, 1.0});
        ASSERT_TRUE(look) << name;
        ASSERT_TRUE(look->prep) << name;
        EXPECT_TRUE(named_area(other_areas(OtherLayout::virtualdj_empty, size, scale), "prep").contains(*look->prep))
            << name << ": " << look->prep->x() << "," << look->prep->y();
        QStringList again;
        for (const log::Record& r : log.records())
            if (r.message.startsWith(QLatin1String("traktor view: read again with stretched contrast"))) again << r.message;
        ASSERT_EQ(again.size(), 1) << name;
        EXPECT_TRUE(again[0].endsWith(QLatin1String("found []"))) << name << ": the tabs were read, " << again[0].toStdString();
    }
}
