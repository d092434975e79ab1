#pragma once
// Small helpers shared by the layout readers of Rekordbox, Serato and VirtualDJ: which recognised
// words they look at at all, and the integer arithmetic their rules are written in.
#include "look/ocr.h"

#include <QString>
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

}  // namespace quarlo::traktor_view
