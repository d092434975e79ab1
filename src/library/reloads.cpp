// Traktor's collection reload: it finds where Traktor keeps its collection now, compares place
// and time with what it loaded before, and reads only what changed. The other programs reload
// in the background (others_reload.cpp).
#include "library/library.h"

#include "library/collection_choice.h"
#include "library/library_log.h"
#include "library/scan_roots.h"
#include "library/style_tags.h"
#include "library/traktor_nml.h"
#include "util/log.h"
#include "util/memory.h"

#include <pugixml.hpp>

namespace quarlo {

using namespace library;

void Library::start() {
    reload_nml();
    rebuild();
    reload_others_later();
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
    // One pass over the file reads the songs and keeps the playlists' part, which alone is
    // parsed into a document: a whole collection's tree would take several times the file.
    NmlRead read;
    VolumeMap labels;
    try {
        labels = drive_labels();
        const std::shared_ptr<const TrackMap> before = nml.get();
        read = read_nml_file(*path, labels, before.get(), true);
    } catch (...) {
        log::error_current(lcLibrary(), QStringLiteral("Failed reading %1").arg(*path));
        return false;
    }
    nml.set(std::move(read.songs));
    try {
        pugi::xml_document doc;
        parse_nml_bytes(read.playlists, doc);
        read.playlists = QByteArray();
        playlists.set(load_playlists(doc, labels));
    } catch (...) {
        log::error_current(lcLibrary(), QStringLiteral("playlists"));
        playlists.set(PlaylistMap{});
    }
    nml_path = path;
    nml_mtime = mtime;
    memory::give_back_loads();  // the replaced collection's pages
    qCInfo(lcLibrary, "Loaded %d Traktor entries from %s", int(nml.get()->size()), qUtf8Printable(*path));
    return true;
}

void Library::reload_nml_if_changed() {
    if (reload_nml()) rebuild();
    reload_others_later();
}

}  // namespace quarlo
