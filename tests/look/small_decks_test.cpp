// The small-deck scan on panels made in code and on the Traktor-like drawing at the reference
// scale: borders, sides, play boxes, the letters of each column, doubtful columns and twins.
#include "look/small_decks.h"

#include "look_fixtures.h"
#include "support/temp_env.h"
#include "support/traktor_drawing.h"

#include <gtest/gtest.h>

using namespace quarlo;
using namespace quarlo::test;
using namespace quarlo::traktor_view;

namespace {

// Two deck columns of a 1920-pixel window, 4 pixels apart at x 958 to 961.
const int L0 = 10, L1 = 958, R0 = 962, R1 = 1910;

QRect left_panel(int top, int h) { return QRect(L0, top, L1 - L0, h); }
QRect right_panel(int top, int h) { return QRect(R0, top, R1 - R0, h); }

// Panels stacked down one column from the top of the window, 4 pixels apart (true: a small deck),
// and a filler under them so that the last one has a lower border. A panel's side is found only
// where the other column has a panel beside it. The window frame gives the
// border above the first (row 8); the border below a panel of height h starting at y is y + h + 2.
void stack(Board& b, bool left, std::initializer_list<std::pair<int, bool>> panels) {
    int y = 10;
    for (const auto& [h, deck] : panels) {
        const QRect r = left ? left_panel(y, h) : right_panel(y, h);
        deck ? b.small_deck(r) : b.panel(r);
        y += h + 4;
    }
    b.panel(left ? left_panel(y, 60) : right_panel(y, 60));
}

bool inside_area(const std::vector<TraktorArea>& areas, const QString& name, QPoint p) {
    for (const TraktorArea& a : areas)
        if (a.name == name) return a.rect.contains(p);
    return false;
}

}  // namespace

TEST(SmallDecks, TheDrawnLayoutsGiveTheirSmallDecks) {
    const QSize size(1920, 1080);
    struct Case {
        TraktorLayout layout;
        QStringList letters;
    } cases[] = {{TraktorLayout::small, {"A", "C", "B", "D"}}, {TraktorLayout::mixed, {"C", "D"}}, {TraktorLayout::normal, {}}};
    for (const Case& c : cases) {
        const QImage img = traktor_picture(c.layout, size, 1.25);
        const DeckMap decks = find_small_decks(img, img.height());
        QStringList letters;
        for (const auto& [letter, p] : decks) {
            letters << letter;
            EXPECT_TRUE(inside_area(traktor_areas(c.layout, size, 1.25), letter, p)) << layout_name(c.layout).toStdString() << " " << letter.toStdString();
        }
        EXPECT_EQ(letters, c.letters) << layout_name(c.layout).toStdString();
    }
    // Nothing is seen at or below y_end.
    const QImage img = traktor_picture(TraktorLayout::small, size, 1.25);
    EXPECT_TRUE(find_small_decks(img, 3).empty());
    EXPECT_TRUE(find_small_decks(img, 150).empty()) << "the top decks' lower borders are rows 153 to 155";
}

TEST(SmallDecks, LinesAndSides) {
    Board b;
    stack(b, true, {{100, false}, {60, true}});
    b.panel(right_panel(10, 1060));
    // The gap from row 110 to 113 is met at its third row.
    EXPECT_TRUE(_is_line(b.img, 326, 112));
    EXPECT_FALSE(_is_line(b.img, 326, 111));
    EXPECT_FALSE(_is_line(b.img, 62, 112)) << "two of the offsets fall outside";
    EXPECT_TRUE(_is_line(b.img, 130, 112));
    EXPECT_EQ(_side(b.img, 326, 115, 173, -1), 8) << "the frame's gap is met at its third column";
    EXPECT_EQ(_side(b.img, 326, 115, 173, +1), 960);
    // A border on the scan column itself stops both searches at once.
    Board v;
    v.panel(left_panel(40, 100)).fill(QRect(326, 40, 1, 100), Qt::black);
    EXPECT_EQ(_side(v.img, 326, 40, 139, -1), 326);
    EXPECT_EQ(_side(v.img, 326, 40, 139, +1), 326);
}

