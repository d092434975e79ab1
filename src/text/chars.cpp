#include "text/chars.h"

namespace quarlo::chars {

namespace {

constexpr char32_t CAPITAL_SIGMA = 0x03A3;

// Characters a word's case looks through (Case_Ignorable): marks, format characters,
// modifier letters and symbols, and the apostrophes, points and colons inside words.
bool case_ignorable(char32_t c) {
    switch (c) {
    case 0x0027: case 0x002E: case 0x003A: case 0x00B7: case 0x0387: case 0x055F: case 0x05F4:
    case 0x2018: case 0x2019: case 0x2024: case 0x2027: case 0xFE13: case 0xFE52: case 0xFE55:
    case 0xFF07: case 0xFF0E: case 0xFF1A:
        return true;
    default:
        break;
    }
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
    case QChar::Letter_Modifier:
    case QChar::Symbol_Modifier:
        return true;
    default:
        return false;
    }
}

// Characters that have a case: upper, lower and title case letters and the other characters
// with a case mapping (Roman numerals, circled letters).
bool cased(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
        return true;
    default:
        break;
    }
    if (c == 0x00AA || c == 0x00BA) return true;  // feminine and masculine ordinal indicators
    return QChar::toLower(c) != c || QChar::toUpper(c) != c;
}

// Capital sigma becomes final sigma when a cased letter comes before it and none after it,
// looking through case-ignorable characters on both sides.
bool final_sigma(const std::u32string& u, size_t i) {
    size_t j = i;
    char32_t prev = 0;
    bool found = false;
    while (j > 0) {
        --j;
        if (!case_ignorable(u[j])) {
            prev = u[j];
            found = true;
            break;
        }
    }
    if (!found || !cased(prev)) return false;
    for (size_t k = i + 1; k < u.size(); ++k) {
        if (!case_ignorable(u[k])) return !cased(u[k]);
    }
    return true;
}

}  // namespace

QString lower(const QString& text) {
    bool ascii = true;
    bool sigma = false;
    for (QChar q : text) {
        ascii = ascii && q.unicode() < 0x80;
        sigma = sigma || q.unicode() == CAPITAL_SIGMA;
    }
    if (ascii) {
        QString out = text;
        for (QChar& q : out) {
            if (q.unicode() >= 'A' && q.unicode() <= 'Z') q = QChar(char16_t(q.unicode() + 0x20));
        }
        return out;
    }
    if (!sigma) return text.toLower();
    // Qt's lower-casing knows no context, so capital sigma is decided here and every stretch
    // between sigmas is lower-cased on its own.
    std::u32string u;
    u.reserve(size_t(text.size()));
    for (qsizetype i = 0; i < text.size();) {
        int units = 1;
        u.push_back(code_point_at(text, i, &units));
        i += units;
    }
    QString out;
    out.reserve(text.size());
    QString stretch;
    for (size_t i = 0; i < u.size(); ++i) {
        if (u[i] == CAPITAL_SIGMA) {
            out += stretch.toLower();
            stretch.clear();
            out += QChar(char16_t(final_sigma(u, i) ? 0x03C2 : 0x03C3));
        } else if (QChar::requiresSurrogates(u[i])) {
            stretch += QChar(QChar::highSurrogate(u[i]));
            stretch += QChar(QChar::lowSurrogate(u[i]));
        } else {
            stretch += QChar(char16_t(u[i]));
        }
    }
    out += stretch.toLower();
    return out;
}

QString from_u32(std::u32string_view u) {
    QString out(qsizetype(u.size()) * 2, Qt::Uninitialized);
    char16_t* o = reinterpret_cast<char16_t*>(out.data());
    qsizetype n = 0;
    for (char32_t c : u) {
        if (QChar::requiresSurrogates(c)) {
            o[n++] = QChar::highSurrogate(c);
            o[n++] = QChar::lowSurrogate(c);
        } else {
            o[n++] = char16_t(c);
        }
    }
    out.truncate(n);
    return out;
}

QString trimmed(const QString& s) {
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && is_space(s[b].unicode())) ++b;
    while (e > b && is_space(s[e - 1].unicode())) --e;
    if (b == 0 && e == s.size()) return s;
    return s.mid(b, e - b);
}

}  // namespace quarlo::chars
