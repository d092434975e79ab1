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
QByteArray read_file(const QString& path);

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

// --- RIFF/WAVE built byte by byte ---

// A chunk: id, little-endian size, body, and a zero pad byte after an odd body unless `pad` is off.
QByteArray riff_chunk(const QByteArray& id, const QByteArray& body, bool pad = true);
// A LIST/INFO chunk holding the items (id, value bytes as given, each padded to even length).
QByteArray info_list(const std::vector<std::pair<QByteArray, QByteArray>>& items);
// The "fmt " chunk of 16-bit stereo PCM at 44.1 kHz.
QByteArray wav_fmt();
// "RIFF", the size of what follows, "WAVE", then the chunks as given.
QByteArray riff_wave(const QByteArray& chunks);
// A WAV whose "data" chunk holds `bytes` bytes of a non-silent pattern (the sound a test can
// tell apart from a damaged copy), optionally followed by an INFO list.
void write_wav_sound(const QString& path, qint64 bytes,
                     const std::vector<std::pair<QByteArray, QByteArray>>& info = {});

// --- MP3 extras ---

// Appends a 128-byte ID3v1 trailer.
void add_id3v1(const QString& path, const QByteArray& title, const QByteArray& artist, const QByteArray& album);
// Puts an ID3v2.4 tag with a footer (flag 0x10 and the closing "3DI" block) in front of the
// file, holding one UTF-8 TIT2 frame.
void prepend_id3v24_with_footer(const QString& path, const QString& title);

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
