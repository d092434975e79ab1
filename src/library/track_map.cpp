/*
 * Finds records by path key through a slot table that holds only positions, while the records stay
 * in insertion order. A lookup hashes the key, then compares it with the path of the record at a
 * candidate position. items_ and hashes_ run in parallel, so both change together and slots_ must
 * follow.
 */
#include "library/track_map.h"

#include <QHashFunctions>

namespace quarlo::library {

Track CollectionTrack::track() const {
    return Track{.path = path,
                 .title = title,
                 .artist = artist,
                 .album = album,
                 .bpm = bpm,
                 .key = key,
                 .playcount = playcount,
                 .bitrate = bitrate,
                 .size = size,
                 .genre = genre};
}

std::size_t TrackMap::hash_of(const QString& key) {
    return std::size_t(qHash(key, QHashSeed::globalSeed())) * std::size_t(0x9E3779B97F4A7C15ull);
}

std::uint32_t TrackMap::find_slot(const QString& key, std::size_t hash) const {
    return slots_.find(hash, [&](std::uint32_t at) { return is_path_key_of(items_[at]->path, key); });
}

std::ptrdiff_t TrackMap::place(const QString& key) const {
    const std::uint32_t at = find_slot(key, hash_of(key));
    return at == SlotTable::NONE ? -1 : std::ptrdiff_t(at);
}

void TrackMap::renote() {
    for (std::size_t i = 0; i < items_.size(); ++i) slots_.note(hashes_[i], std::uint32_t(i));
}

void TrackMap::grow(std::size_t wanted) {
    if (slots_.fits(wanted)) return;
    slots_.lay_out(wanted);
    renote();
}

void TrackMap::reserve(std::size_t n) {
    items_.reserve(n);
    hashes_.reserve(n);
    grow(n);
}

CollectionPtr& TrackMap::insert_or_assign(const QString& key, CollectionPtr value) {
    Q_ASSERT(value && path_key(value->path) == key);
    const std::size_t hash = hash_of(key);
    // The same key gives the same hash, so a replacement leaves hashes_ and slots_ as they are.
    if (const std::uint32_t known = find_slot(key, hash); known != SlotTable::NONE) return items_[known] = std::move(value);
    // Growing comes before the new record is added, so renote covers the old ones and the new
    // position is noted once.
    grow(items_.size() + 1);
    slots_.note(hash, std::uint32_t(items_.size()));
    hashes_.push_back(hash);
    return items_.emplace_back(std::move(value));
}

bool TrackMap::erase(const QString& key) {
    const std::uint32_t at = find_slot(key, hash_of(key));
    if (at == SlotTable::NONE) return false;
    items_.erase(items_.begin() + std::ptrdiff_t(at));
    hashes_.erase(hashes_.begin() + std::ptrdiff_t(at));
    // Erasing place 1 of 4 moves places 2 and 3 to 1 and 2, so the noted positions are rebuilt, at
    // a cost linear in the map's size.
    slots_.clear();
    renote();
    return true;
}

}  // namespace quarlo::library
