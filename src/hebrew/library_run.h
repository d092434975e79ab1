#pragma once
// The Hebrew of many songs changed in one go, in either direction, with a backup of every song's
// old tags written before the first song is touched, and the undo of the newest change. Each
// function runs on its caller's thread (the whole-library window's worker); none holds the
// store lock while songs are written: the registry and queue changes of a run are collected
// privately and merged into the current files once, at its end.
#include "hebrew/tag_map.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace quarlo::hebtag {

// One song that a change would write: its path as given to the check, and its tags before and
// after.
struct PlanRow {
    QString path;
    TagMap old;
    TagMap next;
};
using Plan = std::vector<PlanRow>;

using Progress = std::function<void(int done, int total)>;
using Stop = std::function<bool()>;

// The songs among `paths` whose tags the direction ("normal", or any other text for the Traktor
// form) would change, in the order given. Asks `stop` before each song; reports progress before
// every 200th. A song that cannot be read is left out silently. Writes nothing.
Plan plan_library(const QStringList& paths, const QString& direction, const Progress& progress = {},
                  const Stop& stop = {});

// Writes the backup file, then every row's new tags; returns the paths written, in plan order,
// and the backup's path. Throws FileError, having touched nothing, when the backup cannot be
// written; a song whose write fails is logged and skipped. Saves the registry (and, towards
// Traktor, the queue) once at its end. On quit it stops after the song being written.
std::pair<QStringList, QString> apply_library(const Plan& plan, const QString& direction,
                                              const Progress& progress = {});

// The newest backup that was not undone, with its direction; none when there is none.
std::optional<std::pair<QString, QString>> last_backup();

// Writes back the old tags a backup lists (exactly: tags that were empty are removed), merges the
// registry and queue changes, and renames the backup as undone. Returns the paths written.
QStringList undo_library(const QString& backup);

// The folder of the backups, inside the data folder; not created here.
QString _backup_dir();

}  // namespace quarlo::hebtag
