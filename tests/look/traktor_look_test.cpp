// Real text recognition on the Traktor-like drawing, offscreen: every layout at 100 %, 125 % and
// 150 % gives decks A to D and the Preparation slot inside the drawn drop areas, and an unchanged
// window is answered again without reading it.
#include "look/analyze.h"
#include "look/ocr_tesseract.h"

#include "core/djsoft.h"
#include "look_fixtures.h"
#include "support/traktor_drawing.h"

#include <atomic>
#include <gtest/gtest.h>

using namespace quarlo;
using namespace quarlo::test;
using namespace quarlo::traktor_view;

namespace {

// The platform's recogniser, counting its readings.
class Counting : public OcrBackend {
public:
    // Wraps one real engine and adds to the counter of the Counting that made it. It holds that
    // counter by plain pointer, so the Counting must outlive its engines.
    struct Engine : OcrEngine {
        std::shared_ptr<OcrEngine> real;
        std::atomic<int>* reads;
        std::vector<OcrEngineLine> recognize(const QImage& image) override {
            ++*reads;
            return real->recognize(image);
        }
    };
    QStringList installed_tags() override { return real_->installed_tags(); }
    std::shared_ptr<OcrEngine> try_create(const QString& tag) override {
        auto engine = std::make_shared<Engine>();
        engine->real = real_->try_create(tag);
        engine->reads = &reads;
        // A tag the platform has no engine for must still give null here, as a wrapper around
        // nothing would look usable and crash on its first reading.
        return engine->real ? engine : nullptr;
    }
    // One total for the engines of all tags, so a test can compare it before and after a call.
    std::atomic<int> reads{0};

private:
    std::shared_ptr<OcrBackend> real_ = make_platform_ocr_backend();
};

struct RealLook : ::testing::Test {
    void SetUp() override {
        djsoft::set_current(djsoft::TRAKTOR);
        // analyze() keeps its last look between calls; without this a test could be answered from
        // a picture an earlier test showed.
        forget_last_look();
        previous = install_ocr(std::make_shared<Ocr>(counting));
    }
    void TearDown() override {
        forget_last_look();
        install_ocr(previous);
    }
    // The fixture keeps its own share of the backend it hands to Ocr, so the tests can still read
    // the counter.
    std::shared_ptr<Counting> counting = std::make_shared<Counting>();
    std::shared_ptr<Ocr> previous;
};

QRect area(const std::vector<TraktorArea>& areas, const QString& name) {
    for (const TraktorArea& a : areas)
        if (a.name == name) return a.rect;
    // An unknown name gives an empty rectangle, which contains no point, so the check on it fails
    // instead of passing unnoticed.
    return {};
}


TEST_F(RealLook, EveryLayoutAtBothScalesFindsItsDropAreas) {
    const QSize size(1920, 1080);
    for (const TraktorLayout layout : {TraktorLayout::normal, TraktorLayout::small, TraktorLayout::mixed})
        for (const double scale : {1.0, 1.25, 1.5}) {
            const std::string name = layout_name(layout).toStdString() + " at " + std::to_string(scale);
            const auto areas = traktor_areas(layout, size, scale);
            // The window's rectangle starts at 0, 0 and is as large as the picture, so the points
            // found compare directly with the drawn areas.
            const auto look = analyze(ScreenShot{traktor_picture(layout, size, scale), {0, 0, 1920, 1080}, scale, 1.0});
            ASSERT_TRUE(look) << name;
            for (const char* letter : {"A", "B", "C", "D"}) {
                const auto p = look->decks.find(QString::fromLatin1(letter));
                ASSERT_TRUE(p) << name << ": deck " << letter << " in " << look->decks.text().toStdString();
                EXPECT_TRUE(area(areas, QString::fromLatin1(letter)).contains(*p)) << name << ": deck " << letter;
            }
            ASSERT_TRUE(look->prep) << name;
            EXPECT_TRUE(area(areas, "prep").contains(*look->prep)) << name;
        }
}

TEST_F(RealLook, AnUnchangedWindowIsAnsweredWithoutReadingIt) {
    const QSize size(1600, 900);
    // The rectangle is left, top, right, bottom: 200 to 1800 and 100 to 1000 give the picture's
    // 1600 × 900.
    const ScreenShot shot{traktor_picture(TraktorLayout::mixed, size, 1.25), {200, 100, 1800, 1000}, 1.25, 1.0};
    const auto first = analyze(shot, true);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->decks.size(), 4u);
    // The window, and the parts of it read again for a lone label.
    const int read = counting->reads.load();
    // Shows that the counter is really in use; otherwise the equal counts below would prove
    // nothing.
    EXPECT_GE(read, 1);
    const auto again = analyze(shot, true);
    ASSERT_TRUE(again);
    EXPECT_EQ(counting->reads.load(), read);
    EXPECT_EQ(again->decks, first->decks);
    EXPECT_EQ(again->prep, first->prep);
    // Another layout in the same window: the labels moved, the window is read again.
    const auto changed = analyze(ScreenShot{traktor_picture(TraktorLayout::normal, size, 1.25), shot.rect, 1.25, 1.0}, true);
    ASSERT_TRUE(changed);
    EXPECT_GT(counting->reads.load(), read);
    // C is a small deck in the mixed layout and a full-size one in the normal layout, so an answer
    // kept from the first picture would show here.
    EXPECT_NE(changed->decks.find("C"), first->decks.find("C"));
}

}  // namespace
