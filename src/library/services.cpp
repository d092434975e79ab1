#include "library/services.h"

#include <atomic>
#include <functional>
#include <mutex>

namespace quarlo::library {
namespace {

class NothingReversed final : public ReversedTags {
public:
    bool was_reversed(const QString&) const override { return false; }
    std::optional<QString> display_tag(const QString&, const QString&) const override { return std::nullopt; }
    std::shared_ptr<const void> state() const override {
        static const std::shared_ptr<const void> nothing = std::make_shared<const int>(0);
        return nothing;
    }
};

// Read for every local song of every rebuild, from many threads at once: a plain pointer.
// Installed registers are kept for the life of the process, so a reader's pointer stays valid.
const NothingReversed g_nothing;
std::atomic<const ReversedTags*> g_reversed{&g_nothing};
std::mutex g_installed_mutex;
std::vector<std::shared_ptr<const ReversedTags>> g_installed;

using Source = std::function<std::shared_ptr<const TrackList>()>;
std::atomic<std::shared_ptr<const Source>> g_telegram;

}  // namespace

const ReversedTags& reversed_tags() { return *g_reversed.load(std::memory_order_acquire); }

void install_reversed_tags(std::shared_ptr<const ReversedTags> tags) {
    std::lock_guard guard(g_installed_mutex);
    if (tags) g_installed.push_back(tags);
    g_reversed.store(tags ? tags.get() : &g_nothing, std::memory_order_release);
}

std::shared_ptr<const TrackList> telegram_tracks() {
    static const auto none = std::make_shared<const TrackList>();
    const auto source = g_telegram.load();
    if (!source || !*source) return none;
    auto list = (*source)();
    return list ? list : none;
}

void install_telegram_tracks(std::function<std::shared_ptr<const TrackList>()> source) {
    g_telegram.store(source ? std::make_shared<const Source>(std::move(source)) : nullptr);
}

}  // namespace quarlo::library
