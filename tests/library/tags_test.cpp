#include "library/tags.h"

#include "library/audio_maker.h"
#include "library/library_test_util.h"

#include <QFile>
#include <gtest/gtest.h>
#include <id3v1tag.h>
#include <mpegfile.h>

namespace quarlo::test {
namespace {

using namespace library;

class TagsTest : public LibraryTest {};

// What a test expects of a record: every field, with none meaning "absent".
struct Want {
    std::optional<std::int64_t> bitrate;
    std::optional<QString> title, artist, album;
    std::optional<double> bpm;
    std::optional<QString> key;
};

void expect(const TagRecord& r, const Want& w, const char* why) {
    EXPECT_EQ(r.bitrate, w.bitrate) << why;
    EXPECT_EQ(r.title, w.title) << why;
    EXPECT_EQ(r.artist, w.artist) << why;
    EXPECT_EQ(r.album, w.album) << why;
    EXPECT_EQ(r.bpm, w.bpm) << why;
    EXPECT_EQ(r.key, w.key) << why;
}

TEST_F(TagsTest, FilesThatCannotBeReadGiveTheEmptyRecord) {
    EXPECT_TRUE(read_tags(in_tmp("missing.mp3")).empty());
    put_file(in_tmp("text.mp3"), "this is not audio at all, just words\n");
    EXPECT_TRUE(read_tags(in_tmp("text.mp3")).empty());
    audio::write_mp3(in_tmp("locked.mp3"));
    QFile::setPermissions(in_tmp("locked.mp3"), QFileDevice::Permissions());
    if (!QFile(in_tmp("locked.mp3")).open(QIODevice::ReadOnly)) {  // root reads anything
        EXPECT_TRUE(read_tags(in_tmp("locked.mp3")).empty());
    }
}

// A constant-bitrate MP3 whose first frame carries an encoder's "Info" record counting
// `bytes_permille` thousandths of the stream's real size, as encoders that count their own tags do.
void write_cbr_with_info(const QString& path, int kbps, int frames, int bytes_permille) {
    audio::write_mp3(path, kbps, frames);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray data = f.readAll();
    const int length = 144 * kbps * 1000 / 44100;
    auto be32 = [](quint32 v) {
        QByteArray out;
        for (int shift = 24; shift >= 0; shift -= 8) out += char((v >> shift) & 0xFF);
        return out;
    };
    const QByteArray info = QByteArray("Info") + be32(3) + be32(quint32(frames)) +
                            be32(quint32(qint64(frames) * length * bytes_permille / 1000));
    data.replace(36, info.size(), info);  // after the header and the stereo side information
    f.seek(0);
    f.write(data);
}

TEST_F(TagsTest, ConstantBitrateFilesShowTheirNominalRate) {
    const struct {
        int kbps;
        int permille;
    } nominal[] = {{320, 1010}, {192, 1010}, {128, 1000}, {320, 985}};
    for (const auto& c : nominal) {
        const QString path = in_tmp(QStringLiteral("cbr_%1_%2.mp3").arg(c.kbps).arg(c.permille));
        write_cbr_with_info(path, c.kbps, 400, c.permille);
        EXPECT_EQ(read_tags(path).bitrate, c.kbps) << c.kbps << " kbps, info counting " << c.permille << " per mille";
    }
    // An average far from the first frame's rate is a variable rate: it stays the average.
    const QString vbr = in_tmp(QStringLiteral("vbr.mp3"));
    write_cbr_with_info(vbr, 128, 400, 1300);
    EXPECT_GT(read_tags(vbr).bitrate.value_or(0), 160);
}

TEST_F(TagsTest, Mp3StreamAndId3Frames) {
    audio::write_mp3(in_tmp("untagged_320.mp3"), 320);
    expect(read_tags(in_tmp("untagged_320.mp3")), {.bitrate = 320}, "no tag: bitrate alone");

    audio::write_mp3(in_tmp("v23.mp3"), 128);
    audio::tag_id3(in_tmp("v23.mp3"),
                   {{"TIT2", {" Name "}}, {"TPE1", {"Artist"}}, {"TALB", {"Album"}}, {"TBPM", {"128.00"}}, {"TKEY", {"8A"}}},
                   3);
    expect(read_tags(in_tmp("v23.mp3")), {128, "Name", "Artist", "Album", 128.0, "Am"}, "ID3v2.3");

    audio::write_mp3(in_tmp("v24_multi.mp3"));
    audio::tag_id3(in_tmp("v24_multi.mp3"), {{"TIT2", {"  ", "Name"}}, {"TBPM", {"128 BPM"}}, {"TKEY", {"Hello there"}}}, 4);
    expect(read_tags(in_tmp("v24_multi.mp3")), {320, "", "", "", std::nullopt, "Hell"},
           "a blank first text counts as empty; a tempo with a unit is left out; an unknown key keeps four characters");

    // An ID3v1 tag fills what an ID3v2 tag lacks, as taggers of old MP3s left them.
    audio::write_mp3(in_tmp("v1_only.mp3"));
    {
        TagLib::MPEG::File f(QFile::encodeName(in_tmp("v1_only.mp3")).constData());
        f.ID3v1Tag(true)->setTitle("Old title");
        f.ID3v1Tag(true)->setArtist("Old artist");
        ASSERT_TRUE(f.save(TagLib::MPEG::File::ID3v1));
    }
    const TagRecord v1 = read_tags(in_tmp("v1_only.mp3"));
    EXPECT_EQ(v1.title, "Old title");
    EXPECT_EQ(v1.artist, "Old artist");

    audio::write_mp3(in_tmp("no_tempo.mp3"));
    audio::tag_id3(in_tmp("no_tempo.mp3"), {{"TPE1", {"Solo"}}}, 4);
    expect(read_tags(in_tmp("no_tempo.mp3")), {320, "", "Solo", "", 0.0, ""}, "no tempo and no key tag");
}

TEST_F(TagsTest, WavAndAiffCarryId3Chunks) {
    audio::write_wav(in_tmp("tagged.wav"));
    audio::tag_id3(in_tmp("tagged.wav"), {{"TIT2", {"Wave"}}, {"TPE1", {"Artist"}}}, 3);
    expect(read_tags(in_tmp("tagged.wav")), {1411, "Wave", "Artist", "", 0.0, ""}, "WAV");

    audio::write_aiff(in_tmp("tagged.aiff"));
    audio::tag_id3(in_tmp("tagged.aiff"), {{"TIT2", {"Aiff"}}, {"TKEY", {"F#m"}}}, 4);
    const TagRecord aiff = read_tags(in_tmp("tagged.aiff"));
    EXPECT_EQ(aiff.title, "Aiff");
    EXPECT_EQ(aiff.key, "F#m");
    EXPECT_TRUE(aiff.bitrate.has_value());
}

TEST_F(TagsTest, VorbisCommentsIgnoreCaseAndFallBackToAuthor) {
    audio::write_flac(in_tmp("comments.flac"));
    audio::tag_vorbis(in_tmp("comments.flac"), {{"TITLE", "Name"}, {"AUTHOR", "Writer"}, {"BPM", "174"},
                                                {"INITIALKEY", "8A"}, {"KEY", "C"}});
    expect(read_tags(in_tmp("comments.flac")), {read_tags(in_tmp("comments.flac")).bitrate, "Name", "Writer", "", 174.0, "Am"},
           "FLAC: initialkey before key, Author as the last artist name");

    audio::write_ogg_vorbis(in_tmp("comments.ogg"));
    audio::tag_vorbis(in_tmp("comments.ogg"), {{"title", "Ogg"}, {"artist", "Band"}, {"KEY", "1m"}});
    const TagRecord ogg = read_tags(in_tmp("comments.ogg"));
    EXPECT_EQ(ogg.title, "Ogg");
    EXPECT_EQ(ogg.artist, "Band");
    EXPECT_EQ(ogg.key, "Am");

    audio::write_opus(in_tmp("comments.opus"));
    audio::tag_vorbis(in_tmp("comments.opus"), {{"ALBUM", "Opus Album"}});
    EXPECT_EQ(read_tags(in_tmp("comments.opus")).album, "Opus Album");

    audio::write_ogg_vorbis(in_tmp("no_comments.ogg"));
    const TagRecord bare = read_tags(in_tmp("no_comments.ogg"));
    EXPECT_FALSE(bare.title.has_value());
    EXPECT_FALSE(bare.empty());  // the stream was read
}

TEST_F(TagsTest, AnEmptyFirstValueIsTheValueEvenWhenALaterOneHasText) {
    // TIT2 of ["", "Name"] is stored as 03 00 4E 61 6D 65 (UTF-8), or with a byte order mark
    // before each value in UTF-16; Vorbis comments hold "TITLE=" before "TITLE=Name".
    audio::write_mp3(in_tmp("v24.mp3"));
    audio::tag_id3(in_tmp("v24.mp3"), {{"TIT2", {"", "Name"}}, {"TPE1", {"Artist", ""}}}, 4);
    audio::write_mp3(in_tmp("v23.mp3"));
    audio::tag_id3(in_tmp("v23.mp3"), {{"TIT2", {"", "Name"}}, {"TPE1", {"Artist", ""}}}, 3);
    audio::write_wav(in_tmp("id3.wav"));
    audio::tag_id3(in_tmp("id3.wav"), {{"TIT2", {"", "Name"}}, {"TPE1", {"Artist", ""}}}, 3);
    audio::write_aiff(in_tmp("id3.aiff"));
    audio::tag_id3(in_tmp("id3.aiff"), {{"TIT2", {"", "Name"}}, {"TPE1", {"Artist", ""}}}, 4);
    const QList<QByteArray> comments{"TITLE=", "title=Name", "ARTIST=Artist", "ARTIST="};
    audio::write_flac(in_tmp("comments.flac"), comments);
    audio::write_ogg_vorbis(in_tmp("comments.ogg"), comments);
    audio::write_opus(in_tmp("comments.opus"), comments);
    for (const char* name : {"v24.mp3", "v23.mp3", "id3.wav", "id3.aiff", "comments.flac", "comments.ogg", "comments.opus"}) {
        SCOPED_TRACE(name);
        const TagRecord r = read_tags(in_tmp(name));
        EXPECT_EQ(r.title, "");
        EXPECT_EQ(r.artist, "Artist");
    }

    // A comment block whose only field is empty is still a tag with an entry.
    audio::write_flac(in_tmp("only_empty.flac"), {"TITLE="});
    EXPECT_EQ(read_tags(in_tmp("only_empty.flac")).title, "");
    EXPECT_EQ(read_tags(in_tmp("only_empty.flac")).bpm, 0.0);
}

TEST_F(TagsTest, Mp4AtomsWithTempoAndFreeformKey) {
    audio::write_m4a(in_tmp("atoms.m4a"), {{"\xA9nam", "Title"},
                                           {"\xA9" "ART", "Artist"},
                                           {"\xA9" "alb", "Album"},
                                           {"tmpo", "128"},
                                           {"----:com.apple.iTunes:initialkey", "8A"}});
    expect(read_tags(in_tmp("atoms.m4a")), {256, "Title", "Artist", "Album", 128.0, "Am"}, "M4A");

    // Bytes that are not UTF-8 are dropped from the text, not replaced.
    audio::write_m4a(in_tmp("bad_bytes_key.m4a"), {{"----:com.apple.iTunes:initialkey", "\xFF" "8\xC3" "A"}});
    EXPECT_EQ(read_tags(in_tmp("bad_bytes_key.m4a")).key, "Am");

    // An ALAC file named for its codec is still recognised by its content.
    audio::write_m4a(in_tmp("named.alac"), {{"\xA9nam", "Lossless"}});
    EXPECT_EQ(read_tags(in_tmp("named.alac")).title, "Lossless");
}

TEST_F(TagsTest, AsfContentDescriptionAndAttributes) {
    audio::write_wma(in_tmp("tagged.wma"), "Title", "Author",
                     {{"WM/AlbumTitle", "Album"}, {"WM/BeatsPerMinute", "100"}, {"WM/InitialKey", "Ebm"}});
    expect(read_tags(in_tmp("tagged.wma")), {128, "Title", "Author", "Album", 100.0, "Ebm"}, "WMA");
}

TEST_F(TagsTest, AddedTimeIsCreationElseCtime) {
    FileStatus st;
    st.mtime = 10;
    st.ctime = 20;
    EXPECT_EQ(added_time(st), 20.0);
    st.birthtime = 30;
    EXPECT_EQ(added_time(st), 30.0);
}

}  // namespace
}  // namespace quarlo::test
