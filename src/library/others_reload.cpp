// The reloads of Rekordbox, Serato and VirtualDJ: each finds where its program keeps its
// collection now, compares place and change stamp with what it loaded before, and reads only
// what changed; when only history files changed, only they are read. They run as one background
// job, so that files a DJ program rewrites at every song never hold up the search window.
#include "library/library.h"

#include "library/library_log.h"
#include "library/scan_roots.h"
#include "util/log.h"
#include "util/memory.h"
#include "util/worker.h"

namespace quarlo {

using namespace library;

namespace {

// Nothing found any more: whatever the program gave goes (true when the snapshot showed some of
// it); a program never loaded is left alone.
bool drop(Collection& c) {
    if (!c.stamp && c.location.get()->isEmpty()) return false;
    const bool shown = !c.songs.get()->empty() || !c.playlists.get()->empty();
    c.songs.set(TrackMap{});
    c.playlists.set(PlaylistMap{});
    c.history.set(std::vector<HistorySet>{});
    c.location.set(QStringList{});
    c.stamp.reset();
    return shown;
}

// Reads the collection when its location or stamp changed; a failed read keeps what was read
// before, and its stamp, so the next reload tries again. So does a read that left out files it
// could not read, when what was read before came from the same place: a database being
// rewritten must not take its songs out of the search meanwhile. With nothing from there yet,
// the files that could be read count.
template <class Read>
bool read_if_changed(Collection& c, const QStringList& found, const Stamp& now, Read&& read, const QString& failure) {
    if (found == *c.location.get() && c.stamp == now) return false;
    const bool loaded_here = c.stamp && found == *c.location.get();
    try {
        CollectionData data = read();
        if (!data.unread.isEmpty() && loaded_here) {
            data = CollectionData{};
            memory::give_back_loads();  // the refused load's pages
            return false;
        }
        c.songs.set(std::move(data.songs));
        c.playlists.set(std::move(data.playlists));
        c.history.set(std::move(data.history));
        memory::give_back_loads();  // the replaced collection's pages
    } catch (...) {
        log::error_current(lcLibrary(), failure);
        return false;
    }
    c.location.set(found);
    c.stamp = now;
    return true;
}

// True when the stamps differ only in files that hold nothing but history.
bool only_history_changed(const Stamp& before, const Stamp& now, const std::function<bool(const QString&)>& history) {
    if (!history || before == now) return false;
    const auto rest = [&](const Stamp& s) {
        Stamp out;
        for (const FileStamp& f : s)
            if (!history(f.path)) out.push_back(f);
        return out;
    };
    return rest(before) == rest(now);
}

// Reads the history files alone; the songs are replaced only when their play counts changed, and
// only then is a rebuild asked for.
template <class Read>
bool refresh_history(Collection& c, const Stamp& now, Read&& read, const QString& failure) {
    try {
        HistoryRefresh r = read();
        c.history.set(std::move(r.history));
        c.stamp = now;
        if (!r.songs) return false;
        c.songs.set(std::move(*r.songs));
        return true;
    } catch (...) {
        log::error_current(lcLibrary(), failure);
        return false;
    }
}

QString joined(const QStringList& dirs) { return dirs.join(QStringLiteral("; ")); }

}  // namespace

bool Library::reload_rb() {
    std::optional<QString> path;
    if (use(QStringLiteral("rekordbox")) && readers.rekordbox_find_xml) {
        try {
            path = readers.rekordbox_find_xml(settings);
        } catch (...) {
            // The export loaded before stays: a failed search says nothing about the file.
            log::error_current(lcLibrary(), QStringLiteral("rekordbox xml lookup"));
            return false;
        }
    }
    Collection& rb = others[Dj::rekordbox];
    if (!path) return drop(rb);
    const std::optional<FileStatus> st = drives().status(*path);
    if (!st) return false;  // the export vanished since it was found
    return read_if_changed(rb, {*path}, {FileStamp{*path, st->mtime, 0}},
                           [&] { return readers.rekordbox_load(*path, settings); },
                           QStringLiteral("Failed reading Rekordbox XML %1").arg(*path));
}

bool Library::reload_serato() {
    QStringList dirs;
    std::optional<QString> sqlite;
    Stamp stamp;
    try {
        if (use(QStringLiteral("serato")) && readers.serato_find_dirs) {
            dirs = readers.serato_find_dirs(settings);
            if (readers.serato_find_sqlite) sqlite = readers.serato_find_sqlite();
        }
        if (!dirs.isEmpty()) stamp = readers.serato_stamp(dirs);
        if (sqlite) {
            const Stamp more = readers.serato_sqlite_stamp(*sqlite);
            stamp.insert(stamp.end(), more.begin(), more.end());
        }
    } catch (...) {
        log::error_current(lcLibrary(), QStringLiteral("serato lookup"));
        return false;
    }
    Collection& se = others[Dj::serato];
    if (dirs.isEmpty() && !sqlite) return drop(se);
    // Without master.sqlite a session file that grew changes the history and the play counts
    // alone.
    if (!sqlite && se.stamp && dirs == *se.location.get() && readers.serato_history &&
        only_history_changed(*se.stamp, stamp, readers.serato_history_file))
        return refresh_history(se, stamp, [&] { return readers.serato_history(dirs, *se.songs.get()); },
                               QStringLiteral("Failed reading Serato history %1").arg(joined(dirs)));
    return read_if_changed(se, dirs, stamp, [&] { return readers.serato_load(dirs, sqlite); },
                           QStringLiteral("Failed reading Serato %1").arg(joined(dirs)));
}

bool Library::reload_vdj() {
    std::optional<QString> home_dir;
    Stamp stamp;
    try {
        if (use(QStringLiteral("virtualdj")) && readers.virtualdj_find_home) home_dir = readers.virtualdj_find_home(settings);
        if (home_dir) stamp = readers.virtualdj_stamp(*home_dir);
    } catch (...) {
        log::error_current(lcLibrary(), QStringLiteral("virtualdj lookup"));
        return false;
    }
    Collection& vd = others[Dj::virtualdj];
    if (!home_dir) return drop(vd);
    const QStringList found{*home_dir};
    if (vd.stamp && found == *vd.location.get() && readers.virtualdj_history &&
        only_history_changed(*vd.stamp, stamp, readers.virtualdj_history_file))
        return refresh_history(vd, stamp, [&] { return readers.virtualdj_history(*home_dir, *vd.songs.get()); },
                               QStringLiteral("Failed reading VirtualDJ history %1").arg(*home_dir));
    return read_if_changed(vd, found, stamp, [&] { return readers.virtualdj_load(*home_dir); },
                           QStringLiteral("Failed reading VirtualDJ %1").arg(*home_dir));
}

std::vector<HistorySet> Library::other_history() const {
    std::vector<HistorySet> sets;
    for (const Dj dj : OTHER_DJS) {
        const auto part = others[dj].history.get();
        sets.insert(sets.end(), part->begin(), part->end());
    }
    return sets;
}

bool Library::reload_others() {
    std::lock_guard hold(others_lock_);
    bool changed = reload_rb();
    changed = reload_serato() || changed;
    changed = reload_vdj() || changed;
    if (changed) rebuild();
    return changed;
}

void Library::reload_others_later() {
    {
        std::lock_guard hold(workers_mutex_);
        if (closing_) return;
        if (others_running_) {
            others_queued_ = true;
            return;
        }
        others_running_ = true;
        ++workers_;
    }
    const auto job = [this] {
        for (;;) {
            try {
                reload_others();
            } catch (...) {
                log::error_current(lcLibrary(), QStringLiteral("collections reload"));
            }
            // Told under the lock, and nothing of the library is touched after it: the
            // destructor may run as soon as the lock is released.
            std::lock_guard hold(workers_mutex_);
            if (others_queued_ && !closing_) {
                others_queued_ = false;
                continue;
            }
            others_running_ = others_queued_ = false;
            --workers_;
            workers_done_.notify_all();
            return;
        }
    };
    try {
        worker::start_worker(QStringLiteral("collections reload"), job);
    } catch (...) {
        log::error_current(lcLibrary(), QStringLiteral("collections reload"));
        std::lock_guard hold(workers_mutex_);
        others_running_ = others_queued_ = false;
        --workers_;
        workers_done_.notify_all();
    }
}

void Library::wait_reloads() {
    std::unique_lock hold(workers_mutex_);
    workers_done_.wait(hold, [this] { return !others_running_; });
}

}  // namespace quarlo
