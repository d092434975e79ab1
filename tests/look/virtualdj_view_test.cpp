// VirtualDJ's decks from their CUE (and confirmed SYNC) labels, the enlarged second readings
// through a scripted recogniser, and the Automix list.
#include "look/virtualdj_view.h"

#include "look_fixtures.h"
#include "support/fake_ocr.h"
#include "support/temp_env.h"

#include <gtest/gtest.h>

using namespace quarlo;
using namespace quarlo::test;
using namespace quarlo::traktor_view;

namespace {

OcrWord vdj_word(const QString& text, int x, int y, int width = 24, int h = 12) { return {text, x, y, width, h}; }

}  // namespace

TEST(VirtualDjDecks, CueLabelsGiveTheJogWheels) {
    EXPECT_EQ(find_vdj_decks({vdj_word("CUE", 539, 529)}), (DeckMap{{"A", {621, 419}}}));
    EXPECT_EQ(find_vdj_decks({vdj_word("Cue", 1400, 529), vdj_word("cue", 539, 529)}), (DeckMap{{"A", {621, 419}}, {"B", {1482, 419}}}));
    EXPECT_EQ(find_vdj_decks({vdj_word("Cue", 1400, 529), vdj_word("cue", 539, 529)}).begin()->first, "A");
    // The top 12 % (129.6 of 1080) and labels up to 4 px wide are not read.
    EXPECT_EQ(find_vdj_decks({vdj_word("CUE", 539, 129)}), DeckMap{});
    EXPECT_TRUE(find_vdj_decks({vdj_word("CUE", 539, 130)}).contains("A"));
    EXPECT_EQ(find_vdj_decks({vdj_word("CUE", 539, 529, 4)}), DeckMap{});
    EXPECT_TRUE(find_vdj_decks({vdj_word("CUE", 539, 529, 5)}).contains("A"));
    // The upper of two CUE labels on a side wins; a centre on the middle is B.
    EXPECT_EQ(find_vdj_decks({vdj_word("CUE", 300, 900), vdj_word("CUE", 539, 529)}), (DeckMap{{"A", {621, 419}}}));
    EXPECT_EQ(find_vdj_decks({vdj_word("CUE", 948, 529)}).begin()->first, "B");
    EXPECT_EQ(find_vdj_decks({vdj_word("CUE", 947, 529)}).begin()->first, "A");
}

TEST(VirtualDjDecks, ASyncCountsOnlyWithAButtonBesideIt) {
    const OcrWord sync = vdj_word("SYNC", 1000, 500, 50);
    EXPECT_EQ(find_vdj_decks({sync, vdj_word("IN", 1100, 505)}), (DeckMap{{"B", {912, 318}}}));
    for (const OcrWord& other : {vdj_word("IN", 1100, 506), vdj_word("OUT", 700, 500), vdj_word("SYNC", 1100, 500)})
        EXPECT_EQ(find_vdj_decks({sync, other}), DeckMap{}) << other.text.toStdString() << other.x << "," << other.y;
    EXPECT_EQ(find_vdj_decks({sync, vdj_word("Out", 1100, 495), vdj_word("CUE", 1000, 600, 50)}), (DeckMap{{"B", {912, 318}}}))
        << "the higher label wins";
}

TEST(VirtualDjDecks, OddWordsAreSkipped) {
    EXPECT_EQ(find_vdj_decks({}), DeckMap{});
    EXPECT_EQ(find_vdj_decks({vdj_word("", 539, 529), vdj_word("CUE", 539, 529, 24, 0), vdj_word("CUE", 539, 529, -24)}), DeckMap{});
    EXPECT_EQ(find_vdj_decks({vdj_word("CUE", 539, 529)}, 0, 0).size(), 1u);
}

