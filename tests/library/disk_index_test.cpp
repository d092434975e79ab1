/*
 * Checks how Library opens, fills and recovers the SQLite index at db_path. The tests drive the
 * underscored steps directly, so each runs synchronously with no background scan to wait for.
 * Results are read on two levels: row() and rows() query the database itself, while track() looks
 * in the song list that a rebuild or a scan publishes. LogCapture counts messages, because a
 * failed store or a damaged index is reported in the log and not thrown to the caller.
 */
#include "library/library_fixture.h"

#include "library/audio_maker.h"
#include "support/temp_env.h"

#include <gtest/gtest.h>

namespace quarlo::test {
namespace {

using namespace library;

class DiskIndexTest : public LibraryFixture {};

TEST_F(DiskIndexTest, AnOldIndexGainsTheNewColumnsOnce) {
    {
        // The raw connection must create the table before the library first opens this path, or
        // the nine-column CREATE would meet an existing table. The block closes it before _db()
        // runs.
        sqlite::Db old(lib->db_path);
        old.exec("CREATE TABLE files (path TEXT PRIMARY KEY, mtime REAL, size INTEGER, title TEXT, artist TEXT, "
                 "album TEXT, bpm REAL, key TEXT, bitrate INTEGER)");
        old.exec("INSERT INTO files (path, title) VALUES ('C:\\old.mp3', 'Old')");
    }
    lib->_db();
    lib->_db();  // the second opening's alter statements fail silently
    const auto r = row("C:\\old.mp3");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->title, "Old");
    // The old row gets NULL for the added column, not a made-up time.
    EXPECT_FALSE(r->has_added);
    auto db = lib->_db();
    auto q = db->prepare("SELECT name FROM pragma_table_info('files')");
    QStringList columns;
    while (q.step()) columns << q.text(0);
    // Columns 0 to 7 are path to key, so mid(8) starts at bitrate and shows each new column
    // appended once, in this order.
    EXPECT_EQ(columns.mid(8), QStringList({"bitrate", "added", "tags_unread"}));
}

TEST_F(DiskIndexTest, StoreFileReadsTagsAndLogsWhatItCannotStore) {
    const QString tagged = c + "Music/tagged.mp3";
    QDir().mkpath(c + "Music");
    audio::write_mp3(tagged, 128);
    audio::tag_id3(tagged, {{"TIT2", {"Tagged"}}});
    lib->nml.set(collection({Track{.path = tagged, .in_traktor = true}}));  // read all the same
    put_file(c + "Music/text.mp3", "not audio");

    LogCapture log;
    lib->_store_file(tagged);
    lib->_store_file(c + "Music/text.mp3");
    lib->_store_file(c + "Music/missing.mp3");
    EXPECT_EQ(log.count("add_file " + c + "Music/missing.mp3", "ERROR"), 1);

    EXPECT_EQ(row(tagged)->title, "Tagged");
    EXPECT_EQ(row(tagged)->bitrate, 128);
    EXPECT_TRUE(row(tagged)->has_added);
    // A file without readable audio still gets a row, with an empty title and bitrate 0; only the
    // missing one gets none.
    EXPECT_EQ(row(c + "Music/text.mp3")->title, "");
    EXPECT_EQ(row(c + "Music/text.mp3")->bitrate, 0);
    EXPECT_FALSE(row(c + "Music/missing.mp3"));

    put_file(c + "Music/TEXT.mp3", "not audio");
    lib->_store_file(c + "Music/TEXT.mp3");
    // Paths differing only in case are separate rows: tagged.mp3, text.mp3 and TEXT.mp3.
    EXPECT_EQ(rows(), 3);
}

TEST_F(DiskIndexTest, ADamagedIndexIsKeptAsideAndAFullScanBuildsANewOne) {
    const QString song = c + "Music/song.mp3";
    QDir().mkpath(c + "Music");
    audio::write_mp3(song);
    audio::tag_id3(song, {{"TIT2", {"On disk"}}});
    const QString known = c + "Traktor/known.mp3";
    put_file(known);
    // An index whose rows fill many pages, cut in half: its first page still reads.
    QByteArray whole;
    {
        auto db = lib->_db();
        sqlite::Transaction tx(*db);
        auto insert = db->prepare(index::INSERT);
        for (int i = 0; i < 3000; ++i)
            index::write_row(insert, {c + QStringLiteral("old/%1.mp3").arg(i), {}, {.title = QString(100, 't')}, false});
        tx.commit();
    }
    {
        QFile f(lib->db_path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        whole = f.readAll();
    }
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {{"random bytes", QByteArray(4096, '\x5A')}, {"cut in half", whole.left(whole.size() / 2)}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // A new Library per case starts with no songs in memory, so what shows after the rebuild
        // cannot come from the case before.
        lib = std::make_unique<Library>([this] { ++changes; });
        lib->db_path = in_tmp("index.db");
        put_file(lib->db_path, k.bytes);
        lib->nml.set(collection({Track{.path = known, .title = "From Traktor", .in_traktor = true}}));
        LogCapture log;
        // The start's rebuild: the songs of the collection show while the new index is built.
        ASSERT_NO_THROW(lib->rebuild());
        ASSERT_TRUE(track(known));
        EXPECT_EQ(track(known)->title, "From Traktor");
        EXPECT_EQ(log.count("index.db is damaged", "ERROR"), 1);
        QFile bad(lib->db_path + ".bad");
        ASSERT_TRUE(bad.open(QIODevice::ReadOnly));
        EXPECT_EQ(bad.readAll(), k.bytes);  // one copy, the latest, for a fault report

        lib->_scan();
        // The two files are song.mp3 and known.mp3, whose single byte is enough to count by its
        // extension.
        EXPECT_EQ(log.count("Scan done: 2 audio files, 0 removed", "INFO"), 1);
        ASSERT_TRUE(row(song));
        EXPECT_EQ(row(song)->title, "On disk");
        // No rebuild() is called after the scan, so the scan itself must publish the new song.
        EXPECT_EQ(track(song)->title, "On disk");
        EXPECT_EQ(log.count("", "ERROR"), 1);  // the damage alone
    }
}

}  // namespace
}  // namespace quarlo::test
