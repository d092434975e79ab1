#pragma once
// The exact comparison of the search, spread over the machine's cores.
#include "duplicates/duplicates.h"

#include <functional>
#include <optional>
#include <vector>

namespace quarlo::duplicates {

// The exact sets among `size_lists` (each list: two or more copies of one size, in the search's
// order), in the order a one-thread comparison finds them: list by list, then by first quick
// signature, then by first full signature. `progress(done, total)` runs on the calling thread, at
// most every `interval`, and once more with the final count; `done` counts the quick signatures
// begun. `stop` may be asked from several threads, never at once; nullopt once it answered true.
// `threads` 0 means one per core.
std::optional<std::vector<std::vector<CopyPtr>>> exact_sets(const std::vector<std::vector<CopyPtr>>& size_lists,
                                                            const std::function<void(int done, int total)>& progress,
                                                            const Stop& stop, int threads = 0);

// Signature readers one search uses: one per core, at most 16.
int compare_threads();

}  // namespace quarlo::duplicates
