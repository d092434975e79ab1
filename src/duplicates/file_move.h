#pragma once
// Moving one song without ever replacing what is at the target and without a moment at which the
// song is nowhere or half-written under its target name.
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

// Moves `from` to `to`, creating the target's folders. A rename that never replaces; across
// volumes, when allowed, the data and times go to a temporary name beside the target, are synced,
// renamed into place without replace, and only then is the source removed. None on success.
std::optional<MoveError> move_file(const QString& from, const QString& to, bool allow_copy);

}  // namespace quarlo::duplicates
