#pragma once
// Character classes shared by the text and key rules, written out as tables so that they hold
// exactly the characters the rules name, whatever a regex engine's idea of \s, \w or \d is.
#include <QChar>
#include <QString>
#include <QStringView>
#include <string_view>

namespace quarlo::chars {

// The 29 white-space characters: tab, line feed, vertical tab, form feed, carriage return,
// U+001C..U+001F, blank, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F,
// U+205F and U+3000.
constexpr bool is_space(char32_t c) {
    if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F);
    if (c < 0x85) return false;
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// A word character: a letter or digit of any script (general categories L* and N*), or "_".
inline bool is_word(char32_t c) {
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    }
    return QChar::isLetterOrNumber(c);
}

// A decimal digit of any script (general category Nd) and its value.
inline bool is_digit(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    return QChar::category(c) == QChar::Number_DecimalDigit;
}
inline int digit_value(char32_t c) { return c < 0x80 ? int(c) - '0' : QChar::digitValue(c); }

// Hebrew letters alef (U+05D0) to tav (U+05EA), the five final forms included.
constexpr bool is_hebrew_letter(char32_t c) { return c >= 0x05D0 && c <= 0x05EA; }

constexpr bool is_ascii_alnum(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Case-blind match of a character against a lower-case ASCII letter (other ASCII characters
// match only themselves), the way a Unicode
// regex with ignored case matches a literal: "i" also takes U+0130 and U+0131, "s" takes
// U+017F and "k" the Kelvin sign.
inline bool ci_is(char32_t c, char lower) {
    if (c < 0x80) {
        if (lower >= 'a' && lower <= 'z') return (c | 0x20) == char32_t(lower);
        return c == char32_t(lower);
    }
    switch (c) {
    case 0x0130:
    case 0x0131: return lower == 'i';
    case 0x017F: return lower == 's';
    case 0x212A: return lower == 'k';
    default: return false;
    }
}

// The full, locale-independent Unicode lower case of a text, including the final form of
// capital sigma at the end of a word.
QString lower(const QString& text);

// The code point at UTF-16 index i of s (a lone surrogate is its own code point) and the
// number of units it takes.
inline char32_t code_point_at(QStringView s, qsizetype i, int* units = nullptr) {
    const char16_t c = s[i].unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < s.size() && QChar::isLowSurrogate(s[i + 1].unicode())) {
        if (units) *units = 2;
        return QChar::surrogateToUcs4(c, s[i + 1].unicode());
    }
    if (units) *units = 1;
    return c;
}

// The code point that ends just before UTF-16 index i; 0 at the start.
inline char32_t code_point_before(QStringView s, qsizetype i) {
    if (i <= 0) return 0;
    const char16_t c = s[i - 1].unicode();
    if (QChar::isLowSurrogate(c) && i >= 2 && QChar::isHighSurrogate(s[i - 2].unicode())) {
        return QChar::surrogateToUcs4(s[i - 2].unicode(), c);
    }
    return c;
}

// Code points to text in one allocation.
QString from_u32(std::u32string_view u);

// s with white space (is_space) removed at both ends.
QString trimmed(const QString& s);

}  // namespace quarlo::chars
