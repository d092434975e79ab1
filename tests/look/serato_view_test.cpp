// Serato's decks from its key-lock buttons (blue with key lock on, black with a grey note sign
// with it off) and its open Prepare list, on pictures made in code.
#include "look/serato_view.h"

#include "look_fixtures.h"

#include <QPainter>
#include <gtest/gtest.h>

using namespace quarlo;
using namespace quarlo::traktor_view;

namespace {

const QColor BLUE(30, 120, 230), GROUND(34, 34, 34), OFF_BLACK(6, 6, 6), NOTE_GREY(160, 160, 160);

QImage ground(int w = 1920, int h = 1080) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(GROUND);
    return img;
}

void box(QImage& img, const QRect& r, const QColor& c) {
    QPainter p(&img);
    p.fillRect(r, c);
}

// A key-lock-off button: black with a grey note sign of `grey` pixels.
void off_button(QImage& img, int x, int y, int grey = 16) {
    box(img, QRect(x, y, 30, 30), OFF_BLACK);
    for (int i = 0; i < grey; ++i) img.setPixelColor(x + 8 + i % 8, y + 10 + i / 8, NOTE_GREY);
}

// A column of three off buttons 34 rows apart (the deck header's buttons); the middle is key lock.
void off_column(QImage& img, int x, int y_middle, int grey = 16) {
    for (int y : {y_middle - 34, y_middle, y_middle + 34}) off_button(img, x, y, y == y_middle ? grey : 16);
}

}  // namespace

TEST(SeratoDecks, BlueButtonsAtBothEdges) {
    QImage img = ground();
    box(img, QRect(10, 100, 30, 30), BLUE);
    box(img, QRect(1880, 102, 30, 30), BLUE);
    box(img, QRect(900, 100, 30, 30), BLUE);  // a blue square in the middle is no key lock
    off_column(img, 1885, 300);               // not looked for: both sides have a blue button
    EXPECT_EQ(find_serato_decks(img), (DeckMap{{"A", {328, 115}}, {"B", {1592, 117}}}));
    EXPECT_EQ(find_serato_decks(img).begin()->first, "A");
    // The step is 15 % of a narrower window.
    QImage narrow = ground(1000, 800);
    box(narrow, QRect(5, 100, 30, 30), BLUE);
    EXPECT_EQ(find_serato_decks(narrow), (DeckMap{{"A", {185, 115}}}));
}

TEST(SeratoDecks, TheButtonsShape) {
    struct Case {
        int w, h;
        bool button;
    } cases[] = {{21, 21, false}, {22, 22, true}, {38, 38, true}, {39, 39, false}, {22, 28, true}, {22, 29, false}};
    for (const Case& c : cases) {
        QImage img = ground();
        box(img, QRect(0, 99, c.w, c.h), BLUE);
        EXPECT_EQ(find_serato_decks(img).contains("A"), c.button) << c.w << "x" << c.h;
    }
    // More than half of the 22 × 22 box filled: 242 pixels are not enough, 243 are.
    for (const auto& [extra, button] : {std::pair{0, false}, std::pair{1, true}}) {
        QImage img = ground();
        box(img, QRect(0, 99, 22, 10), BLUE);      // 220
        box(img, QRect(0, 109, 1, 12), BLUE);      // 232, the box now 22 high
        box(img, QRect(1, 120, 10 + extra, 1), BLUE);  // 242 (+1)
        EXPECT_EQ(find_serato_decks(img).contains("A"), button) << extra;
    }
}

TEST(SeratoDecks, KeyLockOffButtonsAndTheTopRow) {
    QImage img = ground();
    box(img, QRect(10, 130, 30, 30), BLUE);
    off_column(img, 10, 330);    // a black one on the left is not wanted: there is a blue one
    off_column(img, 1885, 133);  // deck 2 with key lock off
    EXPECT_EQ(find_serato_decks(img), (DeckMap{{"A", {328, 145}}, {"B", {1597, 148}}}));

    // 14 grey pixels are no note sign; without its neighbours a square is no key lock.
    QImage grey14 = ground();
    off_column(grey14, 1885, 133, 14);
    EXPECT_EQ(find_serato_decks(grey14), DeckMap{});
    QImage lone = ground();
    off_button(lone, 1885, 133);
    off_button(lone, 1885, 167);
    EXPECT_EQ(find_serato_decks(lone), DeckMap{});

    // Only the top row of buttons counts.
    QImage rows = ground();
    box(rows, QRect(10, 100, 30, 30), BLUE);
    box(rows, QRect(1880, 116, 30, 30), BLUE);
    EXPECT_EQ(find_serato_decks(rows), (DeckMap{{"A", {328, 115}}}));
}

