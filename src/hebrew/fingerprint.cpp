#include "hebrew/fingerprint.h"

#include "hebrew/audio_file.h"
#include "hebrew/errors.h"
#include "hebrew/file_io.h"
#include "hebrew/riff_info.h"

#include <charconv>
#include <cstdio>
#include <memory>
#include <openssl/evp.h>

namespace quarlo::hebtag {
namespace {

class Sha256 {
public:
    Sha256() : ctx_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
        if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1) throw std::runtime_error("no SHA-256");
    }
    void add(const char* data, qsizetype n) {
        if (n > 0) EVP_DigestUpdate(ctx_.get(), data, std::size_t(n));
    }
    void add(const QByteArray& b) { add(b.constData(), b.size()); }
    QString hex() {
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        EVP_DigestFinal_ex(ctx_.get(), out, &len);
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(out), int(len)).toHex());
    }

private:
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx_;
};

quint64 be(const QByteArray& b, qsizetype at, int n) {
    quint64 v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | quint8(b[at + i]);
    return v;
}
quint64 le(const QByteArray& b, qsizetype at, int n) {
    quint64 v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | quint8(b[at + i]);
    return v;
}

// Feeds `n` bytes from the current position into the digest, block by block; stops early at
// the end of the file. Returns the number of bytes fed.
qint64 feed(io::InFile& f, Sha256& sha, qint64 n) {
    qint64 fed = 0;
    while (n > 0) {
        const QByteArray block = f.read(std::min(n, io::BLOCK));
        if (block.isEmpty()) break;
        n -= block.size();
        fed += block.size();
        sha.add(block);
    }
    return fed;
}

// The bit rate in kbit/s of an MPEG audio frame header's index; 0 for free format and the
// forbidden index.
int mpeg_kbps(int version, int layer, int index) {
    static constexpr int V1[3][16] = {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
                                      {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
                                      {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}};
    static constexpr int V2[2][16] = {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
                                      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}};
    if (version == 3) return V1[layer - 1][index];
    return V2[layer == 1 ? 0 : 1][index];
}

// An MPEG audio frame header: the frame's length (0 for free format, whose header does not
// tell it) and its kind (version, layer and sample rate), which stays the same along a stream.
struct MpegFrame {
    qint64 length = 0;
    int kind = 0;
};

std::optional<MpegFrame> mpeg_frame(const QByteArray& h) {
    if (h.size() < 4) return std::nullopt;
    const auto b1 = quint8(h[1]), b2 = quint8(h[2]);
    if (quint8(h[0]) != 0xFF || (b1 & 0xE0) != 0xE0) return std::nullopt;
    const int version = (b1 >> 3) & 3;  // 0: 2.5, 1: reserved, 2: 2, 3: 1
    const int layer = 4 - ((b1 >> 1) & 3);  // 4: reserved
    const int index = b2 >> 4, rate_index = (b2 >> 2) & 3, padding = (b2 >> 1) & 1;
    if (version == 1 || layer == 4 || index == 15 || rate_index == 3) return std::nullopt;
    static constexpr int RATES[3] = {44100, 48000, 32000};
    const int rate = RATES[rate_index] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    const qint64 bps = qint64(mpeg_kbps(version, layer, index)) * 1000;
    const int kind = version << 4 | layer << 2 | rate_index;
    if (bps == 0) return MpegFrame{0, kind};
    if (layer == 1) return MpegFrame{(12 * bps / rate + padding) * 4, kind};
    return MpegFrame{(layer == 3 && version != 3 ? 72 : 144) * bps / rate + padding, kind};
}

// Whether `count` frames of one kind follow each other from `at`. With `to_end`, a chain that
// reaches the end of the file before `count` frames counts too.
bool mpeg_chain(io::InFile& f, qint64 at, qint64 end, int count, bool to_end) {
    int kind = -1;
    for (int i = 0; i < count; ++i) {
        if (at + 4 > end) return to_end && i > 0;
        f.seek(at);
        const std::optional<MpegFrame> frame = mpeg_frame(f.read(4));
        if (!frame || (kind >= 0 && frame->kind != kind)) return false;
        if (frame->length == 0) return to_end;  // free format: the next frame cannot be found
        kind = frame->kind;
        at += frame->length;
    }
    return true;
}

