#pragma once
// Writes a song's title, artist and album into the file itself, where its type keeps them:
// ID3v2.3 frames for MP3, WAV and AIFF (and the INFO list of a WAV), the format's own fields for
// the others. Only the guarded write calls it, once a safety copy exists.
#include "hebrew/tag_map.h"

#include <QString>

namespace quarlo::hebtag {

// `ext` is the file type (lower case, with its dot); empty: taken from `path`. Empty values leave
// their tags alone. Throws UnsupportedFile for a type the library does not know, TagError when
// the library cannot parse or save the file, FileError for the file system's refusals.
// With Empty::Remove, empty values remove their tags instead.
void _write_tags(const QString& path, const TagMap& values, const QString& ext = {}, Empty empty = Empty::Keep);

}  // namespace quarlo::hebtag
