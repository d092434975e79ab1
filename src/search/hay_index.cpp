#include "search/hay_index.h"

#include "search/order.h"
#include "search/parallel.h"
#include "search/text_table.h"

#include <QChar>
#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quarlo {
namespace {

// Calls f with each code point of s; a lone surrogate is a code point of its own.
template <class F>
void for_each_code_point(const QString& s, F&& f) {
    const char16_t* p = reinterpret_cast<const char16_t*>(s.constData());
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i];
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
            f(QChar::surrogateToUcs4(c, p[i + 1]));
            ++i;
        } else {
            f(char32_t(c));
        }
    }
}

inline bool same(const std::uint8_t* at, const std::uint8_t* pattern, std::size_t len) {
    return at[0] == pattern[0] && at[len - 1] == pattern[len - 1] && (len <= 2 || std::memcmp(at + 1, pattern + 1, len - 2) == 0);
}

// The first place in [from, end) where the pattern (at least one code) starts, or end. Sixteen
// places are tested at once on their first and last code; only places passing both are compared.
const std::uint8_t* find(const std::uint8_t* from, const std::uint8_t* end, const std::uint8_t* pattern,
                         std::size_t len) {
    if (std::size_t(end - from) < len) return end;
    const std::uint8_t* last_start = end - len;
    const std::uint8_t* p = from;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(char(pattern[0]));
    const __m128i last = _mm_set1_epi8(char(pattern[len - 1]));
    while (last_start - p >= 15) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + len - 1));
        unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        while (mask != 0) {
            const int bit = std::countr_zero(mask);
            if (len <= 2 || std::memcmp(p + bit + 1, pattern + 1, len - 2) == 0) return p + bit;
            mask &= mask - 1;
        }
        p += 16;
    }
#endif
    for (; p <= last_start; ++p)
        if (same(p, pattern, len)) return p;
    return end;
}

}  // namespace

struct HayIndex::Word {
    QString text;
    std::vector<std::uint8_t> codes;
    bool exact = true;  // no OTHER among the codes: a match of the codes is a match of the text
};

namespace {

// The characters of normalised names that nearly every library holds get fixed codes, so that
// parts of the library can be coded at once: the blank, a to z, 0 to 9 and the Hebrew letters.
// The others get codes in the order they are first met, after the parts are joined.
constexpr unsigned FIRST_FREE_CODE = 65;

const std::vector<std::uint8_t>& fixed_codes() {
    static const std::vector<std::uint8_t> table = [] {
        std::vector<std::uint8_t> t(0x10000, 0);
        std::uint8_t next = 1;
        t[u' '] = next++;
        for (char16_t c = u'a'; c <= u'z'; ++c) t[c] = next++;
        for (char16_t c = u'0'; c <= u'9'; ++c) t[c] = next++;
        for (char16_t c = 0x05D0; c <= 0x05EA; ++c) t[c] = next++;
        return t;
    }();
    return table;
}

// Appends the units as big-endian numbers in code point order, so that comparing the bytes
// compares the texts by code point; A to Z are lowered on the way when asked.
void append_units(const QString& text, bool lower_ascii, std::vector<std::uint8_t>& out) {
    const std::size_t at = out.size();
    out.resize(at + 2 * std::size_t(text.size()));
    std::uint8_t* p = out.data() + at;
    for (QChar c : text) {
        char16_t u = c.unicode();
        if (lower_ascii && u >= u'A' && u <= u'Z') u = char16_t(u + 32);
        u = search::in_code_point_order(u);
        *p++ = std::uint8_t(u >> 8);
        *p++ = std::uint8_t(u & 0xFF);
    }
}

// Names of ASCII and Hebrew alone (Hebrew has no case) are lowered by hand, any other through
// Qt's Unicode mapping.
bool plain_case(const QString& name) {
    return std::all_of(name.begin(), name.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return u < 0x80 || (u >= 0x0590 && u <= 0x05FF);
    });
}

std::uint64_t eight_bytes(const std::uint8_t* p, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t k = 0; k < 8; ++k) v = v << 8 | (k < n ? p[k] : 0);
    return v;
}

