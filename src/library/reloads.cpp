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

// Nothing found any more: a program that had songs is dropped (true); else nothing changes.
bool drop(Collection& c) {
    if (c.songs.get()->empty()) return false;
    c.songs.set(TrackMap{});
    c.playlists.set(PlaylistMap{});
    c.history.set(std::vector<HistorySet>{});
    c.location.clear();
    c.stamp.reset();
    return true;
}

// Reads the collection when its location or stamp changed; a failed read keeps what was read
// before, and its stamp, so the next reload tries again.
template <class Read>
bool read_if_changed(Collection& c, const QStringList& found, const Stamp& now, Read&& read, const QString& failure) {
    if (found == c.location && c.stamp == now) return false;
    try {
        CollectionData data = read();
        c.songs.set(std::move(data.songs));
        c.playlists.set(std::move(data.playlists));
        c.history.set(std::move(data.history));
    } catch (...) {
        log::error_current(lcLibrary(), failure);
        return false;
    }
    c.location = found;
    c.stamp = now;
    return true;
}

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
    Collection& rb = others[Dj::rekordbox];
    if (!path) return drop(rb);
    const std::optional<FileStatus> st = drives().status(*path);
    if (!st) return false;  // the export vanished since it was found
    return read_if_changed(rb, {*path}, {FileStamp{*path, st->mtime, 0}}, [&] { return readers.rekordbox_load(*path); },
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
    Collection& se = others[Dj::serato];
    if (dirs.isEmpty() && !sqlite) return drop(se);
    return read_if_changed(se, dirs, stamp, [&] { return readers.serato_load(dirs, sqlite); },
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
    Collection& vd = others[Dj::virtualdj];
    if (!home_dir) return drop(vd);
    return read_if_changed(vd, {*home_dir}, stamp, [&] { return readers.virtualdj_load(*home_dir); },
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

void Library::reload_nml_if_changed() {
    bool changed = reload_nml();
    changed = reload_rb() || changed;
    changed = reload_serato() || changed;
    changed = reload_vdj() || changed;
    if (changed) rebuild();
}

}  // namespace quarlo
