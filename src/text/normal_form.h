#pragma once
// The comparison form and the regular-version rule without a string of their own per call, for
// walks over a whole library.
#include <QString>
#include <QStringView>
#include <QVarLengthArray>

#include <initializer_list>

namespace quarlo::textutil {

// A buffer for a comparison form, large enough for most names without a heap block.
using NormBuffer = QVarLengthArray<char16_t, 256>;
// normalize(text), written into buf; the view points into buf.
QStringView normalize_to(const QString& text, NormBuffer& buf);
// " " + normalize(text) + " ": the form a search text is matched in.
QString normalize_padded(const QString& text);
// normalize_padded of texts joined by blanks, from the texts' own comparison forms: a blank is
// a separator, and no rule of the form (case, decomposition, final sigma, marks) reads across
// one, so the joined form is the non-empty forms joined by single blanks.
QString padded_join(std::initializer_list<QStringView> forms);
// is_regular(first + " " + second), without building the joined text.
bool is_regular(QStringView first, QStringView second);

namespace detail {
// clean_display without its shortcut for names it cannot change: every rule applied in turn.
QString clean_display_by_rules(const QString& text);
}  // namespace detail

}  // namespace quarlo::textutil
