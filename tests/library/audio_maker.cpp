#include "library/audio_maker.h"

#include <QFile>
#include <QStringList>
#include <flacfile.h>
#include <id3v2tag.h>
#include <mpegfile.h>
#include <oggfile.h>
#include <opusfile.h>
#include <stdexcept>
#include <textidentificationframe.h>
#include <vorbisfile.h>
#include <wavfile.h>
#include <aifffile.h>
#include <xiphcomment.h>

namespace quarlo::test::audio {
namespace {

QByteArray be32(quint32 v) {
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i) b[i] = char((v >> (24 - 8 * i)) & 0xFF);
    return b;
}
QByteArray be16(quint16 v) { return QByteArray(1, char(v >> 8)) + QByteArray(1, char(v & 0xFF)); }
QByteArray le(quint64 v, int n) {
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i) b[i] = char((v >> (8 * i)) & 0xFF);
    return b;
}
QByteArray le16(quint16 v) { return le(v, 2); }
QByteArray le32(quint32 v) { return le(v, 4); }
QByteArray le64(quint64 v) { return le(v, 8); }

// A chunk or atom: a length and a four-byte name before the body.
QByteArray iff_chunk(const char* id, const QByteArray& body) {
    QByteArray c = QByteArray(id, 4) + be32(quint32(body.size())) + body;
    if (body.size() % 2) c += '\0';
    return c;
}
QByteArray atom(const QByteArray& name, const QByteArray& body) { return be32(quint32(8 + body.size())) + name + body; }

// Ogg pages carry a CRC-32 (polynomial 0x04C11DB7, not reflected) over the page with the
// checksum field zero.
quint32 ogg_crc(const QByteArray& page) {
    static quint32 table[256];
    static bool ready = false;
    if (!ready) {
        for (quint32 i = 0; i < 256; ++i) {
            quint32 r = i << 24;
            for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            table[i] = r;
        }
        ready = true;
    }
    quint32 crc = 0;
    for (unsigned char c : page) crc = (crc << 8) ^ table[((crc >> 24) ^ c) & 0xFF];
    return crc;
}

QByteArray ogg_page(const std::vector<QByteArray>& packets, int flags, quint64 granule, quint32 sequence) {
    QByteArray lacing, body;
    for (const QByteArray& p : packets) {
        qsizetype n = p.size();
        while (n >= 255) {
            lacing += char(255);
            n -= 255;
        }
        lacing += char(n);
        body += p;
    }
    QByteArray page = QByteArray("OggS", 4) + char(0) + char(flags) + le64(granule) + le32(0x1234) + le32(sequence) +
                      le32(0) + char(lacing.size()) + lacing + body;
    const QByteArray crc = le32(ogg_crc(page));
    page.replace(22, 4, crc);
    return page;
}

QByteArray utf16le(const QString& s, bool terminated = true) {
    QByteArray b;
    for (QChar c : s) b += le16(c.unicode());
    if (terminated) b += le16(0);
    return b;
}

QByteArray guid(std::initializer_list<int> bytes) {
    QByteArray b;
    for (int v : bytes) b += char(v);
    return b;
}

// A Vorbis comment block: the vendor, then the entries, each with its length.
QByteArray vorbis_comment(const QList<QByteArray>& entries) {
    const QByteArray vendor = "tests";
    QByteArray out = le32(quint32(vendor.size())) + vendor + le32(quint32(entries.size()));
    for (const QByteArray& e : entries) out += le32(quint32(e.size())) + e;
    return out;
}

QByteArray asf_object(const QByteArray& id, const QByteArray& body) { return id + le64(quint64(24 + body.size())) + body; }

QByteArray synchsafe(quint32 v) {
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i) b[i] = char((v >> (21 - 7 * i)) & 0x7F);
    return b;
}

}  // namespace

QByteArray riff_chunk(const QByteArray& id, const QByteArray& body, bool pad) {
    QByteArray c = id.left(4) + le32(quint32(body.size())) + body;
    if (pad && body.size() % 2) c += '\0';
    return c;
}

QByteArray info_list(const std::vector<std::pair<QByteArray, QByteArray>>& items) {
    QByteArray body("INFO");
    for (const auto& [id, value] : items) body += riff_chunk(id, value);
    return riff_chunk("LIST", body);
}

QByteArray wav_fmt() { return riff_chunk("fmt ", le16(1) + le16(2) + le32(44100) + le32(176400) + le16(4) + le16(16)); }

