// The RIFF INFO list of WAV songs, read and rewritten byte for byte.
#include "hebrew/errors.h"
#include "hebrew/guarded_write.h"
#include "hebrew/riff_info.h"
#include "hebrew_fixture.h"
#include "support/planted_link.h"

namespace quarlo::hebtag {
namespace {

using test::audio::info_list;
using test::audio::riff_chunk;
using test::audio::riff_wave;
using test::audio::wav_fmt;

QByteArray le32(quint32 v) {
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i) b[i] = char((v >> (8 * i)) & 0xFF);
    return b;
}

class RiffInfo : public test::HebrewTest {
protected:
    QString wav(const QByteArray& bytes) {
        const QString p = song(QStringLiteral("song.wav"));
        test::audio::write_file(p, bytes);
        return p;
    }
    std::vector<ChunkEntry> walk(const QString& p) {
        io::InFile f(p);
        auto chunks = _riff_chunks(f);
        EXPECT_TRUE(chunks.has_value());
        return chunks.value_or(std::vector<ChunkEntry>{});
    }
};

TEST_F(RiffInfo, TwelveByteFileGetsTheExampleList) {
    const QString p = wav(QByteArray("RIFF") + le32(999) + "WAVE");
    EXPECT_EQ(read_riff_info(p), TagMap{});
    ASSERT_TRUE(write_riff_info(p, {QStringLiteral("abc"), {}, {}}));
    const QByteArray list = QByteArray("LIST") + le32(16) + "INFO" + "INAM" + le32(4) + QByteArray("abc\0", 4);
    EXPECT_EQ(bytes(p), QByteArray("RIFF") + le32(28) + "WAVE" + list);
    EXPECT_FALSE(QFile::exists(_info_tmp_path(p)));
    // A two-letter title takes a zero byte and a pad byte: the same 16-byte list.
    ASSERT_TRUE(write_riff_info(p, {QStringLiteral("ab"), {}, {}}));
    EXPECT_EQ(bytes(p).mid(12), QByteArray("LIST") + le32(16) + "INFO" + "INAM" + le32(3) + QByteArray("ab\0\0", 4));
    EXPECT_EQ(read_riff_info(p).title, QStringLiteral("ab"));
}

TEST_F(RiffInfo, NewListGoesBeforeTheDataAndKeepsEveryOtherByte) {
    const QByteArray data = riff_chunk("data", QByteArray(40, '\x11'));
    const QString p = wav(riff_wave(wav_fmt() + data));
    ASSERT_TRUE(write_riff_info(p, {QStringLiteral("שיר"), QStringLiteral("זמר"), {}}));
    const QByteArray out = bytes(p);
    const QByteArray list = info_list({{"INAM", QStringLiteral("שיר").toUtf8() + '\0'}, {"IART", QStringLiteral("זמר").toUtf8() + '\0'}});
    EXPECT_EQ(out, riff_wave(wav_fmt() + list + data));
    EXPECT_EQ(read_riff_info(p), (TagMap{QStringLiteral("שיר"), QStringLiteral("זמר"), {}}));
    // Three empty values still rewrite the file; an existing list is written back as it was.
    ASSERT_TRUE(write_riff_info(p, {}));
    EXPECT_EQ(bytes(p), out);
}

TEST_F(RiffInfo, AllEmptyWithoutAListAddsAnEmptyOne) {
    const QByteArray data = riff_chunk("data", QByteArray(8, '\x22'));
    const QString p = wav(riff_wave(wav_fmt() + data));
    ASSERT_TRUE(write_riff_info(p, {}));
    EXPECT_EQ(bytes(p), riff_wave(wav_fmt() + QByteArray("LIST") + le32(4) + "INFO" + data));
}

TEST_F(RiffInfo, OtherItemsKeepTheirBytesAndPlace) {
    const QByteArray list = info_list({{"IART", "artist\0"}, {"ICMT", "note"}, {"INAM", "old\0"}, {"ISFT", "tool\0"}});
    const QByteArray data = riff_chunk("data", QByteArray(10, '\x33'));
    const QString p = wav(riff_wave(wav_fmt() + list + data));
    ASSERT_TRUE(write_riff_info(p, {QStringLiteral("T"), {}, {}}));
    const QByteArray expected = info_list({{"IART", "artist\0"}, {"ICMT", "note"}, {"ISFT", "tool\0"}, {"INAM", QByteArray("T\0", 2)}});
    EXPECT_EQ(bytes(p), riff_wave(wav_fmt() + expected + data));
}

// Converters write one list before the audio and taggers often append another; the reader
// believes the last. A write that changed only one of them would be read back as unchanged.
TEST_F(RiffInfo, EveryInfoListGetsTheSameEdit) {
    const QByteArray first = info_list({{"INAM", QByteArray("one\0", 4)}, {"IART", QByteArray("a1\0", 3)}});
    const QByteArray second = info_list({{"ICMT", QByteArray("note")}, {"INAM", QByteArray("two\0", 4)}, {"IPRD", QByteArray("", 0)}});
    const QByteArray data = riff_chunk("data", QByteArray(4, '\x44'));
    const QString p = wav(riff_wave(wav_fmt() + first + data + second));
    EXPECT_EQ(read_riff_info(p), (TagMap{QStringLiteral("two"), QStringLiteral("a1"), {}}));
    ASSERT_TRUE(write_riff_info(p, {QStringLiteral("new"), {}, QStringLiteral("album")}));
    const QByteArray first_after = info_list({{"IART", QByteArray("a1\0", 3)}, {"INAM", QByteArray("new\0", 4)}, {"IPRD", QByteArray("album\0", 6)}});
    const QByteArray second_after = info_list({{"ICMT", QByteArray("note")}, {"INAM", QByteArray("new\0", 4)}, {"IPRD", QByteArray("album\0", 6)}});
    EXPECT_EQ(bytes(p), riff_wave(wav_fmt() + first_after + data + second_after));
    EXPECT_EQ(read_riff_info(p), (TagMap{QStringLiteral("new"), QStringLiteral("a1"), QStringLiteral("album")}));
    // Taking the program's items out (an undo) takes them out of every list.
    ASSERT_TRUE(write_riff_info(p, {{}, QStringLiteral("a2"), {}}, Empty::Remove));
    EXPECT_EQ(bytes(p), riff_wave(wav_fmt() + info_list({{"IART", QByteArray("a2\0", 3)}}) + data +
                                  info_list({{"ICMT", QByteArray("note")}, {"IART", QByteArray("a2\0", 3)}})));
}

// Real files have a handful of chunks; a hostile one of millions made every walk take seconds.
// Past MAX_RIFF_CHUNKS the file is refused whole: nothing is read from it, nothing written.
TEST_F(RiffInfo, AFileOfTooManyChunksIsRefused) {
    const QByteArray empty_chunks = QByteArray("junk\0\0\0\0", 8).repeated(qsizetype(MAX_RIFF_CHUNKS));
    const QByteArray list = info_list({{"INAM", QByteArray("x\0", 2)}});
    const QString p = wav(riff_wave(wav_fmt() + empty_chunks + list + riff_chunk("data", QByteArray(8, '\x44'))));
    const QByteArray before = bytes(p);
    EXPECT_EQ(read_riff_info(p), TagMap{});
    EXPECT_THROW(write_riff_info(p, {QStringLiteral("y"), {}, {}}), FileError);
    EXPECT_THROW(_write(p, {QStringLiteral("y"), {}, {}}), FileError);
    EXPECT_EQ(bytes(p), before);
    EXPECT_FALSE(QFile::exists(_info_tmp_path(p)));
    // One chunk fewer is still a WAV like any other.
    const QString fewer = wav(riff_wave(wav_fmt() + empty_chunks.left(empty_chunks.size() - 16) + list));
    EXPECT_EQ(read_riff_info(fewer).title, QStringLiteral("x"));
}

TEST_F(RiffInfo, MissingPadByteIsToleratedAndWrittenBack) {
    // An odd chunk without its pad byte, then the INFO list right after its data; one byte
    // later there is no plausible header.
    const QByteArray odd = riff_chunk("junk", QByteArray("abc"), false);
    const QByteArray list = info_list({{"INAM", QByteArray("x\0", 2)}});
    const QByteArray data = riff_chunk("data", QByteArray(6, '\x55'));
    const QString p = wav(riff_wave(wav_fmt() + odd + list + data));
    const auto chunks = walk(p);
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_FALSE(chunks[1].pad);
    EXPECT_EQ(chunks[2].cid, QByteArray("LIST"));
    EXPECT_EQ(read_riff_info(p).title, QStringLiteral("x"));
    ASSERT_TRUE(write_riff_info(p, {QStringLiteral("y"), {}, {}}));
    EXPECT_EQ(bytes(p), riff_wave(wav_fmt() + riff_chunk("junk", "abc") + info_list({{"INAM", QByteArray("y\0", 2)}}) + data));
}

TEST_F(RiffInfo, ShortAndOversizedEndings) {
    // An odd last chunk followed by one byte: that byte is its pad, written back as zero.
    {
        const QString p = wav(riff_wave(wav_fmt() + riff_chunk("data", "abc", false) + "Z"));
        EXPECT_TRUE(walk(p).back().pad);
        ASSERT_TRUE(write_riff_info(p, {}));
        EXPECT_TRUE(bytes(p).endsWith(QByteArray("abc\0", 4)));
    }
    // A data chunk that claims more than the file holds (a cut recording, or 0xFFFFFFFF).
    for (const quint32 claimed : {quint32(1000), quint32(0xFFFFFFFF)}) {
        const QByteArray sound(20, '\x66');
        const QString p = wav(riff_wave(wav_fmt() + QByteArray("data") + le32(claimed) + sound));
        EXPECT_EQ(walk(p).back().size, 20);
        ASSERT_TRUE(write_riff_info(p, {QStringLiteral("t"), {}, {}}));
        EXPECT_EQ(bytes(p), riff_wave(wav_fmt() + info_list({{"INAM", QByteArray("t\0", 2)}}) + riff_chunk("data", sound)));
    }
    // Fewer than eight bytes after the last chunk: passed over, then dropped.
    {
        const QByteArray data = riff_chunk("data", QByteArray(4, '\x77'));
        const QString p = wav(riff_wave(wav_fmt() + data + "xyz"));
        EXPECT_EQ(walk(p).size(), 2u);
        ASSERT_TRUE(write_riff_info(p, {}));
        EXPECT_EQ(bytes(p), riff_wave(wav_fmt() + QByteArray("LIST") + le32(4) + "INFO" + data));
    }
}

TEST_F(RiffInfo, ItemRunningPastItsListAndTinyLists) {
    // The item claims 50 bytes but its list ends after 3: the bytes there are its value.
    const QByteArray body = QByteArray("INFO") + "INAM" + le32(50) + "abc";
    const QByteArray tiny = QByteArray("LIST") + le32(2) + "IN";
    const QString p = wav(riff_wave(wav_fmt() + tiny + riff_chunk("LIST", body)));
    EXPECT_EQ(read_riff_info(p).title, QStringLiteral("abc"));
    const auto items = _info_items(body.mid(4));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].raw, QByteArray("abc"));
}

