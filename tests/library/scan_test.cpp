/*
 * Runs the library's scan over fake drives and checks what it leaves in the index, in the
 * published tracks, in the number of change signals and in the log. Calling _scan() runs the scan
 * on the test's own thread, while rescan() hands it to a worker, so those tests poll for the end.
 * Many tests scan twice, because the stored rows decide which files the next scan opens and which
 * rows it deletes. Others step into a running scan through the hook on folder listing or by
 * holding a lock on the index.
 */
#include "library/library_fixture.h"

#include "library/audio_maker.h"
#include "support/temp_env.h"

#include <QFile>
#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace quarlo::test {
namespace {

using namespace library;

class ScanTest : public LibraryFixture {
protected:
    // Makes the folder first, then a playable file, then the title tag (TIT2 is the title frame of
    // ID3). It returns the path so that a test can create and name the song in one line.
    QString tagged_mp3(const QString& path, const QString& title) {
        QDir().mkpath(QFileInfo(path).path());
        audio::write_mp3(path);
        audio::tag_id3(path, {{"TIT2", {title}}});
        return path;
    }
};

// The text file and the song under AppData are there to be left out, which is why one row and one
// audio file are expected.
TEST_F(ScanTest, AFirstScanIndexesEverySongWithItsTags) {
    const QString song = tagged_mp3(c + "Music/House/song.mp3", "Song");
    put_file(c + "Music/notes.txt");
    put_file(c + "AppData/hidden.mp3");
    LogCapture log;
    lib->_scan();
    EXPECT_EQ(row(song)->title, "Song");
    EXPECT_TRUE(row(song)->has_added);
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(log.count("Scan done: 1 audio files, 0 removed", "INFO"), 1);
    EXPECT_FALSE(lib->scanning);
    EXPECT_EQ(lib->scan_count, 1);
    EXPECT_EQ(changes, 2);  // the start, then the final rebuild
    ASSERT_EQ(lib->tracks()->size(), 1u);
    EXPECT_EQ(lib->tracks()->at(0)->title, "Song");
}

// The stored title is made to differ from the one in the file, so the title after a scan tells
// whether the file was opened: "Stored" means it wasn't.
TEST_F(ScanTest, UnchangedFilesAreNeverOpenedAgain) {
    const QString song = tagged_mp3(c + "Music/song.mp3", "From the file");
    lib->_scan();
    const double mtime = row(song)->mtime;
    sql("UPDATE files SET title = 'Stored', added = NULL WHERE path = ?", song);

    set_mtime(song, mtime + 0.5);
    lib->_scan();
    EXPECT_EQ(row(song)->title, "Stored");  // within a second: unchanged, only `added` filled
    EXPECT_TRUE(row(song)->has_added);

    // A full second counts as changed. The scan before must have left the stored time alone: had
    // it saved mtime + 0.5, the difference here would be only half a second and the file would
    // stay closed.
    set_mtime(song, mtime + 1.0);
    lib->_scan();
    EXPECT_EQ(row(song)->title, "From the file");

    // The times agree again by now, so the size alone has to cause this reading.
    sql("UPDATE files SET title = 'Stored', size = size - 1 WHERE path = ?", song);
    lib->_scan();
    EXPECT_EQ(row(song)->title, "From the file");
}

// While Traktor's collection supplies the tags, the row is stored with an empty title and unread =
// 1, and the published track takes its title from the collection. That mark makes a later scan
// open the file although neither its size nor its time has changed.
TEST_F(ScanTest, TraktorSongsAreNotOpenedUntilTheyLeaveTheCollection) {
    const QString song = tagged_mp3(c + "Music/traktor.mp3", "Own tags");
    lib->nml.set(collection({Track{.path = song, .title = "Traktor title", .in_traktor = true}}));
    lib->_scan();
    EXPECT_EQ(row(song)->title, "");
    EXPECT_EQ(row(song)->unread, 1);
    EXPECT_EQ(track(song)->title, "Traktor title");

    // Still in the collection, so the unread mark alone isn't enough to open the file.
    lib->_scan();
    EXPECT_EQ(row(song)->title, "");

    lib->nml.set(TrackMap{});  // removed from Traktor, or Traktor switched off
    lib->_scan();
    EXPECT_EQ(row(song)->title, "Own tags");
    EXPECT_EQ(row(song)->unread, 0);
    EXPECT_EQ(track(song)->title, "Own tags");
}

// Both files carry real tags, so an empty title shows that they weren't opened. Their row isn't
// marked unread, unlike that of a Traktor song.
TEST_F(ScanTest, CloudOnlyFilesAreStoredByNameOnly) {
    const QString g = fake_drives().add_drive("G:", DriveKind::Network, "Google Drive");
    const QString on_drive = tagged_mp3(g + "My Drive/a.mp3", "Cloud");
    const QString offline = tagged_mp3(c + "Music/offline.mp3", "Offline");
    fake_drives().set_attributes(offline, 0x400000);
    lib->_scan();
    EXPECT_EQ(row(on_drive)->title, "");
    EXPECT_EQ(row(offline)->title, "");
    EXPECT_EQ(row(offline)->unread, 0);
}

// A row is deleted only if the scan could have seen its file. Of four rows, just the old spelling
// goes: the new one was found, one lies under a folder that couldn't be listed and one lies
// outside every root.
TEST_F(ScanTest, StaleRowsGoUnlessTheirFolderCouldNotBeSeen) {
    put_file(c + "Music/Song.mp3");
    put_file(c + "Locked/kept.mp3");
    lib->_scan();
    ASSERT_EQ(rows(), 2);

    // A new spelling is a new file; the old row is stale.
    QFile::rename(c + "Music/Song.mp3", c + "Music/SONG.mp3");
    // Rows outside every root and under a folder that cannot be listed stay.
    index_row("/nowhere/else/x.mp3");
    // The first scan could still list this folder, which is how kept.mp3 got its row.
    fake_drives().fail_listing(c + "Locked");
    LogCapture log;
    lib->_scan();
    EXPECT_FALSE(row(c + "Music/Song.mp3"));
    EXPECT_TRUE(row(c + "Music/SONG.mp3"));
    EXPECT_TRUE(row(c + "Locked/kept.mp3"));
    EXPECT_TRUE(row("/nowhere/else/x.mp3"));
    EXPECT_EQ(log.count("Scan done: 1 audio files, 1 removed"), 1);
}

TEST_F(ScanTest, AFailedScanKeepsCommittedRowsAndDeletesNothing) {
    for (int i = 0; i < 300; ++i) put_file(c + QStringLiteral("Z/%1.mp3").arg(i));
    put_file(c + "A/boom.mp3");
    index_row(c + "gone.mp3");
    // Makes SQLite itself refuse the one insert, so the failure arises in the middle of writing
    // and not while walking.
    lib->_db()->exec("CREATE TRIGGER boom BEFORE INSERT ON files WHEN NEW.path LIKE '%boom%' "
                     "BEGIN SELECT RAISE(ABORT, 'boom'); END");
    LogCapture log;
    lib->_scan();
    EXPECT_EQ(log.count("Scan failed", "ERROR"), 1);
    EXPECT_EQ(log.count("Scan done"), 0);
    EXPECT_EQ(rows(), 301);  // the first batch of 300 and the stale row
    EXPECT_TRUE(row(c + "gone.mp3"));
    EXPECT_FALSE(lib->scanning);
    // The rebuild runs after a failed scan too and publishes the rows that were committed.
    EXPECT_EQ(lib->snapshot()->version, 1);
}

TEST_F(ScanTest, AnIndexThatCannotBeOpenedEndsTheScanWithoutAThrow) {
    put_file(c + "a.mp3");
    // SQLite can't open a folder as a database, so the scan and the rebuild after it both fail.
    // Version 0 means that nothing was published.
    QDir().mkpath(lib->db_path);  // a folder where the index should be
    LogCapture log;
    lib->_scan();
    EXPECT_EQ(log.count("Scan failed", "ERROR"), 1);
    EXPECT_EQ(log.count("Rebuild after the scan failed", "ERROR"), 1);
    EXPECT_FALSE(lib->scanning);
    EXPECT_EQ(lib->snapshot()->version, 0);
}

// A lock held by someone else is a reason to wait, not a failure. The scan has to run on a worker
// here, as this thread holds the lock that it waits for.
TEST_F(ScanTest, ALockedIndexIsTriedAgainOnceTheLockIsGone) {
    for (int i = 0; i < 20; ++i) put_file(c + QStringLiteral("Music/%1.mp3").arg(i));
    index_row(c + "gone.mp3");
    LogCapture log;
    {
        auto other = lib->_db();
        // Declared after the connection, so at the end of the block the transaction ends before
        // its connection goes away.
        sqlite::Transaction hold(*other);  // another program writes to the index
        lib->rescan();
        ASSERT_TRUE(wait_until([&] { return log.count("Scan met index.db locked by another program", "WARNING") > 0; }, 20000));
        EXPECT_TRUE(lib->scanning);
    }
    ASSERT_TRUE(wait_until([&] { return !lib->scanning; }, 20000));
    EXPECT_EQ(log.count("Scan failed"), 0);
    // The retry must neither lose nor double anything: 20 files are counted once, and the stale
    // row is still removed.
    EXPECT_EQ(log.count("Scan done: 20 audio files, 1 removed", "INFO"), 1);
    EXPECT_EQ(rows(), 20);
    EXPECT_EQ(lib->tracks()->size(), 20u);
}

TEST_F(ScanTest, TheUiThreadNeverWaitsForALockedIndex) {
    index_row(c + "a.mp3", "Indexed");
    LogCapture log;
    {
        sqlite::Db other(lib->db_path);
        // BEGIN EXCLUSIVE alone lets others read when the database uses a write-ahead log; this
        // mode shuts them out there too.
        other.exec("PRAGMA locking_mode=EXCLUSIVE");
        other.exec("BEGIN EXCLUSIVE");  // another program holds the index: no one may read it
        // This thread is the application's: the rebuild goes to a worker instead of waiting.
        EXPECT_NO_THROW(lib->rebuild());
        // Still version 0: rebuild() has returned before anything could be read. The new version
        // appears only once the block ends and its connection closes.
        EXPECT_EQ(lib->snapshot()->version, 0);
    }
    ASSERT_TRUE(wait_until([&] { return lib->snapshot()->version == 1; }, 20000));
    ASSERT_TRUE(track(c + "a.mp3"));
    EXPECT_EQ(track(c + "a.mp3")->title, "Indexed");
    EXPECT_EQ(log.count("", "ERROR"), 0);
}

TEST_F(ScanTest, DevicesAndPipesNamedLikeSongsAreNeverOpened) {
    tagged_mp3(c + "Music/song.mp3", "Song");
    // Opening a pipe waits for a writer forever; reading /dev/zero never ends.
    ASSERT_EQ(::mkfifo(QFile::encodeName(c + "Music/pipe.mp3").constData(), 0644), 0);
    ASSERT_TRUE(QFile::link("/dev/zero", c + "Music/zero.mp3"));
    LogCapture log;
    // Run on a worker so that the wait below has a limit: a scan stuck on the pipe would otherwise
    // hold this thread too.
    lib->rescan();
    ASSERT_TRUE(wait_until([&] { return log.count("Scan done") == 1 && !lib->scanning; }, 60000));
    EXPECT_EQ(log.count("Scan done: 1 audio files, 0 removed", "INFO"), 1);
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(log.count("Scan left out 2 files that are not regular files (devices, pipes, sockets): " + c +
                            "Music/pipe.mp3, " + c + "Music/zero.mp3",
                        "WARNING"),
              1);
    // The tag reader refuses the pipe by itself, so a caller that reaches it without a scan
    // doesn't hang either.
    EXPECT_EQ(read_tags_checked(c + "Music/pipe.mp3").failure, TagFailure::NotRegular);
}

// Each kind of trouble has its own log line. The 7 unreadable files are the six empty ones and
// garbage.flac; the line names five and counts the other two.
TEST_F(ScanTest, WhatTheScanCannotReadIsNamedInTheLog) {
    const QString good = tagged_mp3(c + "Music/good.mp3", "Good");
    for (int i = 1; i <= 6; ++i) put_file(c + QStringLiteral("Music/empty%1.mp3").arg(i), "");
    put_file(c + "Music/garbage.flac", QByteArray(3000, '\x5A'));
    ASSERT_TRUE(QFile::link(c + "Music/nowhere.mp3", c + "Music/dangling.mp3"));
    put_file(c + "Locked/inside.mp3");
    fake_drives().fail_listing(c + "Locked");
    LogCapture log;
    lib->_scan();
    EXPECT_EQ(log.count("Scan could not list " + c + "Locked", "WARNING"), 1);
    EXPECT_EQ(log.count("Scan found 1 files gone before they could be read, or links to nothing: " + c + "Music/dangling.mp3",
                        "WARNING"),
              1);
    const QStringList lines = log.lines();
    const auto unreadable = std::find_if(lines.begin(), lines.end(), [](const QString& l) {
        return l.contains("Scan found 7 files empty, damaged or of a format no tag reader knows: ");
    });
    ASSERT_NE(unreadable, lines.end()) << lines.join('\n').toStdString();
    EXPECT_TRUE(unreadable->endsWith(" and 2 more")) << unreadable->toStdString();
    // Counting the folder prefix counts the names listed in the line.
    EXPECT_EQ(unreadable->count(c + "Music/"), 5);
    // As before, such files keep a row with empty tags until they change.
    EXPECT_EQ(rows(), 9);
    EXPECT_EQ(row(good)->title, "Good");
}

// With 3001 files one version is published at 3000 rows and one at the end, hence version 2. The
// changes are three: the start, the one in the middle and the end.
TEST_F(ScanTest, ALongScanPublishesEvery3000Rows) {
    for (int i = 0; i < 3001; ++i) put_file(c + QStringLiteral("Many/%1.mp3").arg(i));
    lib->_scan();
    EXPECT_EQ(lib->snapshot()->version, 2);
    EXPECT_EQ(changes, 3);

    QFile::remove(c + "Many/0.mp3");
    QFile::remove(c + "Many/1.mp3");
    sql("DELETE FROM files WHERE path LIKE ?", "%Many/1_%");  // 10 rows to write again
    changes = 0;
    lib->_scan();
    // Fewer than 3000 rows had to be written this time, so nothing is published in the middle. The
    // 2999 rows left are 3001 less the two deleted files.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(rows(), 2999);
}

// The second scan starts from inside the first, while folder One is being listed. It has to return
// instead of waiting: the first scan can't go on until join() does, so waiting would block both
// for good. It is still counted in scan_count but logs no result.
TEST_F(ScanTest, ASecondScanWhileOneRunsEndsAtOnce) {
    put_file(c + "One/a.mp3");
    put_file(c + "Two/b.mp3");
    bool second_ran = false;
    fake_drives().on_list([&](const QString& folder) {
        if (!folder.endsWith("One")) return;
        std::thread([&] {
            lib->_scan();
            second_ran = true;
        }).join();
        EXPECT_TRUE(lib->scanning);
    });
    LogCapture log;
    lib->_scan();
    EXPECT_TRUE(second_ran);
    EXPECT_EQ(log.count("Scan done"), 1);
    EXPECT_EQ(lib->scan_count, 2);
}

TEST_F(ScanTest, ALibraryThatGoesAwayStopsItsScanAndWaitsForIt) {
    put_file(c + "One/a.mp3");
    put_file(c + "Two/b.mp3");
    // Shared by three threads, hence atomic: the worker sets listing, this thread sets release and
    // the closer sets gone.
    std::atomic<bool> listing{false}, release{false}, gone{false};
    fake_drives().on_list([&](const QString& folder) {
        if (!folder.endsWith("One")) return;
        listing = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    lib->rescan();
    for (int i = 0; i < 1000 && !listing; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(listing);
    LogCapture log;
    std::thread closer([&] {
        lib.reset();
        gone = true;
    });
    // Time enough for reset() to return if it didn't wait for the scan.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(gone);  // still waiting for the scan that reads it
    // Has to come before join(): the closer waits for the scan, and the scan waits for this flag.
    release = true;
    closer.join();
    EXPECT_EQ(log.count("Scan done"), 0);  // stopped, not finished on a library that is gone
}

// Files of the root are produced before any subfolder opens, so early.mp3 has already been found
// when Later is listed. Removing it then has to win over the write that is still to come.
TEST_F(ScanTest, ASongRemovedDuringTheScanDoesNotComeBack) {
    const QString early = c + "early.mp3";
    put_file(early);
    put_file(c + "Later/b.mp3");
    fake_drives().on_list([&](const QString& folder) {
        if (!folder.endsWith("Later")) return;
        QFile::remove(early);
        lib->remove_files({early});  // the scan has queued it but not written it yet
    });
    lib->_scan();
    EXPECT_FALSE(row(early));
    EXPECT_TRUE(row(c + "Later/b.mp3"));
}

// A whole list causes one change, not one for each path, and a missing file is logged without
// stopping the ones after it. An empty list, or one that matches no row, still rebuilds, which is
// why changes goes up by one each time.
TEST_F(ScanTest, AddAndRemoveFilesRebuildOnce) {
    const QString a = tagged_mp3(c + "Music/a.mp3", "A");
    LogCapture log;
    lib->add_files({c + "Music/missing.mp3", a});
    EXPECT_EQ(log.count("add_file " + c + "Music/missing.mp3"), 1);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(track(a)->title, "A");
    lib->add_files({});
    EXPECT_EQ(changes, 2);

    lib->remove_files({c + "music/A.mp3"});  // another spelling deletes nothing
    EXPECT_TRUE(row(a));
    EXPECT_EQ(changes, 3);
    lib->remove_files({a});
    EXPECT_FALSE(row(a));
    EXPECT_FALSE(track(a));  // the file is still here, but its row is gone
}

TEST_F(ScanTest, RescanRunsOnAWorkerThread) {
    put_file(c + "a.mp3");
    lib->rescan();
    // rescan() returns before its work is done, so the changes and the published version are each
    // polled for up to five seconds (500 times 10 ms).
    for (int i = 0; i < 500 && changes < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(changes, 2);
    for (int i = 0; i < 500 && lib->snapshot()->version < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(lib->tracks()->size(), 1u);
}

}  // namespace
}  // namespace quarlo::test
