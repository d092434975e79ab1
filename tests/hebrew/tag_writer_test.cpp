// The tag writer per format: which structures get the texts, in which ID3 version and
// encoding, and what stays untouched.
#include "hebrew/errors.h"
#include "hebrew/riff_info.h"
#include "hebrew/tag_writer.h"
#include "hebrew_fixture.h"
#include "library/tags.h"

namespace quarlo::hebtag {
namespace {

using namespace test::audio;

TagMap read_back(const QString& path) {
    const library::TagRecord r = library::read_tags(path);
    return {r.title.value_or(QString()), r.artist.value_or(QString()), r.album.value_or(QString())};
}

// The version byte of a leading ID3v2 tag, and the encoding byte of its first frame `id`.
int id3_version(const QByteArray& b) { return b.startsWith("ID3") ? b[3] : 0; }
int frame_encoding(const QByteArray& b, const char* id) {
    const qsizetype at = b.indexOf(id);
    return at < 0 ? -1 : b[at + 10];
}

class TagWriter : public test::HebrewTest {
protected:
    const TagMap hebrew{QStringLiteral("שלום עולם 😀"), QStringLiteral("זמרים"), QStringLiteral("אלבום")};
};

TEST_F(TagWriter, Mp3GetsId3v23InUtf16) {
    const QString p = song(QStringLiteral("a.mp3"));
    write_mp3(p);
    _write_tags(p, {hebrew.title, hebrew.artist, {}});
    const QByteArray b = bytes(p);
    EXPECT_EQ(id3_version(b), 3);
    EXPECT_EQ(frame_encoding(b, "TIT2"), 1);
    EXPECT_EQ(b.indexOf("TALB"), -1);  // only the non-empty fields
    EXPECT_EQ(read_back(p), (TagMap{hebrew.title, hebrew.artist, {}}));
    EXPECT_FALSE(b.right(128).startsWith("TAG"));  // no ID3v1 where there was none
}

TEST_F(TagWriter, Mp3FromV24KeepsOtherFramesAndItsId3v1) {
    const QString p = song(QStringLiteral("b.mp3"));
    write_mp3(p);
    add_id3v1(p, "Old", "Old artist", "Old album");
    tag_id3(p, {{QStringLiteral("TIT2"), {QStringLiteral("x")}}, {QStringLiteral("TALB"), {QStringLiteral("Keep")}},
                {QStringLiteral("TCON"), {QStringLiteral("Pop")}}}, 4);
    // tag_id3 strips the ID3v1 trailer: put it back.
    add_id3v1(p, "Old", "Old artist", "Old album");
    _write_tags(p, {QStringLiteral("New Title"), QStringLiteral("שיר"), {}}, QStringLiteral(".mp3"));
    const QByteArray b = bytes(p);
    EXPECT_EQ(id3_version(b), 3);
    EXPECT_NE(b.indexOf("TCON"), -1);
    EXPECT_EQ(read_back(p), (TagMap{QStringLiteral("New Title"), QStringLiteral("שיר"), QStringLiteral("Keep")}));
    const QByteArray v1 = b.right(128);
    ASSERT_TRUE(v1.startsWith("TAG"));
    EXPECT_TRUE(v1.mid(3, 30).startsWith("New Title"));
    EXPECT_TRUE(v1.mid(33, 30).startsWith("???"));  // Hebrew has no Latin-1 form
    EXPECT_TRUE(v1.mid(63, 30).startsWith("Old album"));
}

TEST_F(TagWriter, WavGetsId3ChunkAndInfoList) {
    for (const QString& name : {QStringLiteral("c.wav"), QStringLiteral("c.wave")}) {
        const QString p = song(name);
        write_wav_sound(p, 1000, {{"ICMT", QByteArray("comment\0", 8)}, {"IPRD", QByteArray("Album\0", 6)}});
        _write_tags(p, {hebrew.title, hebrew.artist, {}});
        EXPECT_EQ(read_back(p), (TagMap{hebrew.title, hebrew.artist, {}})) << name.toStdString();
        EXPECT_EQ(read_riff_info(p), (TagMap{hebrew.title, hebrew.artist, QStringLiteral("Album")})) << name.toStdString();
        EXPECT_NE(bytes(p).indexOf("comment"), -1);
        EXPECT_EQ(frame_encoding(bytes(p), "TIT2"), 1);
    }
}

TEST_F(TagWriter, AiffGetsId3Only) {
    const QString p = song(QStringLiteral("d.aiff"));
    write_aiff(p);
    _write_tags(p, hebrew);
    EXPECT_EQ(read_back(p), hebrew);
    EXPECT_EQ(bytes(p).indexOf("INFO"), -1);
}

TEST_F(TagWriter, OtherFormatsUseTheirOwnFields) {
    struct Case {
        const char* name;
        void (*make)(const QString&);
    };
    const Case cases[] = {
        {"e.flac", [](const QString& p) { write_flac(p); }},
        {"e.m4a", [](const QString& p) { write_m4a(p, {{"\xA9" "alb", "Kept album"}}); }},
        {"e.ogg", [](const QString& p) { write_ogg_vorbis(p); }},
        {"e.opus", [](const QString& p) { write_opus(p); }},
    };
    for (const Case& c : cases) {
        const QString p = song(QString::fromUtf8(c.name));
        c.make(p);
        _write_tags(p, {hebrew.title, hebrew.artist, {}});
        const TagMap got = read_back(p);
        EXPECT_EQ(got.title, hebrew.title) << c.name;
        EXPECT_EQ(got.artist, hebrew.artist) << c.name;
    }
    EXPECT_EQ(read_back(song(QStringLiteral("e.m4a"))).album, QStringLiteral("Kept album"));
}

TEST_F(TagWriter, TypeComesFromTheExtensionGiven) {
    // A download still named ".part" is written as the type of its final name.
    const QString part = song(QStringLiteral("f.mp3.part"));
    write_mp3(part);
    _write_tags(part, {QStringLiteral("t"), {}, {}}, QStringLiteral(".mp3"));
    EXPECT_EQ(id3_version(bytes(part)), 3);
    // A type the library does not know.
    const QString unknown = song(QStringLiteral("g.xyz"));
    write_file(unknown, QByteArray(500, 'q'));
    EXPECT_THROW(_write_tags(unknown, {QStringLiteral("t"), {}, {}}), UnsupportedFile);
    // A file that is not what its type says.
    const QString fake = song(QStringLiteral("h.flac"));
    write_file(fake, QByteArray(500, 'q'));
    EXPECT_THROW(_write_tags(fake, {QStringLiteral("t"), {}, {}}), TagError);
}

TEST_F(TagWriter, OddTextsSurvive) {
    const QString p = song(QStringLiteral("i.mp3"));
    write_mp3(p);
    const TagMap odd{QStringLiteral("ש").repeated(10000), QStringLiteral("a\u0001b\tc"), QStringLiteral("𝄞 music")};
    _write_tags(p, odd);
    EXPECT_EQ(read_back(p).title, odd.title);
    EXPECT_EQ(read_back(p).album, odd.album);
}

}  // namespace
}  // namespace quarlo::hebtag
