// One look from picture to mouse coordinates with a scripted recogniser: the resize and the
// conversion, the Traktor readers in the pipeline, the memo, the other programs' rows, failures
// and pictures that are no DJ window at all.
#include "look/analyze.h"

#include "core/djsoft.h"
#include "look_fixtures.h"
#include "support/fake_ocr.h"
#include "support/temp_env.h"

#include <QPainter>
#include <gtest/gtest.h>

using namespace quarlo;
using namespace quarlo::test;
using namespace quarlo::traktor_view;

namespace {

OcrEngineWord word(const char* text, int x, int y, int w = 37, int h = 9) { return {QString::fromUtf8(text), double(x), double(y), double(w), double(h)}; }

// Four full-size decks and the Favorites row, as the recogniser reports them.
std::vector<OcrEngineLine> traktor_words() {
    return {{word("SYNC", 20, 150), word("MASTER", 80, 150)},
            {word("SYNC", 980, 152)},
            {word("CUE", 22, 270, 29), word("CUE", 982, 270, 29)},
            {word("SYNC", 20, 440), word("SYNC", 980, 441)},
            {word("CUE", 22, 560, 29), word("CUE", 982, 561, 29)},
            {word("Collection", 25, 643, 69, 11), word("Preparation", 497, 643, 81, 14), word("History", 734, 643, 49, 14),
             word("Remix", 1679, 643, 43, 11)}};
}

// A dark picture with a light mark inside each word's box, so labels have a shape to remember.
QImage marked(const std::vector<OcrEngineLine>& lines, QSize size = QSize(1920, 1080)) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(QColor(19, 19, 19));
    QPainter p(&img);
    for (const auto& line : lines)
        for (const auto& w : line) {
            p.fillRect(QRectF(w.x, w.y, 3, w.h), QColor(220, 220, 220));
            p.fillRect(QRectF(w.x, w.y + w.h - 3, w.w, 3), QColor(220, 220, 220));
        }
    return img;
}

struct Analyze : ::testing::Test {
    void SetUp() override {
        djsoft::set_current(djsoft::TRAKTOR);
        forget_last_look();
        set_wall_clock([] { return 5000.0; });
        ocr.backend->engine->otherwise = traktor_words();
        // A lone label's partner is read again on a small part of the picture: the script
        // describes whole windows only.
        ocr.backend->engine->min_width = 600;
    }
    void TearDown() override {
        djsoft::set_current(djsoft::TRAKTOR);
        forget_last_look();
        set_wall_clock({});
        other_readers() = layout_readers();
    }
    int reads() const { return ocr.backend->engine->reads.load(); }
    FakeOcrScope ocr;
    LogCapture log;
};

bool inside(const LookResult& r, QPoint p) { return r.rect.l <= p.x() && p.x() <= r.rect.r && r.rect.t <= p.y() && p.y() <= r.rect.b; }


TEST(Conversion, ToMouseCoordinatesRoundsHalvesToEven) {
    struct Case {
        double ui, ppc;
        int l, t, x, y;
        QPoint want;
    } cases[] = {{1.25, 1.0, 100, 40, 500, 250, {600, 290}}, {1.0, 1.0, 100, 40, 500, 250, {500, 240}},
                 {1.24, 1.0, 100, 40, 500, 250, {596, 288}}, {1.26, 1.0, 100, 40, 500, 250, {604, 292}},
                 {1.25, 2.0, 100, 40, 500, 250, {350, 165}}, {1.25, 2.0, 0, 0, 1, 3, {0, 2}},
                 {1.25, 2.0, 0, 0, 5, 7, {2, 4}}};
    for (const Case& c : cases) EXPECT_EQ((Conversion{REF_SCALE / c.ui, c.ppc, c.l, c.t}.to_coord(c.x, c.y)), c.want) << c.ui << " " << c.x;
}

TEST(Conversion, PicturesAreResizedToTheReferenceScale) {
    struct Case {
        QSize in;
        double ui;
        QSize out;
    } cases[] = {{{1920, 1080}, 1.0, {2400, 1350}}, {{1920, 1080}, 1.24, {1920, 1080}}, {{1920, 1080}, 1.5, {1600, 900}},
                 {{2, 6}, 1.0, {2, 8}},             {{1, 1}, 2.5, {1, 1}}};
    for (const Case& c : cases) {
        QImage img(c.in, QImage::Format_Grayscale8);
        img.fill(0);
        const auto [out, f] = _at_ref_scale(img, c.ui);
        EXPECT_EQ(out.size(), c.out) << c.ui;
        EXPECT_EQ(out.depth(), 32);
        EXPECT_DOUBLE_EQ(f, REF_SCALE / c.ui);
    }
}

