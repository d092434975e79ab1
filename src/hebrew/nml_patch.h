#pragma once
// Traktor keeps its own copy of every song's names in its collection file and rewrites that file
// when it exits, so names queued by the tag writes reach it only when this program writes them
// into the file itself, while Traktor is closed. The patch changes nothing but the queued
// attribute values: the rest of the file is streamed through byte for byte, the result must read
// back as the collection it was, a backup is taken first, and the collection is replaced by one
// rename, so a crash leaves the old file or the new.
#include "hebrew/store.h"
#include "library/scan_roots.h"

#include <QByteArray>
#include <QDateTime>
#include <QStringList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace quarlo::hebtag {

// A text escaped for a double-quoted XML attribute. Characters XML does not allow are dropped;
// tab, line feed and carriage return are written as character references so that a reader keeps
// them instead of turning them into blanks.
QString _xml_attr(const QString& v);

// The start tag `tag` (UTF-8 bytes) with the attribute `name` set to `value` (escaped here).
// The tag's attributes are read one by one as XML writes them (white space allowed around the
// '=', the value in double or single quotes, which it keeps), so a name inside another value is
// never taken; the first attribute of that exact name gets the value, else it is added before the
// closing "/>" or ">". A tag that does not end in ">", or whose attributes cannot be read to its
// end, comes back unchanged rather than with a second attribute of the name.
QByteArray _set_attr(const QByteArray& tag, const QByteArray& name, const QString& value);

// An attribute value's text with its character references decoded.
QString _xml_text(const char* s, qsizetype n);

// What the patch would change in a collection's bytes: replacements in file order (never
// overlapping) and the path keys of the queued songs found.
struct NmlEdit {
    qsizetype at = 0;
    qsizetype len = 0;
    QByteArray text;
};
struct NmlPlan {
    std::vector<NmlEdit> edits;
    std::vector<QString> done;  // each key once, in file order
};
NmlPlan _plan_patch(const QByteArray& nml, const QueueMap& queue, const library::VolumeMap& labels);

// Why the collection `nml` with `edits` made must not replace it: a changed tag is not the tag it
// was with other attribute values (so the songs would not be the same), or the whole does not read
// as the library's reader reads the collection (the collection itself included); none when it
// reads back so.
std::optional<QString> _read_back_fault(const QByteArray& nml, const std::vector<NmlEdit>& edits);

// The folder of the collection backups, inside the data folder; not created here.
QString _collection_backup_dir();

// Each backup is a whole copy of the collection (tens of MB), one per patch: only a bounded set
// is kept, the newest KEEP_LAST and the newest of each of the last KEEP_DAYS days. Files of
// other names in the folder are never touched.
inline constexpr int KEEP_LAST = 10;
inline constexpr int KEEP_DAYS = 31;
// The backup names (as in the folder) that the rule above lets go, judged at `now`; a name's
// time is the one it carries.
QStringList _backups_to_prune(const QStringList& names, const QDateTime& now);
// Removes those backups from the folder; returns how many went.
int prune_collection_backups(const QDateTime& now = QDateTime::currentDateTime());

// Removes the "<collection>.srvn.tmp" a patch killed half-way left beside each of the given
// collection files (a regular file of that exact name only, never what a link names); returns
// how many went. Waits for a patch under way.
int remove_collection_leftovers(const QStringList& collections);

// Writes the queued names into the collection (`nml_path`, else the one Traktor uses) and empties
// the queue of the entries it read; returns the number of queued songs found in the collection.
// Call only while Traktor is closed. Returns 0 touching nothing when the queue is empty, no
// collection exists, or a whole-library run or another patch is going on (the names stay queued).
// Throws (the collection and the queue unchanged) when the file cannot be read, is not UTF-8, the
// patched collection would not read back (see _read_back_fault), or the backup or the new file
// cannot be written.
int apply_to_traktor(const QString& nml_path = {});

// What one patch came to: how many songs were updated, or that it was put off because a
// whole-library run or another patch is going on (the names stay queued for a later patch).
// A DJ must not be told "updated 0" for a patch that never ran.
struct Patched {
    int updated = 0;
    bool put_off = false;
};
// apply_to_traktor, telling a patch put off from one that found nothing to do.
Patched patch_traktor(const QString& nml_path = {});

// patch_traktor on a worker thread; `done` gets its result (none when it failed, logged under
// `what`) on `context`'s thread, unless `context` is gone by then.
void apply_to_traktor_later(QObject* context, const QString& what, std::function<void(std::optional<Patched>)> done,
                            const QString& nml_path = {});

// Marks a whole-library change or undo as running, for its lifetime: the patch is put off meanwhile.
class RunMark {
public:
    RunMark();
    ~RunMark();
    RunMark(const RunMark&) = delete;
    RunMark& operator=(const RunMark&) = delete;
};

}  // namespace quarlo::hebtag