// Appends the text's codes and END; false when a character has no fixed code (it is coded
// OTHER until the parts are joined). The codes' bits go into low and high (as Bits).
bool append_codes(const QString& text, const std::uint8_t* fixed, std::vector<std::uint8_t>& codes,
                  std::uint64_t& low, std::uint64_t& high) {
    const char16_t* p = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    const std::size_t at = codes.size();
    codes.resize(at + std::size_t(n) + 1);
    std::uint8_t* out = codes.data() + at;
    bool usual = true;
    for (qsizetype j = 0; j < n; ++j) {
        const char16_t c = p[j];
        std::uint8_t code = fixed[c];
        if (code == 0) {
            // A surrogate pair is one character.
            usual = false;
            code = HayIndex::OTHER;
            if (QChar::isHighSurrogate(c) && j + 1 < n && QChar::isLowSurrogate(p[j + 1])) ++j;
        }
        *out++ = code;
        // Kept in registers: the bit of the code in low (codes 0..63 and 128..191) or high.
        const std::uint64_t bit = std::uint64_t(1) << (code & 63u);
        const std::uint64_t in_high = std::uint64_t(0) - std::uint64_t((code & 64u) != 0);
        low |= bit & ~in_high;
        high |= bit & in_high;
    }
    *out++ = HayIndex::END;
    codes.resize(std::size_t(out - codes.data()));
    return usual;
}

}  // namespace

// A chunk made for the new index, with the songs in it whose texts hold characters without a
// fixed code (positions within the chunk).
struct HayIndex::Made {
    std::shared_ptr<Chunk> chunk;
    std::vector<std::uint32_t> unusual_hays;
    std::vector<std::uint32_t> unusual_tags;
};

const QString& HayIndex::text_of(const Track& t, Text text) { return text == Text::Hay ? t.hay : t.tag_hay; }

HayIndex::HayIndex(std::shared_ptr<const library::Snapshot> snapshot, const HayIndex* previous, std::size_t chunk_size)
    : snapshot_(snapshot ? std::move(snapshot) : std::make_shared<const library::Snapshot>()),
      chunk_size_(chunk_size ? chunk_size : previous ? previous->chunk_size_ : CHUNK_SIZE) {
    build(previous);
}

HayIndex::HayIndex(std::shared_ptr<const library::Snapshot> snapshot, std::unique_ptr<HayIndex> previous)
    : snapshot_(snapshot ? std::move(snapshot) : std::make_shared<const library::Snapshot>()),
      chunk_size_(previous ? previous->chunk_size_ : CHUNK_SIZE) {
    if (!previous || previous->tracks() != tracks()) {
        build(previous.get());
        return;
    }
    // The very same songs in the same order (a rebuild that changed nothing): the tables are
    // taken as they are.
    dict_ = std::move(previous->dict_);
    has_other_ = previous->has_other_;
    next_code_ = previous->next_code_;
    chunks_ = std::move(previous->chunks_);
    firsts_ = std::move(previous->firsts_);
    chunk_of_ = std::move(previous->chunk_of_);
}

