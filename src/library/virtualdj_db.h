#pragma once
// VirtualDJ's library, read-only: the songs of its database.xml files (the home folder's and
// each drive's), its daily history lists and its play lists, with where its home folder is and
// a change stamp of every file read.
#include "library/collection_files.h"
#include "library/collections.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace quarlo {
class Settings;
}

namespace quarlo::virtualdj_db {

using library::CollectionData;
using library::HistorySet;
using library::PlaylistMap;
using library::Stamp;
using library::TrackMap;

// The extensions of the songs a database gives, lower case with the dot.
inline const QStringList AUDIO = {".mp3", ".wav", ".flac", ".aif", ".aiff", ".m4a",
                                  ".aac", ".ogg", ".alac", ".wma", ".mp4"};
// Play lists that give no style tag (compared in lower case).
inline const QStringList SKIP_LISTS = {"default", "sidelist"};

// Parsed M3U lists, kept while their time and size stay.
using ListCache = library::FileCache<QStringList>;

// The home folder: the chosen one (setting vdj_dir), the registry's "HomeFolder", Documents,
// Library/Application Support, or a OneDrive Documents folder; the first holding database.xml.
std::optional<QString> find_home(const Settings* settings = nullptr);
// The database files that exist: the home folder's first, then each drive's
// "VirtualDJ\database.xml", each once.
QStringList databases(const QString& home, bool other_drives = true);
// (path, time, size) of the databases, then the History lists, then the Playlists lists.
Stamp stamp(const QString& home);
// True for a History list: a file only the history is read from.
bool is_history_file(const QString& path);

// A "Bpm" value (seconds per beat, or beats per minute) as beats per minute; 0.0 when it is
// missing or out of range.
double _bpm(QStringView v);

// The songs of one database by path key. Throws (XmlStreamError or std::runtime_error) on a
// file that cannot be read or is not well-formed. Control characters in its values read as
// spaces; the reading of a file tells of them once in the log.
TrackMap read_database(const QString& path);
TrackMap read_database(QIODevice& in, const library::VolumeMap& volumes);

// The songs of one M3U list as paths of this computer, in file order: absolute entries
// normalised, relative ones taken from the list's own folder. An unreadable file gives what was
// read before the failure.
QStringList read_m3u(const QString& path);
QStringList m3u_paths(const QByteArray& bytes, const QString& list_folder, const library::VolumeMap& volumes);

// One set per History day list with songs ("VirtualDJ 2024-05-01"), oldest first.
std::vector<HistorySet> read_history(const QString& home, ListCache* cache = nullptr);
// The play list names of each song (a name as often as the list holds the song).
PlaylistMap read_playlists(const QString& home);

// The whole library; a database that fails is logged, adds nothing and is named in unread.
CollectionData load(const QString& home, bool other_drives = true, ListCache* cache = nullptr);

}  // namespace quarlo::virtualdj_db
