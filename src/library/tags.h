#pragma once
// The few facts the library keeps about an audio file, read from its tags and stream
// information, and the moment the file arrived on this computer.
#include "os/drives.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace quarlo::library {

// What read_tags found; an entry is missing when the file did not give it (all missing: the
// file could not be opened or its format is unknown).
struct TagRecord {
    std::optional<std::int64_t> bitrate;  // kbit/s
    std::optional<QString> title;
    std::optional<QString> artist;
    std::optional<QString> album;
    std::optional<double> bpm;
    std::optional<QString> key;  // a key name, or the first four characters of an unknown text

    bool empty() const { return !bitrate && !title && !artist && !album && !bpm && !key; }
};

// Reads title, artist, album, tempo, key and bitrate; never writes the file and never throws
// for a file that cannot be opened.
TagRecord read_tags(const QString& path);

// Why a file gave the empty record.
enum class TagFailure {
    None,
    Missing,     // gone, or a link to nothing
    NotRegular,  // a device, pipe, socket or folder: never read
    Unreadable,  // access refused or a read error
    NotAudio,    // empty, damaged, or of a format TagLib does not know
};
struct TagReading {
    TagRecord tags;
    TagFailure failure = TagFailure::None;
};
// read_tags, with the reason when nothing could be read.
TagReading read_tags_checked(const QString& path);

// When the file arrived on this computer: its creation time, else its ctime.
double added_time(const FileStatus& st);

}  // namespace quarlo::library