TEST(SeratoDecks, BlackRegionsThatReachPastTheStripAreCut) {
    // W 1000: strip 60 columns, the outer 3.5 % is 35.
    for (const auto& [x, found] : {std::pair{29, true}, std::pair{30, false}}) {
        QImage img = ground(1000, 800);
        off_column(img, x, 200);
        const QImage rgb = img.convertToFormat(QImage::Format_RGB32);
        const auto squares = _serato_keylock_off(rgb.constBits(), rgb.bytesPerLine(), 1000, 800, 45, 600);
        EXPECT_EQ(squares.size(), found ? 1u : 0u) << x;
        if (found) {
            EXPECT_EQ(squares[0], (SeratoSquare{x, 200, 30, 30}));
        }
    }
}

TEST(SeratoDecks, OtherPicturesGiveNothing) {
    EXPECT_EQ(find_serato_decks(QImage()), DeckMap{});
    for (const QSize size : {QSize(1, 1), QSize(1, 900), QSize(1920, 61), QSize(3000, 2)}) {
        QImage img(size, QImage::Format_RGB32);
        img.fill(BLUE);
        EXPECT_EQ(find_serato_decks(img), DeckMap{}) << size.width() << "x" << size.height();
    }
    QImage all_black = ground();
    all_black.fill(Qt::black);
    EXPECT_EQ(find_serato_decks(all_black), DeckMap{});
    EXPECT_EQ(find_serato_decks(ground().convertToFormat(QImage::Format_RGB888)), DeckMap{});
}

TEST(SeratoPrepare, TheOpenTabLeftOfHistory) {
    // The History word at x 1200; the open Prepare tab ends 6 + `gap` columns left of it.
    const auto picture = [](int right, int width = 90, int top = 495, int bottom = 520) {
        QImage img = ground();
        box(img, QRect(right - width + 1, top, width, bottom - top + 1), BLUE);
        return img;
    };
    const OcrWord history{QStringLiteral("History"), 1200, 500, 60, 14};
    EXPECT_EQ(find_serato_prepare(picture(1189), {history}), QPoint(960, 580));
    for (const auto& [text, found] : {std::pair{"HISTORIAL", true}, std::pair{"Historique", true}, std::pair{"Histo", true},
                                      std::pair{"His", false}, std::pair{"Files", false}})
        EXPECT_EQ(find_serato_prepare(picture(1189), {{text, 1200, 500, 60, 14}}).has_value(), found) << text;
    // Runs of 36 and 35 pixels; the tab's right edge at x − 129 and x − 130.
    EXPECT_TRUE(find_serato_prepare(picture(1189, 36), {history}));
    EXPECT_FALSE(find_serato_prepare(picture(1189, 35), {history}));
    EXPECT_TRUE(find_serato_prepare(picture(1200 - 129), {history}));
    EXPECT_FALSE(find_serato_prepare(picture(1200 - 130), {history}));
    // A tab reaching into the scanned rows is followed down however far; one above them is not seen.
    EXPECT_EQ(find_serato_prepare(picture(1189, 90, 510, 700), {history}), QPoint(960, 760));
    EXPECT_FALSE(find_serato_prepare(picture(1189, 90, 400, 491), {history}));
    // Only the right half counts; the first word that leads to a tab wins.
    const auto left_tab = [&] {
        QImage img = picture(953);
        return img;
    }();
    EXPECT_FALSE(find_serato_prepare(left_tab, {{"History", 959, 500, 60, 14}}));
    EXPECT_TRUE(find_serato_prepare(left_tab, {{"History", 960, 500, 60, 14}}));
    QImage two = picture(1189);
    box(two, QRect(1400, 300, 90, 30), BLUE);
    EXPECT_EQ(find_serato_prepare(two, {{"History", 1500, 302, 60, 14}, history}), QPoint(960, 389));
    // Closed, or no words, or no room under the tab inside the picture.
    QImage grey_tab = ground();
    box(grey_tab, QRect(1100, 495, 90, 26), QColor(80, 80, 80));
    EXPECT_FALSE(find_serato_prepare(grey_tab, {history}));
    EXPECT_FALSE(find_serato_prepare(picture(1189), {}));
    EXPECT_FALSE(find_serato_prepare(picture(1189, 90, 495, 1030), {history}));
    EXPECT_FALSE(find_serato_prepare(QImage(), {history}));
    EXPECT_FALSE(find_serato_prepare(picture(1189), {{"History", 100000, 500, 60, 14}, {"History", 1200, -500, 60, 14}}));
}