TEST_F(Analyze, ATraktorLookGivesMouseCoordinatesAndIsRemembered) {
    const ScreenShot shot{marked(traktor_words()), {100, 50, 2020, 1130}, 1.25, 1.0};
    const auto look = analyze(shot);
    ASSERT_TRUE(look);
    EXPECT_EQ(look->decks, (DeckMap{{"A", {450, 195}}, {"B", {1410, 196}}, {"C", {450, 485}}, {"D", {1410, 486}}}));
    EXPECT_EQ(look->prep, QPoint(637, 700));
    EXPECT_FALSE(look->browser);
    EXPECT_EQ(look->rect, (WindowRect{100, 50, 2020, 1130}));
    EXPECT_EQ(look->at, 5000.0);
    EXPECT_EQ(log.count("traktor view: decks={A: (450, 195), B: (1410, 196), C: (450, 485), D: (1410, 486)} prep=(637, 700) ("), 1);
    ASSERT_TRUE(_memo_last());
    EXPECT_EQ(_memo_last()->prints.size(), 11u) << "four SYNC, four CUE, MASTER, Preparation and History";

    const auto again = analyze(shot, true);
    ASSERT_TRUE(again);
    EXPECT_EQ(reads(), 1) << "answered without reading text";
    EXPECT_EQ(again->decks, look->decks);
    EXPECT_EQ(again->prep, look->prep);
    EXPECT_EQ(log.count("traktor view: same layout, decks="), 1);
    EXPECT_TRUE(log.lines().filter("same layout").first().contains("no text reading"));

    analyze(shot);
    EXPECT_EQ(reads(), 2) << "without reuse the window is read";
}

TEST_F(Analyze, PointsOutsideTheWindowAreDropped) {
    // A's point lands exactly on the right edge; B and the Preparation slot lie beyond it.
    const ScreenShot shot{marked(traktor_words()), {100, 50, 450, 1130}, 1.25, 1.0};
    const auto look = analyze(shot);
    ASSERT_TRUE(look);
    EXPECT_EQ(look->decks, (DeckMap{{"A", {450, 195}}, {"C", {450, 485}}}));
    EXPECT_FALSE(look->prep);
    EXPECT_EQ(log.count("traktor view: dropped points outside the window (100, 50, 450, 1130): {B: (1410, 196), D: (1410, 486), prep: (637, 700)}"), 1);
    for (const QPoint& p : {QPoint(450, 195), QPoint(450, 485)}) EXPECT_TRUE(inside(*look, p));
    // Answered from the memo, the same points are dropped without a line.
    const auto again = analyze(shot, true);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->decks, look->decks);
    EXPECT_FALSE(again->prep);
    EXPECT_EQ(log.count("traktor view: dropped points"), 1);
}

TEST_F(Analyze, APictureReachingOffTheScreenCountsFromItsOrigin) {
    // The window's content starts 1000 pixels left of the screen; the shot's rect is its part on
    // the screen. The left decks lie off it and are not offered; the right ones keep their places.
    for (const double ui : {1.25, 1.0}) {
        forget_last_look();
        const QImage img = marked(traktor_words());
        const QImage pic = ui == 1.25 ? img : img.scaled(1536, 864);
        const int right = ui == 1.25 ? -1000 + 1920 : -1000 + 1536;
        const ScreenShot shot{pic, {0, 50, right, 50 + pic.height()}, ui, 1.0, QPoint(-1000, 50)};
        const auto look = analyze(shot);
        ASSERT_TRUE(look);
        const DeckMap want = ui == 1.25 ? DeckMap{{"B", {1410 - 1100, 196}}, {"D", {1410 - 1100, 486}}}
                                        : DeckMap{{"B", {-1000 + 1048, 50 + 117}}, {"D", {-1000 + 1048, 50 + 349}}};
        EXPECT_EQ(look->decks, want) << ui;
        EXPECT_FALSE(look->prep) << "the Preparation slot is off the screen too";
        EXPECT_EQ(look->rect, shot.rect);
        // The memo answers with the same points, and a window moved elsewhere is read again.
        const auto again = analyze(shot, true);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->decks, want);
        const int before = reads();
        ScreenShot moved = shot;
        moved.origin = QPoint(-990, 50);
        ASSERT_TRUE(analyze(moved, true));
        EXPECT_EQ(reads(), before + 1) << ui;
    }
}

TEST_F(Analyze, AtOneHundredPercentThePictureIsEnlargedFirst) {
    const ScreenShot shot{marked(traktor_words()).scaled(1536, 864), {0, 0, 1536, 864}, 1.0, 1.0};
    const auto look = analyze(shot);
    ASSERT_TRUE(look);
    EXPECT_EQ(ocr.backend->engine->last_size, QSize(1920, 1080));
    EXPECT_EQ(look->decks.find("A"), QPoint(280, 116));
    EXPECT_EQ(look->prep, QPoint(430, 520));
    // A shot without scales counts as the reference scale and one pixel per coordinate.
    const auto plain = analyze(ScreenShot{marked(traktor_words()), {0, 0, 1920, 1080}, std::nullopt, std::nullopt});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->decks.find("A"), QPoint(350, 145));
}

