// Serato's folders, their stamp and the combined load.
#include "library/collections_fixture.h"

#include "core/settings.h"

#include <QFile>
#include <gtest/gtest.h>

namespace quarlo::test {
namespace {

using namespace library;
using namespace djfiles;

class SeratoDirs : public CollectionsTest {
protected:
    // Only names the folder; nothing is on disk until database(), crate() or session() writes
    // there, so a test can check the empty state first.
    SeratoFolder music() const { return {home() + "/Music/_Serato_"}; }
};

// A folder counts once it holds a file named "database V2". The order is fixed: the chosen folder,
// the Music folder in the home folder, the Music folder the system names, then the drives.
TEST_F(SeratoDirs, FindsEachFolderOnceInItsOrder) {
    const QString d = fake_drives().add_drive("D:", DriveKind::Removable);
    const QString a = fake_drives().add_drive("A:", DriveKind::Removable);
    const QString e = fake_drives().add_drive("E:");
    Settings settings(in_tmp("settings.json"));
    EXPECT_TRUE(serato_db::find_dirs(&settings).isEmpty());

    music().database({});
    SeratoFolder{d + "_Serato_"}.database({});
    SeratoFolder{a + "_Serato_"}.database({});  // drives A and B are never tried
    QDir().mkpath(e + "_Serato_/database V2");  // a folder of that name does not count
    // A crate without a database file isn't enough either, so E: never appears in the lists below.
    SeratoFolder{e + "_Serato_"}.crate("x.crate", {});
    // Leads to the same folder as music() by a roundabout spelling, to show that folders are
    // compared by where they lead and not by their text.
    const QString chosen_form = home() + "/Music/../Music/./_Serato_/";
    // Without settings there is no chosen folder, and the search starts at the Music folder.
    EXPECT_EQ(serato_db::find_dirs(nullptr), QStringList({music().dir, d + "_Serato_"}));

    // The chosen folder first, in its own spelling; the same folder is not listed again.
    settings.set("serato_dir", chosen_form.toStdString());
    EXPECT_EQ(serato_db::find_dirs(&settings), QStringList({chosen_form, d + "_Serato_"}));
    // A chosen folder by any name, and the Music folder the system names.
    const SeratoFolder mine{in_tmp("My Serato")};
    mine.database({});
    const SeratoFolder elsewhere{in_tmp("Audio/_Serato_")};
    elsewhere.database({});
    fake_drives().set_music(in_tmp("Audio"));
    settings.set("serato_dir", mine.dir.toStdString());
    EXPECT_EQ(serato_db::find_dirs(&settings), QStringList({mine.dir, music().dir, elsewhere.dir, d + "_Serato_"}));
    // An empty setting counts as no choice.
    settings.set("serato_dir", "");
    EXPECT_EQ(serato_db::find_dirs(&settings).first(), music().dir);
}

// The stamp holds one entry for each file, in the order database, crates, sessions, so it grows
// from 1 to 3 here. Equal stamps mean that nothing has to be read again, so an unchanged folder
// must give the same stamp twice.
TEST_F(SeratoDirs, StampFollowsEveryFile) {
    const SeratoFolder f = music();
    f.database({});
    EXPECT_EQ(serato_db::stamp({f.dir}).size(), 1u);
    f.crate("A.crate", {});
    const QString session = f.session("1.session", {{.path = "C:\\a.mp3", .start = MAY17, .seconds = 60}});
    const Stamp before = serato_db::stamp({f.dir});
    ASSERT_EQ(before.size(), 3u);
    EXPECT_EQ(before[0].path, f.dir + "/database V2");
    EXPECT_EQ(serato_db::stamp({f.dir}), before);
    // Serato appends to the session file during the gig.
    QFile s(session);
    ASSERT_TRUE(s.open(QIODevice::Append));
    s.write(rec("oent", adat({.path = "C:\\b.mp3", .start = MAY17 + 300, .seconds = 60})));
    s.close();
    // Set by hand so that the new time differs for certain, even if both writes fall within one
    // tick of the file system's clock.
    set_mtime(session, before[2].mtime + 5);
    const Stamp after = serato_db::stamp({f.dir});
    EXPECT_NE(after, before);
    // Of the three entries only the session is history, so a reader of two stamps can tell a gig
    // in progress from a change to the songs or crates.
    EXPECT_TRUE(serato_db::is_history_file(after[2].path));
    EXPECT_FALSE(serato_db::is_history_file(after[1].path));
    EXPECT_FALSE(serato_db::is_history_file(after[0].path));
}

// Database and crate paths are relative to the drive that holds the folder unless they name a
// drive themselves. So "D:/Gig/b.mp3" on C: and "Gig/b.mp3" on D: are the same song, and three
// songs remain of the four records.
TEST_F(SeratoDirs, FoldersJoinWithPlayCountsFromTheirSessions) {
    const QString d = fake_drives().add_drive("D:");
    const SeratoFolder own = music();
    const SeratoFolder usb{d + "_Serato_"};
    own.database({{.path = "Users/dj/Music/a.mp3", .title = "A"}, {.path = "D:/Gig/b.mp3", .title = "B on C"}});
    usb.database({{.path = "Gig/b.mp3", .title = "B"}, {.path = "Gig/c.mp3", .title = "C"}});
    // Only the last part of "House%%Deep" becomes the playlist name. It then meets the "Deep"
    // crate of the other folder, and song b lists that name once.
    own.crate("House%%Deep.crate", {"Users/dj/Music/a.mp3", "D:/Gig/b.mp3"});
    usb.crate("Deep.crate", {"Gig/b.mp3"});
    usb.crate("Warm.crate", {"Gig/b.mp3"});
    const QString a = c + "Users/dj/Music/a.mp3";
    const QString b = d + "Gig/b.mp3";
    // Play counts add up over both folders: a.mp3 is played twice here and once in 2.session,
    // which makes 3, and b.mp3 once. The play of nowhere.mp3 adds no song, as it is in no
    // database.
    own.session("1.session", {{.path = "C:\\Users\\dj\\Music\\a.mp3", .start = MAY17, .seconds = 60},
                              {.path = "D:\\Gig\\b.mp3", .start = MAY17 + 300, .seconds = 60},
                              {.path = "C:\\Users\\dj\\Music\\a.mp3", .start = MAY17 + 600, .seconds = 60},
                              {.path = "C:\\nowhere.mp3", .start = MAY17 + 900, .seconds = 60}});
    // A day earlier than the other session, yet listed second, because its folder comes second.
    usb.session("2.session", {{.path = "C:\\Users\\dj\\Music\\a.mp3", .start = MAY17 - 86400, .seconds = 60}});

    LogCapture log;
    const CollectionData data = serato_db::load({own.dir, usb.dir}, serato_db::FindSqlite{});
    ASSERT_EQ(data.songs.size(), 3u);
    EXPECT_EQ((*data.songs.find(path_key(b)))->title, "B");  // the later folder's record
    EXPECT_EQ((*data.songs.find(path_key(a)))->playcount, 3);
    EXPECT_EQ((*data.songs.find(path_key(b)))->playcount, 1);
    EXPECT_EQ((*data.songs.find(path_key(d + "Gig/c.mp3")))->playcount, 0);
    EXPECT_EQ(*data.playlists.find(path_key(b)), QStringList({"Deep", "Warm"}));
    ASSERT_EQ(data.history.size(), 2u);
    EXPECT_EQ(data.history[0].name, "Serato 2024-05-17 #1");  // folder order, not time order
    // "2 in crates" counts songs, not crates: a.mp3 and b.mp3 are in some crate, c.mp3 is in none.
    EXPECT_EQ(log.count("Serato " + own.dir + "; " + usb.dir + ": 3 songs, 2 in crates, 2 history sets", "INFO"), 1);

    // One folder given as text; nothing at all.
    EXPECT_EQ(serato_db::load(usb.dir).songs.size(), 2u);
    EXPECT_TRUE(serato_db::load(QStringList{}).songs.empty());
    EXPECT_EQ(log.count("Serato : 0 songs, 0 in crates, 0 history sets", "INFO"), 1);
}

// Damage costs only what can't be read: a bad database file gives way to the folders, and a bad
// file in a folder counts up to the damage. None of it may throw or empty the rest.
TEST_F(SeratoDirs, DamagedFilesLoseOnlyTheirPart) {
    const SeratoFolder f = music();
    f.database({{.path = "Users/dj/Music/a.mp3", .title = "A"}});
    f.crate("Deep.crate", {"Users/dj/Music/a.mp3"});
    // A master.sqlite that is no database: the folders are read instead.
    const QString bad = in_tmp("master.sqlite");
    put_file(bad, QByteArray(2048, 'z'));
    LogCapture log;
    const CollectionData d = serato_db::load({f.dir}, bad);
    EXPECT_EQ(log.count("Serato 5 database " + bad + " — falling back to the old files", "ERROR"), 1);
    EXPECT_EQ(d.songs.size(), 1u);
    EXPECT_EQ(d.playlists.size(), 1u);

    // Garbage and cut files anywhere count as empty from the damage on.
    write_file(f.dir + "/database V2", QByteArray("otrk\xFF\xFF\xFF\xF0garbage", 15));
    // Three bytes are too few even for a record's name and length, which take eight.
    write_file(f.dir + "/Subcrates/Broken.crate", QByteArray(3, '\x01'));
    // Cut short as if still being written: the outer record promises 16 bytes and 12 follow. The
    // size 20 is given because the text contains zero bytes, and the literal is split because
    // "\x10" would otherwise take the letters "ada" as further hex digits.
    write_file(f.dir + "/History/Sessions/9.session", QByteArray("oent\0\0\0\x10" "adat\0\0\0\x08\0\0\0\x02", 20));
    const CollectionData e = serato_db::load(f.dir, QString());
    EXPECT_TRUE(e.songs.empty());
    EXPECT_TRUE(e.history.empty());
    EXPECT_EQ(log.count("Serato database", "ERROR"), 0);
    // ...and the log names each damaged file and how much of it counted; the session Serato may
    // still be writing is not called damaged.
    EXPECT_EQ(log.count("Serato file " + f.dir + "/database V2 is damaged at byte 0 of 15: read 0 songs before it", "WARNING"), 1);
    EXPECT_EQ(log.count("Serato file " + f.dir + "/Subcrates/Broken.crate is damaged at byte 0 of 3", "WARNING"), 1);
    EXPECT_EQ(log.count("Serato file " + f.dir + "/History/Sessions/9.session"), 0);
}

// The length is the only way to find the next record, so after a wrong one the rest can't be
// trusted: song A is kept, B and C are lost, and the log gives the byte where B begins.
TEST_F(SeratoDirs, AFlippedLengthInTheMiddleIsLoggedWithTheSongsReadBeforeIt) {
    const SeratoFolder f = music();
    f.database({{.path = "Users/dj/Music/a.mp3", .title = "A"},
                {.path = "Users/dj/Music/b.mp3", .title = "B"},
                {.path = "Users/dj/Music/c.mp3", .title = "C"}});
    const QString db = f.dir + "/database V2";
    QFile in(db);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray bytes = in.readAll();
    in.close();
    // Searching from one past the first match finds the start of the second song's record.
    const qsizetype second = bytes.indexOf("otrk", bytes.indexOf("otrk") + 1);
    ASSERT_GT(second, 0);
    // The length follows the four letters with its highest byte first, so changing that byte makes
    // it far larger than the file.
    bytes[second + 4] = '\x7F';  // one bit more in the second song's length
    write_file(db, bytes);
    LogCapture log;
    EXPECT_EQ(serato_db::read_database(f.dir).size(), 1u);
    EXPECT_EQ(log.count(QStringLiteral("Serato file %1 is damaged at byte %2 of %3: read 1 songs before it")
                            .arg(db).arg(second).arg(bytes.size()),
                        "WARNING"),
              1);
    // A whole file says nothing.
    f.database({{.path = "Users/dj/Music/a.mp3", .title = "A"}});
    serato_db::read_database(f.dir);
    // Still the one line from the damaged read above; reading the whole file has added none.
    EXPECT_EQ(log.count("Serato file"), 1);
}

// During a gig only the sessions grow, so they can be read again without the databases and crates.
// The refresh takes the songs of the last load and hands back a new song map only when some play
// count differs.
TEST_F(SeratoDirs, HistoryAloneIsReadAgainWithItsPlayCounts) {
    const SeratoFolder f = music();
    f.database({{.path = "Users/dj/Music/a.mp3", .title = "A"}, {.path = "Users/dj/Music/b.mp3", .title = "B"}});
    const QString a = c + "Users/dj/Music/a.mp3";
    std::vector<SessionEntry> tonight = {{.path = "C:\\Users\\dj\\Music\\a.mp3", .start = MAY17, .seconds = 60}};
    f.session("1.session", tonight);
    // Filled by the full load and passed on to each refresh, with one entry for the one session
    // file.
    serato_db::SessionCache cache;
    const CollectionData first = serato_db::load({f.dir}, {}, &cache);
    EXPECT_EQ(cache.size(), 1u);

    // Nothing new played: the songs stay as they were.
    serato_db::HistoryRefresh same = serato_db::refresh_history({f.dir}, first.songs, &cache);
    EXPECT_EQ(same.history, first.history);
    // No songs returned means that the caller can keep the ones it has.
    EXPECT_FALSE(same.songs);

    tonight.push_back({.path = "C:\\Users\\dj\\Music\\b.mp3", .start = MAY17 + 300, .seconds = 60});
    // Writes the same file again with one more play; the cached entry must not hide the growth.
    f.session("1.session", tonight);
    const serato_db::HistoryRefresh grown = serato_db::refresh_history({f.dir}, first.songs, &cache);
    ASSERT_EQ(grown.history.size(), 1u);
    EXPECT_EQ(grown.history[0].paths.size(), 2);
    ASSERT_TRUE(grown.songs);
    // Up from 0: b.mp3 was in the database from the start but had not been played at the first
    // load.
    EXPECT_EQ((*grown.songs->find(path_key(c + "Users/dj/Music/b.mp3")))->playcount, 1);
    // Songs whose count stayed are the very same records.
    EXPECT_EQ(*grown.songs->find(path_key(a)), *first.songs.find(path_key(a)));
}

}  // namespace
}  // namespace quarlo::test