void HayIndex::build(const HayIndex* previous) {
    const std::size_t n = size();
    // A previous index whose codes ran out is not followed: a fresh one may fit them all again.
    if (previous && previous->next_code_ >= OTHER) previous = nullptr;
    const std::vector<std::uint32_t> from =
        previous ? search::shared_positions(previous->tracks(), tracks()) : std::vector<std::uint32_t>{};

    // The plan: each chunk of the new index is either one of the previous index's, held as it
    // is because its songs follow each other here as they did there, or a run of positions
    // made anew (shared songs copied, new ones walked).
    struct Planned {
        std::size_t begin = 0, end = 0;
        std::shared_ptr<const Chunk> kept;
    };
    std::vector<Planned> plan;
    const std::size_t size = std::max<std::size_t>(chunk_size_, 1);
    // Chunks made anew hold at least half a chunk (only the last may hold fewer), so that
    // changes do not crumble the index into ever smaller chunks.
    const std::size_t least = std::max<std::size_t>(size / 2, 1);
    auto make_run = [&](std::size_t begin, std::size_t end) {
        if (begin == end) return;
        const std::size_t count = (end - begin + size - 1) / size;
        for (std::size_t k = 0; k < count; ++k)
            plan.push_back({begin + (end - begin) * k / count, begin + (end - begin) * (k + 1) / count, nullptr});
    };
    // The previous chunk whose songs start at position i here in the same order, or none.
    auto kept_at = [&](std::size_t i) -> std::size_t {
        constexpr std::size_t none = std::size_t(-1);
        const std::uint32_t j = from[i];
        if (j == search::NOT_SHARED) return none;
        const std::uint32_t c = previous->chunk_of_[j];
        if (previous->firsts_[c] != j) return none;
        const std::size_t count = previous->chunks_[c]->size();
        if (count < least || i + count > n) return none;
        for (std::size_t k = 1; k < count; ++k)
            if (from[i + k] != j + k) return none;
        return c;
    };
    if (!previous) {
        for (std::size_t b = 0; b < n; b += size) plan.push_back({b, std::min(n, b + size), nullptr});
    } else {
        std::size_t pending = 0;  // where the run to make anew starts
        for (std::size_t i = 0; i < n;) {
            const std::size_t c = kept_at(i);
            if (c == std::size_t(-1)) {
                ++i;
                continue;
            }
            const std::size_t count = previous->chunks_[c]->size();
            // A short run before a kept chunk is made together with it.
            if (i > pending && i - pending < least) {
                i += count;
                continue;
            }
            make_run(pending, i);
            plan.push_back({i, i + count, previous->chunks_[c]});
            i += count;
            pending = i;
        }
        make_run(pending, n);
    }

    std::vector<std::size_t> to_make;
    for (std::size_t p = 0; p < plan.size(); ++p)
        if (!plan[p].kept) to_make.push_back(p);
    std::vector<Made> made;
    if (!to_make.empty()) {
        made = search::in_parts(
            to_make.size(),
            [&](std::size_t b, std::size_t) {
                const Planned& p = plan[to_make[b]];
                return make_chunk(p.begin, p.end, previous, from);
            },
            1);
    }

    chunks_.clear();
    chunks_.reserve(plan.size());
    firsts_.assign(1, 0);
    firsts_.reserve(plan.size() + 1);
    chunk_of_.resize(n);
    for (std::size_t p = 0, m = 0; p < plan.size(); ++p) {
        if (plan[p].kept) chunks_.push_back(plan[p].kept);
        else chunks_.push_back(made[m++].chunk);
        std::fill(chunk_of_.begin() + std::ptrdiff_t(plan[p].begin), chunk_of_.begin() + std::ptrdiff_t(plan[p].end),
                  std::uint32_t(p));
        firsts_.push_back(std::uint32_t(plan[p].end));
    }

    // Songs taken over keep their codes, so the codes carry on from the previous index's. A
    // code that no text holds any more only costs a search that finds nothing; and OTHER
    // believed present when it is not only costs a scan that finds nothing.
    if (previous) {
        dict_ = previous->dict_;
        next_code_ = previous->next_code_;
        has_other_ = previous->has_other_ &&
                     std::any_of(from.begin(), from.end(), [](std::uint32_t j) { return j != search::NOT_SHARED; });
    } else {
        dict_ = fixed_codes();
        next_code_ = FIRST_FREE_CODE;
    }
    // New characters get codes in the order of the positions, hays before tags, as one walk
    // over the whole library would meet them.
    for (std::size_t m = 0; m < made.size(); ++m) {
        const std::size_t begin = plan[to_make[m]].begin;
        for (std::uint32_t k : made[m].unusual_hays) recode(*made[m].chunk, Text::Hay, k, begin + k);
    }
    for (std::size_t m = 0; m < made.size(); ++m) {
        const std::size_t begin = plan[to_make[m]].begin;
        for (std::uint32_t k : made[m].unusual_tags) recode(*made[m].chunk, Text::Tags, k, begin + k);
    }
}