TEST_F(Analyze, AboveTheReferenceScaleTheTextIsReadFromThePictureAsItCame) {
    // At 150 % the picture is 1.2 times the reference size. Shrunk by dropping rows, thin strokes
    // would go; the recogniser reads the picture as it came and its words are brought down.
    std::vector<OcrEngineLine> big = traktor_words();
    for (auto& line : big)
        for (auto& w : line) w = {w.text, w.x * 1.2, w.y * 1.2, w.w * 1.2, w.h * 1.2};
    ocr.backend->engine->otherwise = big;
    const ScreenShot shot{marked(big, QSize(2304, 1296)), {0, 0, 2304, 1296}, 1.5, 1.0};
    const auto look = analyze(shot);
    ASSERT_TRUE(look);
    EXPECT_EQ(ocr.backend->engine->last_size, QSize(2304, 1296));
    // The same layout as at the reference scale, 1.2 times as far from the corner.
    const std::pair<const char*, QPoint> want[] = {{"A", {420, 174}}, {"B", {1572, 176}}, {"C", {420, 522}}, {"D", {1572, 523}}};
    for (const auto& [letter, p] : want) {
        const auto got = look->decks.find(QString::fromLatin1(letter));
        ASSERT_TRUE(got) << letter;
        EXPECT_LE((*got - p).manhattanLength(), 3) << letter << " at " << got->x() << "," << got->y();
    }
    ASSERT_TRUE(look->prep);
    EXPECT_LE((*look->prep - QPoint(644, 780)).manhattanLength(), 3);
}

TEST_F(Analyze, WithoutARecogniserNoProgramGetsALook) {
    ocr.backend->tags = {QStringLiteral("he-IL")};
    const ScreenShot shot{marked(traktor_words()), {0, 0, 1920, 1080}, 1.25, 1.0};
    auto kept = std::make_shared<MemoRecord>();
    _memo_store(kept);
    for (const DJApp* app : djsoft::APPS) {
        djsoft::set_current(*app);
        EXPECT_FALSE(analyze(shot)) << app->key.toStdString();
    }
    EXPECT_EQ(_memo_last(), kept) << "a look that ends early leaves the memo";
    EXPECT_EQ(traktor_view::_ocr().missing(), "no_latin");
}

TEST_F(Analyze, OnlyTraktorAndVirtualDjLooksAreRemembered) {
    const ScreenShot shot{marked(traktor_words()), {0, 0, 1920, 1080}, 1.25, 1.0};
    for (const DJApp* app : {&djsoft::REKORDBOX, &djsoft::SERATO}) {
        djsoft::set_current(djsoft::TRAKTOR);
        ASSERT_TRUE(analyze(shot));
        ASSERT_TRUE(_memo_last());
        djsoft::set_current(*app);
        const int before = reads();
        const auto look = analyze(shot, true);
        ASSERT_TRUE(look);
        EXPECT_GT(reads(), before) << "reuse is not asked for " << app->key.toStdString();
        EXPECT_TRUE(look->decks.empty()) << "its reader is not installed";
        EXPECT_FALSE(_memo_last());
    }
    // Decks but only two fingerprints: nothing to remember.
    djsoft::set_current(djsoft::TRAKTOR);
    ocr.backend->engine->otherwise = {{word("SYNC", 20, 150), word("CUE", 22, 270, 29)}};
    ASSERT_TRUE(analyze(shot));
    EXPECT_FALSE(_memo_last());
}

TEST_F(Analyze, TheOtherProgramsReadersAreCalledThroughTheirPort) {
    djsoft::set_current(djsoft::REKORDBOX);
    QPoint seen_row;
    other_readers().find_rekordbox_browser = [](const std::vector<OcrWord>& words) {
        return std::optional<BrowserState>(BrowserState{QPoint(500, 250), int(words.size()), false, std::nullopt});
    };
    other_readers().rekordbox_row_selected = [&](const QImage&, QPoint row) {
        seen_row = row;
        return true;
    };
    other_readers().find_rekordbox_decks = [](const std::vector<OcrWord>&, int width) { return DeckMap{{"A", {width / 4, 100}}}; };
    other_readers().find_rekordbox_taglist = [](const std::vector<OcrWord>&) { return std::optional<QPoint>(QPoint(10, 20)); };
    const auto look = analyze(ScreenShot{marked(traktor_words()).scaled(1536, 864), {100, 40, 1636, 904}, 1.0, 1.0});
    ASSERT_TRUE(look && look->browser);
    EXPECT_EQ(seen_row, QPoint(500, 250)) << "the reader tests its own picture's point";
    EXPECT_EQ(look->browser->row, QPoint(500, 240));
    EXPECT_EQ(look->browser->selected, true);
    EXPECT_EQ(look->browser->count, 13);
    EXPECT_EQ(look->decks, (DeckMap{{"A", {100 + 384, 40 + 80}}}));
    EXPECT_EQ(look->prep, QPoint(108, 56));
}