// Whether the audio of an MP3 really begins at `at`: a frame there and, when the file goes on,
// the next one where it ends; or a further ID3v2 tag.
bool mpeg_audio_at(io::InFile& f, qint64 at, qint64 end) {
    f.seek(at);
    if (f.read(3) == "ID3") return true;
    return mpeg_chain(f, at, end, 2, true);
}

// Whether an audio stream (three frames of one kind in a row) begins inside [from, to): then a
// tag claiming that range holds sound.
bool mpeg_stream_in(io::InFile& f, qint64 from, qint64 to, qint64 end) {
    for (qint64 pos = from; pos < to;) {
        f.seek(pos);
        const QByteArray block = f.read(std::min(to - pos, io::BLOCK) + 1);
        if (block.size() < 2) return false;
        const qsizetype scan = std::min<qsizetype>(block.size() - 1, qsizetype(to - pos));
        for (qsizetype i = 0; i < scan; ++i) {
            if (quint8(block[i]) != 0xFF || (quint8(block[i + 1]) & 0xE0) != 0xE0) continue;
            if (mpeg_chain(f, pos + i, end, 3, false)) return true;
        }
        pos += scan;
    }
    return false;
}

// MP3: everything after the leading ID3v2 tag (with its footer) and before an ID3v1 trailer,
// without the zero bytes that pad a tag. A tag whose size runs past the end of the file, ends
// where no audio frame begins, or takes in frames of sound is damaged: a tag writer replaces
// the whole range the tag claims, sound and all, and the rest would still hash the same. Such a
// file, and one with no audio left at all, has no fingerprint.
std::optional<QString> mp3_sig(io::InFile& f) {
    const QByteArray head = f.read(10);
    const qint64 size = f.size();
    qint64 start = 0;
    const bool tagged = head.size() >= 3 && head.startsWith("ID3");
    if (tagged) {
        qint64 tag = 0;
        for (int i = 0; i < 4; ++i) tag += qint64(head.size() > 6 + i ? quint8(head[6 + i]) & 127 : 0) << (21 - 7 * i);
        const bool footer = head.size() > 5 && (quint8(head[5]) & 0x10);
        start = 10 + tag + (footer ? 10 : 0);
        if (start > size) return std::nullopt;
    }
    qint64 end = size;
    if (size - start >= 128) {
        f.seek(size - 128);
        if (f.read(3) == "TAG") end = size - 128;
    }
    // The audio begins at the first byte that is not zero.
    qint64 from = start;
    f.seek(from);
    for (bool found = false; !found && from < end;) {
        const QByteArray block = f.read(std::min(end - from, io::BLOCK));
        if (block.isEmpty()) break;
        qsizetype i = 0;
        while (i < block.size() && block[i] == '\0') ++i;
        from += i;
        found = i < block.size();
    }
    if (from >= end) return std::nullopt;
    if (tagged && (!mpeg_audio_at(f, from, end) || mpeg_stream_in(f, 10, start, end))) return std::nullopt;
    Sha256 sha;
    f.seek(from);
    feed(f, sha, end - from);
    return sha.hex();
}

// WAV and AIFF: the data of the first "data" or "SSND" chunk.
std::optional<QString> chunk_sig(io::InFile& f, bool big_endian) {
    f.seek(12);
    qint64 pos = 12;
    std::size_t walked = 0;
    for (;;) {
        const QByteArray h = f.read(8);
        if (h.size() < 8) return std::nullopt;
        pos += 8;
        const qint64 n = qint64(big_endian ? be(h, 4, 4) : le(h, 4, 4));
        const QByteArray id = h.left(4);
        if (id == "data" || id == "SSND") {
            Sha256 sha;
            if (feed(f, sha, n) == 0) return std::nullopt;  // no sound to compare
            return sha.hex();
        }
        // Real files have a handful of chunks; a walk through millions is a hostile file.
        if (++walked > MAX_RIFF_CHUNKS) return std::nullopt;
        pos += n;
        f.seek(pos);
        if (n % 2) {
            // Some writers leave the pad byte out: a non-zero byte begins the next header.
            const QByteArray pad = f.read(1);
            if (pad.size() == 1 && pad[0] == '\0') ++pos;
            f.seek(pos);
        }
    }
}

