#pragma once
// A song's three tags as this feature reads them, the names taken from its file name, and the
// two questions asked about a song from outside: is its Hebrew worth a question after a
// download, and in which form are its tags now.
#include "hebrew/tag_map.h"

#include <QString>
#include <optional>
#include <utility>

namespace quarlo::hebtag {

// The length of the junk at the start of a file name: optional white space, then a track
// number (one to three digits, optional blanks and one of ". - _ )", optional blanks) or a
// bracketed tag ("[...]", optional blanks, an optional "-", optional blanks). 0 when none.
qsizetype _junk_prefix(const QString& name);

// (artist, title) from the file name: without extension and junk prefix, trimmed, backwards
// Hebrew repaired, split at the first " - " (no such split: the artist is empty).
std::pair<QString, QString> from_filename(const QString& path);

// The file name in normal order, to compare tags with: without extension and junk prefix (not
// trimmed), backwards Hebrew repaired.
QString _ref(const QString& path);

// Title, artist and album as the audio-metadata library reads them (for a WAV: its ID3 chunk),
// with the empty ones of a WAV filled from its INFO list. `ext` is the file type (lower case,
// with its dot); empty: taken from `path`. Never throws; unreadable tags are empty.
TagMap _read(const QString& path, const QString& ext = {});

// True when the file name or one of the three tags holds a Hebrew letter.
bool needs_question(const QString& path);

// Which form a song's Hebrew tags are in.
enum class TagForm { Reversed, Normal };
// Reversed when this program registered the song, or when every Hebrew tag already stands in
// the Traktor form; Normal otherwise, also for a song with a Hebrew name and no Hebrew tag;
// none when neither its tags nor its name hold Hebrew.
std::optional<TagForm> state(const QString& path);

}  // namespace quarlo::hebtag
