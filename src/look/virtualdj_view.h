#pragma once
// VirtualDJ's decks and its Automix list from the words recognised in one picture of its window.
// A deck's anchor is its CUE label (a SYNC counts only with a CUE, IN or OUT beside it); the drop
// point is the middle of the jog wheel, measured in widths of the label so that it holds at every
// window size. A paused deck's red CUE is often missed at the picture's own size, so a missing
// side is looked for again in the upper part of the picture enlarged two, then three times.
// Pixels of the picture at the reference scale.
#include "look/deck_map.h"
#include "look/ocr.h"

#include <QImage>
#include <QPoint>
#include <QSize>
#include <optional>
#include <vector>

namespace quarlo::traktor_view {

// Pure: the decks from the words of a picture of `width` × `height` pixels.
DeckMap find_vdj_decks(const std::vector<OcrWord>& words, int width = 1920, int height = 1080);
// The decks of the picture, with the enlarged second readings through the screen look's
// recogniser when a side is missing. A recognition failure passes on to the caller.
DeckMap vdj_decks(const QImage& img, const std::vector<OcrWord>& words);
// The end of the open Automix list, just above its tab row, in a picture of `picture`'s size;
// none when the panel is closed, and none when neither its tabs nor any of its songs were read
// and the guess under its title lies outside the picture.
std::optional<QPoint> find_vdj_automix(const std::vector<OcrWord>& words, QSize picture);

// The open Automix panel's title, the top-most "AUTOMIX"; none when the panel is closed.
std::optional<OcrWord> _automix_header(const std::vector<OcrWord>& words);
// The panel's other tabs: "Sidelist", "Remixes", "Sampler" and "Karaoke".
bool _automix_tab(const QString& text);
// The top of the tab row under `header`, from the words of `words` whose text passes `is_tab`;
// none when no such word stands there.
std::optional<int> _automix_tab_row(const std::vector<OcrWord>& words, const OcrWord& header, bool (*is_tab)(const QString&));
// Where the left edge of a tab under `header` may stand.
QRect _automix_tab_zone(const OcrWord& header);

}  // namespace quarlo::traktor_view
