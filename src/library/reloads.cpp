// The collection reloads: each finds where its DJ program keeps its collection now, compares
// location and change stamp with what it loaded before, and reads only what changed.
#include "library/library.h"

#include "library/collection_choice.h"
#include "library/library_log.h"
#include "library/scan_roots.h"
#include "library/style_tags.h"
#include "library/traktor_nml.h"
#include "util/log.h"

#include <pugixml.hpp>

namespace quarlo {

using namespace library;

namespace {

// What one program's reload keeps: its data, where it was found and the change stamp then.
template <class Location, class StampT>
struct Kept {
    Published<TrackMap>& songs;
    Published<PlaylistMap>& lists;
    std::vector<HistorySet>& history;
    Location& location;
    StampT& stamp;

    // Nothing found any more: a program that had songs is dropped (true); else nothing changes.
    bool drop() {
        if (songs.get()->empty()) return false;
        songs.set(TrackMap{});
        lists.set(PlaylistMap{});
        history.clear();
        location = Location{};
        stamp = StampT{};
        return true;
    }

    // Reads the collection when its location or stamp changed; a failed read keeps what was
    // read before, and its stamp, so the next reload tries again.
    template <class Read>
    bool read_if_changed(const Location& found, const StampT& now, Read&& read, const QString& failure) {
        if (found == location && now == stamp) return false;
        try {
            CollectionData data = read();
            songs.set(std::move(data.songs));
            lists.set(std::move(data.playlists));
            history = std::move(data.history);
        } catch (...) {
            log::error_current(lcLibrary(), failure);
            return false;
        }
        location = found;
        stamp = now;
        return true;
    }
};

QString joined(const QStringList& dirs) { return dirs.join(QStringLiteral("; ")); }

}  // namespace

void Library::start() {
    reload_nml();
    reload_rb();
    reload_serato();
    reload_vdj();
    rebuild();
    rescan();
}

bool Library::reload_nml() {
    const bool gone_possible = !nml.get()->empty() || !playlists.get()->empty();
    std::optional<QString> path;
    double mtime = 0.0;
    if (use(QStringLiteral("traktor"))) {
        try {
            path = find_collection();
            if (!path) {
                qCWarning(lcLibrary, "Traktor collection.nml not found");
                return false;
            }
            mtime = file_status(*path).mtime;
        } catch (...) {
            // A file gone between listing and status, access refused: nothing counts as changed.
            log::error_current(lcLibrary(), QStringLiteral("traktor collection lookup"));
            return false;
        }
    }
    if (!path) {
        if (!gone_possible) return false;
        nml.set(TrackMap{});
        playlists.set(PlaylistMap{});
        nml_path.reset();
        nml_mtime = 0.0;
        return true;
    }
    if (path == nml_path && mtime == nml_mtime) return false;
    // One parse serves the songs and the playlists.
    pugi::xml_document doc;
    VolumeMap labels;
    try {
        labels = drive_labels();
        parse_nml_file(*path, doc);
        nml.set(load_nml(doc, labels));
    } catch (...) {
        log::error_current(lcLibrary(), QStringLiteral("Failed reading %1").arg(*path));
        return false;
    }
    try {
        playlists.set(load_playlists(doc, labels));
    } catch (...) {
        log::error_current(lcLibrary(), QStringLiteral("playlists"));
        playlists.set(PlaylistMap{});
    }
    nml_path = path;
    nml_mtime = mtime;
    qCInfo(lcLibrary, "Loaded %d Traktor entries from %s", int(nml.get()->size()), qUtf8Printable(*path));
    return true;
}

bool Library::reload_rb() {
    std::optional<QString> path;
    if (use(QStringLiteral("rekordbox"))) {
        try {
            path = readers.rekordbox_find_xml(settings);
        } catch (...) {
            // The export loaded before stays: a failed search says nothing about the file.
            log::error_current(lcLibrary(), QStringLiteral("rekordbox xml lookup"));
            return false;
        }
    }
    Kept<std::optional<QString>, double> kept{rb, rb_playlists, rb_history, rb_path, rb_mtime};
    if (!path) return kept.drop();
    const std::optional<FileStatus> st = drives().status(*path);
    if (!st) return false;  // the export vanished since it was found
    return kept.read_if_changed(path, st->mtime, [&] { return readers.rekordbox_load(*path); },
                                QStringLiteral("Failed reading Rekordbox XML %1").arg(*path));
}

bool Library::reload_serato() {
    QStringList dirs;
    std::optional<QString> sqlite;
    Stamp stamp;
    try {
        if (use(QStringLiteral("serato"))) {
            dirs = readers.serato_find_dirs(settings);
            sqlite = readers.serato_find_sqlite();
        }
        stamp = readers.serato_stamp(dirs);
        if (sqlite) {
            const Stamp more = readers.serato_sqlite_stamp(*sqlite);
            stamp.insert(stamp.end(), more.begin(), more.end());
        }
    } catch (...) {
        log::error_current(lcLibrary(), QStringLiteral("serato lookup"));
        return false;
    }
    Kept<QStringList, std::optional<Stamp>> kept{se, se_crates, se_history, se_dirs, se_stamp};
    if (dirs.isEmpty() && !sqlite) return kept.drop();
    return kept.read_if_changed(dirs, stamp, [&] { return readers.serato_load(dirs, sqlite); },
                                QStringLiteral("Failed reading Serato %1").arg(joined(dirs)));
}

bool Library::reload_vdj() {
    std::optional<QString> home_dir;
    Stamp stamp;
    try {
        if (use(QStringLiteral("virtualdj"))) home_dir = readers.virtualdj_find_home(settings);
        if (home_dir) stamp = readers.virtualdj_stamp(*home_dir);
    } catch (...) {
        log::error_current(lcLibrary(), QStringLiteral("virtualdj lookup"));
        return false;
    }
    Kept<std::optional<QString>, std::optional<Stamp>> kept{vd, vd_playlists, vd_history, vd_home, vd_stamp};
    if (!home_dir) return kept.drop();
    return kept.read_if_changed(home_dir, stamp, [&] { return readers.virtualdj_load(*home_dir); },
                                QStringLiteral("Failed reading VirtualDJ %1").arg(*home_dir));
}

void Library::reload_nml_if_changed() {
    bool changed = reload_nml();
    changed = reload_rb() || changed;
    changed = reload_serato() || changed;
    changed = reload_vdj() || changed;
    if (changed) rebuild();
}

}  // namespace quarlo
