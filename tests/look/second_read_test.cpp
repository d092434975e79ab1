// Where a lone label's partner is read again: above a deck's CUE without its SYNC in Traktor (not
// above the mixer's CUE buttons), beside a
// KEY without its SYNC in Rekordbox, a misread Preparation word; nowhere when every label has its
// partner, and only the labels a reader uses are taken from the second reading. VirtualDJ's tab
// row is read again, its contrast stretched, only when the Automix title was read without it.
#include "look/second_read.h"

#include "core/djsoft.h"
#include "support/fake_ocr.h"

#include <QPainter>
#include <gtest/gtest.h>

using namespace quarlo;
using namespace quarlo::test;
using namespace quarlo::traktor_view;

namespace {

OcrWord label(const char* text, int x, int y, int w = 40, int h = 12) { return {QString::fromLatin1(text), x, y, w, h}; }

struct SecondRead : ::testing::Test {
    void TearDown() override { djsoft::set_current(djsoft::TRAKTOR); }
};


TEST_F(SecondRead, TheAreasAreWhereTheMissingPartnerStands) {
    const QSize picture(2400, 1300);
    struct Case {
        const char* name;
        const DJApp* app;
        std::vector<OcrWord> words;
        std::vector<QRect> areas;
    } cases[] = {
        {"a CUE with its SYNC", &djsoft::TRAKTOR, {label("SYNC", 30, 224), label("CUE", 33, 420), label("CUP", 108, 420)}, {}},
        {"a deck's CUE alone", &djsoft::TRAKTOR, {label("CUE", 33, 420), label("cur", 108, 420)}, {QRect(0, 120, 153, 296)}},
        {"a SYNC 300 px above is no partner", &djsoft::TRAKTOR, {label("SYNC", 30, 120), label("cue", 33, 420), label("CUP", 108, 421)},
         {QRect(0, 120, 153, 296)}},
        {"two decks' lone CUEs are two areas", &djsoft::TRAKTOR,
         {label("CUE", 33, 420), label("CUP", 108, 420), label("CUE", 1358, 420), label("CUP", 1433, 420)},
         {QRect(0, 120, 153, 296), QRect(1318, 120, 160, 296)}},
        {"the mixer's CUE buttons, far apart", &djsoft::TRAKTOR, {label("CUE", 1139, 466), label("CUE", 1239, 466)}, {}},
        {"a misread Preparation", &djsoft::TRAKTOR, {label("Preparatian", 580, 270, 80, 12)}, {QRect(572, 262, 96, 28)}},
        {"a Preparation misread early", &djsoft::TRAKTOR, {label("Pregaration", 580, 270, 80, 12)}, {QRect(572, 262, 96, 28)}},
        {"a Preparation read right", &djsoft::TRAKTOR, {label("Preparation", 580, 270, 80, 12)}, {}},
        {"another word", &djsoft::TRAKTOR, {label("Presentation", 580, 270, 80, 12)}, {}},
        {"Rekordbox: KEY with SYNC beside it", &djsoft::REKORDBOX, {label("KEY", 500, 60, 30), label("SYNC", 545, 61)}, {}},
        {"Rekordbox: KEY alone", &djsoft::REKORDBOX, {label("KEY", 500, 60, 30)}, {QRect(490, 48, 160, 36)}},
        {"Rekordbox: the Tag List's Tag alone", &djsoft::REKORDBOX, {label("Tag", 1080, 288, 30)}, {QRect(1070, 276, 120, 36)}},
        {"Rekordbox: Tag List", &djsoft::REKORDBOX, {label("Tag", 1080, 288, 30), label("List", 1116, 288, 30)}, {}},
        {"VirtualDJ: the Automix title read cut", &djsoft::VIRTUALDJ, {label("AUTOM", 40, 878, 150, 30), label("X", 197, 878, 20, 30)},
         {QRect(30, 868, 250, 50)}},
        {"VirtualDJ: its tab", &djsoft::VIRTUALDJ, {label("Automix", 40, 1378, 60)}, {}},
        {"Serato pairs no labels", &djsoft::SERATO, {label("CUE", 33, 420)}, {}},
    };
    for (const Case& c : cases) {
        djsoft::set_current(*c.app);
        EXPECT_EQ(_partner_areas(c.words, picture), c.areas) << c.name;
    }
}

TEST_F(SecondRead, OnlyNewPairLabelsOfTheSecondReadingAreAdded) {
    FakeOcrScope scope;
    // The enlarged part shows SYNC, a word no reader pairs and the CUE already known.
    scope.backend->engine->otherwise = {ocr_line({{"SYNC", 20, 40, 80, 24}, {"MASTER", 20, 100, 90, 20}, {"CUE", 79, 720, 60, 24}})};
    // The screen's picture at 100 %: the reference-scale picture is 1.25 times as large.
    const QImage img(320, 320, QImage::Format_RGB32);
    const std::vector<OcrWord> first = {label("CUE", 83, 350)};
    const auto words = _read_partners(img, 1.25, first, {QRect(50, 50, 160, 296)}, traktor_view::_ocr());
    // The area (50, 50) to (210, 346) is (40, 40) to (168, 277) of the screen's picture, read three
    // times as large: SYNC at (20, 40) there is at (46.7, 53.3) of the screen's picture.
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0], first[0]);
    EXPECT_EQ(words[1], (OcrWord{"SYNC", 58, 67, 33, 10})) << "the enlarged reading's box, brought back to the picture";
    EXPECT_EQ(scope.backend->engine->last_size, QSize(128 * 3, 237 * 3)) << "read three times as large as the screen gave it";
}

