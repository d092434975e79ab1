#pragma once
// The RIFF INFO list of WAV songs, read and written by this program itself: Traktor reads the
// title, artist and album there, and files made by converters often carry no other tags. The
// chunk walk tolerates sizes past the end of the file and pad bytes that a writer left out.
#include "hebrew/file_io.h"
#include "hebrew/tag_map.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace quarlo::hebtag {

// One chunk of a RIFF/WAVE file, in file order.
struct ChunkEntry {
    QByteArray cid;   // the four id bytes as found
    qint64 off = 0;   // absolute offset of the chunk's data
    qint64 size = 0;  // declared size, cut to what the file holds
    bool pad = false; // a pad byte follows the data
};

// One item of an INFO list.
struct InfoItem {
    QByteArray sid;  // the four id bytes
    QByteArray raw;  // the value bytes as found, without the pad byte
};

// The program's three INFO items, in the order new items are written.
struct InfoId {
    const char* sid;
    QString TagMap::*field;
};
inline constexpr InfoId INFO_IDS[] = {{"INAM", &TagMap::title}, {"IART", &TagMap::artist}, {"IPRD", &TagMap::album}};

// LIST chunks larger than this are never read whole, nor taken for an INFO list: real INFO
// lists are a few hundred bytes, and a damaged size must not make us load a song into memory.
inline constexpr qint64 MAX_INFO_LIST = 16 * 1024 * 1024;

// Real WAV files carry a handful of chunks; past this many the file is refused (a hostile one
// could hold millions, each costing reads on every walk).
inline constexpr std::size_t MAX_RIFF_CHUNKS = 10000;

// True when `b` is four bytes of printable ASCII (32 to 126).
bool _chunk_id_ok(const QByteArray& b);
// The chunks of a RIFF/WAVE file; none when the file is not one. Throws FileError for a file
// of more than MAX_RIFF_CHUNKS chunks.
std::optional<std::vector<ChunkEntry>> _riff_chunks(io::InFile& f);
// The items of an INFO list's data after its "INFO" mark.
std::vector<InfoItem> _info_items(const QByteArray& body);
// One item's text: cut at its first zero byte, decoded as UTF-8, else code page 1255 (Hebrew),
// else Latin-1, and trimmed of white space.
QString _info_text(const QByteArray& raw);
// Strict code page 1255; none when a byte is one the code page leaves undefined.
std::optional<QString> _cp1255(const QByteArray& bytes);

// Title, artist and album from the song's INFO lists (later lists win); a field is empty when no
// list has text for it. Never throws for a file it cannot read.
TagMap read_riff_info(const QString& path);

// Puts the non-empty values into every INFO list of the song (or a new one before the audio
// data), keeping every other item and chunk. The file is rebuilt beside the song as
// "<song>.srvn-info.tmp" and then copied back over the song. False, touching nothing, when the
// file is not RIFF/WAVE; throws FileError on every other failure, and for a file over 4 GiB.
// With Empty::Remove, the program's items whose value is empty are taken out instead.
bool write_riff_info(const QString& path, const TagMap& values, Empty empty = Empty::Keep);

// The temporary file of write_riff_info for a song.
QString _info_tmp_path(const QString& path);

}  // namespace quarlo::hebtag
