#pragma once
// The names of a Vorbis comment header, read from raw stream bytes.
#include <QByteArray>
#include <QMap>
#include <QString>
#include <optional>

namespace quarlo::nowplaying {

// The signature a comment header begins with.
inline const QByteArray VORBIS_SIGNATURE = QByteArray("\x03vorbis", 7);
constexpr int MAX_COMMENTS = 64;
constexpr qint64 MAX_COMMENT_LENGTH = 65536;

// `buf` from `i` on begins with the signature. The comments by upper-cased name (a later one
// wins), or nullopt while the header is not complete in `buf`.
std::optional<QMap<QString, QString>> parse_vorbis_comments(const QByteArray& buf, qsizetype i);

}  // namespace quarlo::nowplaying
