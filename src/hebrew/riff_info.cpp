#include "hebrew/riff_info.h"

#include "hebrew/errors.h"
#include "hebrew/phase.h"
#include "library/utf8.h"
#include "text/chars.h"

#include <QStringDecoder>
#include <array>
#include <exception>

namespace quarlo::hebtag {
namespace {

quint32 le32(const QByteArray& b, qsizetype at) {
    const auto* p = reinterpret_cast<const unsigned char*>(b.constData() + at);
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

QByteArray le32_bytes(quint32 v) {
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i) b[i] = char((v >> (8 * i)) & 0xFF);
    return b;
}

// Code page 1255 from 0x80 to 0xFF; 0 marks the bytes it leaves undefined.
constexpr std::array<char16_t, 128> CP1255_HIGH{
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0,      0x2039, 0,      0,      0,      0,       // 88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0,      0x203A, 0,      0,      0,      0,       // 98
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x20AA, 0x00A5, 0x00A6, 0x00A7,  // A0
    0x00A8, 0x00A9, 0x00D7, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,  // A8
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00B8, 0x00B9, 0x00F7, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,  // B8
    0x05B0, 0x05B1, 0x05B2, 0x05B3, 0x05B4, 0x05B5, 0x05B6, 0x05B7,  // C0
    0x05B8, 0x05B9, 0,      0x05BB, 0x05BC, 0x05BD, 0x05BE, 0x05BF,  // C8
    0x05C0, 0x05C1, 0x05C2, 0x05C3, 0x05F0, 0x05F1, 0x05F2, 0x05F3,  // D0
    0x05F4, 0,      0,      0,      0,      0,      0,      0,       // D8
    0x05D0, 0x05D1, 0x05D2, 0x05D3, 0x05D4, 0x05D5, 0x05D6, 0x05D7,  // E0
    0x05D8, 0x05D9, 0x05DA, 0x05DB, 0x05DC, 0x05DD, 0x05DE, 0x05DF,  // E8
    0x05E0, 0x05E1, 0x05E2, 0x05E3, 0x05E4, 0x05E5, 0x05E6, 0x05E7,  // F0
    0x05E8, 0x05E9, 0x05EA, 0,      0,      0x200E, 0x200F, 0,       // F8
};

std::optional<QString> strict_utf8(const QByteArray& bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const int len = library::utf8::sequence_length(s, i, n);
        if (len == 0) return std::nullopt;
        i += len;
    }
    // A byte-order mark at the start is part of the text, as the writer put it there.
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decode(bytes);
}

QString trimmed(const QString& text) {
    qsizetype a = 0, b = text.size();
    while (a < b && chars::is_space(text[a].unicode())) ++a;
    while (b > a && chars::is_space(text[b - 1].unicode())) --b;
    return text.mid(a, b - a);
}

// The data of a LIST chunk small enough to be an INFO list, or none.
std::optional<QByteArray> list_data(io::InFile& f, const ChunkEntry& c) {
    if (c.cid != "LIST" || c.size < 4 || c.size > MAX_INFO_LIST) return std::nullopt;
    f.seek(c.off);
    return f.read(c.size);
}

QByteArray item_bytes(const QByteArray& sid, const QByteArray& value) {
    QByteArray b = sid + le32_bytes(quint32(value.size())) + value;
    if (value.size() % 2) b += '\0';
    return b;
}

// A whole LIST chunk holding the INFO items `items` with the program's three fields set: an
// item whose field gets a new text goes (every occurrence of it), the others keep their bytes
// and order, and the new texts follow in INAM, IART, IPRD order.
QByteArray edited_list(const std::vector<InfoItem>& items, const TagMap& values, Empty empty) {
    QByteArray body("INFO");
    for (const InfoItem& item : items) {
        bool replaced = false;
        for (const InfoId& id : INFO_IDS)
            replaced = replaced || (item.sid == id.sid && (empty == Empty::Remove || !(values.*id.field).isEmpty()));
        if (!replaced) body += item_bytes(item.sid, item.raw);
    }
    for (const InfoId& id : INFO_IDS) {
        const QString& text = values.*id.field;
        if (!text.isEmpty()) body += item_bytes(id.sid, text.toUtf8() + '\0');
    }
    return QByteArray("LIST") + le32_bytes(quint32(body.size())) + body;
}

// Copies one chunk: its header with the walked size, its data block by block (zeros where the
// song gives out), and a zero pad byte after odd-sized data.
void copy_chunk(io::InFile& in, io::OutFile& out, const ChunkEntry& c) {
    out.write(c.cid + le32_bytes(quint32(c.size)));
    in.seek(c.off);
    qint64 left = c.size;
    while (left > 0) {
        const QByteArray block = in.read(std::min(left, io::BLOCK));
        if (block.isEmpty()) break;
        out.write(block);
        left -= block.size();
    }
    while (left > 0) {
        const qint64 n = std::min(left, io::BLOCK);
        out.write(QByteArray(qsizetype(n), '\0'));
        left -= n;
    }
    if (c.size % 2) out.write(QByteArray(1, '\0'));
}

constexpr qint64 MAX_RIFF = qint64(0xFFFFFFFFu);  // the largest size a RIFF header can hold
constexpr qint64 FOUR_GIB = qint64(1) << 32;

}  // namespace

bool _chunk_id_ok(const QByteArray& b) {
    if (b.size() != 4) return false;
    for (char c : b) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || u > 126) return false;
    }
    return true;
}

