#pragma once
// The places of a library table's entries by their hashes: open addressing over at least twice
// as many slots as entries. A slot keeps a mark of its entry's hash, so the caller compares keys
// only when the marks agree. Hashes come in mixed over the whole word: the slot is taken from the
// top bits, the mark from the bottom ones.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarlo::library {

class SlotTable {
public:
    static constexpr std::uint32_t NONE = 0xFFFFFFFF;

    // The place noted under `mixed` that `same(place)` confirms; NONE when none is.
    template <class Same>
    std::uint32_t find(std::size_t mixed, Same&& same) const {
        if (slots_.empty()) return NONE;
        const auto mark = std::uint32_t(mixed);
        for (std::size_t b = mixed >> shift_;; b = (b + 1) & mask()) {
            const Slot& s = slots_[b];
            if (s.place == NONE) return NONE;
            if (s.mark == mark && same(s.place)) return s.place;
        }
    }
    // Notes a place; the table must have room (see fits).
    void note(std::size_t mixed, std::uint32_t place) {
        std::size_t b = mixed >> shift_;
        while (slots_[b].place != NONE) b = (b + 1) & mask();
        slots_[b] = Slot{std::uint32_t(mixed), place};
    }
    bool fits(std::size_t entries) const { return entries * 2 <= slots_.size(); }
    // An empty table with room for `entries`; the caller notes every place again.
    void lay_out(std::size_t entries) {
        std::size_t size = 16;
        int bits = 4;
        while (size < entries * 2) {
            size *= 2;
            ++bits;
        }
        slots_.assign(size, Slot{});
        shift_ = 64 - bits;
    }
    void clear() { slots_.assign(slots_.size(), Slot{}); }

private:
    struct Slot {
        std::uint32_t mark = 0;
        std::uint32_t place = NONE;
    };
    std::size_t mask() const { return slots_.size() - 1; }

    std::vector<Slot> slots_;
    int shift_ = 63;
};

}  // namespace quarlo::library
