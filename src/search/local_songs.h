#pragma once
// The songs of this computer in one library snapshot by path key, for the recommendations and the
// style search's second tier: worked out once per snapshot and kept for the last one asked
// about. The keys themselves are not kept: a lookup works the key of a candidate song out of
// its path again, which costs less than holding a second copy of every path.
#include "library/snapshot.h"
#include "text/keys.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace quarlo::search {

class LocalSongs {
public:
    static constexpr std::uint32_t NONE = 0xFFFFFFFF;

    // The songs are not kept: every call that reads them is given the same list again.
    explicit LocalSongs(const std::vector<TrackPtr>& tracks);

    // How many distinct keys the local songs have; keys are numbered in the order they first come.
    std::size_t size() const { return first_.size(); }
    std::optional<std::uint32_t> find(const QString& key, const std::vector<TrackPtr>& tracks) const;
    QString key(std::uint32_t number, const std::vector<TrackPtr>& tracks) const;
    // The key number of the song at position i; NONE for a song of elsewhere.
    std::uint32_t key_of(std::size_t i) const { return key_of_[i]; }
    // The position of the last local song of the key.
    std::uint32_t last(std::uint32_t number) const { return last_[number]; }
    // The song that stands for the key among the recommendations: the first one, or a later one
    // that a DJ program holds.
    std::uint32_t chosen(std::uint32_t number) const { return chosen_[number]; }

    // Facts of each key's chosen song that the recommendations' top-up reads, side by side so
    // that a pass over every key need not visit the songs.
    struct Facts {
        double bpm = 0.0;
        std::optional<CamelotCode> key;
        bool played = false;
    };
    const Facts& facts(std::uint32_t number) const { return facts_[number]; }

private:
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t number = NONE;
    };
    std::vector<std::uint32_t> key_of_;
    std::vector<std::uint32_t> first_, last_, chosen_;
    std::vector<Facts> facts_;
    std::vector<Slot> slots_;
};

// The local songs of the snapshot: the ones worked out for it before, or new ones. Keeps no
// snapshot alive.
std::shared_ptr<const LocalSongs> local_songs(const std::shared_ptr<const library::Snapshot>& snapshot);

}  // namespace quarlo::search
