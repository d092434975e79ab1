// Traktor's decks and Preparation slot from recognised words: the rules of the Favorites row,
// the drop point inside a deck and the lettering of full-size and small decks.
#include "look/traktor_words.h"

#include "look_fixtures.h"

#include <gtest/gtest.h>

using namespace quarlo;
using namespace quarlo::traktor_view;

namespace {

OcrWord w(const QString& text, int x, int y, int width = 40, int h = 12) { return {text, x, y, width, h}; }

// A Favorites row around a Preparation word at (x, y): three more names spread over 600 px.
std::vector<OcrWord> favorites(int y, const QString& prep = QStringLiteral("Preparation"), int x = 700) {
    return {w("Collection", 100, y), w(prep, x, y, 91, 15), w("History", 400, y + 2), w("Remix", 1300, y - 3)};
}

}  // namespace

TEST(TraktorWords, ThePreparationSlotOnTheFavoritesRow) {
    EXPECT_EQ(find_prep(favorites(200, "Preparation", 100 + 600)), QPoint(745, 207));
    EXPECT_EQ(find_prep({w("Collection", 10, 200), w("Preparation", 100, 200, 91, 15), w("History", 400, 200), w("Remix", 800, 200)}),
              QPoint(145, 207));
    for (const char* text : {"PREPARATION", "preperation", "Preparation:", "PREPARATIONS"})
        EXPECT_TRUE(find_prep(favorites(200, text)).has_value()) << text;
    for (const char* text : {"Prepare", "xPreparation", "Prep"}) EXPECT_FALSE(find_prep(favorites(200, text)).has_value()) << text;
}

TEST(TraktorWords, PlaylistsHeadersAndShortRowsAreNotTheSlot) {
    // A count in parentheses 0 to 24 px after the name is the tree's playlist.
    for (const auto& [gap, taken] : {std::pair{0, false}, std::pair{24, false}, std::pair{25, true}, std::pair{-1, true}}) {
        auto words = favorites(200);
        words.push_back(w("(12)", 700 + 91 + gap, 202));
        EXPECT_EQ(find_prep(words).has_value(), taken) << gap;
    }
    for (const auto& [word, taken] : {std::pair{"CPU", false}, std::pair{"traktor", false}, std::pair{"CPU:", true}}) {
        auto words = favorites(200);
        words.push_back(w(word, 900, 204));
        EXPECT_EQ(find_prep(words).has_value(), taken) << word;
    }
    // The row: at least three other words whose left edges spread over more than 500 px.
    const std::vector<OcrWord> two = {w("Preparation", 300, 200), w("A", 0, 200), w("B", 1500, 200)};
    EXPECT_FALSE(find_prep(two).has_value());
    for (const auto& [spread, taken] : {std::pair{501, true}, std::pair{500, false}}) {
        const std::vector<OcrWord> row = {w("Preparation", 300, 200), w("A", 0, 200), w("B", 200, 206), w("C", spread, 194)};
        EXPECT_EQ(find_prep(row).has_value(), taken) << spread;
    }
    const std::vector<OcrWord> far_row = {w("Preparation", 300, 200), w("A", 0, 200), w("B", 200, 207), w("C", 900, 200)};
    EXPECT_FALSE(find_prep(far_row).has_value()) << "7 px off the line";
}

TEST(TraktorWords, TheUpperSlotWinsThenTheEarlierWord) {
    auto words = favorites(500, "Preparation", 720);
    for (const OcrWord& o : favorites(300, "PREPARATION", 700)) words.push_back(o);
    EXPECT_EQ(find_prep(words), QPoint(745, 307));
    std::vector<OcrWord> level = favorites(300, "Preparation", 600);
    level.push_back(w("Preparation", 1000, 300, 91, 15));
    EXPECT_EQ(find_prep(level), QPoint(645, 307));
    EXPECT_FALSE(find_prep({}).has_value());
}

