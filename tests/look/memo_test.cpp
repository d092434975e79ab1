// The memo of the last look: label masks, likeness, the choice of fingerprints and the rules that
// let a record answer (same conditions, at most 8 uses, at most 300 s, every label unchanged).
#include "look/memo.h"

#include "look_fixtures.h"

#include <functional>
#include <gtest/gtest.h>

using namespace quarlo;
using namespace quarlo::test;
using namespace quarlo::traktor_view;

namespace {

quint32 at(int dx, int dy) { return quint32(dy) << 16 | quint32(dx); }

QImage grey_image(int w, int h, int g) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(QColor(g, g, g));
    return img;
}

Mask range(int from, int to) {
    Mask m;
    for (int i = from; i < to; ++i) m.push_back(at(i, 0));
    return m;
}

// A dark window with a light label at each box, in the shape of a letter L.
QImage labelled(const std::vector<QRect>& boxes, int w = 800, int h = 600) {
    QImage img = grey_image(w, h, 19);
    QPainter p(&img);
    for (const QRect& b : boxes) {
        p.fillRect(QRect(b.x(), b.y(), 3, b.height()), QColor(220, 220, 220));
        p.fillRect(QRect(b.x(), b.bottom() - 2, b.width(), 3), QColor(220, 220, 220));
    }
    return img;
}

struct MemoTest : ::testing::Test {
    void SetUp() override {
        forget_last_look();
        set_wall_clock([this] { return now; });
    }
    void TearDown() override {
        forget_last_look();
        set_wall_clock({});
    }
    double now = 1000.0;
};


TEST(Memo, MasksOfLabelPatches) {
    EXPECT_EQ(_mask(grey_image(40, 40, 19), 10, 10, 20, 10), Mask{}) << "one flat colour: nothing stands out";

    // Grey from 40 to 220 around a middle of 100: the cut is 60 and a step of exactly 60 counts.
    QImage img = grey_image(40, 40, 100);
    img.setPixel(10, 10, qRgb(40, 40, 40));
    img.setPixel(11, 10, qRgb(220, 220, 220));
    img.setPixel(12, 10, qRgb(160, 160, 160));
    img.setPixel(13, 10, qRgb(159, 159, 159));
    EXPECT_EQ(_mask(img, 12, 12, 6, 1), (Mask{at(0, 0), at(1, 0), at(2, 0)}));

    QImage edge = grey_image(40, 40, 19);
    edge.setPixel(0, 12, qRgb(255, 255, 255));
    EXPECT_EQ(_mask(edge, 1, 12, 10, 5), Mask{at(0, 2)}) << "the patch starts at x 0, one column less";
    EXPECT_EQ(_mask(grey_image(20, 20, 19), 19, 5, 5, 5), std::nullopt) << "clipped to 3 pixels";
    EXPECT_EQ(_mask(grey_image(20, 20, 19), 5, 18, 5, 5), Mask{}) << "clipped to 4 rows still makes a mask";
}

TEST(Memo, Likeness) {
    const Mask ten = range(0, 10);
    EXPECT_TRUE(_alike(ten, range(0, 7))) << "7 of 10";
    EXPECT_FALSE(_alike(ten, range(0, 6))) << "6 of 10";
    EXPECT_FALSE(_alike(Mask{}, ten));
    EXPECT_TRUE(_alike(Mask{}, Mask{}));
    EXPECT_FALSE(_alike(std::nullopt, std::nullopt));
    EXPECT_FALSE(_alike(ten, std::nullopt));
}

TEST(Memo, FingerprintsComeFromLabelWordsSpreadDownTheWindow) {
    std::vector<QRect> boxes;
    std::vector<OcrWord> words;
    for (int i = 29; i >= 0; --i) {  // 30 labels, listed bottom first
        const QRect b(20 + (i % 3) * 200, 10 + i * 18, 30, 12);
        boxes.push_back(b);
        words.push_back({i % 2 ? QStringLiteral("Sync") : QStringLiteral("PREPARATION:"), b.x(), b.y(), b.width(), b.height()});
    }
    words.push_back({QStringLiteral("Summer"), 600, 10, 30, 12});  // not a label
    words.push_back({QStringLiteral("CUE"), 700, 10, 30, 12});     // a label on flat ground
    const auto prints = _fingerprints(labelled(boxes), words);
    ASSERT_EQ(prints.size(), 12u);
    for (size_t k = 0; k < prints.size(); ++k) EXPECT_EQ(prints[k].box.y(), 10 + int(2 * k) * 18) << "every second of the sorted list";

    EXPECT_EQ(_fingerprints(labelled({QRect(20, 20, 30, 12)}), {{"KEY", 20, 20, 30, 12}}).size(), 1u);
    EXPECT_TRUE(_fingerprints(grey_image(10, 10, 19), {}).empty());
}

TEST_F(MemoTest, ARecordAnswersWhileItsLayoutStaysTheSame) {
    const std::vector<QRect> boxes = {QRect(20, 20, 30, 12), QRect(300, 20, 30, 12), QRect(20, 300, 40, 12)};
    const QImage img = labelled(boxes);
    std::vector<OcrWord> words;
    for (const QRect& b : boxes) words.push_back({QStringLiteral("SYNC"), b.x(), b.y(), b.width(), b.height()});
    const ReuseKey key{QStringLiteral("traktor"), {100, 50, 900, 650}, 800, 600, 125};
    auto store = [&] {
        auto r = std::make_shared<MemoRecord>();
        r->key = key;
        r->prints = _fingerprints(img, words);
        r->found = DeckMap{{"A", {400, 100}}};
        r->prep = QPoint(10, 500);
        r->at = now;
        _memo_store(r);
    };
    store();
    for (int i = 0; i < REUSE_MAX; ++i) {
        const auto answer = _reuse(img, key);
        ASSERT_TRUE(answer) << i;
        EXPECT_EQ(answer->first, (DeckMap{{"A", {400, 100}}}));
        EXPECT_EQ(answer->second, QPoint(10, 500));
    }
    EXPECT_FALSE(_reuse(img, key)) << "the ninth look reads the window again";

    store();
    now += 300;
    EXPECT_TRUE(_reuse(img, key)) << "300 s old";
    now += 0.5;
    EXPECT_FALSE(_reuse(img, key)) << "300.5 s old";

    store();
    const std::function<void(ReuseKey&)> changes[] = {[](ReuseKey& k) { k.rect.l += 1; }, [](ReuseKey& k) { k.width += 1; },
                                                      [](ReuseKey& k) { k.scale_hundredths = 100; },
                                                      [](ReuseKey& k) { k.program = QStringLiteral("virtualdj"); },
                                                      [](ReuseKey& k) { k.origin.rx() -= 40; }};
    for (const auto& change : changes) {
        ReuseKey other = key;
        change(other);
        EXPECT_FALSE(_reuse(img, other));
    }
    // A label that changed its shape refuses the reuse and leaves the count as it was.
    QImage changed = img;
    QPainter(&changed).fillRect(QRect(300, 20, 30, 12), QColor(220, 220, 220));
    EXPECT_FALSE(_reuse(changed, key));
    EXPECT_EQ(_memo_last()->uses.load(), 0);
    EXPECT_TRUE(_reuse(img, key));
    EXPECT_EQ(_memo_last()->uses.load(), 1);

    forget_last_look();
    EXPECT_FALSE(_reuse(img, key));
}

}  // namespace
