/*
 * Checks X11Drives against real files in a temporary folder: the drive list, folder listings,
 * single-file status and names that cannot be decoded. Each test builds its own X11Drives, puts
 * files on disk first, then compares what the listing or status call reports with what was
 * written.
 */
#include "os/x11/x11_drives.h"

#include "library/library_test_util.h"

#include <QDir>
#include <QFile>
#include "support/temp_env.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <system_error>
#include <unistd.h>

namespace quarlo::test {
namespace {

class X11DrivesTest : public LibraryTest {};

TEST_F(X11DrivesTest, TheHomeFolderIsTheFixedDriveC) {
    X11Drives d;
    const std::vector<Drive> all = d.drives();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all[0].letter, "C:");
    EXPECT_EQ(all[0].root, QDir::homePath() + "/");
    EXPECT_EQ(all[0].kind, DriveKind::Fixed);
    for (const Drive& drive : all) {
        EXPECT_FALSE(d.is_subst(drive.letter));
        EXPECT_TRUE(drive.root.endsWith('/'));
    }
}

TEST_F(X11DrivesTest, ListingsCarryStatusesWithoutFollowingLinks) {
    X11Drives d;
    put_file(in_tmp("song.mp3"), QByteArray(300, 'x'));
    // The quarter second is exact in a double, so a listing that cut times to whole seconds would
    // fail below.
    set_mtime(in_tmp("song.mp3"), 1500000000.25);
    QDir().mkpath(in_tmp("Folder"));
    ASSERT_TRUE(QFile::link(in_tmp("Folder"), in_tmp("link")));
    std::map<QString, FolderEntry> by_name;
    for (const FolderEntry& e : d.list_folder(tmp.path())) by_name[e.name] = e;
    // Song, folder and link make three, so the temporary folder must start out empty.
    ASSERT_EQ(by_name.size(), 3u);
    EXPECT_EQ(by_name["song.mp3"].status.size, 300);
    EXPECT_DOUBLE_EQ(by_name["song.mp3"].status.mtime, 1500000000.25);
    EXPECT_FALSE(by_name["song.mp3"].is_dir);
    EXPECT_TRUE(by_name["Folder"].is_dir);
    EXPECT_TRUE(by_name["link"].is_link);
    // The link points at a directory, so a listing that followed it would report true here.
    EXPECT_FALSE(by_name["link"].is_dir);

    const auto st = d.status(in_tmp("song.mp3"));
    ASSERT_TRUE(st);
    EXPECT_EQ(st->size, 300);
    EXPECT_GT(st->ctime, 0.0);
    EXPECT_FALSE(d.status(in_tmp("missing.mp3")));
    // A missing file gives an empty status, while a missing folder throws.
    EXPECT_THROW(d.list_folder(in_tmp("missing")), std::system_error);
}

TEST_F(X11DrivesTest, NamesThatAreNotUtf8AreLeftOutWithALogLine) {
    X11Drives d;
    put_file(in_tmp("good.mp3"));
    // "café.mp3" written in Latin-1, as an old Windows disk or a zip archive leaves it: no text
    // leads back to this file, so a path made from it could never be opened.
    const QByteArray bad = QFile::encodeName(tmp.path()) + "/caf\xE9.mp3";
    // Opened with raw bytes: 0xE9 followed by a dot is not valid UTF-8, so a QString could not
    // carry this name.
    const int fd = ::open(bad.constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    LogCapture log;
    QStringList names;
    for (const FolderEntry& e : d.list_folder(tmp.path())) names << e.name;
    EXPECT_EQ(names, QStringList{"good.mp3"});
    EXPECT_EQ(log.count(tmp.path() + ": left out 1 names that are not valid UTF-8: caf\\xE9.mp3", "WARNING"), 1);
}

}  // namespace
}  // namespace quarlo::test
