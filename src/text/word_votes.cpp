/*
 * Counts votes for Hebrew words and turns the counts into evidence of whether a word is written in
 * normal or backwards order. The length of a word decides its store: short words go by packed code
 * into a flat table, longer ones into a string map. Evidence compares a word's count with that of
 * its mirror image, so reading one word takes two lookups. Comparing two tables reuses that
 * evidence, so only changes that can alter a judgement are reported.
 */
#include "text/word_votes.h"

#include "text/hebrew.h"

#include <algorithm>

namespace quarlo::textutil::detail {

QString word_of_code(std::uint64_t code) {
    QString out;
    // The last letter sits in the lowest five bits, so letters come out back to front and are
    // prepended. Code 34 gives 34 & 31 = 2 (bet), then 34 >> 5 = 1 (alef): alef-bet.
    for (; code != 0; code >>= 5) out.prepend(QChar(char16_t(0x05CF + (code & 31))));
    return out;
}

void CodeCounts::add(std::uint64_t code, int n) {
    // Growing before the search keeps the table at most half full, so a free slot ends each probe;
    // with 64 slots, the add after the 32nd entry grows it. The code must not be 0, which marks a
    // free slot.
    if ((size_ + 1) * 2 > slots_.size()) grow();
    const size_t mask = slots_.size() - 1;
    for (size_t i = spread(code) & mask;; i = (i + 1) & mask) {
        if (slots_[i].first == code) {
            slots_[i].second += n;
            return;
        }
        if (slots_[i].first == 0) {
            slots_[i] = {code, n};
            ++size_;
            return;
        }
    }
}

void CodeCounts::grow() {
    std::vector<std::pair<std::uint64_t, int>> old = std::move(slots_);
    // The size stays a power of two, because lookups use size - 1 as a bit mask. Slots depend on
    // that mask, so entries are added afresh, and add() counts them up again from zero.
    slots_.assign(std::max<size_t>(64, old.size() * 2), {0, 0});
    size_ = 0;
    for (const auto& [code, count] : old) {
        if (code != 0) add(code, count);
    }
}

int WordVotes::get(QStringView word) const {
    if (const std::uint64_t code = word_code(word)) return coded_.get(code);
    return long_.value(key_of(word), 0);
}

int WordVotes::get_reversed(QStringView word) const {
    if (const std::uint64_t code = reversed_word_code(word)) return coded_.get(code);
    return long_.value(reverse_stretch(word), 0);
}

void WordVotes::add(QStringView word, bool reversed, int n) {
    if (const std::uint64_t code = reversed ? reversed_word_code(word) : word_code(word)) {
        coded_.add(code, n);
    } else {
        long_[reversed ? reverse_stretch(word) : word.toString()] += n;
    }
}

bool WordVotes::operator==(const WordVotes& other) const {
    // Entries that fell to zero still add to the size, so a table differs from its without_zeros()
    // copy if any were dropped.
    if (coded_.size() != other.coded_.size() || long_ != other.long_) return false;
    bool same = true;
    coded_.for_each([&](std::uint64_t code, int count) { same = same && other.coded_.get(code) == count; });
    return same;
}

WordVotes WordVotes::without_zeros() const {
    WordVotes out;
    coded_.for_each([&](std::uint64_t code, int count) {
        if (count != 0) out.coded_.add(code, count);
    });
    for (auto it = long_.cbegin(); it != long_.cend(); ++it)
        if (it.value() != 0) out.long_.insert(it.key(), it.value());
    return out;
}

namespace {

// What add_vocab_votes makes of a word seen a times as written and z times reversed.
int evidence_of(int a, int z) {
    // Sightings in both directions cancel out, as they do for a palindrome, which is its own
    // reversal. Otherwise three sightings make strong evidence: (3, 0) gives 2, (2, 0) gives 1,
    // (0, 3) gives -2.
    if (a != 0 && z != 0) return 0;
    if (a > z) return a >= 3 ? 2 : 1;
    if (z > a) return z >= 3 ? -2 : -1;
    return 0;
}

}  // namespace

int WordVotes::evidence(QStringView word) const { return evidence_of(get(word), get_reversed(word)); }

void WordVotes::changed_words(const WordVotes& before, const WordVotes& after, CodeCounts& codes,
                              QSet<QString>& long_words) {
    auto coded = [&](std::uint64_t code) {
        // Already reported, perhaps through its reversal. Swapping the two counts only flips the
        // sign of the evidence, so a word and its mirror image always change together.
        if (codes.get(code) != 0) return;
        const QString word = word_of_code(code);
        const std::uint64_t back = reversed_word_code(word);
        if (evidence_of(before.coded_.get(code), before.coded_.get(back)) !=
            evidence_of(after.coded_.get(code), after.coded_.get(back))) {
            codes.add(code);
            codes.add(back);
        }
    };
    before.coded_.for_each([&](std::uint64_t code, int) { coded(code); });
    // Both tables are walked, since a word may have an entry in just one of them.
    after.coded_.for_each([&](std::uint64_t code, int) { coded(code); });
    auto long_word = [&](const QString& word) {
        if (long_words.contains(word)) return;
        const QString back = reverse_stretch(word);
        if (evidence_of(before.long_.value(word), before.long_.value(back)) !=
            evidence_of(after.long_.value(word), after.long_.value(back))) {
            long_words.insert(word);
            long_words.insert(back);
        }
    };
    for (auto it = before.long_.cbegin(); it != before.long_.cend(); ++it) long_word(it.key());
    for (auto it = after.long_.cbegin(); it != after.long_.cend(); ++it) long_word(it.key());
}

Vocab WordVotes::to_vocab() const {
    Vocab out = long_;
    out.reserve(qsizetype(coded_.size()) + long_.size());
    coded_.for_each([&](std::uint64_t code, int count) { out.insert(word_of_code(code), count); });
    return out;
}

}  // namespace quarlo::textutil::detail