TEST(TraktorWords, TheDropPointOfAFullSizeDeck) {
    const QPoint sync(40, 300);
    EXPECT_EQ(_drop_point(sync, 980, {{45, 520}}), QPoint(370, 345));
    EXPECT_EQ(_drop_point(sync, 980, {}), QPoint(370, 338));
    const std::pair<QPoint, bool> cues[] = {{{45, 300}, false}, {{45, 700}, false}, {{45, 699}, true}, {{980, 520}, false},
                                            {{20, 520}, true},  {{19, 520}, false}};
    for (const auto& [cue, counted] : cues) EXPECT_EQ(_drop_point(sync, 980, {cue}) != QPoint(370, 338), counted) << cue.x() << "," << cue.y();
}

TEST(TraktorWords, FourFullSizeDecksInTwoRows) {
    const std::vector<OcrWord> words = {w("SYNC", 20, 150), w("Sync", 980, 152), w("sync", 20, 440), w("SYNC", 980, 441),
                                        w("CUE", 22, 270),  w("CUE", 982, 270),  w("CUE", 22, 560),  w("CUE", 982, 561)};
    const DeckMap decks = _merge(words, {}, 1920);
    EXPECT_EQ(decks, (DeckMap{{"A", {350, 145}}, {"B", {1310, 146}}, {"C", {350, 435}}, {"D", {1310, 436}}}));
}

TEST(TraktorWords, RowsColumnsAndSpans) {
    // On one row the left deck ends 20 px before the right deck's SYNC: a CUE at x 985 is the right deck's.
    const DeckMap row = _merge({w("SYNC", 40, 300), w("SYNC", 1000, 305), w("CUE", 985, 500)}, {}, 1920);
    EXPECT_EQ(row, (DeckMap{{"A", {370, 338}}, {"B", {1330, 337}}}));
    EXPECT_EQ(row.begin()->first, "B") << "letters are given from the top down";
    // 16 px apart they are two rows: the left one's area reaches the picture's edge.
    const DeckMap apart = _merge({w("SYNC", 40, 300), w("SYNC", 1000, 316), w("CUE", 985, 500)}, {}, 1920);
    EXPECT_EQ(apart.find("A"), QPoint(370, 335));

    // A CUE 300 to 399 px below: no full-size deck, so a small-deck point near it takes its place...
    EXPECT_EQ(_merge({w("SYNC", 40, 300), w("CUE", 45, 650)}, {{"A", {400, 330}}}, 1920), (DeckMap{{"A", {400, 330}}}));
    // ...and without one the SYNC keeps its own point, placed against that CUE.
    EXPECT_EQ(_merge({w("SYNC", 40, 300), w("CUE", 45, 650)}, {}, 1920), (DeckMap{{"A", {370, 410}}}));

    // Inner rows of a full-size deck (span 190 to 580) are not small decks; its edges and the
    // other column are.
    const std::vector<OcrWord> deck = {w("SYNC", 40, 300), w("CUE", 45, 520)};
    for (const auto& [y, kept] : {std::pair{400, false}, std::pair{190, true}, std::pair{580, true}}) {
        const DeckMap d = _merge(deck, {{"C", {400, y}}}, 1920);
        EXPECT_EQ(d.size(), kept ? 2u : 1u) << y;
    }
    EXPECT_EQ(_merge(deck, {{"B", {1200, 400}}}, 1920).size(), 2u);
}

TEST(TraktorWords, LettersFollowTheColumnsAndRows) {
    // Two points of one column at most 60 px apart with none above: the upper keeps "A".
    EXPECT_EQ(_merge({}, {{"A", {300, 400}}, {"C", {320, 460}}}, 1920), (DeckMap{{"A", {300, 400}}}));
    // A left deck far below the right one is in the second row.
    EXPECT_EQ(_merge({}, {{"A", {300, 700}}, {"B", {1300, 345}}}, 1920), (DeckMap{{"B", {1300, 345}}, {"C", {300, 700}}}));
    // ...unless C is taken already.
    const DeckMap three = _merge({}, {{"A", {300, 500}}, {"C", {300, 800}}, {"B", {1300, 300}}}, 1920);
    EXPECT_EQ(three, (DeckMap{{"A", {300, 500}}, {"B", {1300, 300}}, {"C", {300, 800}}}));
    // The middle of the picture belongs to the right column.
    EXPECT_EQ(_merge({}, {{"X", {960, 300}}}, 1920), (DeckMap{{"B", {960, 300}}}));
    EXPECT_TRUE(_merge({}, {}, 1920).empty());
}