HayIndex::Made HayIndex::make_chunk(std::size_t begin, std::size_t end, const HayIndex* previous,
                                    const std::vector<std::uint32_t>& from) const {
    const std::vector<TrackPtr>& tracks = snapshot_->tracks;
    const std::uint8_t* fixed = fixed_codes().data();
    const std::size_t count = end - begin;
    auto shared = [&](std::size_t i) { return previous && from[i] != search::NOT_SHARED; };

    // The texts are kept for the life of the chunk: room for what they will hold (a song's
    // codes are at most its UTF-16 units; a name lowered outside ASCII and Hebrew may grow).
    std::size_t hay_codes = 0, tag_codes = 0, name_bytes = 0;
    for (std::size_t i = begin; i < end; ++i) {
        if (shared(i)) {
            const std::uint32_t j = from[i];
            const Chunk& c = previous->chunk(j);
            const std::size_t k = j - previous->first(j);
            hay_codes += c.hays.starts[k + 1] - c.hays.starts[k];
            tag_codes += c.tags.starts[k + 1] - c.tags.starts[k];
            name_bytes += c.name_starts[k + 1] - c.name_starts[k];
        } else {
            const Track& t = *tracks[i];
            hay_codes += std::size_t(t.hay.size()) + 1;
            tag_codes += std::size_t(t.tag_hay.size()) + 1;
            name_bytes += 2 * std::size_t(t.display.size());
        }
    }

    Made out;
    out.chunk = std::make_shared<Chunk>();
    Chunk& part = *out.chunk;
    part.hays.codes.reserve(hay_codes);
    part.tags.codes.reserve(tag_codes);
    part.names.reserve(name_bytes);
    for (auto* v : {&part.hays.starts, &part.tags.starts, &part.name_starts}) {
        v->reserve(count + 1);
        v->push_back(0);
    }
    part.bits.reserve(count);
    part.order.reserve(count);
    part.local.reserve(count);
    part.bpm.reserve(count);

    for (std::size_t i = begin; i < end;) {
        if (shared(i)) {
            // A run of songs that lie together in one chunk of the previous index: their
            // entries as they were, without visiting the records.
            const std::uint32_t j = from[i];
            const std::uint32_t source = previous->chunk_of_[j];
            const Chunk& c = *previous->chunks_[source];
            const std::size_t k = j - previous->firsts_[source];
            std::size_t run = 1;
            while (i + run < end && from[i + run] == j + run && k + run < c.size()) ++run;
            auto copy_texts = [&](const std::vector<std::uint8_t>& codes, const std::vector<std::uint32_t>& starts,
                                  std::vector<std::uint8_t>& into, std::vector<std::uint32_t>& into_starts) {
                const std::uint32_t first = starts[k];
                const std::size_t at = into.size();
                into.insert(into.end(), codes.begin() + first, codes.begin() + starts[k + run]);
                for (std::size_t r = 1; r <= run; ++r) into_starts.push_back(std::uint32_t(at + (starts[k + r] - first)));
            };
            copy_texts(c.hays.codes, c.hays.starts, part.hays.codes, part.hays.starts);
            copy_texts(c.tags.codes, c.tags.starts, part.tags.codes, part.tags.starts);
            copy_texts(c.names, c.name_starts, part.names, part.name_starts);
            auto copy = [&](const auto& values, auto& into) {
                into.insert(into.end(), values.begin() + std::ptrdiff_t(k), values.begin() + std::ptrdiff_t(k + run));
            };
            copy(c.bits, part.bits);
            copy(c.order, part.order);
            copy(c.local, part.local);
            copy(c.bpm, part.bpm);
            i += run;
            continue;
        }
#if defined(__GNUC__)
        // Asks ahead for the records and texts this walk reads next.
        if (i + 8 < end) __builtin_prefetch(tracks[i + 8].get());
        if (i + 4 < end) {
            __builtin_prefetch(tracks[i + 4]->hay.constData());
            __builtin_prefetch(tracks[i + 4]->display.constData());
            __builtin_prefetch(tracks[i + 4]->tag_hay.constData());
        }
#endif
        const Track& t = *tracks[i];
        const auto k = std::uint32_t(i - begin);
        std::uint64_t low = 0, high = 0;
        if (!append_codes(t.hay, fixed, part.hays.codes, low, high)) out.unusual_hays.push_back(k);
        part.hays.starts.push_back(std::uint32_t(part.hays.codes.size()));
        part.bits.push_back(Bits{low, high});
        std::uint64_t unused_low = 0, unused_high = 0;
        if (!append_codes(t.tag_hay, fixed, part.tags.codes, unused_low, unused_high)) out.unusual_tags.push_back(k);
        part.tags.starts.push_back(std::uint32_t(part.tags.codes.size()));

        const std::size_t at = part.names.size();
        if (plain_case(t.display)) append_units(t.display, true, part.names);
        else append_units(t.display.toLower(), false, part.names);
        part.name_starts.push_back(std::uint32_t(part.names.size()));
        const std::uint8_t* name = part.names.data() + at;
        const std::size_t len = part.names.size() - at;
        part.order.push_back(Order{t.playcount, t.quality, eight_bytes(name, len),
                                   len > 8 ? eight_bytes(name + 8, len - 8) : 0, t.regular});
        part.local.push_back(search::is_local(t));
        part.bpm.push_back(t.bpm);
        ++i;
    }
    return out;
}

