#pragma once
// Song names taken apart the one way every comparison of an outside song with the DJ's own songs
// uses: the readable artist and title of a library or Telegram song, the title without its
// bracketed parts, the first of several artists, and the comparison words of a text. Pure
// functions, safe on any thread.
#include "library/track.h"

#include <QString>
#include <QStringList>
#include <utility>

namespace quarlo::world {

// The readable (artist, title) of a track: Hebrew stored backwards put right, with fall-backs
// to the display name and the file name split at the first " - "; either part may be empty.
std::pair<QString, QString> split_song(const Track& track);

// The title without bracketed parts ("(", "[" or "{" up to the first closing bracket of any
// kind), white space made single, blanks and hyphens trimmed from both ends.
QString core_title(const QString& title);

// The first artist of a credit: the text before the first "&", ",", "feat", "ft", "vs" (these
// three at the start of a word, a dot optional), or the whole words "x" and "and"; trimmed.
QString main_artist(const QString& artist);

// The comparison form of the text split into words, without words of one character.
QStringList _words(const QString& text);

}  // namespace quarlo::world
