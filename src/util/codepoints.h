#pragma once
// Counting, slicing and reversing text by code point rather than by UTF-16 unit, so that a
// character outside the Basic Multilingual Plane is one character, as the text rules count it.
#include <QString>
#include <string>
#include <string_view>

namespace quarlo::cp {

std::u32string to_u32(const QString& s);
QString from_u32(std::u32string_view s);
QString from_code_point(char32_t c);

qsizetype length(const QString& s);
QString reversed(const QString& s);
// Python-style slice s[start:end] by code point; negative indexes count from the end.
QString slice(const QString& s, qsizetype start, qsizetype end);
QString slice_from(const QString& s, qsizetype start);
QString left(const QString& s, qsizetype n);   // s[:n]
QString right(const QString& s, qsizetype n);  // the last n code points
// The code point at index i (negative counts from the end); 0 when out of range.
char32_t at(const QString& s, qsizetype i);

}  // namespace quarlo::cp
