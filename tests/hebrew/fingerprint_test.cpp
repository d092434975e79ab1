// The sound-only fingerprint: tags never change it, a changed audio byte always does, and
// structures with no audio to find give none.
#include "hebrew/fingerprint.h"
#include "hebrew_fixture.h"

#include <QCryptographicHash>
#include <QRegularExpression>

namespace quarlo::hebtag {
namespace {

using namespace test::audio;

QString sha(const QByteArray& b) { return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex()); }

QByteArray be32(quint32 v) {
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i) b[i] = char((v >> (24 - 8 * i)) & 0xFF);
    return b;
}
QByteArray box(const QByteArray& type, const QByteArray& body) { return be32(quint32(8 + body.size())) + type + body; }

class Fingerprint : public test::HebrewTest {
protected:
    QString file(const QString& name, const QByteArray& content) {
        const QString p = song(name);
        write_file(p, content);
        return p;
    }
};

TEST_F(Fingerprint, Mp3SkipsTagsAndLeadingZeros) {
    const QByteArray audio = QByteArray(5, '\0') + "\xFF\xFB\x90" + QByteArray(300, '\x42');
    const QString plain = file(QStringLiteral("a.mp3"), audio);
    EXPECT_EQ(_audio_sig(plain, QStringLiteral(".mp3")), sha(audio.mid(5)));
    add_id3v1(plain, "t", "a", "b");
    EXPECT_EQ(_audio_sig(plain, QStringLiteral(".mp3")), sha(audio.mid(5)));
    // Tags of every kind around the same audio: v2.3 with padding, v2.4 with a footer.
    tag_id3(plain, {{QStringLiteral("TIT2"), {QStringLiteral("a much longer title than before")}}}, 3);
    EXPECT_EQ(_audio_sig(plain, QStringLiteral(".mp3")), sha(audio.mid(5)));
    const QString footer = file(QStringLiteral("f.mp3"), audio);
    prepend_id3v24_with_footer(footer, QStringLiteral("שיר"));
    EXPECT_EQ(_audio_sig(footer, QStringLiteral(".mp3")), sha(audio.mid(5)));
    // One changed audio byte changes it.
    QByteArray damaged = read_file(footer);
    damaged[damaged.size() - 1] = '\x43';
    write_file(footer, damaged);
    EXPECT_NE(_audio_sig(footer, QStringLiteral(".mp3")), sha(audio.mid(5)));
    // Fewer than 128 bytes after the tag never lose a "trailer".
    const QByteArray short_one = QByteArray("TAG") + QByteArray(97, 'x');
    EXPECT_EQ(_audio_sig(file(QStringLiteral("s.mp3"), short_one), QStringLiteral(".mp3")), sha(short_one));
}

TEST_F(Fingerprint, WavAndAiffHashTheirAudioChunkOnly) {
    const QByteArray sound(101, '\x17');
    const QByteArray data = riff_chunk("data", sound);
    // An odd chunk with or without its pad byte, and other chunks before or after the audio.
    const QString padded = file(QStringLiteral("p.wav"), riff_wave(wav_fmt() + riff_chunk("junk", "abc") + data));
    const QString unpadded = file(QStringLiteral("u.wav"), riff_wave(wav_fmt() + riff_chunk("junk", "abc", false) + data));
    const QString tagged = file(QStringLiteral("t.wav"), riff_wave(wav_fmt() + riff_chunk("id3 ", "xyz") + data +
                                                                  info_list({{"INAM", "x"}})));
    for (const QString& p : {padded, unpadded, tagged}) EXPECT_EQ(_audio_sig(p, QStringLiteral(".wav")), sha(sound)) << p.toStdString();
    EXPECT_EQ(_audio_sig(tagged, QStringLiteral(".wave")), sha(sound));
    // Without audio, or too short for a chunk header: none.
    EXPECT_EQ(_audio_sig(file(QStringLiteral("n.wav"), riff_wave(wav_fmt())), QStringLiteral(".wav")), std::nullopt);
    EXPECT_EQ(_audio_sig(file(QStringLiteral("s.wav"), QByteArray("RIFF\0\0\0\0WAVEdat", 15)), QStringLiteral(".wav")), std::nullopt);
    // AIFF sizes are big-endian; the SSND offset and block size are part of the hash.
    const QString aiff = song(QStringLiteral("a.aiff"));
    write_aiff(aiff);
    const QByteArray bytes_aiff = read_file(aiff);
    const qsizetype ssnd = bytes_aiff.indexOf("SSND");
    EXPECT_EQ(_audio_sig(aiff, QStringLiteral(".aiff")), sha(bytes_aiff.mid(ssnd + 8, 17648)));
    // Read as little-endian, the same file has no audio chunk before its end.
    EXPECT_EQ(_audio_sig(aiff, QStringLiteral(".wav")), std::nullopt);
}

