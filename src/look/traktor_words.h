#pragma once
// Traktor's decks A to D and its Preparation slot, from the words recognised in one picture of its
// window and the small decks the pixel scan found. Full-size decks show a SYNC button at their top
// left and a CUE button in their transport row; the Preparation slot sits on the Favorites row
// among other names, unlike a playlist of that name in the tree. What is not seen stays absent.
// Pixels of the picture at the reference scale; pure functions.
#include "look/deck_map.h"
#include "look/ocr.h"

#include <QPoint>
#include <QRegularExpression>
#include <optional>
#include <vector>

namespace quarlo::traktor_view {

inline constexpr int DECK_DX = 330;     // the drop point lies this far right of the SYNC label
inline constexpr int DECK_TOP = 100;    // a deck takes drops from this far above the SYNC label
inline constexpr int DECK_BOTTOM = 30;  // down to this far above the CUE row
inline constexpr int DECK_DY = 38;      // without a CUE row: the drop point this far below SYNC
extern const QRegularExpression PREP_RE;

// The middle of the Preparation slot on the Favorites row, or none.
std::optional<QPoint> find_prep(const std::vector<OcrWord>& words);
// The drop point of the full-size deck whose SYNC label is at `sync`; `right` bounds the deck's
// area (exclusive), `cues` are all CUE labels of the picture.
QPoint _drop_point(QPoint sync, int right, const std::vector<QPoint>& cues);
// The decks: full-size ones from their labels, small ones from `small` (their letters given anew).
DeckMap _merge(const std::vector<OcrWord>& words, const DeckMap& small, int width);

}  // namespace quarlo::traktor_view
