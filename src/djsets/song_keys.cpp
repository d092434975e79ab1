#include "djsets/song_keys.h"

#include "text/chars.h"
#include "util/codepoints.h"

#include <array>
#include <rapidfuzz/fuzz.hpp>
#include <utility>
#include <vector>

namespace quarlo::djsets {
namespace {

constexpr char32_t HEB_FIRST = 0x05D0;  // alef
constexpr char32_t HEB_LAST = 0x05EA;   // tav

// The consonant of each Hebrew letter from alef to tav; 0 for the letters that give none.
constexpr std::array<char, HEB_LAST - HEB_FIRST + 1> HEB = {
    0,   'b', 'g', 'd', 0,   0,   'z', 'k', 't', 0,    // alef bet gimel dalet he vav zayin het tet yod
    'k', 'k', 'l', 'm', 'm', 'n', 'n', 's', 0,   'p',  // final kaf, kaf, lamed, final mem, mem, final nun, nun, samekh, ayin, final pe
    'p', 's', 's', 'k', 'r', 's', 't',                 // pe, final tsadi, tsadi, qof, resh, shin, tav
};

// Latin letter groups, rewritten in this order before the single letters are read.
const std::array<std::pair<std::string_view, std::string_view>, 12> LAT = {{
    {"sch", "s"}, {"tch", "s"}, {"ch", "k"}, {"kh", "k"}, {"ck", "k"}, {"sh", "s"},
    {"tz", "s"}, {"ts", "s"}, {"ph", "p"}, {"th", "t"}, {"dj", "g"}, {"x", "ks"},
}};

// The consonant of each single ASCII letter after the groups; 0 for everything else.
constexpr std::array<char, 128> make_lat1() {
    std::array<char, 128> t{};
    const char* from = "bcdfgjklmnpqrstz";
    const char* to = "bkdpggklmnpkrstz";
    for (int i = 0; from[i]; ++i) t[size_t(from[i])] = to[i];
    return t;
}
constexpr std::array<char, 128> LAT1 = make_lat1();

constexpr bool in_hebrew_block(char32_t c) { return c >= 0x0590 && c <= 0x05FF; }
constexpr bool is_open(char32_t c) { return c == '(' || c == '[' || c == '{'; }
constexpr bool is_close(char32_t c) { return c == ')' || c == ']' || c == '}'; }

void squeeze_runs(std::string& s) {
    size_t w = 0;
    for (size_t r = 0; r < s.size(); ++r)
        if (w == 0 || s[r] != s[w - 1]) s[w++] = s[r];
    s.resize(w);
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
    size_t at = s.find(from);
    if (at == std::string::npos) return;
    std::string out;
    out.reserve(s.size() + 4);
    size_t start = 0;
    while (at != std::string::npos) {
        out.append(s, start, at - start);
        out += to;
        start = at + from.size();
        at = s.find(from, start);
    }
    out.append(s, start);
    s = std::move(out);
}

// The word key of a word given by code points.
std::string word_key(std::u32string_view w) {
    std::string key;
    bool hebrew = false;
    for (char32_t c : w) hebrew = hebrew || in_hebrew_block(c);
    if (hebrew) {
        for (char32_t c : w)
            if (c >= HEB_FIRST && c <= HEB_LAST && HEB[c - HEB_FIRST]) key += HEB[c - HEB_FIRST];
        squeeze_runs(key);
        return key;
    }
    // Lower case, then one byte per code point: ASCII as itself, anything else as a byte that
    // belongs to no letter group and gives nothing.
    std::string s;
    bool ascii = true;
    for (char32_t c : w) ascii = ascii && c < 0x80;
    if (ascii) {
        s.reserve(w.size());
        for (char32_t c : w) s += char(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
    } else {
        for (char32_t c : cp::to_u32(chars::lower(cp::from_u32(w)))) s += c < 0x80 ? char(c) : '\x01';
    }
    if (s.size() >= 2 && s[0] == 'c' && (s[1] == 'e' || s[1] == 'i')) s[0] = 's';
    for (const auto& [from, to] : LAT) replace_all(s, from, to);
    key.reserve(s.size());
    for (char c : s)
        if (const unsigned char u = static_cast<unsigned char>(c); u < 0x80 && LAT1[u]) key += LAT1[u];
    squeeze_runs(key);
    return key;
}

// Every bracket group (an opening bracket up to the first closing one of any kind, on one line)
// becomes one space.
std::u32string without_brackets(std::u32string_view u) {
    std::u32string out;
    out.reserve(u.size());
    size_t hopeless_until = 0;  // openers before this index have no closing bracket on their line
    for (size_t i = 0; i < u.size(); ++i) {
        if (is_open(u[i]) && i >= hopeless_until) {
            size_t j = i + 1;
            while (j < u.size() && !is_close(u[j]) && u[j] != '\n') ++j;
            if (j < u.size() && is_close(u[j])) {
                out += U' ';
                i = j;
                continue;
            }
            hopeless_until = j;
        }
        out += u[i];
    }
    return out;
}

bool is_word_char(char32_t c) { return c == '\'' || chars::is_word(c); }

// The keys of the words of a text whose bracket groups are gone, joined by single spaces.
std::string words_key(std::u32string_view u) {
    std::string out;
    size_t i = 0;
    while (i < u.size()) {
        if (!is_word_char(u[i])) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < u.size() && is_word_char(u[j])) ++j;
        const std::string k = word_key(u.substr(i, j - i));
        if (!k.empty()) {
            if (!out.empty()) out += ' ';
            out += k;
        }
        i = j;
    }
    return out;
}

// --- the studio tail at the end of a title ---

bool is_tail_separator(char32_t c) { return c == '_' || c == '-' || chars::is_space(c); }

bool ends_with_ci(std::u32string_view u, size_t end, std::string_view lower_word) {
    if (end < lower_word.size()) return false;
    const size_t start = end - lower_word.size();
    for (size_t k = 0; k < lower_word.size(); ++k)
        if (!chars::ci_is(u[start + k], lower_word[k])) return false;
    return true;
}

bool ends_with(std::u32string_view u, size_t end, std::u32string_view word) {
    return end >= word.size() && u.substr(end - word.size(), word.size()) == word;
}

// Where the tail word that ends at `end` starts, or npos when none does.
size_t tail_word_before(std::u32string_view u, size_t end) {
    static constexpr std::array<std::string_view, 7> latin = {"mastered", "master", "sof", "final",
                                                              "fix",      "short",  "new"};
    static constexpr std::array<std::u32string_view, 4> hebrew = {U"סופי", U"מאסטר", U"סוף", U"מתוקן"};
    for (std::string_view w : latin)
        if (ends_with_ci(u, end, w)) return end - w.size();
    for (std::u32string_view w : hebrew)
        if (ends_with(u, end, w)) return end - w.size();
    size_t d = end;
    while (d > 0 && chars::is_digit(u[d - 1])) --d;
    if (d < end && d > 0 && chars::ci_is(u[d - 1], 'v')) return d - 1;
    return std::u32string_view::npos;
}

// The length of the title once its studio tail is cut: one or more tail words at the very end,
// each after at least one separator, and the separators after the last.
size_t without_tail(std::u32string_view u) {
    size_t q = u.size();
    while (q > 0 && is_tail_separator(u[q - 1])) --q;
    size_t cut = u.size();
    for (;;) {
        const size_t start = tail_word_before(u, q);
        if (start == std::u32string_view::npos || start == 0 || !is_tail_separator(u[start - 1])) break;
        q = start;
        while (q > 0 && is_tail_separator(u[q - 1])) --q;
        cut = q;
    }
    return cut;
}

}  // namespace

std::string _skel_word(const QString& word) { return word_key(cp::to_u32(word)); }

std::string skeleton(const QString& text) {
    if (text.isEmpty()) return {};
    return words_key(without_brackets(cp::to_u32(text)));
}

const std::unordered_set<std::string>& GENERIC() {
    static const std::unordered_set<std::string> keys = [] {
        std::unordered_set<std::string> out;
        for (const char* w : {"remix", "mix", "edit", "official", "intro", "outro", "live", "set", "רמיקס", "מחרוזת",
                              "medley", "mashup", "version", "radio", "extended", "פתיח", "פתיחה", "פיתחה", "סיום",
                              "קריינות", "drop", "jingle", "ג'ינגל", "אינטרו"})
            out.insert(skeleton(QString::fromUtf8(w)));
        return out;
    }();
    return keys;
}

std::string _core(const QString& title) {
    if (title.isEmpty()) return {};
    std::u32string u = without_brackets(cp::to_u32(title));
    while (!u.empty() && chars::is_space(u.back())) u.pop_back();
    u.resize(without_tail(u));
    const std::string key = words_key(u);
    const auto& generic = GENERIC();
    std::string out;
    size_t i = 0;
    while (i < key.size()) {
        size_t j = key.find(' ', i);
        if (j == std::string::npos) j = key.size();
        const std::string word = key.substr(i, j - i);
        if (!generic.count(word)) {
            if (!out.empty()) out += ' ';
            out += word;
        }
        i = j + 1;
    }
    return out;
}

std::string spaceless(std::string_view key) {
    std::string out;
    out.reserve(key.size());
    for (char c : key)
        if (c != ' ') out += c;
    return out;
}

bool same_song_flat(std::string_view ref_artist, std::string_view ref_flat, std::string_view artist,
                    std::string_view flat) {
    if (ref_flat.empty() || flat.empty()) return false;
    if (ref_flat.size() < 3) return ref_flat == flat && !ref_artist.empty() && ref_artist == artist;
    if (ref_flat != flat) {
        // The ratio can reach at most 200 × shorter ÷ (sum of lengths): skip what cannot reach 88.
        const size_t shorter = std::min(ref_flat.size(), flat.size());
        if (200 * shorter < 88 * (ref_flat.size() + flat.size())) return false;
        if (rapidfuzz::fuzz::ratio(ref_flat, flat, 88.0) < 88.0) return false;
    }
    if (!ref_artist.empty() && !artist.empty()) return rapidfuzz::fuzz::token_set_ratio(ref_artist, artist, 80.0) >= 80.0;
    return ref_flat.size() >= 5;
}

bool same_song(std::string_view ref_artist, std::string_view ref_title, std::string_view artist,
               std::string_view title) {
    return same_song_flat(ref_artist, spaceless(ref_title), artist, spaceless(title));
}

}  // namespace quarlo::djsets
