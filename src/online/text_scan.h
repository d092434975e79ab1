#pragma once
// Small text scanners shared by the online sources' name rules: white space in the Unicode sense
// of the rules (chars::is_space), never a regex engine's own idea of it.
#include <QString>
#include <QStringList>
#include <QStringView>

namespace quarlo::scan {

// Every run of white space made one blank.
QString collapse_spaces(const QString& s);
// s without the characters of `set` at either end, in any number and mix.
QString strip_chars(const QString& s, QStringView set);
// The words of s between runs of white space.
QStringList split_spaces(const QString& s);

}  // namespace quarlo::scan