void HayIndex::recode(Chunk& c, Text text, std::size_t k, std::size_t i) {
    Column& column = text == Text::Hay ? c.hays : c.tags;
    std::uint8_t* out = column.codes.data() + column.starts[k];
    Bits bits;
    for_each_code_point(text_of(*snapshot_->tracks[i], text), [&](char32_t ch) {
        std::uint8_t code = ch < 0x10000 ? dict_[ch] : OTHER;
        if (code == 0 && next_code_ < OTHER) code = dict_[ch] = std::uint8_t(next_code_++);
        if (code == 0) code = OTHER;
        has_other_ = has_other_ || code == OTHER;
        *out++ = code;
        bits.add(code);
    });
    if (text == Text::Hay) c.bits[k] = bits;
}

int HayIndex::compare_names(std::uint32_t a, std::uint32_t b) const {
    const Order &x = order(a), &y = order(b);
    if (x.name_head != y.name_head) return x.name_head < y.name_head ? -1 : 1;
    if (x.name_next != y.name_next) return x.name_next < y.name_next ? -1 : 1;
    const Chunk &ca = chunk(a), &cb = chunk(b);
    const std::size_t ka = a - first(a), kb = b - first(b);
    const std::size_t la = ca.name_starts[ka + 1] - ca.name_starts[ka], lb = cb.name_starts[kb + 1] - cb.name_starts[kb];
    const int r = std::memcmp(ca.names.data() + ca.name_starts[ka], cb.names.data() + cb.name_starts[kb], std::min(la, lb));
    if (r != 0) return r;
    return la < lb ? -1 : (la > lb ? 1 : 0);
}

bool HayIndex::encode(const QString& word, Word& out) const {
    out.text = word;
    out.codes.clear();
    out.exact = true;
    bool possible = true;
    for_each_code_point(word, [&](char32_t c) {
        const std::uint8_t code = code_of(c);
        if (code == OTHER) {
            out.exact = false;
            possible = possible && has_other_;
        }
        out.codes.push_back(code);
    });
    return possible;
}

bool HayIndex::holds(std::uint32_t i, Text text, const Word& word) const {
    if (!word.exact) return text_of(*snapshot_->tracks[i], text).contains(word.text);
    const Column& c = column(chunk(i), text);
    const std::size_t k = i - first(i);
    const std::uint8_t* begin = c.at(k);
    const std::uint8_t* end = begin + c.length(k);
    return find(begin, end, word.codes.data(), word.codes.size()) != end;
}

void HayIndex::scan(Text text, const Word& word, std::vector<std::uint32_t>& out) const {
    for (std::size_t n = 0; n < chunks_.size(); ++n) {
        const Column& c = column(*chunks_[n], text);
        const std::uint32_t offset = firsts_[n];
        const std::uint8_t* base = c.codes.data();
        const std::uint8_t* end = base + c.codes.size();
        const std::uint8_t* from = base;
        std::uint32_t i = 0;
        for (;;) {
            const std::uint8_t* hit = find(from, end, word.codes.data(), word.codes.size());
            if (hit == end) break;
            const std::uint32_t at = std::uint32_t(hit - base);
            while (c.starts[i + 1] <= at) ++i;
            // Words hold no END, so a match never runs into the next text.
            if (word.exact || text_of(*snapshot_->tracks[offset + i], text).contains(word.text)) out.push_back(offset + i);
            from = base + c.starts[i + 1];
        }
    }
}

std::vector<std::uint32_t> HayIndex::match(const QStringList& words, Text text) const {
    std::vector<std::uint32_t> found;
    std::vector<Word> coded;
    for (const QString& w : words) {
        if (w.isEmpty() || std::any_of(coded.begin(), coded.end(), [&](const Word& c) { return c.text == w; })) continue;
        Word word;
        if (!encode(w, word)) return found;  // a character that no text holds
        coded.push_back(std::move(word));
    }
    if (coded.empty()) {
        found.resize(size());
        std::iota(found.begin(), found.end(), std::uint32_t(0));
        return found;
    }
    // The longest word first: it is the rarest, and it leaves the fewest tracks to test.
    std::stable_sort(coded.begin(), coded.end(), [](const Word& a, const Word& b) { return a.codes.size() > b.codes.size(); });
    scan(text, coded[0], found);
    std::vector<std::uint32_t> more;
    for (std::size_t k = 1; k < coded.size() && !found.empty(); ++k) {
        if (found.size() * 16 < size()) {
            std::erase_if(found, [&](std::uint32_t i) { return !holds(i, text, coded[k]); });
        } else {
            more.clear();
            scan(text, coded[k], more);
            std::vector<std::uint32_t> both;
            std::set_intersection(found.begin(), found.end(), more.begin(), more.end(), std::back_inserter(both));
            found = std::move(both);
        }
    }
    return found;
}

}  // namespace quarlo
