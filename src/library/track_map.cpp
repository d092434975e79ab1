#include "library/track_map.h"

#include <QHashFunctions>

namespace quarlo::library {

std::size_t TrackMap::hash_of(const QString& key) {
    // Seeded for the process, as Qt's own tables are, and spread over the word: the bucket is
    // taken from the top bits, the mark from the bottom ones.
    return std::size_t(qHash(key, QHashSeed::globalSeed())) * std::size_t(0x9E3779B97F4A7C15ull);
}

std::uint32_t TrackMap::find_slot(const QString& key, std::size_t hash) const {
    if (slots_.empty()) return NONE;
    const auto mark = std::uint32_t(hash);
    for (std::size_t b = bucket(hash);; b = (b + 1) & mask()) {
        const Slot& s = slots_[b];
        if (s.place == NONE) return NONE;
        if (s.mark == mark && is_path_key_of(items_[s.place]->path, key)) return s.place;
    }
}

std::ptrdiff_t TrackMap::place(const QString& key) const {
    const std::uint32_t at = find_slot(key, hash_of(key));
    return at == NONE ? -1 : std::ptrdiff_t(at);
}

void TrackMap::note(std::size_t hash, std::uint32_t at) {
    std::size_t b = bucket(hash);
    while (slots_[b].place != NONE) b = (b + 1) & mask();
    slots_[b] = Slot{std::uint32_t(hash), at};
}

void TrackMap::renote() {
    for (Slot& s : slots_) s = Slot{};
    for (std::size_t i = 0; i < items_.size(); ++i) note(hashes_[i], std::uint32_t(i));
}

SlotCount slots_for(std::size_t keys) {
    std::size_t size = 16;
    int bits = 4;
    while (size < keys * 2) {
        size *= 2;
        ++bits;
    }
    return {size, 64 - bits};
}

void TrackMap::grow(std::size_t wanted) {
    if (wanted * 2 <= slots_.size()) return;
    const SlotCount count = slots_for(wanted);
    slots_.assign(count.size, Slot{});
    shift_ = count.shift;
    renote();
}

void TrackMap::reserve(std::size_t n) {
    items_.reserve(n);
    hashes_.reserve(n);
    grow(n);
}

TrackPtr& TrackMap::insert_or_assign(const QString& key, TrackPtr value) {
    Q_ASSERT(value && path_key(value->path) == key);
    const std::size_t hash = hash_of(key);
    if (const std::uint32_t known = find_slot(key, hash); known != NONE) return items_[known] = std::move(value);
    grow(items_.size() + 1);
    note(hash, std::uint32_t(items_.size()));
    hashes_.push_back(hash);
    return items_.emplace_back(std::move(value));
}

bool TrackMap::erase(const QString& key) {
    const std::uint32_t at = find_slot(key, hash_of(key));
    if (at == NONE) return false;
    items_.erase(items_.begin() + std::ptrdiff_t(at));
    hashes_.erase(hashes_.begin() + std::ptrdiff_t(at));
    renote();
    return true;
}

}  // namespace quarlo::library
