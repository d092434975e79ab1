#pragma once
// Point tests on a picture of Traktor's window: its panels are flat dark grey with black borders
// between them, a thin black line or a black gap of 3 to 5 pixels. The small-deck scan probes
// single points for such a border; the checks beside the black point keep the black inside a
// waveform, or next to a bright label, from counting as one. Numbers are in pixels of the picture
// at the reference scale. Pictures are read through their scan lines; a 32-bit picture is read
// directly, any other format pixel by pixel.
#include <QImage>

namespace quarlo::traktor_view {

// The colour of one pixel (0xRRGGBB in the low bytes); the point must lie inside the picture.
inline QRgb _rgb(const QImage& img, int x, int y) {
    if (img.depth() == 32) return reinterpret_cast<const QRgb*>(img.constScanLine(y))[x];
    return img.pixel(x, y);
}

// The grey value of a pixel (its red), or -1 when its channels spread by 6 or more.
int _gray(const QImage& img, int x, int y);
// The same, -1 for a point outside the picture.
int _safe_gray(const QImage& img, int x, int y);
// A coloured highlight: bright enough (a channel of 30 or more) and clearly coloured (spread 12+).
bool _lit(const QImage& img, int x, int y);
// The middle of a black gap 3 to 5 pixels wide with plain panel grey on both sides or, across a
// horizontal gap, panel grey on one side and a highlight on the other.
bool _thick_dot(const QImage& img, int x, int y, bool vertical);
// A point on a panel border, thin or thick. `vertical`: the border runs up and down, so the test
// looks across it along x.
bool _dot(const QImage& img, int x, int y, bool vertical);

}  // namespace quarlo::traktor_view