TEST_F(Fingerprint, FlacAndMp4) {
    const QString flac = song(QStringLiteral("a.flac"));
    write_flac(flac);
    const QByteArray f = read_file(flac);
    EXPECT_EQ(_audio_sig(flac, QStringLiteral(".flac")), sha(f.mid(4 + 4 + 34)));
    tag_vorbis(flac, {{QStringLiteral("TITLE"), QStringLiteral("שיר")}});
    EXPECT_EQ(_audio_sig(flac, QStringLiteral(".flac")), sha(f.mid(4 + 4 + 34)));
    // The last-block flag never set before the end: none.
    QByteArray unfinished = f.left(8 + 34);
    unfinished[4] = '\0';
    EXPECT_EQ(_audio_sig(file(QStringLiteral("u.flac"), unfinished), QStringLiteral(".flac")), std::nullopt);

    const QByteArray payload(64, '\x5A');
    const QByteArray ftyp = box("ftyp", "M4A \0\0\0\0");
    const QByteArray big = be32(1) + "mdat" + QByteArray(4, '\0') + be32(16 + 64) + payload;
    const QByteArray to_end = be32(0) + "mdat" + payload;
    EXPECT_EQ(_audio_sig(file(QStringLiteral("a.m4a"), ftyp + box("mdat", payload) + box("moov", "x")), QStringLiteral(".m4a")),
              sha(payload));
    EXPECT_EQ(_audio_sig(file(QStringLiteral("b.m4a"), ftyp + big), QStringLiteral(".mp4")), sha(payload));
    EXPECT_EQ(_audio_sig(file(QStringLiteral("c.m4a"), ftyp + to_end), QStringLiteral(".m4b")), sha(payload));
    EXPECT_EQ(_audio_sig(file(QStringLiteral("d.m4a"), ftyp + be32(4) + "mdat"), QStringLiteral(".m4a")), std::nullopt);
    EXPECT_EQ(_audio_sig(file(QStringLiteral("e.m4a"), ftyp + box("moov", "x")), QStringLiteral(".m4a")), std::nullopt);
}

// A tag writer replaces the whole range an ID3v2 tag claims, and the check after a write hashes
// what follows it: a tag that claims more than it is (past the end of the file, or over frames
// of sound) leaves nothing that could tell a cut song from a whole one. Nor does a range with
// no audio in it, in any format.
TEST_F(Fingerprint, NoneWhenTheAudioCannotBeToldFromTheTags) {
    const QString base = song(QStringLiteral("base.mp3"));
    write_mp3(base, 320, 40);  // frames of 1044 bytes
    tag_id3(base, {{QStringLiteral("TIT2"), {QStringLiteral("שיר")}}}, 3);
    const QByteArray whole = read_file(base);
    ASSERT_TRUE(_audio_sig(base, QStringLiteral(".mp3")).has_value());
    quint32 tag = 0;
    for (int i = 0; i < 4; ++i) tag = tag << 7 | (quint8(whole[6 + i]) & 127);
    auto claiming = [&](quint32 size) {
        QByteArray b = whole;
        for (int i = 0; i < 4; ++i) b[6 + i] = char((size >> (21 - 7 * i)) & 127);
        return b;
    };
    const QByteArray flac_head = QByteArray("fLaC") + char(0x80) + QByteArray::fromHex("0F4240");  // a block of 1,000,000
    struct Case {
        const char* what;
        QByteArray bytes;
        const char* ext;
    };
    const Case cases[] = {
        {"tag size past the end", claiming(0x0FFFFFFF), ".mp3"},
        {"tag size over ten whole frames", claiming(tag + 10 * 1044), ".mp3"},
        {"tag size ending inside a frame", claiming(tag + 5000), ".mp3"},
        {"a tag and nothing after it", whole.left(10 + tag), ".mp3"},
        {"a tag and zeros", whole.left(10 + tag) + QByteArray(3000, '\0'), ".mp3"},
        {"no bytes", QByteArray(), ".mp3"},
        {"an empty data chunk", riff_wave(wav_fmt() + riff_chunk("data", {}) + riff_chunk("junk", QByteArray(400, '\x12'))), ".wav"},
        {"metadata past the end", flac_head + QByteArray(100, '\x01'), ".flac"},
        {"an empty mdat box", box("ftyp", "M4A \0\0\0\0") + box("mdat", {}) + box("moov", "x"), ".m4a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(_audio_sig(file(QStringLiteral("c") + QString::fromLatin1(c.ext), c.bytes), QString::fromLatin1(c.ext)), std::nullopt)
            << c.what;
}

TEST_F(Fingerprint, OtherFormatsUseTheirStreamFacts) {
    const QRegularExpression form(QStringLiteral("^\\d+\\.\\d{1,2}\\|\\d+\\|\\d+$"));
    const QString ogg = song(QStringLiteral("a.ogg"));
    write_ogg_vorbis(ogg);
    const auto sig = _audio_sig(ogg, QStringLiteral(".ogg"));
    ASSERT_TRUE(sig);
    EXPECT_TRUE(form.match(*sig).hasMatch()) << sig->toStdString();
    EXPECT_TRUE(sig->endsWith(QStringLiteral("|44100|2")));
    tag_vorbis(ogg, {{QStringLiteral("TITLE"), QStringLiteral("שיר")}});
    EXPECT_EQ(_audio_sig(ogg, QStringLiteral(".ogg")), sig);
    // An upper-case extension is no MP3 rule; a ".flac" without its mark is judged the same way.
    const QString mp3 = song(QStringLiteral("a.mp3"));
    write_mp3(mp3);
    EXPECT_TRUE(form.match(_audio_sig(mp3, QStringLiteral(".MP3")).value_or(QString())).hasMatch());
    EXPECT_THROW(_audio_sig(file(QStringLiteral("x.flac"), "not audio"), QStringLiteral(".flac")), std::exception);
    EXPECT_THROW(_audio_sig(song(QStringLiteral("missing.mp3")), QStringLiteral(".mp3")), std::exception);
}

TEST_F(Fingerprint, SameAudio) {
    const QString a = song(QStringLiteral("a.mp3"));
    write_mp3(a);
    const QString none = file(QStringLiteral("n.wav"), riff_wave(wav_fmt()));
    EXPECT_TRUE(_same_audio(a, a, QStringLiteral(".mp3")));
    EXPECT_FALSE(_same_audio(none, none, QStringLiteral(".wav")));
    EXPECT_FALSE(_same_audio(a, song(QStringLiteral("missing.mp3")), QStringLiteral(".mp3")));
}

}  // namespace
}  // namespace quarlo::hebtag
