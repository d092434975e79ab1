// Why the bounds are safe: RapidFuzz's partial ratio takes the shorter text as the needle (length
// s) and returns the best ratio 200 * LCS / (s + k) of the needle against windows of the longer
// text: full windows of length s, and the shorter windows (k < s) at both ends; with equal
// lengths it also tries the other way round. The longest common subsequence of two texts is at
// most the overlap of their characters counted as multisets, so a window of length k reaches the
// cut-off only when its overlap with the needle reaches cutoff * (s + k) / 200. Three tests, from
// cheap to exact, reject hays that no window of theirs can bring to the cut-off:
//   1. which character codes the hay holds at all (a bit summary per hay);
//   2. for a hay no longer than the query, the overlap of the whole texts;
//   3. for a longer hay, the overlap of every window of the query's length, and of the growing
//      and shrinking windows at its two ends, counted while sliding along the hay: first
//      counting every character the query holds at all, then capped at the query's counts.
// Characters without a code of their own share one code; counting them as one character can
// only raise an overlap, so every test stays an upper bound. Survivors are scored by RapidFuzz.
#include "search/fuzzy.h"

#include "search/parallel.h"
#include "util/codepoints.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <rapidfuzz/fuzz.hpp>

namespace quarlo::fuzzy {
namespace {

// Room for rounding: a bound a hair below the cut-off still lets the hay be scored.
constexpr double SLACK = 1e-9;

class Filter {
public:
    Filter(const std::u32string& query, const HayIndex& index, double cutoff) : index_(index), cutoff_(cutoff) {
        m_ = query.size();
        slot_.fill(0);
        want_.push_back(0);
        for (char32_t c : query) {
            const std::uint8_t code = index.code_of(c);
            if (slot_[code] == 0) {
                slot_[code] = std::uint8_t(want_.size());
                want_.push_back(0);
                codes_.push_back(code);
            }
            ++want_[slot_[code]];
        }
        for (std::size_t c = 0; c < hit_.size(); ++c) hit_[c] = slot_[c] != 0;
        set_needs();
    }

    // From now on only hays that may score above this pass (scores are a function of the
    // ratio alone, so a hay whose bound does not exceed it cannot score above it).
    void raise_above(double score) {
        cutoff_ = score;
        strict_ = true;
        set_needs();
    }

    // False when no window of hay i can reach the cut-off.
    bool may_reach(std::size_t i, std::vector<int>& have) const {
        const std::size_t n = index_.length(i);
        const std::size_t s = std::min(m_, n);
        const HayIndex::Bits& bits = index_.bits(i);
        std::size_t present = 0;
        for (std::size_t k = 0; k < codes_.size(); ++k)
            if (bits.has(codes_[k])) present += std::size_t(want_[k + 1]);
        if (!whole_may_reach(present, s)) return false;

        const std::uint8_t* p = index_.codes(i);
        std::fill(have.begin(), have.end(), 0);
        if (n <= m_) {
            for (std::size_t j = 0; j < n; ++j) ++have[slot_[p[j]]];
            std::size_t overlap = 0;
            for (std::size_t k = 1; k < want_.size(); ++k) overlap += std::size_t(std::min(have[k], want_[k]));
            return whole_may_reach(overlap, s);
        }
        if (!hits_may_reach(p, n)) return false;
        std::size_t overlap = 0;
        auto add = [&](std::uint8_t code) {
            if (const std::uint8_t k = slot_[code]) overlap += have[k]++ < want_[k];
        };
        auto drop = [&](std::uint8_t code) {
            if (const std::uint8_t k = slot_[code]) overlap -= --have[k] < want_[k];
        };
        for (std::size_t k = 1; k <= m_; ++k) {
            add(p[k - 1]);
            if (overlap >= need_[k]) return true;
        }
        const std::size_t full = need_[m_];
        for (std::size_t j = m_; j < n; ++j) {
            drop(p[j - m_]);
            add(p[j]);
            if (overlap >= full) return true;
        }
        for (std::size_t j = n - m_; j + 1 < n; ++j) {
            drop(p[j]);
            if (overlap >= need_[n - 1 - j]) return true;
        }
        return false;
    }