TEST_F(RiffInfo, HugeListIsCopiedNotTakenForInfo) {
    const qint64 big = MAX_INFO_LIST + 2;
    const QByteArray huge = QByteArray("LIST") + le32(quint32(big)) + "INFO" + "INAM" + le32(4) + "bad" + QByteArray(1, '\0') +
                            QByteArray(qsizetype(big - 16), '\x01');
    const QByteArray data = riff_chunk("data", QByteArray(8, '\x12'));
    const QString p = wav(riff_wave(wav_fmt() + huge + data));
    EXPECT_EQ(read_riff_info(p), TagMap{});
    ASSERT_TRUE(write_riff_info(p, {QStringLiteral("t"), {}, {}}));
    EXPECT_EQ(bytes(p), riff_wave(wav_fmt() + huge + info_list({{"INAM", QByteArray("t\0", 2)}}) + data));
}

TEST_F(RiffInfo, RefusalsTouchNothing) {
    // Not RIFF/WAVE.
    const QString other = song(QStringLiteral("x.wav"));
    test::audio::write_file(other, QByteArray("RIFF") + le32(4) + "AVI ");
    EXPECT_FALSE(write_riff_info(other, {QStringLiteral("t"), {}, {}}));
    EXPECT_FALSE(QFile::exists(_info_tmp_path(other)));
    // Missing: reading gives nothing, writing throws.
    const QString missing = song(QStringLiteral("missing.wav"));
    EXPECT_EQ(read_riff_info(missing), TagMap{});
    EXPECT_THROW(write_riff_info(missing, {QStringLiteral("t"), {}, {}}), FileError);
    // Over 4 GiB (a sparse file): refused before anything is written.
    const QString huge = song(QStringLiteral("huge.wav"));
    test::audio::write_file(huge, riff_wave(wav_fmt() + QByteArray("data") + le32(0xFFFFFFF0u)));
    const QByteArray head = bytes(huge);
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.resize((qint64(1) << 32) + 64));
    }
    EXPECT_THROW(write_riff_info(huge, {QStringLiteral("t"), {}, {}}), FileError);
    EXPECT_FALSE(QFile::exists(_info_tmp_path(huge)));
    QFile f(huge);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.read(head.size()), head);
    EXPECT_EQ(f.size(), (qint64(1) << 32) + 64);
}

