#include "hebrew/flip.h"

#include "text/chars.h"
#include "text/textutil.h"
#include "util/codepoints.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace quarlo::hebtag {
namespace {

// Bracket pairs, opening to closing, in the order the unpaired-bracket rule tries them.
constexpr std::array<std::pair<char32_t, char32_t>, 4> PAIRS{{{'(', ')'}, {'[', ']'}, {'{', '}'}, {'<', '>'}}};

char32_t mirror(char32_t c) {
    for (const auto& [o, cl] : PAIRS) {
        if (c == o) return cl;
        if (c == cl) return o;
    }
    return c;
}

// The end (exclusive) of the Hebrew run that starts with the letter at `start`: the last Hebrew
// letter reached before the next ASCII letter or digit, greedily.
std::size_t run_end(const std::u32string& s, std::size_t start) {
    std::size_t last = start;
    for (std::size_t k = start + 1; k < s.size() && !chars::is_ascii_alnum(s[k]); ++k) {
        if (chars::is_hebrew_letter(s[k])) last = k;
    }
    return last + 1;
}

}  // namespace

QString _flip(const QString& text) {
    if (!textutil::has_hebrew(text)) return text;
    const std::u32string s = cp::to_u32(text);
    const std::size_t n = s.size();
    std::u32string out;
    out.reserve(n);
    std::size_t pos = 0;
    std::size_t i = 0;
    while (i < n) {
        if (!chars::is_hebrew_letter(s[i])) {
            ++i;
            continue;
        }
        const std::size_t match_start = i, match_end = run_end(s, i);
        std::size_t start = match_start, end = match_end;
        for (const auto& [o, c] : PAIRS) {
            // The counts come from the run as matched, the positions from the ends as moved.
            const auto opens = std::count(s.begin() + match_start, s.begin() + match_end, o);
            const auto closes = std::count(s.begin() + match_start, s.begin() + match_end, c);
            if (opens > closes && end < n && s[end] == c) {
                ++end;
            } else if (closes > opens && start > pos && s[start - 1] == o) {
                --start;
            }
        }
        out.append(s, pos, start - pos);
        for (std::size_t k = end; k > start; --k) out.push_back(mirror(s[k - 1]));
        pos = end;
        i = match_end;
    }
    out.append(s, pos, std::u32string::npos);
    return QString::fromUcs4(out.data(), qsizetype(out.size()));
}

QString untraktor(const QString& text) {
    if (text.isEmpty() || !textutil::has_hebrew(text)) return text;
    return _flip(text);
}

QString to_traktor(const QString& text, const QString& ref) {
    if (text.isEmpty() || !textutil::has_hebrew(text)) return text;
    const QString flipped = _flip(text);
    if (!ref.isEmpty()) {
        if (ref.contains(text)) return flipped;
        if (ref.contains(flipped)) return text;
    }
    return textutil::is_visual_hebrew(text) ? text : flipped;
}

}  // namespace quarlo::hebtag