QByteArray riff_wave(const QByteArray& chunks) { return QByteArray("RIFF") + le32(quint32(chunks.size() + 4)) + "WAVE" + chunks; }

void write_wav_sound(const QString& path, qint64 bytes, const std::vector<std::pair<QByteArray, QByteArray>>& info) {
    QByteArray sound(qsizetype(bytes), '\0');
    for (qsizetype i = 0; i < sound.size(); ++i) sound[i] = char((i * 7 + i / 251) & 0xFF);
    QByteArray chunks = wav_fmt() + riff_chunk("data", sound);
    if (!info.empty()) chunks += info_list(info);
    write_file(path, riff_wave(chunks));
}

QByteArray read_file(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
    return f.readAll();
}

void add_id3v1(const QString& path, const QByteArray& title, const QByteArray& artist, const QByteArray& album) {
    auto field = [](const QByteArray& v, int n) { return v.left(n) + QByteArray(n - qMin<int>(n, int(v.size())), '\0'); };
    const QByteArray tag = QByteArray("TAG") + field(title, 30) + field(artist, 30) + field(album, 30) +
                           QByteArray("2024") + QByteArray(30, '\0') + char(0xFF);
    write_file(path, read_file(path) + tag);
}

void prepend_id3v24_with_footer(const QString& path, const QString& title) {
    const QByteArray text = QByteArray(1, 3) + title.toUtf8();
    const QByteArray frame = QByteArray("TIT2") + synchsafe(quint32(text.size())) + QByteArray(2, '\0') + text;
    const QByteArray size = synchsafe(quint32(frame.size()));
    const QByteArray header = QByteArray("ID3") + char(4) + char(0) + char(0x10) + size;
    const QByteArray footer = QByteArray("3DI") + char(4) + char(0) + char(0x10) + size;
    write_file(path, header + frame + footer + read_file(path));
}

