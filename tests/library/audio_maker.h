#pragma once
// Tiny audio files of each format the library reads, built byte by byte: a few frames or
// packets of silence and the headers a metadata reader needs. Tags are written the way other
// programs write them: ID3v2.3/2.4 and Vorbis comments through TagLib, MP4 atoms and ASF
// attributes laid down directly (so a test can also write values no tagger would).
#include <QByteArray>
#include <QList>
#include <QString>
#include <utility>
#include <vector>

namespace quarlo::test::audio {

void write_file(const QString& path, const QByteArray& bytes);

// MPEG-1 Layer III, 44.1 kHz, constant bitrate.
void write_mp3(const QString& path, int kbps = 320, int frames = 12);
// 16-bit stereo PCM at 44.1 kHz (1411 kbit/s).
void write_wav(const QString& path);
void write_aiff(const QString& path);
// `comments` are Vorbis comment entries ("NAME=value") laid down as they are, so a test can
// also write values TagLib would drop (an empty one).
void write_flac(const QString& path, const QList<QByteArray>& comments = {});
void write_ogg_vorbis(const QString& path, const QList<QByteArray>& comments = {});
void write_opus(const QString& path, const QList<QByteArray>& comments = {});

// ID3v2 text frames (frame id, texts) written into an MP3, WAV or AIFF file, as version 3 or 4.
void tag_id3(const QString& path, const std::vector<std::pair<QString, QStringList>>& frames, int version = 4);
// Vorbis comments (field, value) written into a FLAC, Ogg Vorbis or Opus file.
void tag_vorbis(const QString& path, const std::vector<std::pair<QString, QString>>& fields);

// One item of an MP4 "ilst": a text atom (©nam ...), the integer tempo, or a freeform atom
// "----:mean:name" whose value bytes are written as they are, marked as UTF-8 text.
struct Mp4Item {
    QByteArray name;   // four bytes ("\xA9nam", "tmpo") or "----:com.apple.iTunes:initialkey"
    QByteArray value;  // UTF-8 text, or for tmpo the decimal tempo
};
void write_m4a(const QString& path, const std::vector<Mp4Item>& items, int kbps = 256);

// An ASF (WMA) file with a content description (title, author) and extended attributes
// (name, UTF-16 text value).
void write_wma(const QString& path, const QString& title, const QString& author,
               const std::vector<std::pair<QString, QString>>& attributes, int kbps = 128);

}  // namespace quarlo::test::audio
