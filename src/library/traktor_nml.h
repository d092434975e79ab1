#pragma once
// Traktor's collection file: its songs as Track records, and Traktor's way of writing a file's
// place (a volume, folders joined by "/:", a file name) turned into a path on this computer.
#include "library/scan_roots.h"
#include "library/snapshot.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <optional>

namespace pugi {
class xml_document;
}

namespace quarlo::library {

// Reads and parses a whole NML file into doc. Throws std::runtime_error when the file cannot be
// read or is not well-formed XML (bytes that are not UTF-8 in a UTF-8 file included).
void parse_nml_file(const QString& path, pugi::xml_document& doc);
// The same for a file's bytes already in memory.
void parse_nml_bytes(const QByteArray& bytes, pugi::xml_document& doc);

// A collection file read in one pass: its songs by path_key (entries without a place on this
// computer are left out), and, when asked for, the root's first PLAYLISTS element as a document
// of its own for load_playlists. A song that `previous` (the collection read before) holds keeps
// that record's texts where they are equal, so that the songs the library built from them hold
// one copy, whichever collection they were read from, and is that very record when all its
// fields are equal. Throws std::runtime_error when the file cannot be read or is not
// well-formed XML.
struct NmlRead {
    TrackMap songs;
    QByteArray playlists;  // empty when not asked for
};
NmlRead read_nml(QIODevice& in, const VolumeMap& labels, const TrackMap* previous = nullptr, bool with_playlists = false);
// A file of halves_from bytes or more is read by two threads, each a half of its entries; the
// result is the same. 0: always in one.
constexpr qint64 NML_HALVES_FROM = 16 << 20;
NmlRead read_nml_file(const QString& path, const VolumeMap& labels, const TrackMap* previous = nullptr,
                      bool with_playlists = false, qint64 halves_from = NML_HALVES_FROM);
// The songs of a collection file, with the labels of drive_labels().
TrackMap load_nml(const QString& nml_path);

// The drive ("C:") of a Traktor volume: a letter and colon as written, else the drive that now
// carries that label; none when the volume is not on this computer.
std::optional<QString> nml_volume_root(const QString& vol, const VolumeMap& labels);

// The Windows path text of a location: the drive, the folders (each "/:" a backslash; an empty
// DIR is the volume's root) and the file name.
QString nml_location_text(const QString& drive, const QString& dir, const QString& file);

// The path on this computer of a location whose volume is on `drive`: what the collection's
// reader files a song under, and what the collection patch looks its songs up by.
QString nml_native_path(const QString& drive, const QString& dir, const QString& file, const VolumeMap& labels);

// The path of a Traktor track key ("C:/:Music/:a.mp3"), or none when it holds no "/:" or its
// volume is not on this computer.
std::optional<QString> nml_key_to_path(const QString& key, const VolumeMap& labels);

}  // namespace quarlo::library
