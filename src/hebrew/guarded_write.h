#pragma once
// Every tag change of the Hebrew-tag feature goes through _write: a complete safety copy of the
// song and a note naming it reach the disk first, then the tags are written and the sound is
// compared with the copy's; a write that changed the sound is undone from the copy. A crash,
// kill or power cut in the middle leaves the note behind, and recover() at the next start puts
// back every such song whose sound no longer matches its copy.
#include "hebrew/tag_map.h"

#include <QString>
#include <vector>

namespace quarlo::hebtag {

// The folder of the safety copies and their notes, inside the data folder.
QString _safety_dir();
// The folder of the list journals, inside it.
QString _journal_dir();

// Why a song whose sound cannot be told from its tags (a damaged tag size, no audio data) is
// never written: the check after the write would compare nothing.
inline constexpr const char* NO_AUDIO =
    "the song's sound cannot be told apart from its tags (a damaged or unusual file), so its tags were left as they were";

// Writes the non-empty values into the song. `ext` is the file type (lower case, with its dot)
// and may belong to the song's final name; empty: taken from `path`. Returns when the tags are
// written and the sound is unchanged; otherwise throws, and the song is as it was (put back from
// its copy when anything of it changed): FileError for the copy, the note or a put-back that
// failed (then the copy and the note stay for recover), "safety copy incomplete", NO_AUDIO
// (the sound cannot be told from the tags, so nothing is written), "audio changed while
// writing tags", or the tag writer's own error. Waits while recover() runs.
// With Empty::Remove, empty values remove their tags (the undo of a whole-library change).
void _write(const QString& path, const TagMap& values, const QString& ext = {}, Empty empty = Empty::Keep);

// What the registry and the queue get once a song's tags are written.
struct ListChange {
    QString path;            // the file written (a download's temporary file)
    QString ext;             // its type, lower case with its dot; empty: from `path`
    QString name;            // the song's final path, whose key its entries have
    TagMap tags;             // the values written
    Empty empty = Empty::Keep;
    bool reversed = false;   // true: registered with `tags`; false: its registry entry goes
    bool queue = false;      // `tags` queued for Traktor's collection
};

// The registry and the queue are saved only after the tags are written, so a kill in between
// would leave songs whose tags the lists do not know. A journal of the changes reaches the disk
// before the first tag write and goes once the lists hold them; recover() at the next start
// brings the lists in line with the tags each song of a left journal has.
class ListJournal {
public:
    // Writes the journal (waiting while recover() runs). Throws FileError.
    explicit ListJournal(const std::vector<ListChange>& changes);
    // Removes the journal unless the writes began and the lists were not saved.
    ~ListJournal();
    ListJournal(const ListJournal&) = delete;
    ListJournal& operator=(const ListJournal&) = delete;
    // Tags have been written: a failure from here on leaves the journal for the next start.
    void arm();
    // The lists hold the changes.
    void done();

private:
    QString name_, path_, first_song_;
    bool armed_ = false;
    bool done_ = false;
};

// Resolves what cut writes of earlier runs left: a song whose write had begun is put back from
// its safety copy whenever it differs from it (its tag blocks might disagree), and the lists are
// brought in line with the songs of a left journal. The files of this process's own writes are
// left to them. Returns the number of songs put back. Logs its failures and never throws for
// one note.
int recover();

}  // namespace quarlo::hebtag
