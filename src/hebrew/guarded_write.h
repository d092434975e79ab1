#pragma once
// Every tag change of the Hebrew-tag feature goes through _write: a complete safety copy of the
// song and a note naming it reach the disk first, then the tags are written and the sound is
// compared with the copy's; a write that changed the sound is undone from the copy. A crash,
// kill or power cut in the middle leaves the note behind, and recover() at the next start puts
// back every such song whose sound no longer matches its copy.
#include "hebrew/tag_map.h"

#include <QString>

namespace quarlo::hebtag {

// The folder of the safety copies and their notes, inside the data folder.
QString _safety_dir();

// Writes the non-empty values into the song. `ext` is the file type (lower case, with its dot)
// and may belong to the song's final name; empty: taken from `path`. Returns when the tags are
// written and the sound is unchanged; otherwise throws (after putting the song back when its
// sound changed): FileError for the copy, the note or a put-back that failed (then the copy and
// the note stay for recover), "safety copy incomplete" or "audio changed while writing tags",
// or the tag writer's own error. Waits while recover() runs.
// With Empty::Remove, empty values remove their tags (the undo of a whole-library change).
void _write(const QString& path, const TagMap& values, const QString& ext = {}, Empty empty = Empty::Keep);

// Resolves the notes left by cut writes of earlier runs; the notes of this process's own
// writes are left to them. Returns the number of songs put back. Logs its failures and never
// throws for one note.
int recover();

}  // namespace quarlo::hebtag
