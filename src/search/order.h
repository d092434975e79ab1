#pragma once
// The one order of song lists that the search window, its side panels and the online song
// sources share: remixes and edits first, then most played, best quality, and the shown name.
#include "library/track.h"

#include <QString>
#include <QStringView>
#include <cstdint>
#include <vector>

namespace quarlo::search {

// A UTF-16 unit moved so that comparing units compares code points: the surrogates, which
// stand for the code points above U+FFFF, go above U+E000..U+FFFF.
inline char16_t in_code_point_order(char16_t u) {
    if (u < 0xD800) return u;
    return u < 0xE000 ? char16_t(u + 0x2000) : char16_t(u - 0x800);
}

// Negative, zero or positive as a sorts before, with or after b when both are read as
// sequences of code points (a character outside the Basic Multilingual Plane sorts after every
// character inside it, which comparing UTF-16 units gets wrong).
int compare_code_points(QStringView a, QStringView b);

// The four parts of a song's place in the shared order, compared in turn.
struct SortKey {
    bool regular = true;         // false (a remix, an edit, ...) first
    std::int64_t playcount = 0;  // more plays first
    std::int64_t quality = 0;    // higher quality first
    QString display_lower;       // the shown name in lower case, by code point

    friend bool operator<(const SortKey& a, const SortKey& b);
};

SortKey sort_key(const Track& t);

// Sorts by sort_key, keeping the given order among equal keys; each key is computed once.
void sort_tracks(std::vector<TrackPtr>& tracks);

}  // namespace quarlo::search
