/*
 * Widens text to UTF-32, where one element is one code point, cuts or reverses it there, and turns
 * the result back into UTF-16. slice does the cutting for slice_from, left and right, while length
 * counts in place without a copy.
 */
#include "util/codepoints.h"

#include <algorithm>

namespace quarlo::cp {

std::u32string to_u32(const QString& s) {
    std::u32string out;
    out.reserve(size_t(s.size()));
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s.at(i).unicode();
        // A surrogate without its partner is kept as an element of its own, so broken text
        // survives the round trip.
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s.at(i + 1).unicode())) {
            out.push_back(QChar::surrogateToUcs4(c, s.at(i + 1).unicode()));
            ++i;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

QString from_u32(std::u32string_view s) {
    QString out;
    out.reserve(qsizetype(s.size()));
    for (char32_t c : s) out += from_code_point(c);
    return out;
}

QString from_code_point(char32_t c) {
    if (QChar::requiresSurrogates(c)) {
        const QChar pair[2] = {QChar(QChar::highSurrogate(c)), QChar(QChar::lowSurrogate(c))};
        return QString(pair, 2);
    }
    return QString(QChar(char16_t(c)));
}

qsizetype length(const QString& s) {
    qsizetype n = 0;
    const qsizetype size = s.size();
    for (qsizetype i = 0; i < size; ++i) {
        // Pairs surrogates by the same test as to_u32, so the count equals the size of its result.
        if (QChar::isHighSurrogate(s.at(i).unicode()) && i + 1 < size && QChar::isLowSurrogate(s.at(i + 1).unicode())) ++i;
        ++n;
    }
    return n;
}

QString reversed(const QString& s) {
    std::u32string u = to_u32(s);
    std::reverse(u.begin(), u.end());
    return from_u32(u);
}

namespace {
// With n = 5, -2 becomes 3, -9 becomes 0 and 8 becomes 5.
qsizetype clamp_index(qsizetype i, qsizetype n) {
    if (i < 0) i += n;
    return std::clamp<qsizetype>(i, 0, n);
}
}  // namespace

QString slice(const QString& s, qsizetype start, qsizetype end) {
    const std::u32string u = to_u32(s);
    const auto n = qsizetype(u.size());
    const qsizetype a = clamp_index(start, n);
    const qsizetype b = clamp_index(end, n);
    if (b <= a) return {};
    return from_u32(std::u32string_view(u).substr(size_t(a), size_t(b - a)));
}

QString slice_from(const QString& s, qsizetype start) { return slice(s, start, length(s)); }

// A negative n drops code points from the end: -1 on "abcd" gives "abc".
QString left(const QString& s, qsizetype n) { return slice(s, 0, n); }

QString right(const QString& s, qsizetype n) {
    // Needed for 0, since -0 would start the slice at the beginning and return the whole text.
    if (n <= 0) return {};
    return slice(s, -n, length(s));
}

char32_t at(const QString& s, qsizetype i) {
    const std::u32string u = to_u32(s);
    const auto n = qsizetype(u.size());
    if (i < 0) i += n;
    if (i < 0 || i >= n) return 0;
    return u[size_t(i)];
}

}  // namespace quarlo::cp
