/*
 * Numbers texts through an open-addressed hash table, matches an old track list with a new one by
 * record, and works out path keys. Slots hold a hash and a number while the texts sit in their own
 * vector, so growing moves slots and leaves numbers alone. add and find probe from the same start,
 * so a hash handed to add must come from hash_of.
 */
#include "search/text_table.h"

#include "search/parallel.h"

#include <QHash>
#include <bit>
#include <unordered_map>

namespace quarlo {

std::uint32_t TextTable::hash_of(QStringView text) { return std::uint32_t(qHash(text)); }

void TextTable::reserve(std::size_t n) {
    texts_.reserve(n);
    // Twice n keeps half the slots free, and a power of two suits the mask: 100 texts give 256
    // slots.
    if (2 * n > slots_.size()) grow(std::bit_ceil(2 * n));
}

// The capacity must be a power of two, or the mask would skip slots.
void TextTable::grow(std::size_t capacity) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(std::max<std::size_t>(capacity, 16), Slot{});
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
        if (s.number == 0) continue;
        std::size_t at = s.hash & mask;
        while (slots_[at].number != 0) at = (at + 1) & mask;
        slots_[at] = s;
    }
}

std::pair<std::uint32_t, bool> TextTable::add(QString text, std::uint32_t hash) {
    // Growing before the probe guarantees a free slot to end the loop below. With 16 slots and 8
    // texts, the next call doubles to 32, even if its text is already present.
    if (2 * (texts_.size() + 1) > slots_.size()) grow(std::max<std::size_t>(16, 2 * slots_.size()));
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = hash & mask;
    for (; slots_[at].number != 0; at = (at + 1) & mask) {
        const Slot& s = slots_[at];
        if (s.hash == hash && texts_[s.number - 1] == text) return {s.number - 1, false};
    }
    texts_.push_back(std::move(text));
    slots_[at] = {hash, std::uint32_t(texts_.size())};
    return {std::uint32_t(texts_.size() - 1), true};
}

std::optional<std::uint32_t> TextTable::find(QStringView text) const {
    // Without slots the mask would wrap around and the loop would read outside the vector.
    if (slots_.empty()) return std::nullopt;
    const std::uint32_t hash = hash_of(text);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask; slots_[at].number != 0; at = (at + 1) & mask) {
        const Slot& s = slots_[at];
        if (s.hash == hash && texts_[s.number - 1] == text) return s.number - 1;
    }
    return std::nullopt;
}

}  // namespace quarlo

namespace quarlo::search {

std::vector<std::uint32_t> shared_positions(const std::vector<TrackPtr>& before, const std::vector<TrackPtr>& now) {
    std::vector<std::uint32_t> from(now.size(), NOT_SHARED);
    std::vector<char> taken(before.size(), 0);
    std::unordered_map<const Track*, std::uint32_t> where;  // made only when the order differs
    std::size_t guess = 0;  // a rebuild keeps the order: the next record usually follows the last
    for (std::size_t i = 0; i < now.size(); ++i) {
        const Track* t = now[i].get();
        std::size_t j = guess;
        // With before A B C: now A X C takes X as new and moves guess to C; now A C finds C one
        // further on; now A X B C keeps guess at B.
        if (j < before.size() && before[j].get() != t) {
            // One record replaced, removed or put in: settled without the table.
            const bool next_same = i + 1 < now.size() && j + 1 < before.size() && now[i + 1] == before[j + 1];
            if (j + 1 < before.size() && before[j + 1].get() == t) {
                j = j + 1;
            } else if (next_same || (i + 1 < now.size() && now[i + 1] == before[j])) {
                if (next_same) guess = j + 1;
                continue;
            }
        }
        if (j >= before.size() || before[j].get() != t) {
            if (where.empty()) {
                where.reserve(before.size());
                for (std::size_t k = 0; k < before.size(); ++k) where.emplace(before[k].get(), std::uint32_t(k));
            }
            const auto it = where.find(t);
            if (it == where.end()) continue;
            j = it->second;
        }
        // A record listed twice in now gets its old position once; the repeat stays NOT_SHARED.
        if (taken[j]) continue;
        taken[j] = 1;
        from[i] = std::uint32_t(j);
        guess = j + 1;
    }
    return from;
}

bool is_local(const Track& t) { return t.source == QLatin1String("local"); }

PathKeys path_keys(const std::vector<TrackPtr>& tracks, const std::function<std::uint8_t(const Track&)>& mark) {
    PathKeys out;
    const std::size_t n = tracks.size();
    out.marks.assign(n, 0);
    out.keys.resize(n);
    out.hashes.assign(n, 0);
    in_parts(n, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
#if defined(__GNUC__)
            // The record is requested eight steps ahead because the next prefetch reads it, four
            // steps ahead, to reach its path.
            if (i + 8 < end) __builtin_prefetch(tracks[i + 8].get());
            if (i + 4 < end) __builtin_prefetch(tracks[i + 4]->path.constData());
#endif
            const Track& t = *tracks[i];
            out.marks[i] = mark(t);
            if (out.marks[i] == 0) continue;
            out.keys[i] = library::path_key(t.path);
            out.hashes[i] = TextTable::hash_of(out.keys[i]);
        }
        return 0;
    });
    return out;
}

}  // namespace quarlo::search