TEST(SmallDecks, PlayBoxRules) {
    const QRect deck(100, 100, 600, 100);  // left 100, top 100, bottom 199, right 700
    auto box = [&](const Board& b) { return _play_box(b.img, 100, 100, 199, 700); };
    Board plain;
    plain.panel(deck);
    EXPECT_FALSE(box(plain)) << "the panel's own grey";
    Board black;
    black.panel(deck).fill(QRect(122, 155, 64, 36), Qt::black);
    EXPECT_TRUE(box(black)) << "a black box counts";
    Board wide;
    wide.panel(deck).fill(QRect(122, 155, 578, 36), QColor(58, 58, 58)).fill(QRect(200, 108, 500, 40), QColor(58, 58, 58));
    EXPECT_FALSE(box(wide)) << "the box's colour fills much of the rest";
    Board edge;
    edge.panel(deck).fill(QRect(100, 100, 90, 100), QColor(58, 58, 58));
    EXPECT_FALSE(box(edge)) << "a grey stripe down the panel's left edge";
    Board red_edge;
    red_edge.panel(deck).fill(QRect(100, 100, 90, 100), QColor(200, 48, 96));
    EXPECT_TRUE(box(red_edge)) << "only a grey box is refused at the edge";
    Board narrow;
    narrow.panel(QRect(100, 100, 100, 100)).fill(QRect(122, 155, 64, 36), QColor(200, 60, 60));
    EXPECT_TRUE(_play_box(narrow.img, 100, 100, 199, 108)) << "no rest samples";
}

TEST(SmallDecks, ATallPanelTakesTheUpperLetterAndDoubtfulColumnsGiveNothing) {
    {
        Board b;  // a full-size deck at the top of the left column, a small deck below it
        stack(b, true, {{300, false}, {100, true}});
        b.panel(right_panel(10, 1060));
        const DeckMap decks = find_small_decks(b.img, 1080);
        ASSERT_TRUE(decks.contains("C"));
        EXPECT_FALSE(decks.contains("A"));
        EXPECT_EQ(*decks.find("C"), QPoint(8 + (960 - 8) * 45 / 100, (313 + 415) / 2));
    }
    {
        LogCapture log;
        Board b;  // three small decks in the left column
        stack(b, true, {{100, true}, {100, true}, {100, true}});
        stack(b, false, {{100, true}, {100, false}, {100, false}});
        const DeckMap decks = find_small_decks(b.img, 1080);
        EXPECT_FALSE(decks.contains("A"));
        EXPECT_FALSE(decks.contains("C"));
        EXPECT_TRUE(decks.contains("B"));
        EXPECT_EQ(log.count("small decks: unsure in column 326 (3 found) — not loading there", "WARNING"), 1);
    }
    for (const auto& [other, refused] : {std::pair{106, true}, std::pair{107, false}}) {
        Board b;  // above the small deck a panel of deck width without a play box, 2 px taller
        stack(b, true, {{other, false}, {100, true}});
        b.panel(right_panel(10, 1060));
        EXPECT_EQ(find_small_decks(b.img, 1080).empty(), refused) << other;
    }
}

TEST(SmallDecks, ASmallDeckBringsItsTwin) {
    LogCapture log;
    Board b;
    stack(b, true, {{100, true}});
    stack(b, false, {{100, true}});
    b.fill(QRect(320, 0, 12, 130), QColor(220, 220, 220));  // hides the left column's borders at its scan line
    const DeckMap decks = find_small_decks(b.img, 1080);
    ASSERT_TRUE(decks.contains("A"));
    EXPECT_EQ(decks.begin()->first, "B") << "twins come after the columns";
    EXPECT_EQ(log.count("small decks: A found by its twin B at (436, 60)", "INFO"), 1);
    // B is 952 wide: the twin may differ by 28 pixels.
    for (const auto& [w, taken] : {std::pair{920, true}, std::pair{918, false}}) {
        Board t;
        t.small_deck(QRect(L0, 10, w, 100)).panel(QRect(L0 + w + 4, 10, L1 - L0 - w - 4, 100));
        t.panel(left_panel(114, 60));
        stack(t, false, {{100, true}});
        t.fill(QRect(320, 0, 12, 130), QColor(220, 220, 220));
        EXPECT_EQ(find_small_decks(t.img, 1080).contains("A"), taken) << w;
    }
}
