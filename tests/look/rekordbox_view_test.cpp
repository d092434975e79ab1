// Rekordbox's decks, Tag List and track list from recognised words, and the selected-row colour.
#include "look/rekordbox_view.h"

#include "look_fixtures.h"

#include <gtest/gtest.h>

using namespace quarlo;
using namespace quarlo::traktor_view;

namespace {

// The default width and height matter to the expected values: pairs are judged by the space
// between the first word's right edge and the second word's left edge.
OcrWord rb_word(const QString& text, int x, int y, int width = 30, int h = 12) { return {text, x, y, width, h}; }

// A deck header: KEY at (x, y) 30 px wide, SYNC `gap` px to its right, `dy` lower.
std::vector<OcrWord> deck(int x, int y, int gap = 10, int dy = 0, const char* key = "KEY", const char* sync = "SYNC") {
    // The 30 is rb_word's default width, so gap counts from KEY's right edge. If that default
    // changes, this number must change with it, or the gap cases below test other distances.
    return {rb_word(key, x, y), rb_word(sync, x + 30 + gap, y + dy, 40)};
}

// The left list is taken by value, so shared lists such as lone, top and browser can be extended
// in one case after another without growing themselves.
std::vector<OcrWord> operator+(std::vector<OcrWord> a, const std::vector<OcrWord>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST(RekordboxDecks, KeyAndSyncHeadEachDeck) {
    // A deck's point lies 420 px left of and 60 px below KEY's top-left corner: 700 - 420 = 280
    // and 90 + 60 = 150 for A, 1660 - 420 = 1240 and 95 + 60 = 155 for B.
    EXPECT_EQ(find_rekordbox_decks(deck(700, 90) + deck(1660, 95)), (DeckMap{{"A", {280, 150}}, {"B", {1240, 155}}}));
    // Gap and height rules of the pair; case does not matter.
    struct Case {
        int gap, dy;
        const char *key, *sync;
        bool anchor;
    } cases[] = {{10, 0, "key", "Sync", true}, {0, 0, "KEY", "SYNC", false}, {39, 0, "KEY", "SYNC", true}, {40, 0, "KEY", "SYNC", false},
                 {10, 6, "KEY", "SYNC", true}, {10, -6, "KEY", "SYNC", true}, {10, 7, "KEY", "SYNC", false}};
    // The pair stands at x = 700, in the left half, so an accepted pair shows up as deck A and a
    // refused one leaves no A.
    for (const Case& c : cases)
        EXPECT_EQ(find_rekordbox_decks(deck(700, 90, c.gap, c.dy, c.key, c.sync)).contains("A"), c.anchor) << c.gap << " " << c.dy;
}

TEST(RekordboxDecks, OnlyTheTopRowCountsAndItsOuterDecks) {
    // A pair 15 px below the topmost one (105 against 90) still belongs to the row; at 16 px, in
    // the next case, it is dropped and A stands alone.
    EXPECT_EQ(find_rekordbox_decks(deck(700, 90) + deck(1660, 105)).size(), 2u);
    EXPECT_EQ(find_rekordbox_decks(deck(700, 90) + deck(1660, 106)), (DeckMap{{"A", {280, 150}}}));
    // The order of the words does not matter: the leftmost pair (700) becomes A, the rightmost
    // (1660) B, and the one at 1200 is left out. Both keep their own height, 92 + 60 = 152 and 88
    // + 60 = 148.
    EXPECT_EQ(find_rekordbox_decks(deck(1200, 90) + deck(700, 92) + deck(1660, 88)), (DeckMap{{"A", {280, 152}}, {"B", {1240, 148}}}));
    // A lone deck goes by its half; the middle belongs to the right.
    EXPECT_EQ(find_rekordbox_decks(deck(1200, 90)), (DeckMap{{"B", {780, 150}}}));
    // Without a width argument the halves meet at 960, half of 1920. The deck's KEY is compared,
    // not its point, which is at 540 here.
    EXPECT_EQ(find_rekordbox_decks(deck(960, 90)), (DeckMap{{"B", {540, 150}}}));
    EXPECT_EQ(find_rekordbox_decks(deck(959, 90)), (DeckMap{{"A", {539, 150}}}));
}

TEST(RekordboxDecks, ABeatLabelStandsInForTheOtherDecksKey) {
    // Lone A at 700; BEAT labels at the right: the one nearest 700 + 960 wins.
    const auto lone = deck(700, 90);
    // A BEAT label stands for a KEY 103 px to its left and 5 px lower. The two labels give 1500
    // and 1670; 1670 is 10 px from the expected 1660, so B is at 1670 - 420 = 1250 and 86 + 5 + 60
    // = 151.
    EXPECT_EQ(find_rekordbox_decks(lone + std::vector{rb_word("BEAT", 1500 + 103, 80), rb_word("BEAT", 1670 + 103, 86)}),
              (DeckMap{{"A", {280, 150}}, {"B", {1250, 151}}}));
    // The label at 100 stands for a KEY at 105, which is 15 px below A's 90 and the last height
    // accepted. The first label in the next loop, at 101, is one pixel too low.
    EXPECT_EQ(find_rekordbox_decks(lone + std::vector{rb_word("BEAT", 1660 + 103, 100)}).find("B"), QPoint(1240, 165)) << "15 px off";
    // Unlike KEY and SYNC, BEAT must be in capitals, and a label far left of the expected place
    // gives no deck B.
    for (const auto& beat : {rb_word("BEAT", 1660 + 103, 101), rb_word("Beat", 1763, 85), rb_word("beat", 1763, 85), rb_word("BEAT", 400, 85)})
        EXPECT_EQ(find_rekordbox_decks(lone + std::vector{beat}), (DeckMap{{"A", {280, 150}}})) << beat.text.toStdString() << beat.x;
}

TEST(RekordboxDecks, ExportModePlayers) {
    const auto top = std::vector{rb_word("EXPORT", 20, 40)};
    EXPECT_EQ(find_rekordbox_decks({rb_word("KEY", 100, 100), rb_word("Collection", 10, 600)}), DeckMap{}) << "no pair, no EXPORT";
    // EXPORT has to stand in the top-left corner: x = 200 is too far right here, and y = 150 is
    // too low in the next case.
    EXPECT_EQ(find_rekordbox_decks({rb_word("EXPORT", 200, 40)}), DeckMap{});
    EXPECT_EQ(find_rekordbox_decks({rb_word("EXPORT", 20, 150)}), DeckMap{});
    // The browser word must be at least 90 px below EXPORT for players to fit between them: 129 -
    // 40 = 89 gives none, 130 - 40 = 90 gives player A.
    EXPECT_EQ(find_rekordbox_decks(top + std::vector{rb_word("Collection", 10, 129)}), DeckMap{}) << "FULL BROWSER: 89 px";
    EXPECT_EQ(find_rekordbox_decks(top + std::vector{rb_word("Preview", 10, 130)}), (DeckMap{{"A", {864, 125}}}));
    // The second argument is the width. The point's x is 0.45 of it, 450 for 1000 and 864 for the
    // 1920 used above, while its y stays the same.
    EXPECT_EQ(find_rekordbox_export_players(top + std::vector{rb_word("Artwork", 10, 130)}, 1000), (DeckMap{{"A", {450, 125}}}));
    // Player B: a second MEMORY label more than 150 px below the first; else a MASTER pair.
    const auto browser = std::vector{rb_word("Collection", 10, 800)};
    // Labels exactly 150 px apart still give one player. At 151 px, in the next case, B appears 65
    // px below the second label, 251 + 65 = 316, and the label's case does not matter.
    EXPECT_EQ(find_rekordbox_decks(top + browser + std::vector{rb_word("MEMORY", 300, 100), rb_word("MEMORY", 300, 250)}).size(), 1u);
    EXPECT_EQ(find_rekordbox_decks(top + browser + std::vector{rb_word("MEMORY", 300, 100), rb_word("memory", 300, 251)}).find("B"), QPoint(864, 316));
    EXPECT_EQ(find_rekordbox_decks(top + browser + std::vector{rb_word("MEMORY", 300, 100), rb_word("MEMORY", 300, 810)}).size(), 1u)
        << "a label in the browser is not player B's";
    // Without MEMORY labels, two MASTER words right of 0.6 of the width (1152 of 1920) show player
    // B, 40 px above the lower one: 300 - 40 = 260.
    EXPECT_EQ(find_rekordbox_decks(top + browser + std::vector{rb_word("MASTER", 1500, 110), rb_word("MASTER", 1500, 300)}).find("B"), QPoint(864, 260));
    EXPECT_EQ(find_rekordbox_decks(top + browser + std::vector{rb_word("MASTER", 1152, 110), rb_word("MASTER", 1152, 300)}).size(), 1u)
        << "exactly at 0.6 of the width";
    EXPECT_EQ(find_rekordbox_decks(top + std::vector{rb_word("MEMORY", 300, 100), rb_word("MEMORY", 300, 2000)}).find("B"), QPoint(864, 2065))
        << "without a browser word every label below EXPORT counts";
}

// The point's x is Tag's x plus 480. Its y is 30 px below a column header if one fits (326 + 30 =
// 356, 359 + 30 = 389), else 55 px below the panel's title (300 + 55 = 355). Column headers must
// match in case, so "artist" falls back to 355, while the title may be in any case shown here.
TEST(RekordboxTagList, TheOpenPanelsFirstRow) {
    EXPECT_FALSE(find_rekordbox_taglist({rb_word("TAG", 100, 300), rb_word("Track", 200, 326)}));
    EXPECT_EQ(find_rekordbox_taglist({rb_word("Tag", 100, 300), rb_word("LIST", 135, 302), rb_word("Track", 200, 326)}), QPoint(580, 356));
    EXPECT_EQ(find_rekordbox_taglist({rb_word("tag", 100, 300), rb_word("list", 135, 300)}), QPoint(580, 355));
    // The gap to "list" is 0 to 19 px; the higher header wins.
    EXPECT_TRUE(find_rekordbox_taglist({rb_word("Tag", 100, 300), rb_word("List", 130, 300)}));
    EXPECT_FALSE(find_rekordbox_taglist({rb_word("Tag", 100, 300), rb_word("List", 150, 300)}));
    // The title at y = 300 wins although it comes later in the list; the other one would have
    // given x = 980.
    EXPECT_EQ(find_rekordbox_taglist({rb_word("Tag", 500, 400), rb_word("List", 535, 400), rb_word("Tag", 100, 300), rb_word("List", 135, 300)}), QPoint(580, 355));
    // Column headers 9 to 59 px below, right of the header's x.
    for (const auto& [word, row] : {std::pair{rb_word("Artist", 200, 308), 355}, std::pair{rb_word("Artist", 200, 360), 355},
                                    std::pair{rb_word("Artist", 100, 320), 355}, std::pair{rb_word("Genre", 101, 359), 389},
                                    std::pair{rb_word("artist", 200, 320), 355}})
        EXPECT_EQ(find_rekordbox_taglist({rb_word("Tag", 100, 300), rb_word("List", 135, 300), word}), QPoint(580, row))
            << word.text.toStdString() << " " << word.x << "," << word.y;
}

TEST(RekordboxBrowser, CountLineHeadersAndTimeColumn) {
    // The reader returns the count line as two words. The number ends at 100 + 25 = 125 and
    // "Tracks)" starts at 130, 2 px lower, which is near enough to belong together.
    const auto count = [](const char* n, int y = 300) { return std::vector{rb_word(n, 100, y, 25), rb_word("Tracks)", 130, y + 2, 50)}; };
    EXPECT_EQ(find_rekordbox_browser(count("(12"))->count, 12);
    // A letter O, large or small, is taken as a zero, since the reader can mix them up: "(1O"
    // counts as 10.
    EXPECT_EQ(find_rekordbox_browser(count("(1O"))->count, 10);
    EXPECT_EQ(find_rekordbox_browser(count("(1o"))->count, 10);
    // The number needs its opening bracket, at least one digit and nothing else after it, so a
    // closing bracket or another letter rules the word out.
    for (const char* bad : {"(12)", "12", "(", "(1a"}) EXPECT_FALSE(find_rekordbox_browser(count(bad))) << bad;
    EXPECT_FALSE(find_rekordbox_browser({rb_word("(12", 100, 300, 25), rb_word("Tracks)", 160, 300)})) << "no Tracks beside it";
    EXPECT_FALSE(find_rekordbox_browser({}));

    // Two count lines: the lower one; only the search box: no count.
    const auto two = count("(5", 100) + count("(40", 300);
    EXPECT_EQ(find_rekordbox_browser(two)->count, 40);
    // The search box alone proves that the browser is open, so a state comes back, but with
    // neither a count nor a row.
    const auto search = find_rekordbox_browser({rb_word("Search", 100, 300, 50), rb_word("within", 160, 301)});
    ASSERT_TRUE(search);
    EXPECT_FALSE(search->count);
    EXPECT_FALSE(search->row);

    const auto headers = [](int dy) { return std::vector{rb_word("Artwork", 100, 300 + dy), rb_word("Track Title", 300, 302 + dy)}; };
    // Headers 50 px below the count line are too far away to count as its column headers, so their
    // lack of a Time column is not reported either.
    BrowserState none = *find_rekordbox_browser(count("(3") + headers(50));
    EXPECT_FALSE(none.row);
    EXPECT_FALSE(none.no_time);
    EXPECT_FALSE(find_rekordbox_browser(count("(3") + std::vector{rb_word("Artwork", 100, 308)})->no_time) << "8 px below is too close";
    EXPECT_TRUE(find_rekordbox_browser(count("(3") + std::vector{rb_word("Artwork", 100, 309)})->no_time);
    // The headers are at 320 and 322, near enough to the count line. Time at 329 is too low to be
    // in their row, so it gives no row and no_time stays set.
    const BrowserState no_time = *find_rekordbox_browser(count("(3") + headers(20) + std::vector{rb_word("Time", 900, 329)});
    EXPECT_TRUE(no_time.no_time);
    EXPECT_FALSE(no_time.row);
    EXPECT_EQ(no_time.count, 3);
    // The last two are misreadings of "Time" that are accepted as the column's header.
    for (const char* time : {"Time", "lime", "Tirne"}) {
        // The Time word at 900 is used and the one at 1200 is not: the row's point is 30 px right
        // of it and 28 px below it, 900 + 30 = 930 and 396 + 28 = 424.
        const BrowserState s = *find_rekordbox_browser(count("(3", 380) + headers(100) + std::vector{rb_word(time, 900, 396), rb_word("Time", 1200, 400)});
        EXPECT_EQ(s.row, QPoint(930, 424)) << time;
        EXPECT_FALSE(s.no_time);
    }
}

TEST(RekordboxBrowser, TheSelectedRowIsBrightBlue) {
    // Rows: bright blue selected with focus, dull selected without, dark others.
    QImage img(400, 100, QImage::Format_RGB32);
    img.fill(QColor(0, 0, 0));
    EXPECT_FALSE(rekordbox_row_selected(img, {200, 50}));
    img.fill(QColor(49, 75, 103));
    EXPECT_FALSE(rekordbox_row_selected(img, {200, 50}));
    img.fill(QColor(53, 113, 227));
    EXPECT_TRUE(rekordbox_row_selected(img, {200, 50}));
    // The answer must not depend on how the picture stores its pixels; this format has three bytes
    // for each instead of four.
    EXPECT_TRUE(rekordbox_row_selected(img.convertToFormat(QImage::Format_RGB888), {200, 50}));
    EXPECT_FALSE(rekordbox_row_selected(img, {5000, 50})) << "no sample inside";
    EXPECT_FALSE(rekordbox_row_selected(QImage(), {0, 0}));

    // 63 samples: the columns are 6 px apart (x = 140, 146, … 260); paint the first k columns blue.
    const auto columns_blue = [](int k, int x0 = 140) {
        QImage pic(400, 100, QImage::Format_RGB32);
        pic.fill(Qt::black);
        QPainter p(&pic);
        // The strips are one pixel wide, so they count only if the samples fall on exactly these
        // columns. Their height, rows 40 to 59, covers the sample rows around y = 50.
        for (int i = 0; i < k; ++i) p.fillRect(QRect(x0 + 6 * i, 40, 1, 20), QColor(53, 113, 227));
        return pic;
    };
    // 11 columns × 3 = 33 ≥ 31.5 → true; 10 × 3 = 30 → false. Then one more sample (a single pixel).
    EXPECT_TRUE(rekordbox_row_selected(columns_blue(11), {200, 50}));
    EXPECT_FALSE(rekordbox_row_selected(columns_blue(10), {200, 50}));
    QImage c31 = columns_blue(10);
    // Column 200 is 140 + 6 × 10, the first one that k = 10 left black, so this pixel and the next
    // add exactly one sample each.
    c31.setPixelColor(200, 47, QColor(53, 113, 227));  // one sample more: 31 of 63
    EXPECT_FALSE(rekordbox_row_selected(c31, {200, 50}));
    c31.setPixelColor(200, 50, QColor(53, 113, 227));  // 32 of 63
    EXPECT_TRUE(rekordbox_row_selected(c31, {200, 50}));
    // Near the left edge: 14 columns (42 samples) inside; 7 blue columns (21 samples) are half.
    EXPECT_TRUE(rekordbox_row_selected(columns_blue(7, 0), {18, 50}));
    // Samples outside the picture drop out of the total. Six columns give 18 of 42, less than
    // half; seven give 21 of 42, and exactly half is enough. Measured against the full 63, those
    // 21 would have failed.
    EXPECT_FALSE(rekordbox_row_selected(columns_blue(6, 0), {18, 50}));
}