struct VirtualDjSecondLook : ::testing::Test {
    VirtualDjSecondLook() : img(1000, 600, QImage::Format_RGB32) {
        img.fill(QColor(20, 20, 20));
        for (int i = 0; i < 10; ++i) img.setPixelColor(100 * i + 5, 50 + 30 * i, Qt::white);
    }
    // What the recogniser reads in the upper 65 % enlarged by `s`: words at `s` times their place.
    void reads_at(int s, std::vector<OcrWord> words) {
        const QImage top = img.copy(0, 0, 1000, 390);
        OcrEngineLine line;
        for (const OcrWord& w : words) line.push_back({w.text, double(w.x * s), double(w.y * s), double(w.w * s), double(w.h * s)});
        ocr.backend->engine->pictures.emplace_back(top.scaled(1000 * s, 390 * s, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                                                   std::vector<OcrEngineLine>{line});
    }
    QImage img;
    FakeOcrScope ocr;
    LogCapture log;
};

TEST_F(VirtualDjSecondLook, BothDecksAtOnceNeedNoSecondLook) {
    EXPECT_EQ(vdj_decks(img, {vdj_word("CUE", 200, 300), vdj_word("CUE", 700, 300)}).size(), 2u);
    EXPECT_EQ(ocr.backend->engine->reads.load(), 0);
    EXPECT_EQ(log.count("virtualdj:"), 0);
}

TEST_F(VirtualDjSecondLook, TheTwoTimesLookAddsTheMissingSide) {
    reads_at(2, {vdj_word("CUE", 210, 320), vdj_word("CUE", 700, 300)});
    reads_at(3, {vdj_word("CUE", 700, 300)});
    const DeckMap decks = vdj_decks(img, {vdj_word("CUE", 200, 300)});
    EXPECT_EQ(decks, (DeckMap{{"A", {282, 190}}, {"B", {782, 190}}})) << "A stays the first reading's";
    EXPECT_EQ(ocr.backend->engine->reads.load(), 1);
    EXPECT_EQ(log.count("virtualdj: 2x look found ['A', 'B'] (had ['A'])"), 1);
}

TEST_F(VirtualDjSecondLook, ASideNoLookFindsStaysMissing) {
    reads_at(2, {vdj_word("CUE", 200, 300)});
    reads_at(3, {});
    const DeckMap decks = vdj_decks(img, {});
    EXPECT_EQ(decks, (DeckMap{{"A", {282, 190}}}));
    EXPECT_EQ(log.count("virtualdj: 2x look found ['A'] (had [])"), 1);
    EXPECT_EQ(log.count("virtualdj: 3x look found [] (had ['A'])"), 1);
    EXPECT_EQ(ocr.backend->engine->reads.load(), 2);
}

TEST_F(VirtualDjSecondLook, ARecognitionFailurePassesOn) {
    ocr.backend->engine->fails = true;
    EXPECT_ANY_THROW(vdj_decks(img, {vdj_word("CUE", 200, 300)}));
    EXPECT_EQ(vdj_decks(QImage(), {}), DeckMap{});
    EXPECT_EQ(vdj_decks(QImage(1, 1, QImage::Format_RGB32), {}), DeckMap{});
}

TEST(VirtualDjAutomix, TheListsEndAboveItsTabs) {
    const OcrWord header = vdj_word("AUTOMIX", 400, 500, 90);
    const std::optional<QPoint> none;
    const QSize picture(1920, 1080);
    // Words that are no tab stand right of the title's left part, where no song of the list does;
    // a word not taken leaves the guess 300 px below the title, (550, 800).
    struct Case {
        const char* name;
        std::vector<OcrWord> words;
        std::optional<QPoint> want;
        QSize picture = QSize(1920, 1080);
    } cases[] = {
        {"two tabs: the upper one", {header, vdj_word("Sidelist", 420, 900), vdj_word("Karaoke", 700, 905)}, QPoint(550, 865)},
        {"a tab 100 px below the title is not taken", {header, vdj_word("Remixes", 560, 600)}, QPoint(550, 800)},
        {"101 px below it is", {header, vdj_word("Sampler", 420, 601)}, QPoint(550, 566)},
        {"a tab 400 px to the side is not taken", {header, vdj_word("Sidelist", 800, 900)}, QPoint(550, 800)},
        {"399 px to the side it is", {header, vdj_word("Sidelist", 799, 900)}, QPoint(550, 865)},
        {"tab names are case-sensitive", {header, vdj_word("sidelist", 560, 900)}, QPoint(550, 800)},
        {"the upper of two titles", {vdj_word("AUTOMIX", 100, 700, 90), header, vdj_word("Sidelist", 420, 900)}, QPoint(550, 865)},
        // Without the other tabs: 300 px below the title, and above the panel's own tab.
        {"the own tab far below", {header, vdj_word("Automix", 420, 900)}, QPoint(550, 800)},
        {"the own tab closer than 335 px", {header, vdj_word("Automix", 420, 700)}, QPoint(550, 665)},
        {"the own tab 100 px below is not the panel's", {header, vdj_word("Automix", 560, 600)}, QPoint(550, 800)},
        // Or as far as its lowest song read (a word under the title's left part) reaches.
        {"songs lower than 300 px", {header, vdj_word("Sunrise", 395, 700), vdj_word("Moonlight", 395, 900)}, QPoint(550, 800)},
        {"the lowest song higher", {header, vdj_word("Sunrise", 395, 600), vdj_word("Moonlight", 380, 700)}, QPoint(550, 706)},
        {"words beside the title's left part", {header, vdj_word("Echo", 550, 900), vdj_word("Lane", 379, 900)}, QPoint(550, 800)},
        {"the title's own line", {header, vdj_word("LIST", 395, 505, 40, 20)}, QPoint(550, 800)},
        // With neither an empty list is taken 300 px below its title, while that lies in the picture.
        {"the title alone: an empty list", {header}, QPoint(550, 800)},
        {"the guess on the picture's last row", {header}, QPoint(550, 800), QSize(1920, 801)},
        {"the guess just under the picture", {header}, none, QSize(1920, 800)},
        {"the title near the window's bottom", {vdj_word("AUTOMIX", 400, 850, 90)}, none},
        {"the guess right of the picture", {vdj_word("AUTOMIX", 1780, 500, 90)}, none},
        {"no title", {}, none},
    };
    for (const Case& c : cases) EXPECT_EQ(find_vdj_automix(c.words, c.picture), c.want) << c.name;
    for (const char* closed : {"Automix", "automix", "AutoMix"})
        EXPECT_FALSE(find_vdj_automix({vdj_word(closed, 400, 500), vdj_word("Sidelist", 420, 900)}, picture)) << closed;
}
