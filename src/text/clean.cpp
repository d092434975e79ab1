// Cleaning of shown names (downloader and bit-rate marks) and the regular-version rule.
// Matching works on code points: a word boundary or a digit may lie outside the Basic
// Multilingual Plane.
#include "text/chars.h"
#include "text/normal_form.h"
#include "text/textutil.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>


namespace quarlo::textutil {

namespace {

using chars::is_space;
using chars::is_word;
using U32 = std::u32string;
using U32View = std::u32string_view;

size_t skip_space(U32View s, size_t i) {
    while (i < s.size() && is_space(s[i])) ++i;
    return i;
}

// A word boundary at i: a word character on exactly one side.
bool boundary(U32View s, size_t i) {
    const bool before = i > 0 && is_word(s[i - 1]);
    const bool after = i < s.size() && is_word(s[i]);
    return before != after;
}

char32_t unit(char32_t c) { return c; }
char32_t unit(QChar c) { return c.unicode(); }

// The length of `word` (lower-case ASCII) at s[i] with case ignored, or 0; over code points or
// over UTF-16 units (the marks are ASCII, so either finds them).
template <class View>
size_t ci_literal(View s, size_t i, std::string_view word) {
    if (i + word.size() > size_t(s.size())) return 0;
    for (size_t k = 0; k < word.size(); ++k) {
        if (!chars::ci_is(unit(s[i + k]), word[k])) return 0;
    }
    return word.size();
}

// --- downloader marks ---

constexpr std::array<std::string_view, 7> TOOL_NAMES = {"yt2mp3",   "y2mate",     "ytmp3",      "mp3juices",
                                                        "savefrom", "mp3convert", "mp3-convert"};

// A downloader's tag from its name on: the name, then the rest of the tag up to "]" or white
// space, white space, and an optional "]". `i` is where the name must start (at a word
// boundary). Returns the end, or 0 when no tool name starts there.
size_t tool_tag_from(U32View s, size_t i, bool* took_paren) {
    if (!boundary(s, i)) return 0;
    size_t len = 0;
    for (std::string_view name : TOOL_NAMES) {
        if ((len = ci_literal(s, i, name)) != 0) break;
    }
    if (len == 0) return 0;
    size_t j = i + len;
    *took_paren = false;
    while (j < s.size() && s[j] != U']' && !is_space(s[j])) {
        if (s[j] == U')') *took_paren = true;
        ++j;
    }
    j = skip_space(s, j);
    if (j < s.size() && s[j] == U']') ++j;
    return j;
}

// A bit-rate mark from its digits on: two or three digits, at most one white-space character,
// "kbps" ending a word, white space and an optional ")". Returns the end, or 0.
size_t bitrate_from(U32View s, size_t i) {
    if (!boundary(s, i)) return 0;
    size_t digits = 0;
    while (digits < 3 && i + digits < s.size() && chars::is_digit(s[i + digits])) ++digits;
    for (; digits >= 2; --digits) {
        const size_t d_end = i + digits;
        const bool gap_possible = d_end < s.size() && is_space(s[d_end]);
        for (int gap = gap_possible ? 1 : 0; gap >= 0; --gap) {
            const size_t k = d_end + size_t(gap);
            if (ci_literal(s, k, "kbps") && boundary(s, k + 4)) {
                size_t j = skip_space(s, k + 4);
                if (j < s.size() && s[j] == U')') ++j;
                return j;
            }
        }
    }
    return 0;
}

// The end of a downloader or bit-rate mark starting at s[i], or 0 when none starts there.
size_t junk_at(U32View s, size_t i) {
    // A mark begins with a bracket, white space, a tool name's first letter or a digit.
    const char32_t first = s[i];
    if (first != U'[' && first != U'(' && !is_space(first) && !chars::ci_is(first, 'y') &&
        !chars::ci_is(first, 'm') && !chars::ci_is(first, 's') && !chars::is_digit(first)) {
        return 0;
    }
    bool paren_closed = false;
    // A tool's tag in round brackets goes with both brackets; the tag's own run already takes
    // the closing one, so the opening one is taken only then.
    if (s[i] == U'(') {
        const size_t end = tool_tag_from(s, skip_space(s, i + 1), &paren_closed);
        if (end && paren_closed) return end;
    }
    size_t j = i;
    if (s[j] == U'[') ++j;
    j = skip_space(s, j);
    if (const size_t end = tool_tag_from(s, j, &paren_closed)) return end;
    j = i;
    if (s[j] == U'(') ++j;
    j = skip_space(s, j);
    return bitrate_from(s, j);
}

// What a substitution finds at one position: a match to replace, or how far no match can
// start (at least the next character).
struct Found {
    bool match;
    size_t end;
};

// Replaces every match left to right, as a regex substitution does, into `out` (which must not
// be what `s` views).
template <class Find>
void substitute(U32View s, U32View replacement, U32& out, Find&& find) {
    out.clear();
    for (size_t i = 0; i < s.size();) {
        const Found f = find(i);
        if (f.match) {
            out += replacement;
        } else if (f.end == i + 1) {
            out.push_back(s[i]);
        } else {
            out.append(s.substr(i, f.end - i));
        }
        i = f.end;
    }
}

void remove_junk(U32View s, U32& out) {
    substitute(s, U" ", out, [s](size_t i) -> Found {
        if (const size_t end = junk_at(s, i)) return {true, end};
        // Every start inside a stretch of white space looks at the same character after it,
        // so none of them begins a mark either.
        if (is_space(s[i])) return {false, skip_space(s, i)};
        return {false, i + 1};
    });
}

// Two or more hyphens in a row, each with any white space around it, become " - ".
void collapse_hyphens(U32View s, U32& out) {
    substitute(s, U" - ", out, [s](size_t i) -> Found {
        const size_t first = skip_space(s, i);
        int hyphens = 0;
        size_t end = first;
        while (end < s.size() && s[end] == U'-') {
            ++hyphens;
            end = skip_space(s, end + 1);
        }
        if (hyphens >= 2) return {true, end};
        // No chain starts anywhere up to a lone hyphen, nor in white space before another
        // character.
        if (hyphens == 1) return {false, first + 1};
        return {false, std::max(first, i + 1)};
    });
}

// Every run of two or more white-space characters becomes one blank.
void collapse_spaces(U32View s, U32& out) {
    substitute(s, U" ", out, [s](size_t i) -> Found {
        const size_t q = skip_space(s, i);
        if (q - i >= 2) return {true, q};
        return {false, i + 1};
    });
}

// Code-point buffers kept per thread: a library rebuild cleans every song's name, and fresh
// buffers for each would cost more than the rules themselves.
struct Buffers {
    U32 a, b, c, d;
};
Buffers& buffers() {
    thread_local Buffers bufs;
    return bufs;
}

// Appends the code points of text (a lone surrogate is its own code point).
void append_u32(QStringView text, U32& out) {
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        int units = 1;
        out.push_back(chars::code_point_at(text, i, &units));
        i += units;
    }
}

// --- regular-version rule ---

constexpr std::array<std::u32string_view, 13> PLAIN_WORDS = {
    U"original", U"extended", U"radio", U"club",  U"clean",        U"dirty",   U"explicit",
    U"album",    U"main",     U"intro", U"short", U"instrumental", U"acapella"};
constexpr std::array<std::u32string_view, 3> VERSION_WORDS = {U"mix", U"edit", U"version"};

// Words that make a remix, in the order they are tried; each must stand at a word boundary
// and be followed by no word character.
constexpr std::u32string_view REMIX_WORDS[] = {
    U"remix", U"remixed", U"rmx",   U"re mix", U"bootleg", U"mash up", U"mashup", U"vip",
    U"rework", U"re edit", U"reedit", U"refix", U"flip",    U"remake", U"edit",   U"dub",
    U"mix",   U"רמיקס",   U"מאשאפ", U"מאשאף"};

// The first letters of the plain-version words and of the remix words.
constexpr bool may_start_plain(char32_t c) {
    switch (c) {
    case U'o': case U'e': case U'r': case U'c': case U'd': case U'a': case U'm': case U'i': case U's':
        return true;
    default:
        return false;
    }
}
constexpr bool may_start_remix(char32_t c) {
    switch (c) {
    case U'r': case U'b': case U'm': case U'v': case U'f': case U'e': case U'd': case U'ר': case U'מ':
        return true;
    default:
        return false;
    }
}

bool literal_at(U32View s, size_t i, U32View word) {
    // Most tries fail at the first letter: compared in place, not through a substring.
    if (i > s.size() || word.size() > s.size() - i) return false;
    for (size_t k = 0; k < word.size(); ++k) {
        if (s[i + k] != word[k]) return false;
    }
    return true;
}

// A plain version ("original mix", "radio edit") at s[i]: its end, or 0.
size_t plain_version_at(U32View s, size_t i) {
    if (!may_start_plain(s[i]) || !boundary(s, i)) return 0;
    for (U32View first : PLAIN_WORDS) {
        if (!literal_at(s, i, first)) continue;
        const size_t gap = i + first.size();
        const size_t j = skip_space(s, gap);
        if (j == gap) return 0;
        for (U32View second : VERSION_WORDS) {
            if (literal_at(s, j, second) && boundary(s, j + second.size())) return j + second.size();
        }
        return 0;
    }
    return 0;
}

bool says_remix(U32View s) {
    for (size_t i = 0; i < s.size(); ++i) {
        if (!may_start_remix(s[i]) || !boundary(s, i)) continue;
        for (U32View word : REMIX_WORDS) {
            if (literal_at(s, i, word)) {
                const size_t end = i + word.size();
                if (end >= s.size() || !is_word(s[end])) return true;
            }
        }
    }
    return false;
}

}  // namespace

