#pragma once
// Counting Hebrew words without hashing strings: a word of up to 12 letters packs into one
// number (5 bits a letter, alef to tav as 1 to 27), and the counts live in a flat table keyed
// by that number. The rare longer word goes to an ordinary string map.
#include "text/textutil.h"

#include <QSet>
#include <QStringView>
#include <cstdint>
#include <vector>

namespace quarlo::textutil::detail {

constexpr qsizetype MAX_CODED_LETTERS = 12;

// The code of a word of Hebrew letters; 0 when it is too long to pack.
inline std::uint64_t word_code(QStringView w) {
    if (w.size() > MAX_CODED_LETTERS) return 0;
    std::uint64_t c = 0;
    for (QChar q : w) c = (c << 5) | std::uint64_t(q.unicode() - 0x05CF);
    return c;
}

// The code of the word with its letters in reverse order.
inline std::uint64_t reversed_word_code(QStringView w) {
    if (w.size() > MAX_CODED_LETTERS) return 0;
    std::uint64_t c = 0;
    for (qsizetype i = w.size(); i > 0; --i) c = (c << 5) | std::uint64_t(w[i - 1].unicode() - 0x05CF);
    return c;
}

QString word_of_code(std::uint64_t code);

// Counts per non-zero code, in an open-addressing table.
class CodeCounts {
public:
    int get(std::uint64_t code) const {
        if (code == 0 || slots_.empty()) return 0;
        const size_t mask = slots_.size() - 1;
        for (size_t i = spread(code) & mask;; i = (i + 1) & mask) {
            if (slots_[i].first == code) return slots_[i].second;
            if (slots_[i].first == 0) return 0;
        }
    }
    void add(std::uint64_t code, int n = 1);
    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }
    template <class F>
    void for_each(F&& f) const {
        for (const auto& [code, count] : slots_) {
            if (code != 0) f(code, count);
        }
    }

private:
    static size_t spread(std::uint64_t x) {
        x ^= x >> 31;
        x *= 0x9E3779B97F4A7C15ull;
        return size_t(x ^ (x >> 29));
    }
    void grow();

    std::vector<std::pair<std::uint64_t, int>> slots_;
    size_t size_ = 0;
};

// Votes per Hebrew word (letters exactly as written).
class WordVotes {
public:
    int get(QStringView word) const;
    int get_reversed(QStringView word) const;
    void add(QStringView word, bool reversed, int n = 1);
    bool empty() const { return coded_.empty() && long_.isEmpty(); }
    // The evidence the votes give a word as written: 2 or 1 for normal order, -2 or -1 for
    // backwards, 0 for none.
    int evidence(QStringView word) const;
    // The same votes without the words whose count fell to zero.
    WordVotes without_zeros() const;
    Vocab to_vocab() const;
    bool operator==(const WordVotes& other) const;

    // The words (letters exactly as written) whose evidence differs between the two tables,
    // each with its reversal: a judgement of a text holding none of them comes out the same.
    static void changed_words(const WordVotes& before, const WordVotes& after, CodeCounts& codes,
                              QSet<QString>& long_words);

private:
    CodeCounts coded_;
    QHash<QString, int> long_;
};

}  // namespace quarlo::textutil::detail
