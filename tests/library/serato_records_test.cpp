// Serato's tagged records, their field decoders, the song database and the crates.
#include "library/collections_fixture.h"

#include "text/keys.h"

#include <gtest/gtest.h>

namespace quarlo::test {
namespace {

using namespace library;
using namespace djfiles;
using serato_db::Record;

// Turns every payload into a QByteArray of its own, so that one level of records can be compared
// as plain tag and value pairs, in the order of the bytes.
std::vector<std::pair<QString, QByteArray>> all(const QByteArray& b) {
    std::vector<std::pair<QString, QByteArray>> out;
    for (const Record& r : serato_db::records(b)) out.emplace_back(r.tag_text(), r.payload.toByteArray());
    return out;
}

TEST(SeratoRecords, LevelsEndAtTheLastWholeRecord) {
    // A record opens with eight bytes, four of tag and four of length, so zero to seven bytes
    // cannot hold even an empty one.
    for (int n = 0; n < 8; ++n) EXPECT_TRUE(all(QByteArray(n, 'x')).empty()) << n;
    // An empty payload still makes a record: "aaaa" with length 0 is listed, and the reading goes
    // on behind it.
    const QByteArray two = rec("aaaa", "") + rec("bbbb", "12");
    EXPECT_EQ(all(two), (std::vector<std::pair<QString, QByteArray>>{{"aaaa", ""}, {"bbbb", "12"}}));
    // A third record whose length runs one byte past the end.
    QByteArray cut = two + rec("cccc", "xyz");
    cut.chop(1);
    EXPECT_EQ(all(cut).size(), 2u);
    // A length near 4 GiB ends the level without reading or allocating that much.
    EXPECT_EQ(all(two + QByteArray("dddd\xFF\xFF\xFF\xFF", 8) + "tail").size(), 2u);
    // Tags are read as Latin-1, one character per byte. Read as UTF-8, E9 and F1 would be
    // malformed and the tag would not keep its four characters.
    const auto odd = all(rec("\xE9\xF1z\x01", "p"));
    ASSERT_EQ(odd.size(), 1u);
    EXPECT_EQ(odd[0].first, QString::fromLatin1("\xE9\xF1z\x01"));
    EXPECT_EQ(odd[0].first.size(), 4);
}

TEST(SeratoRecords, NumberedFieldsKeepACutValue) {
    // A field is a number, a length and the value. Number 2 comes twice and the later value wins.
    // Field 9 claims ten bytes where five are left, and keeps those five, whereas a record level
    // drops its cut record.
    const QByteArray list = field(2, "first") + field(7, "abc") + field(2, "second") + be32(9) + be32(10) + "short";
    const serato_db::Fields f = serato_db::fields(list);
    EXPECT_EQ(f.value(2).toByteArray(), "second");
    EXPECT_EQ(f.value(9).toByteArray(), "short");
    EXPECT_FALSE(f.has(1));
    // Five bytes after the last whole field are ignored.
    EXPECT_EQ(serato_db::fields(field(1, "a") + "12345").size(), 1u);
    // The largest length, 4294967295, is likewise held to the single byte that is there.
    EXPECT_EQ(serato_db::fields(be32(3) + QByteArray("\xFF\xFF\xFF\xFF", 4) + "x").value(3).toByteArray(), "x");
}

TEST(SeratoRecords, FieldDecoders) {
    // Outer blanks go, while the tab between the words stays. In the next two cases NUL units
    // vanish wherever they stand, so "a", NUL, "b" becomes "ab".
    EXPECT_EQ(serato_db::_text(utf16("  Hello\tWorld ")), "Hello\tWorld");
    EXPECT_EQ(serato_db::_text(QByteArray("\0a\0\0\0b", 6)), "ab");
    EXPECT_EQ(serato_db::_text(QByteArray("\0 \0\0\0x\0\0", 8)), "x");
    // The odd byte at the end is half a UTF-16 unit. It becomes one replacement character instead
    // of being dropped or spoiling the text before it.
    EXPECT_EQ(serato_db::_text(utf16("ab") + "c"), QString("ab") + QChar(0xFFFD));
    EXPECT_EQ(serato_db::_text(QByteArray("\xD8\x3D\0a", 4)), QString(QChar(0xFFFD)) + "a");  // a lone surrogate
    EXPECT_EQ(serato_db::_text(QByteArray("\xD8\x3D\xDE\x00", 4)), QString::fromUtf8("\xF0\x9F\x98\x80"));
    EXPECT_EQ(serato_db::_text(QByteArray()), "");

    // Units and signs are ignored. A lone comma is a decimal point, but beside a dot it only
    // groups digits: "120,5" is 120.5 and "1,234.5" is 1234.5. More than one decimal point gives
    // 0, and "1e3" gives 13 because the letter is dropped, not read as an exponent.
    const std::pair<const char*, double> floats[] = {
        {"", 0.0},       {"1.2.3", 0.0},   {"128.5", 128.5}, {"320.0kbps", 320.0}, {"-3.5", 3.5}, {".", 0.0},
        {"120,5", 120.5}, {"1,234.5", 1234.5}, {"1,2,3", 0.0}, {"1e3", 13.0},
    };
    for (const auto& [in, out] : floats) EXPECT_EQ(serato_db::_float(QString(in)), out) << in;

    // Big-endian: 00 00 10 00 is 16 * 256 = 4096. Leading zeros may take the value past eight
    // bytes, but a number too large for 64 bits stops at the maximum instead of wrapping round.
    EXPECT_EQ(serato_db::_uint(QByteArray("\0\0\x10\0", 4)), 4096u);
    EXPECT_EQ(serato_db::_uint(QByteArray()), 0u);
    EXPECT_EQ(serato_db::_uint(QByteArray(8, '\xFF')), UINT64_MAX);
    EXPECT_EQ(serato_db::_uint(QByteArray("\0\0\0\0\0\0\0\0\0\x05", 10)), 5u);
    EXPECT_EQ(serato_db::_uint(QByteArray("\x01\0\0\0\0\0\0\0\0", 9)), UINT64_MAX);  // past 64 bits
}

TEST(SeratoRecords, CrateNamesFromFileNames) {
    // The name is what follows the last "%%", without the .crate ending and outer blanks. Other
    // dots belong to the name, and nothing behind "%%" gives an empty name.
    const std::pair<const char*, const char*> names[] = {
        {"House%%Deep.crate", "Deep"}, {"A%%B%%C.crate", "C"}, {"Deep%%.crate", ""},
        {"%%.crate", ""},              {"  Techno .crate", "Techno"}, {"Wedding.2024.crate", "Wedding.2024"},
    };
    for (const auto& [in, out] : names) EXPECT_EQ(serato_db::crate_name(in), out) << in;
}

class SeratoFiles : public CollectionsTest {};

TEST_F(SeratoFiles, SongDatabaseOfAFolderOnItsDrive) {
    const QString d = fake_drives().add_drive("D:", DriveKind::Removable);
    const SeratoFolder folder{d + "_Serato_"};
    // Four songs remain of these eight: the two spellings of a.mp3 share one key, and the path of
    // slashes, the key file and the picture are left out.
    std::vector<SeratoSong> songs = {
        {.path = "Music/a.mp3", .title = "A", .artist = "Art", .album = "Alb", .genre = "House", .bpm = "127.996",
         .key = "Em", .bitrate = "1411.2kbps", .size = 123456},
        {.path = "/Music/b.mp3", .title = "B", .bpm = "1200", .bitrate = "4999.9"},
        {.path = "Music/c.mp3", .title = "C", .bpm = "1,5", .bitrate = "5000"},
        {.path = "///", .title = "no path"},
        {.path = "E:/Elsewhere/e.mp3", .title = "E"},
        {.path = "MUSIC/A.mp3", .title = "A again"},
        {.path = "Users/dj/.ssh/id_rsa", .title = "not a song"},
        {.path = "Music/cover.jpg", .title = "not a song either"},
    };
    QByteArray bytes = serato_database(songs);
    bytes += serato_song({.path = "Music/cut.mp3", .title = "cut"}).left(30);  // Serato still writing
    write_file(folder.dir + "/database V2", bytes);

    const TrackMap m = serato_db::read_database(folder.dir);
    ASSERT_EQ(m.size(), 4u);
    const CollectionPtr a = *m.find(path_key(d + "Music/a.mp3"));
    EXPECT_EQ(a->path, d + "MUSIC/A.mp3");  // the later record of that path
    EXPECT_EQ(a->title, "A again");
    const CollectionPtr b = *m.find(path_key(d + "Music/b.mp3"));
    EXPECT_EQ(b->bpm, 0.0);  // 1200 BPM is a misread field
    // The fraction is cut off, so 4999.9 is kept as 4999, while the 5000 of the next song is out
    // of range and becomes 0.
    EXPECT_EQ(b->bitrate, 4999);
    const CollectionPtr cc = *m.find(path_key(d + "Music/c.mp3"));
    EXPECT_EQ(cc->bpm, 1.5);
    EXPECT_EQ(cc->bitrate, 0);
    EXPECT_EQ(cc->playcount, 0);
    EXPECT_EQ((*m.find(path_key("E:\\Elsewhere\\e.mp3")))->title, "E");  // no drive E: here

    // With only the first record left, no later one replaces it and its own fields can be checked.
    // Its tempo 127.996 comes back rounded to 128, and 1411.2kbps as 1411.
    songs.resize(1);
    folder.database(songs);
    const CollectionPtr one = *serato_db::read_database(folder.dir).find(path_key(d + "Music/a.mp3"));
    EXPECT_EQ(one->title, "A");
    EXPECT_EQ(one->artist, "Art");
    EXPECT_EQ(one->album, "Alb");
    EXPECT_EQ(one->genre, "House");
    EXPECT_EQ(one->bpm, 128.0);
    EXPECT_EQ(one->key, keys::normalize_key_text("Em"));
    EXPECT_EQ(one->bitrate, 1411);
    EXPECT_EQ(one->size, 123456);
    EXPECT_TRUE(serato_db::read_database(in_tmp("nothing here")).empty());
}

TEST_F(SeratoFiles, CratesNameTheirSongsOnce) {
    const SeratoFolder folder{c + "Music/_Serato_"};
    // The repeated path must not repeat the crate's name, and the empty path names no song. The
    // next crate also ends in "Deep", so a.mp3 meets that name from two files and still lists it
    // once.
    folder.crate("House%%Deep.crate", {"Music/a.mp3", "Music/a.mp3", "Music/b.mp3", ""});
    folder.crate("Techno%%Deep.crate", {"Music/a.mp3"});
    folder.crate("Warm Up.crate", {"/Music/b.mp3"});
    folder.crate("Deep%%.crate", {"Music/a.mp3"});
    folder.crate("._House.crate", {"Music/a.mp3"});
    // The record claims nine bytes and only four follow. This crate adds nothing, and the others
    // must still be read.
    write_file(folder.dir + "/Subcrates/Broken.crate", QByteArray("otrk\0\0\0\x09ptrk", 12));
    const PlaylistMap crates = serato_db::read_crates(folder.dir);
    ASSERT_EQ(crates.size(), 2u);
    EXPECT_EQ(*crates.find(path_key(c + "Music/a.mp3")), QStringList({"Deep"}));
    // Sorted because b.mp3 is in two crates and the test does not fix which of them is named
    // first.
    QStringList b = *crates.find(path_key(c + "Music/b.mp3"));
    b.sort();
    EXPECT_EQ(b, QStringList({"Deep", "Warm Up"}));
    EXPECT_TRUE(serato_db::read_crates(in_tmp("none")).empty());
}

}  // namespace
}  // namespace quarlo::test
