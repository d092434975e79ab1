#pragma once
// Texts numbered in the order they were first added and found again through one flat table,
// instead of a node per text, so that tables over a whole library stay cheap to build; and the
// path keys of a library's songs, worked out in parts.
#include "library/track.h"

#include <QString>
#include <QStringView>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace quarlo {

class TextTable {
public:
    static std::uint32_t hash_of(QStringView text);

    void reserve(std::size_t n);
    // The number of the text and whether it was new (a new text gets the next number).
    std::pair<std::uint32_t, bool> add(QString text, std::uint32_t hash);
    std::pair<std::uint32_t, bool> add(QString text) {
        const std::uint32_t h = hash_of(text);
        return add(std::move(text), h);
    }
    std::optional<std::uint32_t> find(QStringView text) const;
    bool contains(QStringView text) const { return find(text).has_value(); }
    const QString& text(std::uint32_t number) const { return texts_[number]; }
    std::size_t size() const { return texts_.size(); }

private:
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t number = 0;  // the text's number plus one; 0 marks a free slot
    };
    void grow(std::size_t capacity);

    std::vector<QString> texts_;
    std::vector<Slot> slots_;
};

}  // namespace quarlo

namespace quarlo::search {

// The path key (and its hash) of each track that mark gives a mark other than 0; marks holds
// what it gave each track. One walk over the library, in parts.
struct PathKeys {
    std::vector<std::uint8_t> marks;
    std::vector<QString> keys;
    std::vector<std::uint32_t> hashes;
};
PathKeys path_keys(const std::vector<TrackPtr>& tracks, const std::function<std::uint8_t(const Track&)>& mark);

// For each track of `now`, its position in `before` when the very same record is there, or
// NOT_SHARED. Each position of `before` is given at most once. A record put in where another
// one was is taken as new without looking for it further away: that only costs its work again.
inline constexpr std::uint32_t NOT_SHARED = 0xFFFFFFFFu;
std::vector<std::uint32_t> shared_positions(const std::vector<TrackPtr>& before, const std::vector<TrackPtr>& now);

// True for songs of this computer.
bool is_local(const Track& t);

}  // namespace quarlo::search