TEST_F(SecondRead, TheTabRowIsReadAgainOnlyWhenTheAutomixTitleStandsWithoutIt) {
    const QSize picture(2400, 1300);
    const OcrWord title = label("AUTOMIX", 400, 500, 90, 20);
    struct Case {
        const char* name;
        const DJApp* app;
        std::vector<OcrWord> words;
        std::vector<QRect> areas;
    } cases[] = {
        // Where the tabs' left edges may stand (101 px below the title's top and down, 399 px to
        // either side), a margin, a label's width more on the right, to the picture's bottom.
        {"the title alone", &djsoft::VIRTUALDJ, {title}, {QRect(QPoint(0, 591), QPoint(919, 1299))}},
        {"the title and its own tab", &djsoft::VIRTUALDJ, {title, label("Automix", 420, 1200)}, {QRect(QPoint(0, 591), QPoint(919, 1299))}},
        {"a tab too close under the title", &djsoft::VIRTUALDJ, {title, label("Sampler", 420, 600)}, {QRect(QPoint(0, 591), QPoint(919, 1299))}},
        {"the title with a tab", &djsoft::VIRTUALDJ, {title, label("Sampler", 420, 1200)}, {}},
        {"the title at the window's bottom", &djsoft::VIRTUALDJ, {label("AUTOMIX", 400, 1250, 90, 20)}, {}},
        {"no title", &djsoft::VIRTUALDJ, {label("Automix", 420, 1200)}, {}},
        {"another program", &djsoft::TRAKTOR, {title}, {}},
    };
    for (const Case& c : cases) {
        djsoft::set_current(*c.app);
        EXPECT_EQ(_dim_label_areas(c.words, picture), c.areas) << c.name;
    }
}

TEST_F(SecondRead, AStretchedReadingShowsOnlyTheDimLabelsAndThemBright) {
    FakeOcrScope scope;
    // A dark ground with a grey label, a bright song (its letters' soft edge a grey as dim as the
    // label's, touching them) and a shade barely off the ground.
    QImage img(100, 40, QImage::Format_RGB32);
    img.fill(QColor(26, 26, 30));
    QPainter p(&img);
    p.fillRect(QRect(10, 10, 20, 10), QColor(110, 110, 110));
    p.fillRect(QRect(39, 9, 22, 12), QColor(110, 110, 110));
    p.fillRect(QRect(40, 10, 20, 10), QColor(222, 222, 222));
    p.fillRect(QRect(70, 10, 20, 10), QColor(31, 31, 35));
    p.end();
    // The recogniser is shown the label white on black, three times as large (a hairline enlarged
    // twice would be dropped as a waveform's bar); the song was read the first time.
    QImage shown(300, 120, QImage::Format_RGB32);
    shown.fill(Qt::black);
    QPainter q(&shown);
    q.fillRect(QRect(30, 30, 60, 30), Qt::white);
    q.end();
    scope.backend->engine->pictures.emplace_back(shown, std::vector<OcrEngineLine>{ocr_line({{"Sidelist", 30, 30, 60, 30}, {"Remix", 120, 30, 60, 30}})});
    const auto words = _read_partners(img, 1.0, {}, {QRect(0, 0, 100, 40)}, traktor_view::_ocr(), Contrast::stretched);
    EXPECT_EQ(words, (std::vector<OcrWord>{{"Sidelist", 10, 10, 20, 10}})) << "only a word a reader looks for is added";
    EXPECT_EQ(scope.backend->engine->reads.load(), 1);
}

}  // namespace
