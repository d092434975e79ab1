/*
 * Builds the word indexes on a background worker and hands out only those that belong to the lists
 * asked about. prepare() records the newest lists and starts a worker if none runs; run() repeats
 * until the ready indexes fit the recorded lists. Both sides share State under its mutex, while
 * the slow building happens outside it.
 */
#include "ui/outside_index.h"

#include "search/word_index.h"
#include "util/worker.h"

#include <mutex>

namespace quarlo::ui {

struct OutsideIndexes::State {
    std::mutex mutex;
    bool used = false;
    bool running = false;
    std::shared_ptr<const library::Snapshot> want_library;
    Posts want_posts;
    std::shared_ptr<const WordIndex> library;
    std::shared_ptr<const WordIndex> posts;

    // Under the mutex: whether the ready indexes describe the lists wanted last.
    bool current() const {
        // Lists are told apart by address, not content. An empty post list counts as done because
        // run() builds nothing for it; otherwise the loop would never end.
        return (!want_library || (library && library->owner() == want_library.get())) &&
               (!want_posts || want_posts->empty() || (posts && posts->owner() == want_posts.get()));
    }
};

OutsideIndexes::OutsideIndexes() : state_(std::make_shared<State>()) {}

void OutsideIndexes::prepare(std::shared_ptr<const library::Snapshot> snapshot, Posts posts) {
    {
        const std::lock_guard lock(state_->mutex);
        state_->used = true;
        state_->want_library = std::move(snapshot);
        state_->want_posts = std::move(posts);
        // A running worker finds the new lists on its next pass, so a second one is not needed.
        if (state_->running || state_->current()) return;
        state_->running = true;
    }
    // The worker holds the shared state and not this object, which may therefore be destroyed
    // during a build.
    worker::start_worker(QStringLiteral("outside-words"), [state = state_] { run(state); });
}

void OutsideIndexes::run(const std::shared_ptr<State>& state) {
    try {
        for (;;) {
            std::shared_ptr<const library::Snapshot> snapshot;
            Posts posts;
            {
                const std::lock_guard lock(state->mutex);
                // The check and the clearing of `running` share one lock. A prepare() call
                // therefore comes either before it, and is served by this loop, or after it, and
                // starts a new worker.
                if (state->current()) {
                    state->running = false;
                    // Lists that are replaced anyway are not kept alive by the wish to index them.
                    state->want_library.reset();
                    state->want_posts.reset();
                    return;
                }
                if (state->want_library && !(state->library && state->library->owner() == state->want_library.get()))
                    snapshot = state->want_library;
                if (state->want_posts && !state->want_posts->empty() &&
                    !(state->posts && state->posts->owner() == state->want_posts.get()))
                    posts = state->want_posts;
            }
            if (snapshot) {
                // Built without the lock, so lists() and prepare() do not wait. If the snapshot
                // was replaced meanwhile, the next pass sees another owner and builds again.
                auto index = std::make_shared<const WordIndex>(snapshot, snapshot->tracks, true);
                const std::lock_guard lock(state->mutex);
                state->library = std::move(index);
            }
            if (posts) {
                auto index = std::make_shared<const WordIndex>(posts, *posts);
                const std::lock_guard lock(state->mutex);
                state->posts = std::move(index);
            }
        }
    } catch (...) {
        {
            const std::lock_guard lock(state->mutex);
            // Left set, this would make each later prepare() return early and no index would be
            // built again.
            state->running = false;
        }
        throw;  // logged by the worker; matching goes on scanning
    }
}

OutsideLists OutsideIndexes::lists(const std::shared_ptr<const library::Snapshot>& snapshot, const Posts& posts) const {
    OutsideLists out;
    out.telegram = posts;
    const std::lock_guard lock(state_->mutex);
    // An index of an older list is withheld, since its positions refer to that list; the field
    // stays null and matching scans instead.
    if (snapshot && state_->library && state_->library->owner() == snapshot.get()) out.library_words = state_->library;
    if (posts && state_->posts && state_->posts->owner() == posts.get()) out.telegram_words = state_->posts;
    return out;
}

bool OutsideIndexes::used() const {
    const std::lock_guard lock(state_->mutex);
    return state_->used;
}

}  // namespace quarlo::ui
