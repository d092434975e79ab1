/*
 * Builds an inverted index over the hays and answers substring queries from it. The constructor
 * numbers the distinct words, then lays out three flat tables: the vocabulary, the tracks of each
 * word, and the words of each pair of adjacent units. match turns each query word into vocabulary
 * words through tokens_of, then into tracks, and narrows the result word by word. This equals a
 * substring test because a query word without a blank can only lie inside one word of a hay; the
 * others go to scan.
 */
#include "search/word_index.h"

#include "search/order.h"

#include <QHash>
#include <algorithm>
#include <bit>
#include <numeric>
#include <unordered_map>

namespace quarlo {

namespace {

constexpr char16_t BLANK = u' ';

struct ViewHash {
    std::size_t operator()(QStringView v) const noexcept { return qHash(v); }
};

// The first unit fills the high half, so keys sort by first unit, then second: 'a', 'b' gives
// 0x00610062.
std::uint32_t pair_key(char16_t a, char16_t b) { return (std::uint32_t(a) << 16) | b; }

// Calls f(start, length) for each run of the text between blanks.
template <class F>
void for_each_word(const QString& text, F&& f) {
    const char16_t* s = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        while (i < n && s[i] == BLANK) ++i;
        const qsizetype start = i;
        while (i < n && s[i] != BLANK) ++i;
        if (i > start) f(start, i - start);
    }
}

}  // namespace

WordIndex::WordIndex(std::shared_ptr<const void> owner, const std::vector<TrackPtr>& tracks, bool ranked)
    : owner_(std::move(owner)), tracks_(tracks) {
    const std::size_t n = tracks_.size();

    // The distinct words, as views into the hays (alive with the tracks), and which track holds
    // each word once per track, in track order.
    std::unordered_map<QStringView, std::uint32_t, ViewHash> ids;
    ids.reserve(n);
    std::vector<QStringView> words;
    std::vector<std::uint32_t> last;  // the last track each word was seen in
    std::vector<std::uint32_t> counts;
    std::vector<std::uint32_t> occ_word, occ_track;
    occ_word.reserve(n * 8);
    occ_track.reserve(n * 8);
    for (std::uint32_t i = 0; i < n; ++i) {
        const QString& hay = tracks_[i]->hay;
        for_each_word(hay, [&](qsizetype start, qsizetype len) {
            const QStringView w = QStringView(hay).mid(start, len);
            const auto [it, fresh] = ids.try_emplace(w, std::uint32_t(words.size()));
            const std::uint32_t id = it->second;
            if (fresh) {
                words.push_back(w);
                last.push_back(i);
                counts.push_back(0);
            } else if (last[id] == i) {
                // A word repeated in one hay counts once, so its track list holds no duplicates
                // and counts matches the entries written.
                return;
            } else {
                last[id] = i;
            }
            ++counts[id];
            occ_word.push_back(id);
            occ_track.push_back(i);
        });
    }

    std::size_t chars = 0;
    for (const QStringView w : words) chars += std::size_t(w.size()) + 1;
    vocab_.reserve(qsizetype(chars));
    token_starts_.reserve(words.size() + 1);
    for (const QStringView w : words) {
        token_starts_.push_back(std::uint32_t(vocab_.size()));
        vocab_.append(w);
        vocab_.append(QChar(BLANK));
    }
    // The closing entry gives the last word an end. For "love" and "me" the starts are 0, 5, 8,
    // and token(1) takes 8 - 5 - 1 = 2 units from 5.
    token_starts_.push_back(std::uint32_t(vocab_.size()));

    // Running totals turn counts into ranges: counts 2, 1 give starts 0, 2, 3.
    post_starts_.assign(words.size() + 1, 0);
    for (std::size_t t = 0; t < words.size(); ++t) post_starts_[t + 1] = post_starts_[t] + counts[t];
    posts_.resize(occ_word.size());
    {
        // Next free place in each word's range. Occurrences were gathered in track order, so
        // filling them in sequence leaves each range ascending without a sort.
        std::vector<std::uint32_t> at(post_starts_.begin(), post_starts_.end() - 1);
        for (std::size_t k = 0; k < occ_word.size(); ++k) posts_[at[occ_word[k]]++] = occ_track[k];
    }
    // Swapping with an empty vector releases the memory before the pair list is allocated; clear()
    // would keep it.
    std::vector<std::uint32_t>().swap(occ_word);
    std::vector<std::uint32_t>().swap(occ_track);

    // Pairs of adjacent units: (pair << 32 | word), sorted, so each pair's words come ascending
    // and a pair repeated inside one word collapses.
    std::vector<std::uint64_t> grams;
    grams.reserve(chars);
    for (std::uint32_t t = 0; t < words.size(); ++t) {
        const QStringView w = words[t];
        for (qsizetype k = 0; k + 1 < w.size(); ++k)
            grams.push_back((std::uint64_t(pair_key(w[k].unicode(), w[k + 1].unicode())) << 32) | t);
    }
    std::sort(grams.begin(), grams.end());
    grams.erase(std::unique(grams.begin(), grams.end()), grams.end());
    pair_tokens_.reserve(grams.size());
    for (const std::uint64_t g : grams) {
        const auto key = std::uint32_t(g >> 32);
        // The list is sorted, so a changed key means a new pair begins; pairs_ comes out
        // ascending, as the binary search in tokens_of needs.
        if (pairs_.empty() || pairs_.back() != key) {
            pairs_.push_back(key);
            pair_starts_.push_back(std::uint32_t(pair_tokens_.size()));
        }
        pair_tokens_.push_back(std::uint32_t(g));
    }
    pair_starts_.push_back(std::uint32_t(pair_tokens_.size()));

    if (ranked && n > 0) rank_all();
}

