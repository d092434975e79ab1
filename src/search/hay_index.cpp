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

// What the walk over a run of tracks gathers.
struct HayIndex::Part {
    Column hays;  // starts hold where each text ends, within the part
    Column tags;
    std::vector<Bits> bits;
    std::vector<std::uint8_t> names;
    std::vector<std::uint32_t> name_ends;
    std::vector<Order> order;
    std::vector<char> local;
    std::vector<double> bpm;
    std::vector<std::uint32_t> unusual_hays;  // tracks with characters without a fixed code
    std::vector<std::uint32_t> unusual_tags;
};

const QString& HayIndex::text_of(const Track& t, Text text) { return text == Text::Hay ? t.hay : t.tag_hay; }

HayIndex::HayIndex(std::shared_ptr<const library::Snapshot> snapshot, const HayIndex* previous)
    : snapshot_(snapshot ? std::move(snapshot) : std::make_shared<const library::Snapshot>()) {
    build(previous);
}

HayIndex::HayIndex(std::shared_ptr<const library::Snapshot> snapshot, std::unique_ptr<HayIndex> previous)
    : snapshot_(snapshot ? std::move(snapshot) : std::make_shared<const library::Snapshot>()) {
    if (!previous || previous->tracks() != tracks()) {
        build(previous.get());
        return;
    }
    // The very same songs in the same order (a rebuild that changed nothing): the tables are
    // taken as they are.
    dict_ = std::move(previous->dict_);
    has_other_ = previous->has_other_;
    next_code_ = previous->next_code_;
    hays_ = std::move(previous->hays_);
    tags_ = std::move(previous->tags_);
    bits_ = std::move(previous->bits_);
    order_ = std::move(previous->order_);
    names_ = std::move(previous->names_);
    name_starts_ = std::move(previous->name_starts_);
    local_ = std::move(previous->local_);
    bpm_ = std::move(previous->bpm_);
}

