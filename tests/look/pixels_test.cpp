// Point tests on panel borders: thin lines, gaps of 3 to 5 pixels, highlights, the margins.
#include "look/pixels.h"

#include <QPainter>
#include <gtest/gtest.h>
#include <set>

using namespace quarlo::traktor_view;

namespace {

// The three channels are equal, so _gray reads back g itself. The default 19 is the panel grey
// that stands beside the lines and gaps in the tests below.
QImage grey(int w, int h, int g = 19) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(QColor(g, g, g));
    return img;
}

QImage& paint(QImage& img, const QRect& r, const QColor& c) {
    // The temporary painter ends with this statement, so the image can be read or copied as soon
    // as paint returns.
    QPainter(&img).fillRect(r, c);
    return img;
}

QImage one(QRgb c) {
    QImage img(1, 1, QImage::Format_RGB32);
    img.setPixel(0, 0, c);
    return img;
}

}  // namespace

// The colours sit on both sides of the limits. Channels 5 apart (10 to 15) still count as grey, 6
// apart give -1. Lit passes at a brightest channel of 30 with a spread of 12, and fails at 29 or
// at a spread of 11 (200 to 189).
TEST(Pixels, GreyAndLitValues) {
    struct Case {
        QRgb c;
        int grey;
        bool lit;
    } cases[] = {{qRgb(10, 12, 15), 10, false}, {qRgb(10, 12, 16), -1, false}, {qRgb(255, 255, 255), 255, false},
                 {qRgb(0, 0, 0), 0, false},      {qRgb(30, 18, 18), -1, true},   {qRgb(29, 0, 0), -1, false},
                 {qRgb(200, 190, 189), -1, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(_gray(one(c.c), 0, 0), c.grey) << std::hex << c.c;
        EXPECT_EQ(_lit(one(c.c), 0, 0), c.lit) << std::hex << c.c;
    }
    const QImage img = grey(5, 4);
    // One step over each of the four edges gives -1, the same answer _gray has for a coloured
    // pixel.
    for (const QPoint p : {QPoint(-1, 0), QPoint(5, 0), QPoint(0, -1), QPoint(0, 4)}) EXPECT_EQ(_safe_gray(img, p.x(), p.y()), -1);
    EXPECT_EQ(_safe_gray(img, 4, 3), 19);
}

TEST(Pixels, AThinLineIsSeenAcrossItOnlyAndNeverInTheMargin) {
    QImage img = grey(40, 40);
    paint(img, QRect(20, 0, 1, 40), Qt::black);
    EXPECT_TRUE(_dot(img, 20, 20, true));
    EXPECT_FALSE(_dot(img, 21, 20, true)) << "beside the line the pixel is panel grey";
    EXPECT_FALSE(_dot(img, 20, 20, false)) << "along the line both near points are black";

    // In a picture 40 wide, columns 3 and 36 are the outermost ones that can hit; 2 and 37 mirror
    // each other just beyond them.
    for (const int x : {2, 3, 36, 37}) {
        QImage edge = grey(40, 40);
        paint(edge, QRect(x, 0, 1, 40), Qt::black);
        // The far point outside the picture would be read at x = 2 and width - 3.
        EXPECT_EQ(_dot(edge, x, 20, true), x == 3 || x == 36) << x;
    }
    QImage two = grey(40, 40);
    paint(two, QRect(20, 0, 2, 40), Qt::black);
    EXPECT_TRUE(_dot(two, 20, 20, true));
    EXPECT_TRUE(_dot(two, 21, 20, true));
}

TEST(Pixels, GapsBetweenPanelsAreMetAtTheirMiddle) {
    // The set holds the offsets inside the gap that hit. The gap starts at pixel 18, so offset 2
    // is pixel 20.
    const std::pair<int, std::set<int>> cases[] = {{3, {0, 1, 2}}, {4, {2}}, {5, {2}}, {6, {}}};
    for (const auto& [width, hits] : cases) {
        for (const bool vertical : {true, false}) {
            QImage img = grey(40, 40);
            paint(img, vertical ? QRect(18, 0, width, 40) : QRect(0, 18, 40, width), Qt::black);
            std::set<int> seen;
            for (int i = 0; i < width; ++i)
                if (vertical ? _dot(img, 18 + i, 20, true) : _dot(img, 20, 18 + i, false)) seen.insert(i);
            EXPECT_EQ(seen, hits) << "gap " << width << (vertical ? " across x" : " across y");
        }
    }
    // A bright neighbour on one side is a label or a waveform, not a panel.
    QImage bright = grey(40, 40);
    paint(bright, QRect(22, 0, 18, 40), QColor(71, 71, 71));
    paint(bright, QRect(18, 0, 4, 40), Qt::black);
    // This is the 4 px gap that hits at offset 2 above; the bright right side alone makes it fail.
    for (int x = 18; x < 22; ++x) EXPECT_FALSE(_dot(bright, x, 20, true)) << x;
    // Sample points outside the picture make a side neither plain nor lit.
    QImage cut = grey(40, 40);
    // The gap covers columns 33 to 36 and 35 is its offset 2, which hits with room on both sides.
    // Here just columns 37 to 39 are left to its right.
    paint(cut, QRect(33, 0, 4, 40), Qt::black);
    EXPECT_FALSE(_thick_dot(cut, 35, 20, true));
}

TEST(Pixels, AHorizontalBorderMayRunAlongAHighlightedCell) {
    const QColor cell(40, 90, 160);
    QImage line = grey(40, 40);
    paint(line, QRect(0, 21, 40, 19), cell);
    paint(line, QRect(0, 20, 40, 1), Qt::black);
    EXPECT_TRUE(_dot(line, 20, 20, false));
    // The same picture turned by 90 degrees is refused: a lit side is accepted for a horizontal
    // border, not for a vertical one.
    QImage turned = grey(40, 40);
    paint(turned, QRect(21, 0, 19, 40), cell);
    paint(turned, QRect(20, 0, 1, 40), Qt::black);
    EXPECT_FALSE(_dot(turned, 20, 20, true));

    QImage gap = grey(40, 40);
    paint(gap, QRect(0, 22, 40, 18), cell);
    // Rows 18 to 21 are black, so row 20 is offset 2, the one hit a 4 px gap has.
    paint(gap, QRect(0, 18, 40, 4), Qt::black);
    EXPECT_TRUE(_dot(gap, 20, 20, false)) << "the gap's third pixel";
    EXPECT_TRUE(_thick_dot(gap, 20, 20, false));

    // A coloured point with panel grey around it passes as a thin border.
    QImage dot = grey(40, 40);
    dot.setPixel(20, 20, qRgb(200, 40, 40));
    EXPECT_TRUE(_dot(dot, 20, 20, true));
}