namespace {

// True when cleaning cannot change text, found in one pass over its units without decoding:
// most names hold no mark, no run of white space, no chain of hyphens and nothing to trim.
// Every downloader or bit-rate mark holds "kbps", "mp3", "y2mate" or "savefrom".
bool clean_already(QStringView s) {
    const qsizetype n = s.size();
    if (n == 0) return true;
    auto trimmed = [](char16_t c) { return c == u'-' || is_space(c); };
    if (trimmed(s[0].unicode()) || trimmed(s[n - 1].unicode())) return false;
    bool after_space = false;
    bool after_hyphen = false;  // a hyphen with only white space since
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s[i].unicode();
        if (is_space(c)) {
            if (after_space) return false;
            after_space = true;
            continue;
        }
        after_space = false;
        if (c == u'-') {
            if (after_hyphen) return false;
            after_hyphen = true;
            continue;
        }
        after_hyphen = false;
        const size_t at = size_t(i);
        if (ci_literal(s, at, "kbps") || ci_literal(s, at, "mp3") || ci_literal(s, at, "y2mate") ||
            ci_literal(s, at, "savefrom")) {
            return false;
        }
    }
    return true;
}

}  // namespace

QString clean_display(const QString& text) { return clean_already(text) ? text : detail::clean_display_by_rules(text); }