void HayIndex::build(const HayIndex* previous) {
    const std::size_t n = size();
    // A previous index whose codes ran out is not followed: a fresh one may fit them all again.
    if (previous && previous->next_code_ >= OTHER) previous = nullptr;
    const std::vector<std::uint32_t> from =
        previous ? search::shared_positions(previous->tracks(), tracks()) : std::vector<std::uint32_t>{};
    std::size_t fresh = n;
    if (previous) fresh = std::size_t(std::count(from.begin(), from.end(), search::NOT_SHARED));

    for (auto* v : {&hays_.starts, &tags_.starts, &name_starts_}) {
        v->reserve(n + 1);
        v->assign(1, 0);
    }
    bits_.reserve(n);
    order_.reserve(n);
    local_.reserve(n);
    bpm_.reserve(n);
    std::vector<std::uint32_t> unusual_hays, unusual_tags;

    auto join = [](auto& into, const auto& part) { into.insert(into.end(), part.begin(), part.end()); };
    // The parts tell where each entry ends: the joined lists start with 0 and add the offsets.
    auto join_ends = [](std::vector<std::uint32_t>& into, const std::vector<std::uint32_t>& ends, std::size_t offset) {
        for (std::uint32_t e : ends) into.push_back(std::uint32_t(offset + e));
    };
    auto join_part = [&](const Part& p) {
        join_ends(hays_.starts, p.hays.starts, hays_.codes.size());
        join_ends(tags_.starts, p.tags.starts, tags_.codes.size());
        join_ends(name_starts_, p.name_ends, names_.size());
        join(hays_.codes, p.hays.codes);
        join(tags_.codes, p.tags.codes);
        join(names_, p.names);
        join(bits_, p.bits);
        join(order_, p.order);
        join(local_, p.local);
        join(bpm_, p.bpm);
        join(unusual_hays, p.unusual_hays);
        join(unusual_tags, p.unusual_tags);
    };
    // Entries j .. j + count of the previous index, as they stand there.
    auto join_run = [&](std::uint32_t j, std::size_t count) {
        auto copy_texts = [&](const std::vector<std::uint8_t>& codes, const std::vector<std::uint32_t>& starts,
                              std::vector<std::uint8_t>& into, std::vector<std::uint32_t>& into_starts) {
            const std::uint32_t first = starts[j];
            const std::size_t at = into.size();
            into.insert(into.end(), codes.begin() + first, codes.begin() + starts[j + count]);
            for (std::size_t k = 1; k <= count; ++k) into_starts.push_back(std::uint32_t(at + (starts[j + k] - first)));
        };
        copy_texts(previous->hays_.codes, previous->hays_.starts, hays_.codes, hays_.starts);
        copy_texts(previous->tags_.codes, previous->tags_.starts, tags_.codes, tags_.starts);
        copy_texts(previous->names_, previous->name_starts_, names_, name_starts_);
        auto copy = [&](const auto& values, auto& into) {
            into.insert(into.end(), values.begin() + j, values.begin() + std::ptrdiff_t(j + count));
        };
        copy(previous->bits_, bits_);
        copy(previous->order_, order_);
        copy(previous->local_, local_);
        copy(previous->bpm_, bpm_);
    };

    // The texts are kept for the life of the index: room for exactly what they hold.
    std::size_t hay_codes = 0, tag_codes = 0, name_bytes = 0;
    auto reserve_texts = [&] {
        hays_.codes.reserve(hay_codes);
        tags_.codes.reserve(tag_codes);
        names_.reserve(name_bytes);
    };
    auto count_part = [&](const Part& p) {
        hay_codes += p.hays.codes.size();
        tag_codes += p.tags.codes.size();
        name_bytes += p.names.size();
    };
    if (previous && fresh * 8 <= n) {
        // Mostly the previous index's songs: runs of them are copied whole, in one pass, and
        // only the new songs between them are walked.
        struct Piece {
            std::uint32_t from = search::NOT_SHARED;  // a run of the previous index's entries
            std::size_t count = 0;
            Part part;  // or new songs
        };
        std::vector<Piece> pieces;
        for (std::size_t i = 0; i < n;) {
            std::size_t k = i + 1;
            Piece piece;
            if (from[i] != search::NOT_SHARED) {
                while (k < n && from[k] == from[k - 1] + 1) ++k;
                piece.from = from[i];
                piece.count = k - i;
                const std::size_t j = from[i];
                hay_codes += previous->hays_.starts[j + piece.count] - previous->hays_.starts[j];
                tag_codes += previous->tags_.starts[j + piece.count] - previous->tags_.starts[j];
                name_bytes += previous->name_starts_[j + piece.count] - previous->name_starts_[j];
            } else {
                while (k < n && from[k] == search::NOT_SHARED) ++k;
                piece.part = walk(i, k, nullptr, from);
                count_part(piece.part);
            }
            pieces.push_back(std::move(piece));
            i = k;
        }
        reserve_texts();
        for (const Piece& piece : pieces) {
            if (piece.from != search::NOT_SHARED) join_run(piece.from, piece.count);
            else join_part(piece.part);
        }
    } else {
        const std::vector<Part> parts =
            search::in_parts(n, [&](std::size_t b, std::size_t e) { return walk(b, e, previous, from); });
        for (const Part& p : parts) count_part(p);
        reserve_texts();
        for (const Part& p : parts) join_part(p);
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
    for (std::uint32_t i : unusual_hays) recode(hays_, Text::Hay, i);
    for (std::uint32_t i : unusual_tags) recode(tags_, Text::Tags, i);
}

HayIndex::Part HayIndex::walk(std::size_t begin, std::size_t end, const HayIndex* previous,
                              const std::vector<std::uint32_t>& from) const {
    const std::vector<TrackPtr>& tracks = snapshot_->tracks;
    const std::uint8_t* fixed = fixed_codes().data();
    const std::size_t count = end - begin;
    Part part;
    part.hays.codes.reserve(count * 96);
    part.tags.codes.reserve(count * 8);
    part.names.reserve(count * 64);
    for (auto* v : {&part.hays.starts, &part.tags.starts, &part.name_ends, &part.unusual_hays}) v->reserve(count);
    part.bits.reserve(count);
    part.order.reserve(count);
    part.local.reserve(count);
    part.bpm.reserve(count);
    auto copy_text = [](const Column& c, std::uint32_t j, std::vector<std::uint8_t>& out) {
        out.insert(out.end(), c.codes.begin() + c.starts[j], c.codes.begin() + c.starts[j + 1]);
    };
    for (std::size_t i = begin; i < end; ++i) {
        if (previous && from[i] != search::NOT_SHARED) {
            // The same record as in the previous index: its entries as they were, without
            // visiting the record.
            const std::uint32_t j = from[i];
            copy_text(previous->hays_, j, part.hays.codes);
            part.hays.starts.push_back(std::uint32_t(part.hays.codes.size()));
            part.bits.push_back(previous->bits_[j]);
            copy_text(previous->tags_, j, part.tags.codes);
            part.tags.starts.push_back(std::uint32_t(part.tags.codes.size()));
            part.names.insert(part.names.end(), previous->names_.begin() + previous->name_starts_[j],
                              previous->names_.begin() + previous->name_starts_[j + 1]);
            part.name_ends.push_back(std::uint32_t(part.names.size()));
            part.order.push_back(previous->order_[j]);
            part.local.push_back(previous->local_[j]);
            part.bpm.push_back(previous->bpm_[j]);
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
        std::uint64_t low = 0, high = 0;
        if (!append_codes(t.hay, fixed, part.hays.codes, low, high)) part.unusual_hays.push_back(std::uint32_t(i));
        part.hays.starts.push_back(std::uint32_t(part.hays.codes.size()));
        part.bits.push_back(Bits{low, high});
        std::uint64_t unused_low = 0, unused_high = 0;
        if (!append_codes(t.tag_hay, fixed, part.tags.codes, unused_low, unused_high))
            part.unusual_tags.push_back(std::uint32_t(i));
        part.tags.starts.push_back(std::uint32_t(part.tags.codes.size()));

        const std::size_t at = part.names.size();
        if (plain_case(t.display)) append_units(t.display, true, part.names);
        else append_units(t.display.toLower(), false, part.names);
        part.name_ends.push_back(std::uint32_t(part.names.size()));
        const std::uint8_t* name = part.names.data() + at;
        const std::size_t len = part.names.size() - at;
        part.order.push_back(Order{t.playcount, t.quality, eight_bytes(name, len),
                                   len > 8 ? eight_bytes(name + 8, len - 8) : 0, t.regular});
        part.local.push_back(search::is_local(t));
        part.bpm.push_back(t.bpm);
    }
    return part;
}

void HayIndex::recode(Column& column, Text text, std::uint32_t i) {
    std::uint8_t* out = column.codes.data() + column.starts[i];
    Bits bits;
    for_each_code_point(text_of(*snapshot_->tracks[i], text), [&](char32_t c) {
        std::uint8_t code = c < 0x10000 ? dict_[c] : OTHER;
        if (code == 0 && next_code_ < OTHER) code = dict_[c] = std::uint8_t(next_code_++);
        if (code == 0) code = OTHER;
        has_other_ = has_other_ || code == OTHER;
        *out++ = code;
        bits.add(code);
    });
    if (text == Text::Hay) bits_[i] = bits;
}

int HayIndex::compare_names(std::uint32_t a, std::uint32_t b) const {
    const Order &x = order_[a], &y = order_[b];
    if (x.name_head != y.name_head) return x.name_head < y.name_head ? -1 : 1;
    if (x.name_next != y.name_next) return x.name_next < y.name_next ? -1 : 1;
    const std::size_t la = name_starts_[a + 1] - name_starts_[a], lb = name_starts_[b + 1] - name_starts_[b];
    const int r = std::memcmp(names_.data() + name_starts_[a], names_.data() + name_starts_[b], std::min(la, lb));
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
    const Column& c = column(text);
    const std::uint8_t* begin = c.at(i);
    const std::uint8_t* end = begin + c.length(i);
    return find(begin, end, word.codes.data(), word.codes.size()) != end;
}

void HayIndex::scan(const Column& c, Text text, const Word& word, std::vector<std::uint32_t>& out) const {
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
        if (word.exact || text_of(*snapshot_->tracks[i], text).contains(word.text)) out.push_back(i);
        from = base + c.starts[i + 1];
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
    const Column& c = column(text);
    scan(c, text, coded[0], found);
    std::vector<std::uint32_t> more;
    for (std::size_t k = 1; k < coded.size() && !found.empty(); ++k) {
        if (found.size() * 16 < size()) {
            std::erase_if(found, [&](std::uint32_t i) { return !holds(i, text, coded[k]); });
        } else {
            more.clear();
            scan(c, text, coded[k], more);
            std::vector<std::uint32_t> both;
            std::set_intersection(found.begin(), found.end(), more.begin(), more.end(), std::back_inserter(both));
            found = std::move(both);
        }
    }
    return found;
}

}  // namespace quarlo
