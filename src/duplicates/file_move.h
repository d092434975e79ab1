#pragma once
// Moving one song without ever replacing what is at the target and without a moment at which the
// song is nowhere or half-written under its target name.
#include <QFileInfo>
#include <QString>
#include <optional>

namespace quarlo::duplicates {

struct MoveError {
    QString text;        // the system's message, or the path at which something already exists
    bool clash = false;  // something already existed at the target
    bool cross = false;  // the target lies on another volume
};

// True when anything, a broken link included, is at the path.
bool entry_exists(const QString& path);

// A link or a junction: whatever lies through one may lie anywhere.
bool is_link(const QFileInfo& f);

// True when a regular file itself, not a link, a folder, a pipe or a device, is at the path.
// Nothing is opened to tell.
bool regular_file(const QString& path);

// True when both paths lead to one file (the same device and file number), through links too.
bool same_file(const QString& a, const QString& b);

// True when both are regular files that can be read and hold the same bytes; anything else is
// never opened.
bool same_bytes(const QString& a, const QString& b);

// Moves `from`, which must be a regular file, to `to`, creating the target's folders. A rename that
// never replaces; across volumes, when allowed, the data and times go to part_path(to), are synced
// and checked against the source, renamed into place without replace, and only then is the source
// removed. None on success.
std::optional<MoveError> move_file(const QString& from, const QString& to, bool allow_copy);

// The name a copy across volumes has beside its target until it is whole. Only this program
// writes that name, so one found there is left by a kill and may go.
QString part_path(const QString& to);

}  // namespace quarlo::duplicates
