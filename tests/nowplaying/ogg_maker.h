#pragma once
// Ogg Vorbis bytes as a broadcasting source sends them: real page headers and checksums, the
// comment header carrying the names given.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace quarlo::test {

// A Vorbis comment header packet (signature, vendor, comments; framing bit).
QByteArray comment_packet(const QList<QByteArray>& comments, const QByteArray& vendor = "test vendor");
// One Ogg page holding `data` as (part of) a packet.
QByteArray ogg_page(const QByteArray& data, quint32 serial, quint32 seq, bool continued = false, bool bos = false);
// A new logical stream naming the song: the identification page, then the comment header split
// over two pages (as an encoder does with long headers), then a page of stand-in audio.
QByteArray song_stream(const QString& artist, const QString& title, quint32 serial);

}  // namespace quarlo::test