void write_file(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

void write_mp3(const QString& path, int kbps, int frames) {
    static const int rates[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    int index = 0;
    for (int i = 1; i < 15; ++i)
        if (rates[i] == kbps) index = i;
    if (!index) throw std::invalid_argument("no such MPEG-1 Layer III bitrate");
    const int length = 144 * kbps * 1000 / 44100;
    QByteArray frame(length, '\0');
    frame[0] = char(0xFF);
    frame[1] = char(0xFB);
    frame[2] = char(index << 4);
    frame[3] = char(0x00);
    write_file(path, frame.repeated(frames));
}

void write_wav(const QString& path) {
    const QByteArray fmt = le16(1) + le16(2) + le32(44100) + le32(176400) + le16(4) + le16(16);
    const QByteArray body = QByteArray("WAVE") + riff_chunk("fmt ", fmt) + riff_chunk("data", QByteArray(17640, '\0'));
    write_file(path, QByteArray("RIFF") + le32(quint32(body.size())) + body);
}

void write_aiff(const QString& path) {
    const QByteArray rate = QByteArray::fromHex("400EAC44000000000000");
    const QByteArray comm = be16(2) + be32(4410) + be16(16) + rate;
    const QByteArray ssnd = be32(0) + be32(0) + QByteArray(17640, '\0');
    const QByteArray body = QByteArray("AIFF") + iff_chunk("COMM", comm) + iff_chunk("SSND", ssnd);
    write_file(path, QByteArray("FORM") + be32(quint32(body.size())) + body);
}

void write_flac(const QString& path, const QList<QByteArray>& comments) {
    QByteArray info = be16(4096) + be16(4096) + QByteArray(6, '\0');
    const quint64 packed = (quint64(44100) << 44) | (quint64(1) << 41) | (quint64(15) << 36) | quint64(44100);
    for (int i = 7; i >= 0; --i) info += char((packed >> (8 * i)) & 0xFF);
    info += QByteArray(16, '\0');
    QByteArray blocks = QByteArray(1, char(comments.isEmpty() ? 0x80 : 0x00)) + be32(quint32(info.size())).mid(1) + info;
    if (!comments.isEmpty()) {
        const QByteArray block = vorbis_comment(comments);
        blocks += QByteArray(1, char(0x84)) + be32(quint32(block.size())).mid(1) + block;
    }
    write_file(path, QByteArray("fLaC") + blocks + QByteArray::fromHex("FFF8") + QByteArray(2000, '\0'));
}

void write_ogg_vorbis(const QString& path, const QList<QByteArray>& comments) {
    const QByteArray ident = QByteArray(1, 1) + "vorbis" + le32(0) + char(2) + le32(44100) + le32(0) + le32(128000) +
                             le32(0) + char(0xB8) + char(1);
    const QByteArray comment = QByteArray(1, 3) + "vorbis" + vorbis_comment(comments) + char(1);
    const QByteArray setup = QByteArray(1, 5) + "vorbis" + QByteArray(40, '\x01');
    write_file(path, ogg_page({ident}, 0x02, 0, 0) + ogg_page({comment, setup}, 0, 0, 1) +
                         ogg_page({QByteArray(200, '\0')}, 0x04, 44100, 2));
}

void write_opus(const QString& path, const QList<QByteArray>& comments) {
    const QByteArray head = QByteArray("OpusHead") + char(1) + char(2) + le16(312) + le32(48000) + le16(0) + char(0);
    const QByteArray tags = QByteArray("OpusTags") + vorbis_comment(comments);
    write_file(path, ogg_page({head}, 0x02, 0, 0) + ogg_page({tags}, 0, 0, 1) +
                         ogg_page({QByteArray(1, char(0xFC)) + QByteArray(60, '\0')}, 0x04, 48312, 2));
}

void tag_id3(const QString& path, const std::vector<std::pair<QString, QStringList>>& frames, int version) {
    const QByteArray name = QFile::encodeName(path);
    auto fill = [&](TagLib::ID3v2::Tag* tag) {
        for (const auto& [id, texts] : frames) {
            auto* f = new TagLib::ID3v2::TextIdentificationFrame(TagLib::ByteVector(id.toLatin1().constData(), 4),
                                                                 TagLib::String::UTF8);
            TagLib::StringList list;
            for (const QString& t : texts) list.append(TagLib::String(t.toStdString(), TagLib::String::UTF8));
            f->setText(list);
            tag->addFrame(f);
        }
    };
    const auto v = version == 3 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4;
    bool ok = false;
    if (path.endsWith(QStringLiteral(".mp3"))) {
        TagLib::MPEG::File f(name.constData());
        fill(f.ID3v2Tag(true));
        ok = f.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, v);
    } else if (path.endsWith(QStringLiteral(".wav"))) {
        TagLib::RIFF::WAV::File f(name.constData());
        fill(f.ID3v2Tag());
        ok = f.save(TagLib::RIFF::WAV::File::ID3v2, TagLib::File::StripOthers, v);
    } else {
        TagLib::RIFF::AIFF::File f(name.constData());
        fill(f.tag());
        ok = f.save(v);
    }
    if (!ok) throw std::runtime_error("cannot tag " + path.toStdString());
}

void tag_vorbis(const QString& path, const std::vector<std::pair<QString, QString>>& fields) {
    const QByteArray name = QFile::encodeName(path);
    auto fill = [&](TagLib::Ogg::XiphComment* c) {
        for (const auto& [field, value] : fields)
            c->addField(TagLib::String(field.toStdString()), TagLib::String(value.toStdString(), TagLib::String::UTF8), false);
    };
    bool ok = false;
    if (path.endsWith(QStringLiteral(".flac"))) {
        TagLib::FLAC::File f(name.constData(), TagLib::ID3v2::FrameFactory::instance());
        fill(f.xiphComment(true));
        ok = f.save();
    } else if (path.endsWith(QStringLiteral(".opus"))) {
        TagLib::Ogg::Opus::File f(name.constData());
        fill(f.tag());
        ok = f.save();
    } else {
        TagLib::Ogg::Vorbis::File f(name.constData());
        fill(f.tag());
        ok = f.save();
    }
    if (!ok) throw std::runtime_error("cannot tag " + path.toStdString());
}

void write_m4a(const QString& path, const std::vector<Mp4Item>& items, int kbps) {
    const QByteArray ftyp = atom("ftyp", QByteArray("M4A ") + be32(0) + "M4A isom");
    QByteArray mvhd_body = be32(0) + be32(0) + be32(0) + be32(1000) + be32(1000) + be32(0x00010000) + be16(0x0100) +
                           QByteArray(10, '\0') + QByteArray(36, '\0') + QByteArray(24, '\0') + be32(2);
    const QByteArray mvhd = atom("mvhd", mvhd_body);
    const QByteArray mdhd = atom("mdhd", be32(0) + be32(0) + be32(0) + be32(44100) + be32(44100) + be32(0));
    const QByteArray hdlr = atom("hdlr", be32(0) + be32(0) + "soun" + QByteArray(12, '\0') + QByteArray(1, '\0'));
    // Decoder configuration with the average bitrate where readers look for it.
    const QByteArray dec = QByteArray(1, 0x04) + char(17) + char(0x40) + char(0x15) + QByteArray(3, '\0') +
                           be32(quint32(kbps * 1000)) + be32(quint32(kbps * 1000 - 500));
    const QByteArray es = QByteArray(1, 0x03) + char(3 + dec.size()) + be16(1) + char(0) + dec;
    const QByteArray esds = atom("esds", be32(0) + es);
    const QByteArray mp4a = atom("mp4a", QByteArray(6, '\0') + be16(1) + QByteArray(8, '\0') + be16(2) + be16(16) +
                                             be16(0) + be16(0) + be16(44100) + be16(0) + esds);
    const QByteArray stsd = atom("stsd", be32(0) + be32(1) + mp4a);
    const QByteArray trak = atom("trak", atom("mdia", mdhd + hdlr + atom("minf", atom("stbl", stsd))));
    QByteArray ilst;
    for (const Mp4Item& item : items) {
        if (item.name.startsWith("----:")) {
            const QList<QByteArray> parts = item.name.split(':');
            ilst += atom("----", atom("mean", be32(0) + parts[1]) + atom("name", be32(0) + parts[2]) +
                                     atom("data", be32(1) + be32(0) + item.value));
        } else if (item.name == "tmpo") {
            ilst += atom("tmpo", atom("data", be32(21) + be32(0) + be16(quint16(item.value.toInt()))));
        } else {
            ilst += atom(item.name, atom("data", be32(1) + be32(0) + item.value));
        }
    }
    const QByteArray meta = atom("meta", be32(0) + atom("hdlr", be32(0) + be32(0) + "mdirappl" + QByteArray(9, '\0')) +
                                             atom("ilst", ilst));
    const QByteArray moov = atom("moov", mvhd + trak + atom("udta", meta));
    write_file(path, ftyp + moov + atom("mdat", QByteArray(4000, '\0')));
}

void write_wma(const QString& path, const QString& title, const QString& author,
               const std::vector<std::pair<QString, QString>>& attributes, int kbps) {
    const QByteArray header_id = guid({0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C});
    const QByteArray file_props = guid({0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11, 0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65});
    const QByteArray stream_props = guid({0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11, 0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65});
    const QByteArray audio_media = guid({0x40, 0x9E, 0x69, 0xF8, 0x4D, 0x5B, 0xCF, 0x11, 0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B});
    const QByteArray content = guid({0x33, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C});
    const QByteArray extended = guid({0x40, 0xA4, 0xD0, 0xD2, 0x07, 0xE3, 0xD2, 0x11, 0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50});

    const QByteArray fp = asf_object(file_props, QByteArray(16, '\x07') + le64(0) + le64(0) + le64(1) +
                                                     le64(10000000) + le64(10000000) + le64(0) + le32(2) + le32(3200) +
                                                     le32(3200) + le32(quint32(kbps * 1000)));
    const QByteArray wave = le16(0x0161) + le16(2) + le32(44100) + le32(quint32(kbps * 1000 / 8)) + le16(1024) +
                            le16(16) + le16(0);
    const QByteArray sp = asf_object(stream_props, audio_media + QByteArray(16, '\0') + le64(0) +
                                                       le32(quint32(wave.size())) + le32(0) + le16(1) + le32(0) + wave);
    const QByteArray t = utf16le(title), a = utf16le(author);
    const QByteArray cd = asf_object(content, le16(quint16(t.size())) + le16(quint16(a.size())) + le16(0) + le16(0) +
                                                  le16(0) + t + a);
    QByteArray ext = le16(quint16(attributes.size()));
    for (const auto& [name, value] : attributes) {
        const QByteArray n = utf16le(name), v = utf16le(value);
        ext += le16(quint16(n.size())) + n + le16(0) + le16(quint16(v.size())) + v;
    }
    const QByteArray ecd = asf_object(extended, ext);
    const QByteArray children = fp + sp + cd + ecd;
    const QByteArray header = header_id + le64(quint64(30 + children.size())) + le32(4) + char(1) + char(2) + children;
    write_file(path, header);
}

}  // namespace quarlo::test::audio
