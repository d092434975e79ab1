#include "library/tag_fields.h"

#include <aifffile.h>
#include <flacfile.h>
#include <mpegfile.h>
#include <oggflacfile.h>
#include <opusfile.h>
#include <speexfile.h>
#include <tbytevector.h>
#include <tfile.h>
#include <vorbisfile.h>
#include <wavfile.h>

namespace quarlo::library::tag_fields {
namespace {

using TagLib::ByteVector;

unsigned byte_at(const ByteVector& v, unsigned i) { return static_cast<unsigned char>(v[i]); }

// A 28-bit size written seven bits per byte; as TagLib reads it, a size with a high bit set
// was written as a plain number by a careless tagger.
unsigned synchsafe(const ByteVector& v, unsigned at) {
    unsigned out = 0;
    bool plain = false;
    for (unsigned i = 0; i < 4; ++i) plain = plain || (byte_at(v, at + i) & 0x80);
    for (unsigned i = 0; i < 4; ++i) out = plain ? (out << 8) | byte_at(v, at + i) : (out << 7) | byte_at(v, at + i);
    return out;
}

// Where the data of the first chunk named `a` or `b` starts in a RIFF (WAV) or IFF (AIFF) file;
// chunk sizes are little-endian in the first and big-endian in the second.
std::optional<long> chunk_data(TagLib::File& f, const char* a, const char* b, bool big_endian) {
    const long length = f.length();
    long pos = 12;
    while (pos + 8 <= length) {
        f.seek(pos);
        const ByteVector h = f.readBlock(8);
        if (h.size() < 8) return std::nullopt;
        const ByteVector id = h.mid(0, 4);
        if (id == a || id == b) return pos + 8;
        const long size = long(h.toUInt(4, big_endian));
        pos += 8 + size + (size & 1);
    }
    return std::nullopt;
}

std::optional<long> id3v2_offset(TagLib::File& f) {
    if (dynamic_cast<TagLib::MPEG::File*>(&f)) {
        // A tag anywhere but at the start is rare enough to be left to TagLib alone.
        f.seek(0);
        return f.readBlock(3) == "ID3" ? std::optional<long>(0) : std::nullopt;
    }
    if (dynamic_cast<TagLib::RIFF::WAV::File*>(&f)) return chunk_data(f, "ID3 ", "id3 ", false);
    if (dynamic_cast<TagLib::RIFF::AIFF::File*>(&f)) return chunk_data(f, "ID3 ", "id3 ", true);
    return std::nullopt;
}

bool frame_id_char(unsigned c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// ID3v2.2 names of the frames the library reads, as TagLib renames them.
QString v22_name(const QString& id) {
    static const QHash<QString, QString> names{{QStringLiteral("TT2"), QStringLiteral("TIT2")},
                                               {QStringLiteral("TP1"), QStringLiteral("TPE1")},
                                               {QStringLiteral("TAL"), QStringLiteral("TALB")},
                                               {QStringLiteral("TBP"), QStringLiteral("TBPM")},
                                               {QStringLiteral("TKE"), QStringLiteral("TKEY")}};
    return names.value(id, id);
}

// Reverses the unsynchronisation of frame data: every 0xFF 0x00 becomes 0xFF.
ByteVector resync(const ByteVector& data) {
    ByteVector out;
    for (unsigned i = 0; i < data.size(); ++i) {
        out.append(data[i]);
        if (byte_at(data, i) == 0xFF && i + 1 < data.size() && data[i + 1] == 0) ++i;
    }
    return out;
}

// True when the first value of a text frame's data (encoding byte, then the values with their
// separators) is empty.
bool first_text_blank(const ByteVector& data) {
    if (data.size() <= 1) return true;
    const unsigned encoding = byte_at(data, 0);
    if (encoding == 0 || encoding == 3) return data[1] == 0;
    if (data.size() < 3) return true;
    unsigned at = 1;
    // UTF-16 with a byte order mark: the mark belongs to the value.
    if (encoding == 1 && ((byte_at(data, 1) == 0xFF && byte_at(data, 2) == 0xFE) ||
                          (byte_at(data, 1) == 0xFE && byte_at(data, 2) == 0xFF)))
        at = 3;
    return at + 1 >= data.size() || (data[at] == 0 && data[at + 1] == 0);
}

}  // namespace

std::optional<FirstBlank> id3v2_text_frames(TagLib::File& f) {
    const std::optional<long> at = id3v2_offset(f);
    if (!at) return std::nullopt;
    f.seek(*at);
    const ByteVector header = f.readBlock(10);
    if (header.size() < 10 || !header.startsWith("ID3")) return std::nullopt;
    const unsigned version = byte_at(header, 3);
    const unsigned flags = byte_at(header, 5);
    if (version < 2 || version > 4) return std::nullopt;
    if ((flags & 0x80) && version < 4) return std::nullopt;  // unsynchronised as a whole
    if (version == 2 && (flags & 0x40)) return std::nullopt;  // a compressed ID3v2.2 tag
    const long end = std::min(*at + 10 + long(synchsafe(header, 6)), f.length());
    long pos = *at + 10;
    if (version >= 3 && (flags & 0x40)) {
        f.seek(pos);
        const ByteVector ext = f.readBlock(4);
        if (ext.size() < 4) return std::nullopt;
        pos += version == 3 ? 4 + long(ext.toUInt(0, true)) : long(synchsafe(ext, 0));
    }
    const unsigned header_size = version == 2 ? 6 : 10;
    const unsigned id_size = version == 2 ? 3 : 4;
    FirstBlank out;
    while (pos + long(header_size) <= end) {
        f.seek(pos);
        const ByteVector h = f.readBlock(header_size);
        if (h.size() < header_size) break;
        bool valid = true;
        for (unsigned i = 0; i < id_size; ++i) valid = valid && frame_id_char(byte_at(h, i));
        if (!valid) break;  // padding, or bytes that are no frame
        const long size = version == 2   ? long(h.toUInt(3, 3, true))
                          : version == 3 ? long(h.toUInt(4, true))
                                         : long(synchsafe(h, 4));
        const long data_at = pos + header_size;
        if (data_at + size > end) break;
        pos = data_at + size;
        const QString id = QString::fromLatin1(h.data(), int(id_size));
        if (!id.startsWith(QLatin1Char('T')) || id == QLatin1String("TXXX") || id == QLatin1String("TXX")) continue;
        const QString name = version == 2 ? v22_name(id) : id;
        if (out.contains(name)) continue;
        const unsigned format = version == 2 ? 0 : byte_at(h, 9);
        long skip = 0;
        bool unsynchronised = false;
        if (version == 3) {
            if (format & 0xC0) continue;  // compressed or encrypted
            if (format & 0x20) skip = 1;  // group id
        } else if (version == 4) {
            if (format & 0x0C) continue;
            if (format & 0x40) skip += 1;
            if (format & 0x01) skip += 4;  // data length
            unsynchronised = format & 0x02;
        }
        if (skip > size) continue;
        f.seek(data_at + skip);
        ByteVector data = f.readBlock(size_t(size - skip));
        if (unsynchronised) data = resync(data);
        out.insert(name, first_text_blank(data));
    }
    return out;
}

namespace {

// The fields of a Vorbis comment block (vendor, count, then "NAME=value" entries).
std::optional<FirstBlank> comment_fields(const ByteVector& d) {
    if (d.size() < 8) return std::nullopt;
    unsigned pos = 0;
    const unsigned vendor = d.toUInt(pos, false);
    pos += 4;
    if (vendor > d.size() - pos || d.size() - pos - vendor < 4) return std::nullopt;
    pos += vendor;
    const unsigned count = d.toUInt(pos, false);
    pos += 4;
    FirstBlank out;
    for (unsigned i = 0; i < count && d.size() - pos >= 4; ++i) {
        const unsigned len = d.toUInt(pos, false);
        pos += 4;
        if (len > d.size() - pos) break;
        const unsigned start = pos;
        pos += len;
        unsigned sep = start;
        while (sep < pos && d[sep] != '=') ++sep;
        if (sep == start || sep == pos) continue;
        QString name;
        bool valid = true;
        for (unsigned k = start; k < sep; ++k) {
            const unsigned c = byte_at(d, k);
            valid = valid && c >= 0x20 && c <= 0x7D;
            name += QChar(c >= 'a' && c <= 'z' ? c - 32 : c);
        }
        if (valid && !out.contains(name)) out.insert(name, sep + 1 == pos);
    }
    return out;
}

}  // namespace

std::optional<FirstBlank> vorbis_fields(TagLib::File& f) {
    if (dynamic_cast<TagLib::FLAC::File*>(&f)) {
        const long start = f.find("fLaC");
        if (start < 0) return std::nullopt;
        const long length = f.length();
        for (long pos = start + 4; pos + 4 <= length;) {
            f.seek(pos);
            const ByteVector h = f.readBlock(4);
            if (h.size() < 4) break;
            const unsigned type = byte_at(h, 0) & 0x7F;
            const long size = long(h.toUInt(1, 3, true));
            if (type == 4) {
                f.seek(pos + 4);
                return comment_fields(f.readBlock(size_t(size)));
            }
            if (byte_at(h, 0) & 0x80) break;  // the last metadata block
            pos += 4 + size;
        }
        return std::nullopt;
    }
    auto* ogg = dynamic_cast<TagLib::Ogg::File*>(&f);
    if (!ogg || dynamic_cast<TagLib::Ogg::FLAC::File*>(&f)) return std::nullopt;
    const ByteVector packet = ogg->packet(1);
    if (dynamic_cast<TagLib::Ogg::Vorbis::File*>(&f))
        return packet.startsWith("\x03vorbis") ? comment_fields(packet.mid(7)) : std::nullopt;
    if (dynamic_cast<TagLib::Ogg::Opus::File*>(&f))
        return packet.startsWith("OpusTags") ? comment_fields(packet.mid(8)) : std::nullopt;
    if (dynamic_cast<TagLib::Ogg::Speex::File*>(&f)) return comment_fields(packet);
    return std::nullopt;
}

}  // namespace quarlo::library::tag_fields
