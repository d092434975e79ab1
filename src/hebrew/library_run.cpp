/*
 * Plans, writes and undoes a tag change over many songs, without any window of its own. Planning
 * only reads and yields rows of old and next tags. Writing keeps a strict order: the backup of the
 * old tags, the journal of list changes, the songs one by one, then the registry and queue. Undo
 * follows the same order from a backup file and finally renames it, so the run before it becomes
 * the newest. A song that cannot be written is logged and left out of the returned list.
 */
#include "hebrew/library_run.h"

#include "hebrew/errors.h"
#include "hebrew/guarded_write.h"
#include "hebrew/tag_map.h"
#include "hebrew/hebtag_log.h"
#include "hebrew/nml_patch.h"
#include "hebrew/songs.h"
#include "hebrew/store.h"
#include "util/atomic_file.h"
#include "util/log.h"
#include "util/native_path.h"
#include "util/worker.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <atomic>
#include <mutex>
#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <memory>

namespace quarlo::hebtag {
namespace {

const QString NORMAL = QStringLiteral("normal");

// Lets the quit sequence stop a run after the song being written; the run then saves what it
// did and says so.
class QuitStop {
public:
    explicit QuitStop(const QString& name) : state_(std::make_shared<State>()) {
        // The callback holds its own share of the state rather than a pointer to this object. It
        // raises asked, then waits up to the budget for the run to end, and returns false if the
        // time runs out first.
        id_ = worker::register_safe_stop(name, [s = state_](std::chrono::milliseconds budget) {
            s->asked = true;
            std::unique_lock hold(s->mutex);
            return s->cv.wait_for(hold, budget, [&] { return s->ended; });
        });
    }
    // end() is repeated here for a run left by an exception, so a waiting quit is released before
    // the callback is unregistered. A second call only sets the same flag again.
    ~QuitStop() {
        end();
        worker::unregister_safe_stop(id_);
    }
    QuitStop(const QuitStop&) = delete;
    QuitStop& operator=(const QuitStop&) = delete;
    bool asked() const { return state_->asked.load(); }
    void end() {
        {
            // Set under the mutex, so a waiter that has just found it false cannot miss the
            // notification.
            std::lock_guard hold(state_->mutex);
            state_->ended = true;
        }
        state_->cv.notify_all();
    }

private:
    struct State {
        std::atomic<bool> asked{false};
        std::mutex mutex;
        std::condition_variable cv;
        bool ended = false;
    };
    std::shared_ptr<State> state_;
    int id_ = 0;
};

// The registry and queue changes of a run, one a song, written down before its first song.
std::vector<ListChange> run_changes(const Plan& rows, TagMap PlanRow::*tags, Empty empty, bool reversed, bool queue) {
    std::vector<ListChange> changes;
    changes.reserve(rows.size());
    // tags selects which map of the row is recorded: next when applying, old when undoing.
    for (const PlanRow& row : rows) changes.push_back({row.path, {}, row.path, row.*tags, empty, reversed, queue});
    return changes;
}

// The songs are written by now: lists that cannot be saved must not turn the run into a failure
// (the DJ would think nothing changed); the journal left behind sets them right at the next start.
void save_lists(const ListChanges& changes, ListJournal& journal, bool with_queue, const QString& what) {
    try {
        changes.save(with_queue);
        // Reached only if the save did not throw, so a failed save leaves the journal in place.
        journal.done();
    } catch (const std::exception&) {
        log::error_current(lcHebtag(), QStringLiteral("hebrew library %1: lists set right at the next start").arg(what));
    }
}

Json tags_json(const TagMap& t) {
    return Json{{"title", t.title.toStdString()}, {"artist", t.artist.toStdString()}, {"album", t.album.toStdString()}};
}

// A value that is not an object, a missing key and a value that is not text all give an empty
// string, so a damaged backup does not throw here.
QString json_text(const nlohmann::ordered_json& j, const char* key) {
    if (!j.is_object()) return {};
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

}  // namespace

QString _backup_dir() { return _data(QStringLiteral("hebrew library backups")); }

Plan plan_library(const QStringList& paths, const QString& direction, const Progress& progress, const Stop& stop) {
    const bool normal = direction == NORMAL;
    const int total = int(paths.size());
    Plan rows;
    for (int i = 0; i < total; ++i) {
        // Asked before each song; a stop returns the rows found so far.
        if (stop && stop()) break;
        // 450 songs report 0, 200 and 400, so the total itself is never reported.
        if (progress && i % 200 == 0) progress(i, total);
        const QString& path = paths[i];
        try {
            auto change = normal ? _restored(path) : _reversed(path);
            // No change means the song already has the wanted form, and it gets no row.
            if (change) rows.push_back({path, std::move(change->first), std::move(change->second)});
        } catch (...) {
            // A song that cannot be judged is simply not part of the change.
        }
    }
    return rows;
}

std::pair<QStringList, QString> apply_library(const Plan& plan, const QString& direction, const Progress& progress) {
    const bool normal = direction == NORMAL;
    const QString dir = _backup_dir();
    if (!atomic_file::make_dirs(dir)) throw FileError(QStringLiteral("cannot create the folder %1").arg(dir));
    // Hyphens stand in for the colons of the time, which Windows does not allow in file names.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
    const QString backup = _free_path(dir, direction + QLatin1Char(' ') + stamp, QStringLiteral(".json"));
    Json files = Json::array();
    // Each song is a [path, tags] pair, the shape undo_library checks for.
    for (const PlanRow& row : plan) files.push_back(Json::array({row.path.toStdString(), tags_json(row.old)}));
    // Saved before the first song is touched and from the whole plan, so it also lists songs whose
    // write fails later.
    _save_json(backup, Json{{"direction", direction.toStdString()}, {"files", std::move(files)}});

    ListJournal journal(run_changes(plan, &PlanRow::next, Empty::Keep, !normal, !normal));
    // Armed before the first write, so a run cut short leaves a record of the list changes it was
    // about to make.
    journal.arm();
    const RunMark running;
    QuitStop quit(QStringLiteral("hebrew library"));
    ListChanges changes;
    QStringList done;
    const int total = int(plan.size());
    for (int i = 0; i < total; ++i) {
        // Looked at between songs, so a quit request does not interrupt a write already begun.
        if (quit.asked()) {
            qCWarning(lcHebtag, "hebrew library %s: stopped by quit after %d of %d files", qUtf8Printable(direction),
                      int(done.size()), total);
            break;
        }
        if (progress && i % 50 == 0) progress(i, total);
        const PlanRow& row = plan[std::size_t(i)];
        try {
            _write(row.path, row.next);
        } catch (const std::exception&) {
            log::error_current(lcHebtag(), QStringLiteral("hebrew library %1 %2").arg(direction, row.path));
            // Skips the list changes below, so the registry and queue never gain a song whose tags
            // were not written.
            continue;
        }
        const QString key = _key(row.path);
        if (normal) {
            changes.drop(key);
        } else {
            changes.set(key, row.next);
            // Replaces any entry already collected for this key, so the latest names win.
            changes.queue.insert_or_assign(key, {row.path, row.next.title, row.next.artist, row.next.album});
        }
        done << row.path;
    }
    save_lists(changes, journal, !normal, direction);
    // Comes after the lists are saved, so a waiting quit does not go ahead between the songs and
    // their lists.
    quit.end();
    qCInfo(lcHebtag, "hebrew library %s: %d of %d files, backup %s", qUtf8Printable(direction), int(done.size()), total,
           qUtf8Printable(backup));
    return {done, backup};
}

std::optional<std::pair<QString, QString>> last_backup() {
    const QDir dir(_backup_dir());
    if (!dir.exists()) return std::nullopt;
    std::vector<std::pair<qint64, QString>> found;
    for (const QFileInfo& f : dir.entryInfoList(QDir::Files | QDir::Hidden)) {
        // This also passes over undone runs, whose files end in ".done".
        if (!f.fileName().endsWith(QLatin1String(".json"))) continue;
        const QDateTime modified = f.lastModified();
        if (!modified.isValid()) continue;
        found.emplace_back(modified.toMSecsSinceEpoch(), f.fileName());
    }
    if (found.empty()) return std::nullopt;
    // Pairs compare by time first, so the file name decides only between equal times.
    const auto newest = *std::max_element(found.begin(), found.end());
    const QString path = dir.filePath(newest.second);
    const QString direction = json_text(_load_json(path, Json::object()), "direction");
    // A backup without a readable direction counts as normal, the same rule undo_library follows.
    return std::pair{path, direction.isEmpty() ? NORMAL : direction};
}

QStringList undo_library(const QString& backup) {
    const Json data = _load_json(backup, Json::object());
    QString direction = json_text(data, "direction");
    if (direction.isEmpty()) direction = NORMAL;
    const bool normal = direction == NORMAL;

    // Only [path, tag map] pairs are songs of a backup.
    std::vector<PlanRow> songs;
    const auto files = data.is_object() ? data.find("files") : data.end();
    if (files != data.end() && files->is_array()) {
        for (const Json& element : *files) {
            if (!element.is_array() || element.size() != 2 || !element[0].is_string() || !element[1].is_object()) continue;
            songs.push_back({QString::fromStdString(element[0].get<std::string>()),
                             TagMap{json_text(element[1], "title"), json_text(element[1], "artist"), json_text(element[1], "album")},
                             {}});
        }
    }
    // The old tags become the target here, and the queue takes part only when a Traktor run is
    // undone.
    ListJournal journal(run_changes(songs, &PlanRow::old, Empty::Remove, false, !normal));
    journal.arm();
    const RunMark running;
    QuitStop quit(QStringLiteral("hebrew undo"));
    ListChanges changes;
    QStringList done;
    bool stopped = false;
    for (const PlanRow& song : songs) {
        const QString& path = song.path;
        const TagMap& old = song.old;
        if (quit.asked()) {
            stopped = true;
            break;
        }
        // A song moved or deleted since the run is passed over without an error and is missing
        // from the returned list.
        if (!QFileInfo::exists(path)) continue;
        try {
            // Empty::Remove is also the mode given to the journal above, so both treat an empty
            // old tag alike.
            _write(path, old, {}, Empty::Remove);
        } catch (const std::exception&) {
            log::error_current(lcHebtag(), QStringLiteral("hebrew undo %1").arg(path));
            continue;
        }
        const QString key = _key(path);
        changes.drop(key);
        if (!normal) changes.queue.insert_or_assign(key, {path, old.title, old.artist, old.album});
        done << path;
    }
    save_lists(changes, journal, true, QStringLiteral("undo"));
    quit.end();
    if (stopped) {
        // Cut short by quit: the backup stays offered, so the undo can be run again.
        qCWarning(lcHebtag, "hebrew library undo (%s): stopped by quit after %d files from %s", qUtf8Printable(direction),
                  int(done.size()), qUtf8Printable(backup));
        return done;
    }
    // Cuts the five characters of ".json", so "x.json" becomes "x (undone).done". The path must
    // therefore end in ".json", as the ones from last_backup do.
    const QString undone = backup.chopped(5) + QStringLiteral(" (undone).done");
    std::error_code ec;
    // The overload with an error code does not throw for a failed rename, which lets the failure
    // be reported as a FileError naming the backup.
    std::filesystem::rename(file_native::native_path(backup), file_native::native_path(undone), ec);
    if (ec) throw FileError(QStringLiteral("cannot mark %1 as undone: %2").arg(backup, QString::fromStdString(ec.message())));
    qCInfo(lcHebtag, "hebrew library undo (%s): %d files from %s", qUtf8Printable(direction), int(done.size()),
           qUtf8Printable(backup));
    return done;
}

}  // namespace quarlo::hebtag