// FLAC: everything after the metadata blocks.
std::optional<QString> flac_sig(io::InFile& f) {
    qint64 pos = 4;
    for (;;) {
        const QByteArray h = f.read(4);
        if (h.size() < 4) return std::nullopt;
        pos += 4 + qint64(be(h, 1, 3));
        f.seek(pos);
        if (quint8(h[0]) & 0x80) break;
    }
    // Metadata that runs to or past the end leaves no audio to compare.
    if (pos >= f.size()) return std::nullopt;
    Sha256 sha;
    feed(f, sha, f.size() - pos);
    return sha.hex();
}

// MP4: the payloads of every top-level "mdat" box.
std::optional<QString> mp4_sig(io::InFile& f) {
    const qint64 size = f.size();
    Sha256 sha;
    bool found = false;
    qint64 pos = 0;
    while (pos + 8 <= size) {
        f.seek(pos);
        const QByteArray h = f.read(8);
        quint64 n = be(h, 0, 4);
        qint64 header = 8;
        if (n == 1) {
            const QByteArray big = f.read(8);
            if (big.size() < 8) return std::nullopt;
            n = be(big, 0, 8);
            header = 16;
        }
        if (n == 0) n = quint64(size - pos);
        // A box smaller than its own header, or one that runs past the end, has no place.
        if (n < quint64(header) || n > quint64(size - pos)) return std::nullopt;
        if (h.mid(4, 4) == "mdat") {
            f.seek(pos + header);
            if (feed(f, sha, qint64(n) - header) > 0) found = true;
        }
        pos += qint64(n);
    }
    if (!found) return std::nullopt;
    return sha.hex();
}

// The length rounded to hundredths, written in its shortest form with a decimal point.
QString seconds_text(double seconds) {
    char rounded[64];
    std::snprintf(rounded, sizeof rounded, "%.2f", seconds);
    const double value = std::strtod(rounded, nullptr);
    char out[64];
    const auto r = std::to_chars(out, out + sizeof out, value);
    QString text = QString::fromLatin1(out, int(r.ptr - out));
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1Char('n')))
        text += QStringLiteral(".0");
    return text;
}

// Every other format: the stream facts the metadata library reports.
std::optional<QString> properties_sig(const QString& path, const QString& ext) {
    AudioFile audio(path, ext, true, true);
    TagLib::File* file = audio.file();
    if (!file || !file->isValid()) throw TagError(QStringLiteral("no audio format recognised: %1").arg(path));
    const TagLib::AudioProperties* p = file->audioProperties();
    if (!p) throw TagError(QStringLiteral("no stream information: %1").arg(path));
    return QStringLiteral("%1|%2|%3")
        .arg(seconds_text(p->lengthInMilliseconds() / 1000.0))
        .arg(std::max(0, p->sampleRate()))
        .arg(std::max(0, p->channels()));
}

}  // namespace

std::optional<QString> _audio_sig(const QString& path, const QString& ext) {
    if (ext == QLatin1String(".mp3")) {
        io::InFile f(path);
        return mp3_sig(f);
    }
    if (ext == QLatin1String(".wav") || ext == QLatin1String(".wave") || ext == QLatin1String(".aif") ||
        ext == QLatin1String(".aiff")) {
        io::InFile f(path);
        return chunk_sig(f, ext.startsWith(QLatin1String(".aif")));
    }
    if (ext == QLatin1String(".flac")) {
        io::InFile f(path);
        if (f.read(4) == "fLaC") return flac_sig(f);
    }
    if (ext == QLatin1String(".m4a") || ext == QLatin1String(".mp4") || ext == QLatin1String(".m4b")) {
        io::InFile f(path);
        return mp4_sig(f);
    }
    return properties_sig(path, ext);
}

bool _same_audio(const QString& a, const QString& b, const QString& ext) {
    try {
        const std::optional<QString> first = _audio_sig(a, ext);
        if (!first) return false;
        const std::optional<QString> second = _audio_sig(b, ext);
        return second && *first == *second;
    } catch (...) {
        return false;
    }
}

}  // namespace quarlo::hebtag