void WordIndex::rank_all() {
    // sort_key's order, with the first four units of each lower-cased name packed in code-point
    // order, so that most comparisons never reach the names; the position breaks ties.
    struct Key {
        std::int64_t playcount;
        std::int64_t quality;
        std::uint64_t head;
        std::uint32_t i;
        bool regular;
    };
    const std::size_t n = tracks_.size();
    std::vector<QString> names(n);
    std::vector<Key> keys(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const Track& t = *tracks_[i];
        names[i] = t.display.toLower();
        // Names shorter than four units are filled up with zeros. Equal heads decide nothing, and
        // the full names are then compared.
        std::uint64_t head = 0;
        for (qsizetype k = 0; k < 4; ++k)
            head = (head << 16) | (k < names[i].size() ? search::in_code_point_order(names[i][k].unicode()) : 0u);
        keys[i] = {t.playcount, t.quality, head, i, t.regular};
    }
    std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
        if (a.regular != b.regular) return !a.regular;
        if (a.playcount != b.playcount) return a.playcount > b.playcount;
        if (a.quality != b.quality) return a.quality > b.quality;
        if (a.head != b.head) return a.head < b.head;
        const int c = search::compare_code_points(names[a.i], names[b.i]);
        return c != 0 ? c < 0 : a.i < b.i;
    });
    ranks_.resize(n);
    // Turns the sorted list around, from place to track into track to place: order 2, 0, 1 gives
    // ranks 1, 2, 0.
    for (std::uint32_t r = 0; r < n; ++r) ranks_[keys[r].i] = r;
}

bool WordIndex::tokens_of(QStringView w, std::vector<std::uint32_t>& out) const {
    out.clear();
    const std::size_t count = word_count();
    // A single unit forms no pair, so the whole vocabulary is tested.
    if (w.size() < 2) {
        for (std::uint32_t t = 0; t < count; ++t)
            if (token(t).contains(w)) out.push_back(t);
        return !out.empty();
    }
    // The rarest pair of the word names the fewest words to test.
    const std::uint32_t* from = nullptr;
    const std::uint32_t* to = nullptr;
    for (qsizetype k = 0; k + 1 < w.size(); ++k) {
        const std::uint32_t key = pair_key(w[k].unicode(), w[k + 1].unicode());
        const auto it = std::lower_bound(pairs_.begin(), pairs_.end(), key);
        // A word containing w would contain each of its pairs, so one unknown pair rules out all
        // words.
        if (it == pairs_.end() || *it != key) return false;
        const std::size_t p = std::size_t(it - pairs_.begin());
        const std::uint32_t* b = pair_tokens_.data() + pair_starts_[p];
        const std::uint32_t* e = pair_tokens_.data() + pair_starts_[p + 1];
        if (!from || e - b < to - from) {
            from = b;
            to = e;
        }
    }
    // Here the pair is the whole of w, so its list is already the answer.
    if (w.size() == 2) {
        out.assign(from, to);
        return !out.empty();
    }
    // The list vouches for one pair only: "abxbc" holds both pairs of "abc" but not "abc" itself.
    for (const std::uint32_t* t = from; t != to; ++t)
        if (token(*t).contains(w)) out.push_back(*t);
    return !out.empty();
}

