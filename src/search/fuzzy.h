#pragma once
// The typo-tolerant match of the search: RapidFuzz's partial ratio of the typed text against
// every hay of a snapshot, the best few first. Hays that cannot reach the cut-off are left out
// by upper bounds on the ratio before any of them is scored, so the answer is the one a scan
// scoring every hay gives, at a fraction of its cost.
#include "search/hay_index.h"

#include <QString>
#include <cstddef>
#include <vector>

namespace quarlo::fuzzy {

struct Match {
    std::size_t index;  // position of the hay (and its track) in the snapshot
    double score;       // RapidFuzz's partial ratio, 0..100
    bool operator==(const Match&) const = default;
};

// The hays whose partial ratio against query (taken as it is) is at least cutoff, best score
// first and, among equal scores, the earlier position first; at most limit of them.
std::vector<Match> extract(const QString& query, const HayIndex& index, std::size_t limit, double cutoff);

}  // namespace quarlo::fuzzy
