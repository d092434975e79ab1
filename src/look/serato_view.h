#pragma once
// Serato's window from the pixels of one picture of it. Each deck carries a small square key-lock
// button in its header at the window's outer edge: solid blue with key lock on, black with a grey
// note sign with it off. A song dropped a fixed step from that button towards the middle loads
// onto that deck. The open Prepare list is found by its tab, filled with Serato's blue, standing
// just left of the History tab's word. Pixels of the picture at the reference scale; pure.
#include "look/deck_map.h"
#include "look/ocr.h"

#include <QImage>
#include <QPoint>
#include <optional>
#include <vector>

namespace quarlo::traktor_view {

inline constexpr int SE_DX = 300;  // from a key-lock button to its deck's drop point (at most 15 % of W)

// A found button: its filled region's bounding box.
struct SeratoSquare {
    int x = 0, y = 0, w = 0, h = 0;
    friend auto operator<=>(const SeratoSquare&, const SeratoSquare&) = default;
};

// The key-lock buttons' decks: "A" from the leftmost button of the top row, "B" from the rightmost.
DeckMap find_serato_decks(const QImage& img);
// Serato's blue, on one pixel's blue, green and red values.
bool _serato_blue(int b, int g, int r);
// The black (key lock off) buttons in the two edge strips of an RGB32 picture, rows y0 to y1.
std::vector<SeratoSquare> _serato_keylock_off(const uchar* buf, qsizetype bpl, int W, int H, int y0, int y1);

// The drop point inside the open Prepare list (the middle of the window, 60 pixels under the
// tab), or none when the list is not open.
std::optional<QPoint> find_serato_prepare(const QImage& img, const std::vector<OcrWord>& words);

}  // namespace quarlo::traktor_view
