#pragma once
// A DJ program's songs: each record under its path key, in the order the program's file lists
// them. The key is never held beside the record: it is the path key of the record's own path,
// and holding it would keep a second path of every song of a collection for as long as the
// collection is loaded, some 20 MB for 100,000 songs.
#include "library/slot_table.h"
#include "library/track.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace quarlo::library {

// What a DJ program's file tells of a song: the fields of a Track that a collection fills, and
// no more. A collection of 100,000 songs stays loaded beside the library made from it, and a
// whole Track, with the texts and numbers only the library's own songs derive, would take twice
// the memory for each of them. Which program's song it is, the map holding it tells.
struct CollectionTrack {
    QString path;  // full path of the file, as the program spells it
    QString title;
    QString artist;
    QString album;
    double bpm = 0.0;
    QString key;
    std::int64_t playcount = 0;
    std::int64_t bitrate = 0;  // kbit/s, 0 when unknown
    std::int64_t size = 0;     // bytes, 0 when unknown
    QString genre;

    // A Track with these fields and nothing else set; its builder marks whose song it is.
    Track track() const;
    bool operator==(const CollectionTrack&) const = default;
};

using CollectionPtr = std::shared_ptr<const CollectionTrack>;

// Made by make_shared, a record and its 16-byte control block share one block, which stays in
// the allocator's 192-byte size class.
static_assert(sizeof(CollectionTrack) + 16 <= 192, "a collection record no longer fits 192 bytes");

class TrackMap {
public:
    // What a walk over the map yields: the key, made from the record's path, and the record.
    using Item = std::pair<QString, const CollectionPtr&>;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Item;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Item;

        const_iterator() = default;
        explicit const_iterator(std::vector<CollectionPtr>::const_iterator at) : at_(at) {}
        Item operator*() const { return {path_key((*at_)->path), *at_}; }
        const_iterator& operator++() {
            ++at_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++at_;
            return before;
        }
        bool operator==(const const_iterator&) const = default;

    private:
        std::vector<CollectionPtr>::const_iterator at_;
    };

    const CollectionPtr* find(const QString& key) const {
        const std::ptrdiff_t at = place(key);
        return at < 0 ? nullptr : &items_[std::size_t(at)];
    }
    // The record found may be replaced by another of the same path, never of another.
    CollectionPtr* find(const QString& key) {
        const std::ptrdiff_t at = place(key);
        return at < 0 ? nullptr : &items_[std::size_t(at)];
    }
    bool contains(const QString& key) const { return place(key) >= 0; }
    QString key_at(std::size_t place) const { return path_key(items_[place]->path); }
    const CollectionPtr& value_at(std::size_t place) const { return items_[place]; }
    CollectionPtr& value_at(std::size_t place) { return items_[place]; }
    // The place of key in the order; -1 when it is absent.
    std::ptrdiff_t place(const QString& key) const;

    // Stores the record under key, which is the path key of its path: a new key goes to the end,
    // a known one is replaced in its place.
    CollectionPtr& insert_or_assign(const QString& key, CollectionPtr value);
    // Removes key; the records after it move up one place. False when the key was absent.
    bool erase(const QString& key);

    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    void reserve(std::size_t n);
    const_iterator begin() const { return const_iterator(items_.begin()); }
    const_iterator end() const { return const_iterator(items_.end()); }

private:
    // The hash is seeded for the process, as Qt's own tables are, so that no list of names can
    // crowd one stretch of slots.
    static std::size_t hash_of(const QString& key);
    std::uint32_t find_slot(const QString& key, std::size_t hash) const;
    void grow(std::size_t wanted);
    void renote();

    std::vector<CollectionPtr> items_;
    std::vector<std::size_t> hashes_;  // of each record's key, so that growing never makes keys
    SlotTable slots_;
};

}  // namespace quarlo::library