    std::size_t slots() const { return want_.size(); }

private:
    // The same windows as may_reach slides along a hay longer than the query, each counting
    // every character the query holds without capping it at the query's own count: an upper
    // bound of the overlap that needs no counts per character, so that most hays are left
    // out in a loop without stores.
    bool hits_may_reach(const std::uint8_t* p, std::size_t n) const {
        std::size_t hits = 0;
        for (std::size_t k = 1; k <= m_; ++k) {
            hits += hit_[p[k - 1]];
            if (hits >= need_[k]) return true;
        }
        const std::size_t full = need_[m_];
        for (std::size_t j = m_; j < n; ++j) {
            hits += hit_[p[j]];
            hits -= hit_[p[j - m_]];
            if (hits >= full) return true;
        }
        for (std::size_t j = n - m_; j + 1 < n; ++j) {
            hits -= hit_[p[j]];
            if (hits >= need_[n - 1 - j]) return true;
        }
        return false;
    }

    void set_needs() {
        need_.resize(m_ + 1);
        for (std::size_t k = 0; k <= m_; ++k) need_[k] = least_overlap(m_, k);
    }
    // Whether overlap o in a window of length k against a needle of length s may reach the
    // cut-off (or pass it, once raised).
    bool enough(std::size_t o, std::size_t s, std::size_t k) const {
        const double margin = 200.0 * double(o) - cutoff_ * double(s + k);
        return strict_ ? margin > SLACK : margin >= -SLACK;
    }
    // The least such overlap; k + 1 when none is.
    std::size_t least_overlap(std::size_t s, std::size_t k) const {
        std::size_t o = std::size_t(std::max(0.0, std::floor(cutoff_ * double(s + k) / 200.0) - 1));
        while (o <= k && !enough(o, s, k)) ++o;
        return o;
    }
    // With at most this overlap anywhere, whether the best window (of length min(overlap, s))
    // may reach the cut-off.
    bool whole_may_reach(std::size_t overlap, std::size_t s) const {
        const std::size_t o = std::min(overlap, s);
        return enough(o, s, o);
    }

    const HayIndex& index_;
    double cutoff_ = 0.0;
    bool strict_ = false;
    std::size_t m_ = 0;
    std::array<std::uint8_t, 256> slot_;  // code -> slot; 0 for codes not in the query
    std::array<std::uint8_t, 256> hit_;   // code -> 1 when the query holds it
    std::vector<int> want_;               // per slot: how often the query holds its code
    std::vector<std::uint8_t> codes_;     // the code of each slot from 1 on
    std::vector<std::size_t> need_;       // need_[k]: least overlap of a window of length k
};

}  // namespace

std::vector<Match> extract(const QString& query, const HayIndex& index, std::size_t limit, double cutoff) {
    if (limit == 0) return {};
    const std::u32string q = cp::to_u32(query);
    const Filter first_filter(q, index, cutoff);
    const rapidfuzz::fuzz::CachedPartialRatio<char32_t> scorer(q);
    auto better = [](const Match& a, const Match& b) { return a.score != b.score ? a.score > b.score : a.index < b.index; };

    // Each part keeps its best `limit` hays (the worst of them in front of a heap). Once it has
    // that many, a later hay of the part, which comes after them, needs a higher score than the
    // worst to take its place: the filter and the scorer then work with that score as cut-off.
    auto run = [&](std::size_t begin, std::size_t end) {
        Filter filter = first_filter;
        double floor = cutoff;
        bool raised = false;
        std::vector<Match> best;
        std::vector<int> have(filter.slots(), 0);
        for (std::size_t i = begin; i < end; ++i) {
            if (!filter.may_reach(i, have)) continue;
            const double score = scorer.similarity(cp::to_u32(index.tracks()[i]->hay), floor);
            if (score < cutoff) continue;
            const Match m{i, score};
            if (best.size() == limit) {
                if (!better(m, best.front())) continue;
                std::pop_heap(best.begin(), best.end(), better);
                best.back() = m;
            } else {
                best.push_back(m);
            }
            std::push_heap(best.begin(), best.end(), better);
            if (best.size() == limit && (best.front().score > floor || !raised)) {
                floor = best.front().score;
                filter.raise_above(floor);
                raised = true;
            }
        }
        return best;
    };

    std::vector<Match> all;
    for (const std::vector<Match>& part : search::in_parts(index.size(), run)) all.insert(all.end(), part.begin(), part.end());
    if (all.size() > limit) {
        std::partial_sort(all.begin(), all.begin() + std::ptrdiff_t(limit), all.end(), better);
        all.resize(limit);
    } else {
        std::sort(all.begin(), all.end(), better);
    }
    return all;
}

}  // namespace quarlo::fuzzy
