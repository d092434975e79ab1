#include "djsets/tracklist.h"

#include "text/chars.h"
#include "text/html.h"
#include "util/codepoints.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

// The line rules are hand-written scanners rather than regular expressions: white space and
// digits must be exactly the Unicode ones the rules name, case-blind words must match the way
// the rules' case folding does, and a long description is parsed well within a millisecond.

namespace quarlo::djsets {
namespace {

using U32 = std::u32string;
using View = std::u32string_view;
constexpr size_t NPOS = View::npos;

constexpr size_t MAX_TRACK = 120;  // a longer line is never a track
constexpr size_t MIN_TRACK = 4;    // a track-like line has at least this many characters
constexpr size_t MAX_ODD = 70;     // an odd line inside a run has at most this many

bool is_space(char32_t c) { return chars::is_space(c); }
bool is_digit(char32_t c) { return chars::is_digit(c); }
bool is_dash(char32_t c) { return c == '-' || c == 0x2013 || c == 0x2014; }

bool is_emoji(char32_t c) {
    return (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x2600 && c <= 0x27BF) || (c >= 0x2B00 && c <= 0x2BFF) ||
           c == 0xFE0F || c == 0x200D;  // the note signs U+266A and U+266B lie in the second range
}

bool is_line_break(char32_t c) {
    return c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x1C || c == 0x1D || c == 0x1E || c == 0x85 ||
           c == 0x2028 || c == 0x2029;
}

size_t skip_spaces(View u, size_t i) {
    while (i < u.size() && is_space(u[i])) ++i;
    return i;
}

size_t digit_run(View u, size_t i) {
    size_t j = i;
    while (j < u.size() && is_digit(u[j])) ++j;
    return j - i;
}

bool two_digits(View u, size_t i) { return i + 1 < u.size() && is_digit(u[i]) && is_digit(u[i + 1]); }

// One timestamp "(h:mm:ss) " at i: optional "(", 1-2 digits, ":", 2 digits, optionally ":" and 2
// digits, optional ")", white space. The index after it, or NPOS.
size_t timestamp_at(View u, size_t i) {
    size_t p = i;
    if (p < u.size() && u[p] == '(') ++p;
    const size_t d = digit_run(u, p);
    if (d < 1 || d > 2) return NPOS;
    p += d;
    if (p >= u.size() || u[p] != ':' || !two_digits(u, p + 1)) return NPOS;
    p += 3;
    if (p < u.size() && u[p] == ':' && two_digits(u, p + 1)) p += 3;
    if (p < u.size() && u[p] == ')') ++p;
    return skip_spaces(u, p);
}

bool is_ts_separator(char32_t c) { return is_dash(c) || c == '.' || c == ')' || c == '|' || c == ':'; }

// The leading timestamps with the separators behind them; the index after them, or NPOS.
size_t leading_timestamps(View u) {
    size_t i = skip_spaces(u, 0);
    bool any = false;
    for (size_t next; (next = timestamp_at(u, i)) != NPOS;) {
        i = next;
        any = true;
    }
    if (!any) return NPOS;
    while (i < u.size() && is_ts_separator(u[i])) ++i;
    return skip_spaces(u, i);
}

// A leading track number "12. ", "3) ", "07 - "; the index after it, or NPOS.
size_t leading_number(View u) {
    size_t p = skip_spaces(u, 0);
    const size_t d = digit_run(u, p);
    if (d < 1 || d > 3) return NPOS;
    p = skip_spaces(u, p + d);
    if (p >= u.size() || (u[p] != '.' && u[p] != ')' && u[p] != '-')) return NPOS;
    ++p;
    if (p >= u.size() || !is_space(u[p])) return NPOS;
    return skip_spaces(u, p);
}

// Where " | " (or the fullwidth bar) first stands with white space on both sides: the start of
// the white space before the bar, or NPOS.
size_t bar_cut(View u) {
    for (size_t q = 1; q + 1 < u.size(); ++q) {
        if ((u[q] == '|' || u[q] == 0xFF5C) && is_space(u[q - 1]) && is_space(u[q + 1])) {
            size_t s = q - 1;
            while (s > 0 && is_space(u[s - 1])) --s;
            return s;
        }
    }
    return NPOS;
}

bool is_trail_separator(char32_t c) { return is_space(c) || is_dash(c) || c == '(' || c == '['; }

// Where the trailing timestamp (with the white space, dashes and opening brackets before it and
// a closing bracket and white space after it) begins, or NPOS: the leftmost start of a match
// that reaches the end of the text.
size_t trailing_timestamp(View u) {
    size_t t = u.size();
    while (t > 0 && is_space(u[t - 1])) --t;
    if (t > 0 && (u[t - 1] == ')' || u[t - 1] == ']')) --t;
    // The last part of every form: ":" and two digits ending at t.
    if (t < 4 || u[t - 3] != ':' || !two_digits(u, t - 2)) return NPOS;
    size_t best = NPOS;
    auto consider = [&](size_t hours_end) {  // 1 or 2 digits of the first part end here
        for (size_t len = 1; len <= 2 && len <= hours_end; ++len) {
            const size_t s = hours_end - len;
            if (digit_run(u, s) < len) break;
            size_t p = s;
            while (p > 0 && is_trail_separator(u[p - 1])) --p;
            best = std::min(best, p);
        }
    };
    consider(t - 3);  // m:ss
    if (t >= 7 && u[t - 6] == ':' && two_digits(u, t - 5)) consider(t - 6);  // h:mm:ss
    return best;
}

bool is_edge(char32_t c) {
    return c == ' ' || is_dash(c) || c == 0x2022 || c == '*' || c == '|' || c == 0x00B7;
}

// --- lines that are no tracks ---

bool starts_ci(View u, size_t i, std::string_view lower_word) {
    if (u.size() - i < lower_word.size()) return false;
    for (size_t k = 0; k < lower_word.size(); ++k)
        if (!chars::ci_is(u[i + k], lower_word[k])) return false;
    return true;
}

bool link_at(View u, size_t i) {
    if (starts_ci(u, i, "www.")) return true;
    if (!starts_ci(u, i, "http")) return false;
    size_t p = i + 4;
    if (p < u.size() && chars::ci_is(u[p], 's')) ++p;
    return starts_ci(u, p, "://");
}

// Phone numbers: three digits, an optional hyphen and seven digits; or two or three digits, a
// hyphen, three digits, a hyphen and four digits.
bool has_phone(View u) {
    for (size_t i = 0; i < u.size();) {
        const size_t run = digit_run(u, i);
        if (run == 0) {
            ++i;
            continue;
        }
        const size_t end = i + run;
        if (run >= 10) return true;
        if (end < u.size() && u[end] == '-') {
            const size_t next = digit_run(u, end + 1);
            if (run >= 3 && next >= 7) return true;
            const size_t third = end + 1 + next;
            if (run >= 2 && next == 3 && third < u.size() && u[third] == '-' && digit_run(u, third + 1) >= 4) return true;
        }
        i = end;
    }
    return false;
}

bool not_track(View u) {
    static constexpr std::array<std::string_view, 9> latin = {"instagram", "facebook", "spotify", "soundcloud", "tiktok",
                                                              "youtube",   "mixed by", "mix by",  "all rights"};
    static constexpr std::array<std::u32string_view, 7> hebrew = {U"להזמנות", U"קריינות", U"צילום",     U"עיצוב",
                                                                  U"עריכה",   U"טלפון",   U"כל הזכויות"};
    for (size_t i = 0; i < u.size(); ++i) {
        const char32_t c = u[i];
        if (c == '@' || c == '#') return true;
        if (c >= 0x05D0 && c <= 0x05EA) {
            for (View w : hebrew)
                if (u.substr(i, w.size()) == w) return true;
            continue;
        }
        if (link_at(u, i)) return true;
        for (std::string_view w : latin)
            if (chars::ci_is(c, w[0]) && starts_ci(u, i, w)) return true;
    }
    return has_phone(u);
}

// The first dash between artist and title: [start, end) of the match, or {NPOS, NPOS}.
std::pair<size_t, size_t> find_dash(View u) {
    for (size_t p = 0; p < u.size(); ++p) {
        if (is_space(u[p])) {
            const size_t q = skip_spaces(u, p);
            if (q + 1 < u.size() && is_dash(u[q]) && is_space(u[q + 1])) return {p, skip_spaces(u, q + 1)};
            if (p + 1 < u.size() && is_dash(u[p + 1])) return {p, p + 2};
        } else if (is_dash(u[p]) && p + 1 < u.size() && is_space(u[p + 1])) {
            return {p, p + 2};
        }
    }
    return {NPOS, NPOS};
}

U32 strip(View u) {
    size_t a = 0, b = u.size();
    while (a < b && is_space(u[a])) ++a;
    while (b > a && is_space(u[b - 1])) --b;
    return U32(u.substr(a, b - a));
}

struct Cleaned {
    U32 text;
    bool had_ts = false;
};

Cleaned clean(View line) {
    U32 u = line.find(U'&') == NPOS ? U32(line) : cp::to_u32(html::unescape(chars::from_u32(line)));
    for (char32_t& c : u)
        if (is_emoji(c)) c = ' ';
    u = strip(u);
    Cleaned out;
    if (const size_t ts = leading_timestamps(u); ts != NPOS) {
        out.had_ts = true;
        u.erase(0, ts);
    }
    if (const size_t num = leading_number(u); num != NPOS) u.erase(0, num);
    if (const size_t cut = bar_cut(u); cut != NPOS) u.resize(cut);
    if (const size_t tail = trailing_timestamp(u); tail != NPOS) u.resize(tail);
    U32 collapsed;
    collapsed.reserve(u.size());
    for (size_t i = 0; i < u.size();) {
        if (is_space(u[i])) {
            collapsed += U' ';
            i = skip_spaces(u, i);
        } else {
            collapsed += u[i++];
        }
    }
    size_t a = 0, b = collapsed.size();
    while (a < b && is_edge(collapsed[a])) ++a;
    while (b > a && is_edge(collapsed[b - 1])) --b;
    out.text = collapsed.substr(a, b - a);
    return out;
}

}  // namespace

std::pair<QString, bool> _clean_line(const QString& line) {
    const Cleaned c = clean(cp::to_u32(line));
    return {chars::from_u32(c.text), c.had_ts};
}

QStringList parse_tracklist(const QString& text) {
    const U32 all = cp::to_u32(text);
    std::vector<U32> best, run;
    bool odd = false;
    auto close_run = [&] {
        if (odd) run.pop_back();  // an odd line must be followed by a track-like one
        if (run.size() > best.size()) best = run;
        run.clear();
        odd = false;
    };
    for (size_t start = 0; start <= all.size();) {
        size_t end = start;
        while (end < all.size() && !is_line_break(all[end])) ++end;
        const View line = View(all).substr(start, end - start);
        start = end + (end + 1 < all.size() && all[end] == '\r' && all[end + 1] == '\n' ? 2 : 1);
        Cleaned c = clean(line);
        if (c.text.empty()) continue;
        const bool bad = c.text.size() > MAX_TRACK || not_track(c.text);
        const bool good = !bad && (c.had_ts || find_dash(c.text).first != NPOS) && c.text.size() >= MIN_TRACK;
        if (good) {
            run.push_back(std::move(c.text));
            odd = false;
        } else if (!run.empty() && !bad && !odd && c.text.size() <= MAX_ODD) {
            run.push_back(std::move(c.text));
            odd = true;
        } else {
            close_run();
        }
    }
    close_run();
    QStringList out;
    if (best.size() < size_t(MIN_TRACKS)) return out;
    out.reserve(qsizetype(best.size()));
    for (const U32& s : best) out << chars::from_u32(s);
    return out;
}

std::pair<QString, QString> split_line(const QString& s) {
    const U32 u = cp::to_u32(s);
    const auto [a, b] = find_dash(u);
    if (a != NPOS) {
        const U32 artist = strip(View(u).substr(0, a));
        const U32 title = strip(View(u).substr(b));
        if (!artist.empty() && !title.empty()) return {chars::from_u32(artist), chars::from_u32(title)};
    }
    return {QString(), chars::from_u32(strip(u))};
}

}  // namespace quarlo::djsets
