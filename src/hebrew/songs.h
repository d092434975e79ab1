#pragma once
// One song's Hebrew tags written in the Traktor form and back to normal Hebrew, each through
// the guarded write, with the registry and (on request) the queue for Traktor's collection kept
// in step. Only tags change; the file name never does.
#include "hebrew/tag_map.h"

#include <QString>
#include <optional>
#include <utility>

namespace quarlo::hebtag {

// What one song's tag write came to: callers that report to the DJ must not call a write that
// failed "nothing to change".
enum class Outcome { changed, unchanged, failed };
struct Inverted {
    Outcome outcome = Outcome::unchanged;
    QString title;   // as written, when changed
    QString artist;
};

// Writes the song's Hebrew title, artist and album in the Traktor form (filled from the file
// name when the title is empty), registers the texts written and, with `traktor`, queues them
// for Traktor's collection. `name` is the song's final path while `path` is still a temporary
// download; the type, the reference name and the registry entry come from it. Returns (title,
// artist) as written; none when the song was registered already, nothing would hold Hebrew, or
// the tag write failed (logged). A registry or queue that cannot be saved after the tags were
// written is logged and set right at the next start: the song still counts as changed.
std::optional<std::pair<QString, QString>> invert_file(const QString& path, bool traktor = false,
                                                       const QString& name = {});
// invert_file, telling a song that needed no change from one whose write failed.
Inverted invert_song(const QString& path, bool traktor = false, const QString& name = {});

// Writes the song's tags back in normal Hebrew (only values that stand in the Traktor form) and
// drops its registry entry; with `traktor`, queues the restored names. True when tags were
// written; false when nothing needed it or the write failed (logged).
bool restore_file(const QString& path, bool traktor = false);
// restore_file, telling a song that needed no change from one whose write failed.
Outcome restore_song(const QString& path, bool traktor = false);

// What each direction would change, without writing: (old, new), or none when nothing would.
std::optional<std::pair<TagMap, TagMap>> _reversed(const QString& path);
std::optional<std::pair<TagMap, TagMap>> _restored(const QString& path);

// Python-style quoting of a text for the log (single quotes unless the text holds one).
QString _repr(const QString& text);

}  // namespace quarlo::hebtag