QString detail::clean_display_by_rules(const QString& text) {
    Buffers& buf = buffers();
    buf.a.clear();
    append_u32(text, buf.a);
    remove_junk(buf.a, buf.b);
    collapse_hyphens(buf.b, buf.c);
    collapse_spaces(buf.c, buf.d);
    const U32View t = buf.d;
    size_t b = 0;
    size_t e = t.size();
    while (b < e && (t[b] == U' ' || t[b] == U'-')) ++b;
    while (e > b && (t[e - 1] == U' ' || t[e - 1] == U'-')) --e;
    if (b == e) return text;  // a name made only of marks is shown as it is
    const U32View kept = t.substr(b, e - b);
    // Most names carry no mark: they keep sharing the text they came in.
    if (kept == U32View(buf.a)) return text;
    return chars::from_u32(kept);
}

namespace {

// Appends the lower case of text when it holds only ASCII and Hebrew-block characters (the
// Hebrew block has no cased letter); false, with out unspecified, for any other text.
bool append_simple_lower(QStringView text, U32& out) {
    for (QChar q : text) {
        const char16_t c = q.unicode();
        if (c < 0x80) {
            out.push_back(c >= u'A' && c <= u'Z' ? char32_t(c + 0x20) : char32_t(c));
        } else if (c >= 0x0590 && c <= 0x05FF) {
            out.push_back(c);
        } else {
            return false;
        }
    }
    return true;
}

bool is_bracket_mark(char32_t c) {
    return c == U'_' || c == U'-' || c == U'(' || c == U')' || c == U'[' || c == U']';
}

// Stretches of letters one of which every remix word holds ("mix" in "re mix", "mash" in
// "mash up", "edit" in "reedit", ...).
constexpr std::u32string_view REMIX_CORES[] = {U"mix",    U"rmx",  U"bootleg", U"mash", U"vip",  U"rework", U"edit",
                                               U"refix",  U"flip", U"remake",  U"dub",  U"רמיקס", U"מאשא"};

bool holds_remix_core(U32View s) {
    for (size_t i = 0; i < s.size(); ++i) {
        if (!may_start_remix(s[i])) continue;
        for (U32View core : REMIX_CORES) {
            if (literal_at(s, i, core)) return true;
        }
    }
    return false;
}

// The rule on the lower-cased text in buf.a.
bool regular_lowered(Buffers& buf) {
    const U32View low = buf.a;
    // The rewrites below only put a blank where they take something out, so a remix word
    // found after them stood in the lower-cased text already with its letters together: most
    // names hold none and need neither rewrite.
    if (!holds_remix_core(low)) return true;
    substitute(low, U" ", buf.b, [low](size_t i) -> Found {
        size_t end = i;
        while (end < low.size() && is_bracket_mark(low[end])) ++end;
        return {end > i, std::max(end, i + 1)};
    });
    const U32View s = buf.b;
    substitute(s, U" ", buf.c, [s](size_t i) -> Found {
        if (const size_t end = plain_version_at(s, i)) return {true, end};
        return {false, i + 1};
    });
    return !says_remix(buf.c);
}

}  // namespace

bool is_regular(const QString& text) {
    Buffers& buf = buffers();
    buf.a.clear();
    if (!append_simple_lower(text, buf.a)) {
        buf.a.clear();
        append_u32(chars::lower(text), buf.a);
    }
    return regular_lowered(buf);
}

bool is_regular(QStringView first, QStringView second) {
    Buffers& buf = buffers();
    buf.a.clear();
    bool simple = append_simple_lower(first, buf.a);
    if (simple) {
        buf.a.push_back(U' ');
        simple = append_simple_lower(second, buf.a);
    }
    if (!simple) {
        QString joined;
        joined.reserve(first.size() + 1 + second.size());
        joined.append(first).append(QLatin1Char(' ')).append(second);
        buf.a.clear();
        append_u32(chars::lower(joined), buf.a);
    }
    return regular_lowered(buf);
}

}  // namespace quarlo::textutil
