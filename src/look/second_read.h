#pragma once
// A label the readers use comes in pairs: Traktor's full-size deck shows SYNC above its CUE,
// Rekordbox's deck KEY beside SYNC and its open Tag List "Tag" beside "List". When the first
// reading of a window found one label of a pair and not its partner, the place where the partner
// stands is read once more, enlarged, before the deck or list counts as not shown: a small label
// beside a waveform, a lit button or a knob is read better on its own. So is a word that reads
// nearly as Traktor's Preparation label, and VirtualDJ's Automix title read cut. Labels drawn
// in a dim grey (VirtualDJ's browser tabs) are read again with their contrast stretched.
#include "look/ocr.h"

#include <QImage>
#include <QRect>
#include <vector>

namespace quarlo::traktor_view {

// Where the partners of lone labels stand, in pixels of the picture at the reference scale, for
// the program being followed (none for programs whose readers pair no labels).
std::vector<QRect> _partner_areas(const std::vector<OcrWord>& words, QSize picture);

// Where labels a reader needs and the first reading missed may stand in a dim grey: VirtualDJ's
// browser tabs under the open Automix panel's title, when none of them was read. Pixels of the
// picture at the reference scale; none for the other programs.
std::vector<QRect> _dim_label_areas(const std::vector<OcrWord>& words, QSize picture);

// How an area is shown to the recogniser: as the screen drew it, or with each pixel's distance
// from the area's ground stretched, so that a grey label on a dark ground reads as a bright one
// (text as bright as the first reading reads left out, and enlarged at least three times).
enum class Contrast { as_drawn, stretched };

// Reads each area again, enlarged, and adds the words found there that read one of the pair
// labels (or "List"), the Preparation label, the Automix title or one of VirtualDJ's browser tabs
// and are not in the list yet. The areas are in pixels of the picture at the reference scale;
// each is taken from `source`, the picture as the screen gave it (`f` times smaller than the
// reference scale), and enlarged by a whole factor, about twice the reference scale, so that
// letters doubled unevenly by the resize to the reference scale are not read again as they were.
// At most four areas are read; overlapping ones are read as one. Returns the words, with those
// added at the end.
std::vector<OcrWord> _read_partners(const QImage& source, double f, std::vector<OcrWord> words, const std::vector<QRect>& areas, Ocr& ocr,
                                    Contrast contrast = Contrast::as_drawn);

}  // namespace quarlo::traktor_view