// A link planted beside the song at the rewrite's temporary name (a music folder others may write
// in): the song gets its list, and the linked file is as it was.
TEST_F(RiffInfo, TheRewriteNeverWritesThroughALinkAtItsTemporaryName) {
    const QByteArray data = riff_chunk("data", QByteArray(40, '\x11'));
    const QString p = wav(riff_wave(wav_fmt() + data));
    const test::PlantedLink link(_info_tmp_path(p), dir.path() + QStringLiteral("/outside"));
    ASSERT_TRUE(write_riff_info(p, {QStringLiteral("שיר"), {}, {}}));
    EXPECT_EQ(bytes(p), riff_wave(wav_fmt() + info_list({{"INAM", QStringLiteral("שיר").toUtf8() + '\0'}}) + data));
    EXPECT_TRUE(link.untouched_by(p));
    EXPECT_FALSE(QFileInfo::exists(_info_tmp_path(p)));
}

TEST(InfoText, DecodingAndTrimming) {
    struct Case {
        QByteArray raw;
        QString text;
    };
    const Case cases[] = {
        {QByteArray("abc\0more", 8), QStringLiteral("abc")},
        {QByteArray(), QString()},
        {QByteArray(" \t\r\n"), QString()},
        {QStringLiteral("שלום").toUtf8(), QStringLiteral("שלום")},
        // Code page 1255 bytes that are not UTF-8.
        {QByteArray("\xF9\xEC\xE5\xED"), QStringLiteral("שלום")},
        // 0xFF is undefined in code page 1255: Latin-1.
        {QByteArray("caf\xFF"), QStringLiteral("caf\u00FF")},
        // An overlong form is no UTF-8; 0xC0 0xAF are two Hebrew points in code page 1255.
        {QByteArray("\xC0\xAF"), QStringLiteral("\u05B0\u00AF")},
        // A byte-order mark and a right-to-left mark stay; a no-break space is trimmed.
        {QByteArray("\xEF\xBB\xBF" "abc"), QStringLiteral("\uFEFFabc")},
        {QStringLiteral("\u00A0abc\u200F ").toUtf8(), QStringLiteral("abc\u200F")},
    };
    for (const Case& c : cases) EXPECT_EQ(_info_text(c.raw), c.text) << c.raw.toHex().constData();
}

TEST(ChunkId, PrintableAsciiOnly) {
    EXPECT_TRUE(_chunk_id_ok("fmt "));
    EXPECT_TRUE(_chunk_id_ok("~!09"));
    EXPECT_FALSE(_chunk_id_ok("abc"));
    EXPECT_FALSE(_chunk_id_ok(QByteArray("ab\x7F" "c")));
    EXPECT_FALSE(_chunk_id_ok(QByteArray("ab\0c", 4)));
}

}  // namespace
}  // namespace quarlo::hebtag
