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
    EXPECT_FALSE(r->has_added);
    auto db = lib->_db();
    auto q = db->prepare("SELECT name FROM pragma_table_info('files')");
    QStringList columns;
    while (q.step()) columns << q.text(0);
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
    EXPECT_EQ(row(c + "Music/text.mp3")->title, "");
    EXPECT_EQ(row(c + "Music/text.mp3")->bitrate, 0);
    EXPECT_FALSE(row(c + "Music/missing.mp3"));

    put_file(c + "Music/TEXT.mp3", "not audio");
    lib->_store_file(c + "Music/TEXT.mp3");
    EXPECT_EQ(rows(), 3);
}

TEST_F(DiskIndexTest, AnIndexThatIsNotADatabaseFailsToOpen) {
    put_file(lib->db_path, QByteArray(4096, 'x'));
    EXPECT_THROW(lib->_db(), sqlite::Error);
    LogCapture log;
    put_file(c + "a.mp3");
    lib->_store_file(c + "a.mp3");
    EXPECT_EQ(log.count("add_file", "ERROR"), 1);
}

}  // namespace
}  // namespace quarlo::test