// Tests each full hay, blanks included, so a query word may reach across neighbouring words.
std::vector<std::uint32_t> WordIndex::scan(const QStringList& words) const {
    std::vector<std::uint32_t> found;
    for (std::uint32_t i = 0; i < tracks_.size(); ++i) {
        const QString& hay = tracks_[i]->hay;
        if (std::all_of(words.begin(), words.end(), [&](const QString& w) { return hay.contains(w); }))
            found.push_back(i);
    }
    return found;
}

std::vector<std::uint32_t> WordIndex::match(const QStringList& words) const {
    struct Need {
        QString word;
        std::vector<std::uint32_t> tokens;
        std::size_t cost = 0;  // tracks listed under its words, repeats counted
    };
    std::vector<Need> needs;
    for (const QString& w : words) {
        // Empty words hold for every track and repeats add no condition, so both are dropped.
        if (w.isEmpty() || std::any_of(needs.begin(), needs.end(), [&](const Need& n) { return n.word == w; }))
            continue;
        // The words of the index hold no blank: a word with one can span two of them.
        if (w.contains(QChar(BLANK))) return scan(words);
        needs.push_back({w, {}, 0});
    }
    std::vector<std::uint32_t> found;
    if (needs.empty()) {
        found.resize(size());
        std::iota(found.begin(), found.end(), std::uint32_t(0));
        return found;
    }
    // The longest word first: usually the rarest, and one that no word holds ends the search.
    std::stable_sort(needs.begin(), needs.end(), [](const Need& a, const Need& b) { return a.word.size() > b.word.size(); });
    for (Need& need : needs) {
        // All words are required, so one without a match makes the result empty.
        if (!tokens_of(need.word, need.tokens)) return found;
        for (const std::uint32_t t : need.tokens) need.cost += post_starts_[t + 1] - post_starts_[t];
    }
    // Starting with the cheapest word keeps found small for the steps that follow.
    std::stable_sort(needs.begin(), needs.end(), [](const Need& a, const Need& b) { return a.cost < b.cost; });

    // One bit per track, rounded up to whole units: 65 tracks need two.
    std::vector<std::uint64_t> bits((size() + 63) / 64);
    const auto mark = [&](const Need& need) {
        std::fill(bits.begin(), bits.end(), 0);
        for (const std::uint32_t t : need.tokens)
            for (std::uint32_t k = post_starts_[t]; k < post_starts_[t + 1]; ++k)
                bits[posts_[k] >> 6] |= std::uint64_t(1) << (posts_[k] & 63);
    };
    const Need& first = needs.front();
    // One word's list is already ascending and free of repeats, so it can be copied as it is.
    if (first.tokens.size() == 1) {
        const std::uint32_t t = first.tokens.front();
        found.assign(posts_.begin() + post_starts_[t], posts_.begin() + post_starts_[t + 1]);
    } else {
        // Several words may list the same track; the bits merge the repeats and give the positions
        // back in ascending order.
        mark(first);
        found.reserve(first.cost);
        // Each round reads the lowest set bit and then clears it: bits 0 and 2 of bits[1] give
        // tracks 64 and 66.
        for (std::size_t b = 0; b < bits.size(); ++b)
            for (std::uint64_t w = bits[b]; w != 0; w &= w - 1)
                found.push_back(std::uint32_t(b * 64 + unsigned(std::countr_zero(w))));
    }
    for (std::size_t k = 1; k < needs.size() && !found.empty(); ++k) {
        const Need& need = needs[k];
        // With 10 tracks left and a cost of 100, 80 < 100 chooses the hay test; with 20 left, 160
        // chooses the bits.
        if (found.size() * 8 < need.cost) {
            // Few tracks left: testing their hays is cheaper than listing the word's tracks.
            std::erase_if(found, [&](std::uint32_t i) { return !tracks_[i]->hay.contains(need.word); });
        } else {
            mark(need);
            // Track 70 is looked up in bits[1], bit 6. erase_if keeps the order, so found stays
            // ascending.
            std::erase_if(found, [&](std::uint32_t i) { return ((bits[i >> 6] >> (i & 63)) & 1u) == 0; });
        }
    }
    return found;
}

}  // namespace quarlo