TEST_F(Analyze, AFailingRecognitionPassesOnAndReleasesTheLock) {
    const ScreenShot shot{marked(traktor_words()), {0, 0, 1920, 1080}, 1.25, 1.0};
    ASSERT_TRUE(analyze(shot));
    const auto kept = _memo_last();
    ocr.backend->engine->fails = true;
    EXPECT_THROW(analyze(shot), std::runtime_error);
    EXPECT_EQ(_memo_last(), kept);
    ocr.backend->engine->fails = false;
    EXPECT_TRUE(analyze(shot)) << "the next look is not locked out";
    EXPECT_THROW(analyze(ScreenShot{shot.image, shot.rect, 0.0, 1.0}), std::invalid_argument);
    EXPECT_THROW(analyze(ScreenShot{shot.image, shot.rect, 1.25, std::nan("")}), std::invalid_argument);
}

TEST_F(Analyze, PicturesOfOtherThingsGiveNoPointsOutsideTheWindow) {
    ocr.backend->engine->otherwise = {{word("", 0, 0), word("SYNC", -50, -20), word("ＳＹＮＣ", 10, 10), word("CUE", -10, 5000, 100000, 3)},
                                      {word("PREPARATION", 1e9, -1e9, 1e9, 1e9), word("(", 5, 5), word("\xF0\x9D\x84\x9ESYNC", 3, 3)}};
    const QSize sizes[] = {{0, 0}, {1, 1}, {1, 100}, {100, 61}, {5000, 3}, {3, 900}, {640, 480}};
    for (const QSize& size : sizes) {
        QImage img(size, QImage::Format_RGB32);
        if (!img.isNull()) img.fill(QColor(200, 30, 30));
        const WindowRect rect{10, 10, 10 + size.width(), 10 + size.height()};
        for (const bool reuse : {false, true}) {
            const auto look = analyze(ScreenShot{img, rect, 1.25, 1.0}, reuse);
            ASSERT_TRUE(look) << size.width() << "x" << size.height();
            for (const auto& [letter, p] : look->decks) EXPECT_TRUE(inside(*look, p)) << letter.toStdString();
            if (look->prep) {
                EXPECT_TRUE(inside(*look, *look->prep));
            }
        }
    }
}

TEST_F(Analyze, AnEmptyVirtualDjListWithoutItsTabsTakesTheSong300PxUnderItsTitle) {
    // The same window with the title higher and nothing read under it: 300 px of the picture at
    // 125 % under the title are 360 px of the window at 150 %.
    djsoft::set_current(djsoft::VIRTUALDJ);
    const std::vector<OcrEngineLine> lines = {{word("AUTOMIX", 30, 300, 130, 24)}};
    const QImage img = marked(lines, QSize(1900, 1000));
    ocr.backend->engine->otherwise = {};
    ocr.backend->engine->pictures.emplace_back(img, lines);
    const auto look = analyze(ScreenShot{img, {0, 0, 1899, 999}, 1.5, 1.0});
    ASSERT_TRUE(look);
    EXPECT_EQ(look->prep, QPoint(30 + 180, 300 + 360));
    EXPECT_EQ(log.count("traktor view: read again with stretched contrast for dim labels"), 1);
}

TEST_F(Analyze, AVirtualDjTitleWithoutItsTabsGivesNoListPointOutsideTheWindow) {
    // A 1900 x 1000 window at 150 % with the Automix title low in it and no tab read, even when
    // the row is read again: 300 px under the title lies under the window.
    djsoft::set_current(djsoft::VIRTUALDJ);
    const std::vector<OcrEngineLine> lines = {{word("AUTOMIX", 30, 700, 130, 24)}};
    const QImage img = marked(lines, QSize(1900, 1000));
    ocr.backend->engine->otherwise = {};
    ocr.backend->engine->pictures.emplace_back(img, lines);
    const auto look = analyze(ScreenShot{img, {0, 0, 1899, 999}, 1.5, 1.0});
    ASSERT_TRUE(look);
    EXPECT_FALSE(look->prep);
    EXPECT_EQ(log.count("traktor view: read again with stretched contrast for dim labels"), 1);
    EXPECT_EQ(log.count("traktor view: dropped points"), 0) << "no point was made outside the window";
}

}  // namespace
