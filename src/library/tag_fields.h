#pragma once
// Which tag entries begin with an empty value, read from the file's own bytes. TagLib drops
// empty values from ID3v2 text frames and Vorbis comments while it parses them, so a title
// stored as ["", "Name"] would read as "Name"; only the first value of an entry counts.
#include <QHash>
#include <QString>
#include <optional>

namespace TagLib {
class File;
}

namespace quarlo::library::tag_fields {

// Entry name (an ID3v2.3/2.4 frame id such as "TIT2", or an upper-case Vorbis comment field
// name) to whether its first value is empty. Entries are named as the tag readers name them;
// the first frame or field of a name decides.
using FirstBlank = QHash<QString, bool>;

// The text frames of the ID3v2 tag of an MP3 (at its start), WAV or AIFF file (in its "ID3 "
// chunk). None when the file has no such tag or its frames are stored in a form left to TagLib
// (a tag unsynchronised as a whole); compressed and encrypted frames are left out.
std::optional<FirstBlank> id3v2_text_frames(TagLib::File& file);

// The Vorbis comment fields of a FLAC, Ogg Vorbis, Opus or Speex file; none for other files or
// when the comment block cannot be found.
std::optional<FirstBlank> vorbis_fields(TagLib::File& file);

}  // namespace quarlo::library::tag_fields
