#pragma once
// Traktor's small decks: flat panels without a CUE button, showing SYNC only while a song is on
// them, so the word reader cannot find them. The scan walks down one line through each deck
// column, collects the horizontal panel borders crossing it, measures the panels between them and
// takes a panel of deck width with a play box at its lower left as a small deck. The left column
// holds A above C, the right one B above D. Pixels of the picture at the reference scale.
#include "look/deck_map.h"

#include <QImage>

namespace quarlo::traktor_view {

// The small decks above row `y_end`: letter -> drop point, left column first, then the right one,
// then those found by the twin rule. Writes its doubts to the log.
DeckMap find_small_decks(const QImage& img, int y_end);
// A horizontal panel border passes through the point (and through three of the four points 60
// and 120 pixels to either side).
bool _is_line(const QImage& img, int x, int y);
// The x of the panel's left (step -1) or right (step +1) border, searched from x; where the search
// stopped (2 or width - 3) when it met none.
int _side(const QImage& img, int x, int top, int bottom, int step);
// The panel shows the play box at its lower left: one colour other than the panel's grey fills
// most of that corner, and not the panel's left edge nor much of the rest.
bool _play_box(const QImage& img, int left, int top, int bottom, int right);

}  // namespace quarlo::traktor_view
