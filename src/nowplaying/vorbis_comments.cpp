#include "nowplaying/vorbis_comments.h"

#include <QStringDecoder>

namespace quarlo::nowplaying {

namespace {

// Lengths are read into 64 bits so that no sum of them can wrap.
bool read_u32(const QByteArray& buf, qint64 p, qint64& out) {
    if (p < 0 || p + 4 > buf.size()) return false;
    const auto* b = reinterpret_cast<const unsigned char*>(buf.constData() + p);
    out = qint64(b[0]) | (qint64(b[1]) << 8) | (qint64(b[2]) << 16) | (qint64(b[3]) << 24);
    return true;
}

}  // namespace

std::optional<QMap<QString, QString>> parse_vorbis_comments(const QByteArray& buf, qsizetype i) {
    qint64 p = qint64(i) + VORBIS_SIGNATURE.size();
    qint64 vendor = 0;
    if (!read_u32(buf, p, vendor)) return std::nullopt;
    p += 4 + vendor;
    qint64 count = 0;
    if (!read_u32(buf, p, count)) return std::nullopt;
    p += 4;
    QMap<QString, QString> out;
    const qint64 n = std::min<qint64>(count, MAX_COMMENTS);
    for (qint64 k = 0; k < n; ++k) {
        qint64 len = 0;
        if (!read_u32(buf, p, len)) return std::nullopt;
        p += 4;
        if (len > MAX_COMMENT_LENGTH || p + len > buf.size()) return std::nullopt;
        QStringDecoder utf8(QStringDecoder::Utf8);  // invalid sequences become U+FFFD
        const QString text = utf8(QByteArrayView(buf.constData() + p, len));
        p += len;
        const qsizetype eq = text.indexOf(QLatin1Char('='));
        if (eq < 0) continue;
        out.insert(text.left(eq).toUpper(), text.mid(eq + 1));
    }
    return out;
}

}  // namespace quarlo::nowplaying
