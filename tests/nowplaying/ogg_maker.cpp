#include "nowplaying/ogg_maker.h"

#include <array>

namespace quarlo::test {

namespace {

void put32(QByteArray& b, quint32 v) {
    for (int k = 0; k < 4; ++k) b.append(char((v >> (8 * k)) & 0xff));
}

quint32 ogg_crc(const QByteArray& data) {
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 r = i << 24;
            for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04c11db7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    quint32 crc = 0;
    for (const char c : data) crc = (crc << 8) ^ table[((crc >> 24) & 0xff) ^ quint8(c)];
    return crc;
}

}  // namespace

QByteArray comment_packet(const QList<QByteArray>& comments, const QByteArray& vendor) {
    QByteArray p("\x03vorbis", 7);
    put32(p, quint32(vendor.size()));
    p += vendor;
    put32(p, quint32(comments.size()));
    for (const QByteArray& c : comments) {
        put32(p, quint32(c.size()));
        p += c;
    }
    p.append(char(1));
    return p;
}

QByteArray ogg_page(const QByteArray& data, quint32 serial, quint32 seq, bool continued, bool bos) {
    QByteArray h("OggS", 4);
    h.append(char(0));
    h.append(char((continued ? 1 : 0) | (bos ? 2 : 0)));
    for (int k = 0; k < 8; ++k) h.append(char(0));  // granule position
    put32(h, serial);
    put32(h, seq);
    put32(h, 0);  // checksum, filled in below
    QByteArray lacing;
    qsizetype left = data.size();
    while (left >= 255) {
        lacing.append(char(255));
        left -= 255;
    }
    lacing.append(char(left));
    h.append(char(lacing.size()));
    h += lacing;
    QByteArray page = h + data;
    const quint32 crc = ogg_crc(page);
    for (int k = 0; k < 4; ++k) page[22 + k] = char((crc >> (8 * k)) & 0xff);
    return page;
}

QByteArray song_stream(const QString& artist, const QString& title, quint32 serial) {
    QByteArray ident("\x01vorbis", 7);
    ident += QByteArray(23, '\0');
    QList<QByteArray> comments;
    if (!artist.isEmpty()) comments << "ARTIST=" + artist.toUtf8();
    if (!title.isEmpty()) comments << "TITLE=" + title.toUtf8();
    comments << "ENCODER=" + QByteArray(300, 'e');
    const QByteArray comment = comment_packet(comments);
    const qsizetype half = comment.size() / 2;
    return ogg_page(ident, serial, 0, false, true) + ogg_page(comment.left(half), serial, 1) +
           ogg_page(comment.mid(half), serial, 2, true) + ogg_page(QByteArray(4000, '\x55'), serial, 3);
}

}  // namespace quarlo::test
