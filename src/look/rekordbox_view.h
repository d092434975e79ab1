#pragma once
// Rekordbox's window from the words recognised in one picture of it: where a dragged song loads
// onto deck 1 ("A") and deck 2 ("B"), in the normal layouts (each deck is headed by a KEY label
// with SYNC beside it) and in the EXPORT mode's player layouts; where it goes into the open Tag
// List; and the state of the main track list that the Tag List keyboard script needs. Pixels of
// the picture at the reference scale; pure functions that find nothing in other pictures.
#include "look/analyze.h"
#include "look/deck_map.h"
#include "look/ocr.h"

#include <QImage>
#include <QPoint>
#include <optional>
#include <vector>

namespace quarlo::traktor_view {

inline constexpr int RB_DX = -420;      // the drop point, from the KEY label's top-left corner
inline constexpr int RB_DY = 60;
inline constexpr int RB_BEAT_DX = 103;  // a BEAT label stands this far right of its deck's KEY

DeckMap find_rekordbox_decks(const std::vector<OcrWord>& words, int width = 1920);
DeckMap find_rekordbox_export_players(const std::vector<OcrWord>& words, int width);

// The first song row of the open Tag List, or none when the panel is closed.
std::optional<QPoint> find_rekordbox_taglist(const std::vector<OcrWord>& words);
// The main track list: its first row (under the Time column), its song count; none when neither
// its count line nor its search box is seen. `selected` is left for the caller.
std::optional<BrowserState> find_rekordbox_browser(const std::vector<OcrWord>& words);
// Whether the row at `row` is bright blue, selected with the keyboard focus: at least half of the
// samples of a 121 × 7 band around it that lie inside the picture.
bool rekordbox_row_selected(const QImage& img, QPoint row);

}  // namespace quarlo::traktor_view
