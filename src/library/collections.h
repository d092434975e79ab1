#pragma once
// What the readers of Rekordbox's XML export, Serato's library and VirtualDJ's database give the
// library, and the hooks through which the library reaches them. A hook left empty finds
// nothing, so until the readers are installed the three programs contribute no songs.
#include "library/ordered_map.h"
#include "library/snapshot.h"

#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace quarlo {
class Settings;
}

namespace quarlo::library {

// One set of another DJ program's history: its name (holding the date) and the full paths of
// its songs in play order.
struct HistorySet {
    QString name;
    QStringList paths;
    bool operator==(const HistorySet&) const = default;
};

// What one reader returns: songs by path_key (records with the program's flag set, not
// finalized), playlist or crate names by path_key, and the history sets oldest first.
struct CollectionData {
    TrackMap songs;
    PlaylistMap playlists;
    std::vector<HistorySet> history;
    // The files that failed to read and gave nothing, so that their songs are missing from the
    // rest: the library keeps the load before instead, when it has one from the same place.
    QStringList unread;
};

// (path, modification time, size) of one file; a program's change stamp is a sequence of them.
struct FileStamp {
    QString path;
    double mtime = 0.0;
    std::int64_t size = 0;
    bool operator==(const FileStamp&) const = default;
};
using Stamp = std::vector<FileStamp>;

// The DJ programs besides Traktor whose collections join the library, in the order their songs
// are merged.
enum class Dj { rekordbox, serato, virtualdj };
inline constexpr std::array<Dj, 3> OTHER_DJS{Dj::rekordbox, Dj::serato, Dj::virtualdj};

// One other program's collection as last loaded: where it was found and its change stamp then
// (both compared by the next reload), and what it gave, each part replaced whole. The reload job
// alone writes it; any thread may read the published parts.
struct Collection {
    // Rekordbox: its export file; Serato: its _Serato_ folders (none when only its SQLite library
    // was found); VirtualDJ: its home folder.
    Published<QStringList> location;
    // None until something was loaded; for Rekordbox the export's path and time.
    std::optional<Stamp> stamp;
    Published<TrackMap> songs;
    Published<PlaylistMap> playlists;  // playlists, or Serato's crates
    Published<std::vector<HistorySet>> history;
};

// The table of the other programs' collections, one record per program.
class Collections {
public:
    Collection& operator[](Dj dj) { return items_[std::size_t(dj)]; }
    const Collection& operator[](Dj dj) const { return items_[std::size_t(dj)]; }

private:
    std::array<Collection, OTHER_DJS.size()> items_;
};

// What reading a program's history files again gives: its sets, and its songs again when
// their play counts come from those sets and changed.
struct HistoryRefresh {
    std::vector<HistorySet> history;
    std::optional<TrackMap> songs;
};

struct CollectionReaders {
    std::function<std::optional<QString>(const Settings*)> rekordbox_find_xml;
    // The settings tell whether the export is the DJ's own choice.
    std::function<CollectionData(const QString& path, const Settings*)> rekordbox_load;

    std::function<QStringList(const Settings*)> serato_find_dirs;
    std::function<std::optional<QString>()> serato_find_sqlite;
    std::function<Stamp(const QStringList& dirs)> serato_stamp;
    std::function<Stamp(const QString& sqlite)> serato_sqlite_stamp;
    std::function<CollectionData(const QStringList& dirs, const std::optional<QString>& sqlite)> serato_load;
    // Files of a stamp that hold only history, and the history read again from them alone.
    std::function<bool(const QString& path)> serato_history_file;
    std::function<HistoryRefresh(const QStringList& dirs, const TrackMap& songs)> serato_history;

    std::function<std::optional<QString>(const Settings*)> virtualdj_find_home;
    std::function<Stamp(const QString& home)> virtualdj_stamp;
    std::function<CollectionData(const QString& home)> virtualdj_load;
    std::function<bool(const QString& path)> virtualdj_history_file;
    std::function<HistoryRefresh(const QString& home, const TrackMap& songs)> virtualdj_history;
};

// The readers of this program: Rekordbox's XML export, Serato's folders and master.sqlite,
// VirtualDJ's databases and lists. Parsed session files and history lists are kept between
// calls, so that a set growing during a gig costs one file's read.
CollectionReaders collection_readers();

}  // namespace quarlo::library
