#include "hebrew/fingerprint.h"

#include "hebrew/audio_file.h"
#include "hebrew/errors.h"
#include "hebrew/file_io.h"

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
// the end of the file.
void feed(io::InFile& f, Sha256& sha, qint64 n, bool skip_leading_zeros = false) {
    while (n > 0) {
        const QByteArray block = f.read(std::min(n, io::BLOCK));
        if (block.isEmpty()) return;
        n -= block.size();
        qsizetype from = 0;
        if (skip_leading_zeros) {
            while (from < block.size() && block[from] == '\0') ++from;
            if (from < block.size()) skip_leading_zeros = false;
        }
        sha.add(block.constData() + from, block.size() - from);
    }
}

// MP3: everything after the leading ID3v2 tag (with its footer) and before an ID3v1 trailer,
// without the zero bytes that pad a tag.
std::optional<QString> mp3_sig(io::InFile& f) {
    const QByteArray head = f.read(10);
    qint64 start = 0;
    if (head.size() >= 3 && head.startsWith("ID3")) {
        qint64 tag = 0;
        for (int i = 0; i < 4; ++i) tag += qint64(head.size() > 6 + i ? quint8(head[6 + i]) & 127 : 0) << (21 - 7 * i);
        const bool footer = head.size() > 5 && (quint8(head[5]) & 0x10);
        start = 10 + tag + (footer ? 10 : 0);
    }
    const qint64 size = f.size();
    qint64 end = size;
    if (size - start >= 128) {
        f.seek(size - 128);
        if (f.read(3) == "TAG") end = size - 128;
    }
    Sha256 sha;
    if (end > start) {
        f.seek(start);
        feed(f, sha, end - start, true);
    }
    return sha.hex();
}

// WAV and AIFF: the data of the first "data" or "SSND" chunk.
std::optional<QString> chunk_sig(io::InFile& f, bool big_endian) {
    f.seek(12);
    qint64 pos = 12;
    for (;;) {
        const QByteArray h = f.read(8);
        if (h.size() < 8) return std::nullopt;
        pos += 8;
        const qint64 n = qint64(big_endian ? be(h, 4, 4) : le(h, 4, 4));
        const QByteArray id = h.left(4);
        if (id == "data" || id == "SSND") {
            Sha256 sha;
            feed(f, sha, n);
            return sha.hex();
        }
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
            feed(f, sha, qint64(n) - header);
            found = true;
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
