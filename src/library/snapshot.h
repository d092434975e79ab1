#pragma once
// The published library: one immutable (version, tracks) pair, replaced whole by each rebuild
// and read without locks; and the same replace-whole holder for the collection maps.
#include "library/ordered_map.h"
#include "library/track.h"
#include "library/track_map.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace quarlo::library {

struct Snapshot {
    std::int64_t version = 0;
    std::vector<TrackPtr> tracks;
};

// A value that writers replace whole and readers take without waiting: each read sees the old
// value or the new one, never a mix. Starts as an empty value.
template <class T>
class Published {
public:
    Published() : value_(std::make_shared<const T>()) {}
    std::shared_ptr<const T> get() const { return value_.load(std::memory_order_acquire); }
    void set(std::shared_ptr<const T> v) { value_.store(v ? std::move(v) : std::make_shared<const T>(), std::memory_order_release); }
    void set(T v) { set(std::make_shared<const T>(std::move(v))); }

private:
    std::atomic<std::shared_ptr<const T>> value_;
};

}  // namespace quarlo::library