std::optional<std::vector<ChunkEntry>> _riff_chunks(io::InFile& f) {
    f.seek(0);
    const QByteArray head = f.read(12);
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE") return std::nullopt;
    const qint64 end = f.size();
    // A plausible chunk header at `at`: a printable id and data that fits in the file.
    auto fits = [&](qint64 at) {
        f.seek(at);
        const QByteArray h = f.read(8);
        return h.size() == 8 && _chunk_id_ok(h.left(4)) && at + 8 + qint64(le32(h, 4)) <= end;
    };
    std::vector<ChunkEntry> chunks;
    qint64 pos = 12;
    while (pos + 8 <= end) {
        f.seek(pos);
        const QByteArray h = f.read(8);
        if (h.size() < 8) break;
        qint64 size = le32(h, 4);
        if (pos + 8 + size > end) size = end - pos - 8;
        const qint64 next = pos + 8 + size;
        bool pad = false;
        if (size % 2 && next < end) pad = fits(next + 1) || !fits(next);
        if (chunks.size() == MAX_RIFF_CHUNKS)
            throw FileError(QStringLiteral("more than %1 chunks, refused as damaged").arg(MAX_RIFF_CHUNKS));
        chunks.push_back({h.left(4), pos + 8, size, pad});
        pos = pad ? next + 1 : next;
    }
    return chunks;
}

std::vector<InfoItem> _info_items(const QByteArray& body) {
    std::vector<InfoItem> items;
    qint64 i = 0;
    const qint64 n = body.size();
    while (i + 8 <= n) {
        const qint64 size = le32(body, qsizetype(i + 4));
        const qint64 stop = std::min(n, i + 8 + size);
        items.push_back({body.mid(qsizetype(i), 4), body.mid(qsizetype(i + 8), qsizetype(stop - i - 8))});
        i += 8 + size + (size % 2);
    }
    return items;
}

std::optional<QString> _cp1255(const QByteArray& bytes) {
    QString out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80) {
            out += QChar(char16_t(u));
            continue;
        }
        const char16_t mapped = CP1255_HIGH[u - 0x80];
        if (mapped == 0) return std::nullopt;
        out += QChar(mapped);
    }
    return out;
}

QString _info_text(const QByteArray& raw) {
    const qsizetype zero = raw.indexOf('\0');
    const QByteArray bytes = zero < 0 ? raw : raw.left(zero);
    if (auto text = strict_utf8(bytes)) return trimmed(*text);
    if (auto text = _cp1255(bytes)) return trimmed(*text);
    return trimmed(QString::fromLatin1(bytes));
}

TagMap read_riff_info(const QString& path) {
    TagMap found;
    try {
        io::InFile f(path);
        const auto chunks = _riff_chunks(f);
        if (!chunks) return found;
        for (const ChunkEntry& c : *chunks) {
            const auto data = list_data(f, c);
            if (!data || !data->startsWith("INFO")) continue;
            for (const InfoItem& item : _info_items(data->mid(4))) {
                for (const InfoId& id : INFO_IDS) {
                    if (item.sid != id.sid) continue;
                    const QString text = _info_text(item.raw);
                    if (!text.isEmpty()) found.*id.field = text;
                }
            }
        }
    } catch (const FileError&) {
        // What was found before the file refused to be read stands.
    }
    return found;
}

QString _info_tmp_path(const QString& path) { return path + QStringLiteral(".srvn-info.tmp"); }

bool write_riff_info(const QString& path, const TagMap& values, Empty empty) {
    const QString tmp = _info_tmp_path(path);
    {
        io::InFile in(path);
        const auto walked = _riff_chunks(in);
        if (!walked) return false;
        const std::vector<ChunkEntry>& chunks = *walked;
        if (in.size() > FOUR_GIB) throw FileError(QStringLiteral("too large for a RIFF INFO list: %1").arg(path));

        // Every INFO list gets the same edit: readers differ in which list they believe (ours
        // takes the last, others the first), so after a write all of them must say the same.
        // Each list is read again when it is written, so only one is ever held in memory.
        auto info_list = [&](std::size_t i) -> std::optional<QByteArray> {
            const auto data = list_data(in, chunks[i]);
            if (!data || !data->startsWith("INFO")) return std::nullopt;
            return edited_list(_info_items(data->mid(4)), values, empty);
        };
        std::vector<std::size_t> lists;
        for (std::size_t i = 0; i < chunks.size(); ++i)
            if (info_list(i)) lists.push_back(i);
        const bool any_list = !lists.empty();
        // Nothing to put back into a song that never had an INFO list.
        const QByteArray added = edited_list({}, values, empty);
        if (empty == Empty::Remove && !any_list && added.size() == 12) return true;

        // Without an INFO list a new one goes right before the audio data, or last.
        std::size_t place = chunks.size();
        if (!any_list) {
            for (std::size_t i = 0; i < chunks.size(); ++i) {
                if (chunks[i].cid == "data") {
                    place = i;
                    break;
                }
            }
        }

        io::OutFile out(tmp, io::OutFile::Make::Fresh);
        out.write(QByteArray("RIFF\0\0\0\0WAVE", 12));
        auto next_list = lists.begin();
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            if (i == place) out.write(added);
            if (next_list != lists.end() && *next_list == i) {
                ++next_list;
                out.write(info_list(i).value());
                continue;
            }
            copy_chunk(in, out, chunks[i]);
        }
        if (!any_list && place == chunks.size()) out.write(added);
        const qint64 length = out.pos();
        if (length - 8 > MAX_RIFF) {
            out.close();
            io::remove_file(tmp);
            throw FileError(QStringLiteral("too large for a RIFF INFO list: %1").arg(path));
        }
        out.seek(4);
        out.write(le32_bytes(quint32(length - 8)));
        out.close();
    }
    io::copy_content(tmp, path, false, "info copy-back");
    if (!QFile::remove(tmp)) throw FileError(QStringLiteral("cannot remove %1").arg(tmp));
    return true;
}

}  // namespace quarlo::hebtag
