#include "text/word_votes.h"

#include "text/hebrew.h"

#include <algorithm>

namespace quarlo::textutil::detail {

QString word_of_code(std::uint64_t code) {
    QString out;
    for (; code != 0; code >>= 5) out.prepend(QChar(char16_t(0x05CF + (code & 31))));
    return out;
}

void CodeCounts::add(std::uint64_t code, int n) {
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

void WordVotes::add(QStringView word, bool reversed) {
    if (const std::uint64_t code = reversed ? reversed_word_code(word) : word_code(word)) {
        coded_.add(code);
    } else {
        ++long_[reversed ? reverse_stretch(word) : word.toString()];
    }
}

Vocab WordVotes::to_vocab() const {
    Vocab out = long_;
    out.reserve(qsizetype(coded_.size()) + long_.size());
    coded_.for_each([&](std::uint64_t code, int count) { out.insert(word_of_code(code), count); });
    return out;
}

}  // namespace quarlo::textutil::detail
