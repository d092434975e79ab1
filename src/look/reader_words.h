#pragma once
// Small helpers shared by the layout readers and the second reading: which recognised words they
// look at at all, where one stands beside another, and the integer arithmetic their rules are
// written in.
#include "look/ocr.h"

#include <QString>
#include <cstdlib>
#include <vector>

namespace quarlo::traktor_view {

// A recogniser can hand back empty texts or boxes without area; no label is made of those.
inline bool usable(const OcrWord& w) { return !w.text.isEmpty() && w.w > 0 && w.h > 0; }

inline std::vector<OcrWord> usable_words(const std::vector<OcrWord>& words) {
    std::vector<OcrWord> out;
    out.reserve(words.size());
    for (const OcrWord& w : words)
        if (usable(w)) out.push_back(w);
    return out;
}

// Division rounding towards minus infinity, so that halves of odd or negative sizes and
// distances fall the same way on both sides of zero.
inline int floor_div(int a, int b) {
    const int q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

inline bool upper_is(const OcrWord& w, QLatin1String label) { return w.text.toUpper() == label; }

// `b` stands right of `a` on the same line: tops within `dy`, gap from a's right edge in
// [min_gap, max_gap) (min_gap itself excluded when `strict_min`).
inline bool beside(const OcrWord& a, const OcrWord& b, int dy, int min_gap, int max_gap, bool strict_min) {
    const int gap = b.x - (a.x + a.w);
    return std::abs(b.y - a.y) <= dy && (strict_min ? gap > min_gap : gap >= min_gap) && gap < max_gap;
}

}  // namespace quarlo::traktor_view
