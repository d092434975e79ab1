#pragma once
// Traktor collections for the patch tests: written text with a marked old and new side, and
// generated collections of many songs on drive C:.
#include "hebrew_fixture.h"
#include "support/fake_drives.h"
#include "support/fake_sysutil.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <functional>

namespace quarlo::test {

inline FakeDrives& drives() { return fake_os().fake_drives; }

// "[[old||new]]" marks a piece that the patch changes; side 0 keeps the old pieces, side 1 the new.
inline QByteArray expand(const QByteArray& templ, int side) {
    QByteArray out;
    qsizetype at = 0;
    for (;;) {
        const qsizetype open = templ.indexOf("[[", at);
        if (open < 0) break;
        const qsizetype mid = templ.indexOf("||", open);
        const qsizetype close = templ.indexOf("]]", mid);
        out += templ.mid(at, open - at);
        out += side == 0 ? templ.mid(open + 2, mid - open - 2) : templ.mid(mid + 2, close - mid - 2);
        at = close + 2;
    }
    return out + templ.mid(at);
}

// One song of a generated collection: its ENTRY with a LOCATION on C:\Music\, an ALBUM and the
// usual elements Traktor writes.
inline QByteArray generated_entry(int i, const QByteArray& title, const QByteArray& artist, const QByteArray& album) {
    const QByteArray n = QByteArray::number(i);
    return "<ENTRY MODIFIED_DATE=\"2024/5/1\" MODIFIED_TIME=\"3600\" AUDIO_ID=\"AKMRERERAAAAAAAAA" + n + "\" TITLE=\"" + title +
           "\" ARTIST=\"" + artist + "\">\r\n<LOCATION DIR=\"/:Music/:\" FILE=\"song " + n +
           ".mp3\" VOLUME=\"C:\" VOLUMEID=\"c\"></LOCATION>\r\n<ALBUM TRACK=\"1\" TITLE=\"" + album +
           "\"></ALBUM>\r\n<MODIFICATION_INFO AUTHOR_TYPE=\"user\"></MODIFICATION_INFO>\r\n<INFO BITRATE=\"320000\" GENRE=\"Pop\" "
           "PLAYTIME=\"200\" IMPORT_DATE=\"2024/5/1\" FILESIZE=\"8000\"></INFO>\r\n<TEMPO BPM=\"124.000000\" "
           "BPM_QUALITY=\"100.000000\"></TEMPO>\r\n<LOUDNESS PEAK_DB=\"-0.5\" PERCEIVED_DB=\"0.1\" ANALYZED_DB=\"0.1\"></LOUDNESS>\r\n"
           "<MUSICAL_KEY VALUE=\"21\"></MUSICAL_KEY>\r\n</ENTRY>\r\n";
}

// Title, artist and album of song i; empty texts stand for "Title i", "Artist i" and "Album i".
using Names = std::function<std::array<QByteArray, 3>(int i)>;

// A collection of n songs "C:\Music\song <i>.mp3".
inline QByteArray generated_collection(int n, const Names& names = {}) {
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\r\n<NML VERSION=\"19\"><HEAD "
                     "COMPANY=\"www.native-instruments.com\" PROGRAM=\"Traktor\"></HEAD>\r\n<MUSICFOLDERS></MUSICFOLDERS>\r\n"
                     "<COLLECTION ENTRIES=\"" + QByteArray::number(n) + "\">\r\n";
    out.reserve(qsizetype(n) * 620);
    for (int i = 0; i < n; ++i) {
        std::array<QByteArray, 3> v = names ? names(i) : std::array<QByteArray, 3>{};
        const QByteArray k = QByteArray::number(i);
        out += generated_entry(i, v[0].isEmpty() ? "Title " + k : v[0], v[1].isEmpty() ? "Artist " + k : v[1],
                               v[2].isEmpty() ? "Album " + k : v[2]);
    }
    out += "</COLLECTION>\r\n<PLAYLISTS><NODE TYPE=\"FOLDER\" NAME=\"$ROOT\"><SUBNODES COUNT=\"0\"></SUBNODES></NODE></PLAYLISTS>\r\n</NML>\r\n";
    return out;
}

// For helpers that cannot assert: false when the file could not be written.
inline bool write_bytes_at(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline void write_bytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

}  // namespace quarlo::test
