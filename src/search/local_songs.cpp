/*
 * Builds an open-addressing hash table over the path keys of a list's local songs, and hands out
 * one such table per library snapshot. The table stores positions in the list instead of songs or
 * keys, so find and key must be given the very list the constructor saw. local_songs keeps the
 * last table made and answers from it as long as the same snapshot is asked about.
 */
#include "search/local_songs.h"

#include "search/text_table.h"

#include <bit>
#include <mutex>

namespace quarlo::search {
namespace {

bool in_a_collection(const Track& t) { return t.in_traktor || t.in_rekordbox || t.in_serato || t.in_virtualdj; }

}  // namespace

LocalSongs::LocalSongs(const std::vector<TrackPtr>& tracks) {
    PathKeys keyed = path_keys(tracks, [](const Track& t) { return std::uint8_t(is_local(t)); });
    key_of_.assign(tracks.size(), NONE);
    // At least twice as many slots as songs, so empty slots remain and the probing loops here and
    // in find come to an end. The power of two lets a mask replace the modulo: 100 songs give 256
    // slots, an empty list 16.
    slots_.assign(std::max<std::size_t>(16, std::bit_ceil(2 * tracks.size())), Slot{});
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (!keyed.marks[i]) continue;
        const std::uint32_t hash = keyed.hashes[i];
        std::size_t at = hash & mask;
        for (; slots_[at].number != NONE; at = (at + 1) & mask) {
            const Slot& s = slots_[at];
            if (s.hash == hash && keyed.keys[first_[s.number]] == keyed.keys[i]) break;
        }
        const auto position = std::uint32_t(i);
        if (slots_[at].number == NONE) {
            slots_[at] = {hash, std::uint32_t(first_.size())};
            first_.push_back(position);
            last_.push_back(position);
            chosen_.push_back(position);
        } else {
            const std::uint32_t n = slots_[at].number;
            last_[n] = position;
            // For records A, B and C of one key, where a DJ program holds only B, first is A, last
            // is C and chosen is B.
            if (in_a_collection(*tracks[i])) chosen_[n] = position;
        }
        key_of_[i] = slots_[at].number;
    }
    facts_.reserve(chosen_.size());
    for (const std::uint32_t i : chosen_) {
        const Track& t = *tracks[i];
        facts_.push_back({t.bpm, keys::camelot(t.key), t.playcount != 0});
    }
}

std::optional<std::uint32_t> LocalSongs::find(const QString& key, const std::vector<TrackPtr>& tracks) const {
    const std::uint32_t hash = TextTable::hash_of(key);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask; slots_[at].number != NONE; at = (at + 1) & mask) {
        const Slot& s = slots_[at];
        if (s.hash == hash && this->key(s.number, tracks) == key) return s.number;
    }
    return std::nullopt;
}

QString LocalSongs::key(std::uint32_t number, const std::vector<TrackPtr>& tracks) const {
    return library::path_key(tracks[first_[number]]->path);
}

std::shared_ptr<const LocalSongs> local_songs(const std::shared_ptr<const library::Snapshot>& snapshot) {
    static std::mutex mutex;
    static std::weak_ptr<const library::Snapshot> made_for;
    static std::shared_ptr<const LocalSongs> made;
    // Held while the table is built too, so a second caller waits and then shares the result.
    std::lock_guard guard(mutex);
    // Compared by owner: a snapshot that is gone can never be mistaken for a new one.
    if (made && !made_for.owner_before(snapshot) && !snapshot.owner_before(made_for)) return made;
    made = std::make_shared<const LocalSongs>(snapshot->tracks);
    made_for = snapshot;
    return made;
}

}  // namespace quarlo::search
