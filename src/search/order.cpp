/*
 * Sorts songs by a key of four parts, computed once per song and compared part by part until one
 * differs. Text is compared by code point, not by locale.
 */
#include "search/order.h"

#include <algorithm>
#include <numeric>

namespace quarlo::search {

int compare_code_points(QStringView a, QStringView b) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a[i].unicode(), y = b[i].unicode();
        // The first differing unit decides. U+1F600 starts with D83D, moved to F83D; U+FF5E moves
        // to F75E and so sorts before it, though its raw unit is larger.
        if (x != y) return in_code_point_order(x) < in_code_point_order(y) ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

bool operator<(const SortKey& a, const SortKey& b) {
    if (a.regular != b.regular) return !a.regular;
    if (a.playcount != b.playcount) return a.playcount > b.playcount;
    if (a.quality != b.quality) return a.quality > b.quality;
    return compare_code_points(a.display_lower, b.display_lower) < 0;
}

SortKey sort_key(const Track& t) { return {t.regular, t.playcount, t.quality, t.display.toLower()}; }

void sort_tracks(std::vector<TrackPtr>& tracks) {
    std::vector<SortKey> keys;
    keys.reserve(tracks.size());
    for (const TrackPtr& t : tracks) keys.push_back(sort_key(*t));
    std::vector<std::size_t> order(tracks.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<TrackPtr> sorted;
    sorted.reserve(tracks.size());
    // Each index occurs once in order, so no pointer is moved from twice.
    for (std::size_t i : order) sorted.push_back(std::move(tracks[i]));
    tracks = std::move(sorted);
}

}  // namespace quarlo::search
