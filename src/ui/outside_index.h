#pragma once
// The word indexes that outside songs are matched with: one of the library snapshot and one of
// the Telegram list, each built on a worker once per list and kept until the list is replaced.
// Until a list's index is ready, matching scans that list (the same answers, only slower).
#include "library/snapshot.h"
#include "ui/outside_match.h"

#include <memory>
#include <vector>

namespace quarlo::ui {

class OutsideIndexes {
public:
    using Posts = std::shared_ptr<const std::vector<TrackPtr>>;

    OutsideIndexes();

    // Starts building the indexes of these lists on a worker unless they are built or being
    // built; while one build runs, only the newest lists asked for are built next. Any thread.
    void prepare(std::shared_ptr<const library::Snapshot> snapshot, Posts posts);
    // The lists to match against: the indexes of exactly these lists where they are ready.
    OutsideLists lists(const std::shared_ptr<const library::Snapshot>& snapshot, const Posts& posts) const;
    // Whether prepare was ever called: the window keeps the indexes up to date from then on.
    bool used() const;

private:
    struct State;
    static void run(const std::shared_ptr<State>& state);
    std::shared_ptr<State> state_;
};

}  // namespace quarlo::ui
