// The X11 backend's file actions, which need no display: the freedesktop trash as the Recycle
// Bin, the programs holding a file, and the single-instance mark.
#include "os/x11/x11_sysutil.h"

#include "support/temp_env.h"
#include "support/printers.h"
#include "support/umask.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quarlo;
using quarlo::test::LogCapture;
using quarlo::test::ScopedEnv;

namespace {

void write_file(const QString& path, const QByteArray& data = "data") {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

QString read_text(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

struct OsTrash : ::testing::Test {
    QTemporaryDir dir;
    ScopedEnv data{"XDG_DATA_HOME", dir.path() + "/data"};
    QString bin = dir.path() + "/data/Trash";
    X11SysUtil os;
};

// The home trash of an account whose data folder does not exist yet: every folder made on the way
// is its owner's alone, even under umask 000.
TEST_F(OsTrash, TheFoldersMadeForTheHomeTrashAreTheOwnersAloneWhateverTheUmask) {
    const QString song = dir.path() + "/music/a.mp3";
    write_file(song);
    const ScopedEnv deep{"XDG_DATA_HOME", dir.path() + "/home/.local/share"};
    {
        const test::ScopedUmask open_to_all(0);
        ASSERT_TRUE(os.trash(song));
    }
    for (const char* made : {"/home", "/home/.local", "/home/.local/share", "/home/.local/share/Trash",
                             "/home/.local/share/Trash/files", "/home/.local/share/Trash/info"}) {
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(dir.path() + made).constData(), &st), 0) << made;
        EXPECT_EQ(st.st_mode & 07777, 0700u) << made;
    }
}

TEST_F(OsTrash, MovesFilesAndFoldersIntoTheUsersTrashWithTheirOrigin) {
    const QString song = dir.path() + "/music/50% off & more.mp3";
    write_file(song, "first");
    LogCapture log;
    ASSERT_TRUE(os.trash(song));
    EXPECT_FALSE(QFileInfo::exists(song));
    EXPECT_EQ(read_text(bin + "/files/50% off & more.mp3"), "first");
    const QString info = read_text(bin + "/info/50% off & more.mp3.trashinfo");
    EXPECT_TRUE(info.startsWith("[Trash Info]\nPath=" + QString::fromLatin1(QUrl::toPercentEncoding(song, "/")) +
                                "\nDeletionDate="))
        << info.toStdString();

    write_file(song, "second");  // the same name again keeps both
    ASSERT_TRUE(os.trash(song));
    EXPECT_EQ(read_text(bin + "/files/50% off & more.mp3.2"), "second");
    EXPECT_TRUE(QFileInfo::exists(bin + "/info/50% off & more.mp3.2.trashinfo"));

    const QString review = dir.path() + "/music/review 2024-01-01/";
    write_file(review + "a.mp3");
    write_file(review + "sub/b.mp3");
    ASSERT_TRUE(os.trash(review));  // one move, content included
    EXPECT_FALSE(QFileInfo::exists(review));
    EXPECT_TRUE(QFileInfo::exists(bin + "/files/review 2024-01-01/sub/b.mp3"));
    EXPECT_EQ(log.count("trash failed"), 0);
}

TEST_F(OsTrash, FailsWithAReasonAndNeverDeletesForGood) {
    LogCapture log;
    const QString missing = dir.path() + "/music/missing.mp3";
    EXPECT_FALSE(os.trash(missing));
    EXPECT_EQ(log.count("trash failed (code 2, aborted false, No such file or directory): " + missing, "WARNING"), 1);

    // A file system where no trash can be made: the file stays.
    const QString proc_file = "/proc/self/status";
    EXPECT_FALSE(os.trash(proc_file));
    EXPECT_TRUE(QFileInfo::exists(proc_file));
    EXPECT_EQ(log.count("trash failed (code 18, aborted false, no trash folder on that drive): /proc/self/status"), 1);
}

TEST_F(OsTrash, AnotherDriveUsesItsOwnTrashFolder) {
    // /dev/shm is its own file system where there is one; the entry names the file relative to it.
    struct stat shm {}, here {};
    if (::stat("/dev/shm", &shm) != 0 || ::stat(QFile::encodeName(dir.path()).constData(), &here) != 0 ||
        shm.st_dev == here.st_dev || ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second writable file system";
    const QString own = "/dev/shm/.Trash-" + QString::number(::getuid());
    const bool existed = QFileInfo::exists(own);
    QTemporaryDir music("/dev/shm/quarlo-trash-test-XXXXXX");
    const QString song = music.path() + "/song.mp3";
    write_file(song);
    ASSERT_TRUE(os.trash(song));
    const QString name = QFileInfo(music.path()).fileName();
    EXPECT_TRUE(read_text(own + "/info/song.mp3.trashinfo").contains("\nPath=" + name + "/song.mp3\n"));
    EXPECT_FALSE(QFileInfo::exists(bin + "/files/song.mp3"));
    if (existed) {
        QFile::remove(own + "/files/song.mp3");
        QFile::remove(own + "/info/song.mp3.trashinfo");
    } else {
        QDir(own).removeRecursively();
    }
}

TEST(OsFiles, LockedByNamesTheProgramsHoldingAFile) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/held.mp3";
    write_file(path);
    X11SysUtil os;
    EXPECT_TRUE(os.locked_by(path).isEmpty());
    EXPECT_TRUE(os.locked_by(dir.path() + "/missing.mp3").isEmpty());
    QFile held(path);
    ASSERT_TRUE(held.open(QIODevice::ReadOnly));
    EXPECT_EQ(os.locked_by(path), QStringList{"os_tests"});
    held.close();
    EXPECT_TRUE(os.locked_by(path).isEmpty());
}

TEST(OsFiles, EnglishTextRecognitionHasNothingToInstall) {
    X11SysUtil os;
    EXPECT_FALSE(os.install_english_ocr());
}

TEST(OsInstance, WithoutARuntimeFolderTheMarkLivesInAFolderOfTheUsersOwn) {
    QTemporaryDir dir;
    ScopedEnv runtime{"XDG_RUNTIME_DIR", QString()};
    ScopedEnv tmp{"TMPDIR", dir.path() + "/shared"};
    ScopedEnv cache{"XDG_CACHE_HOME", dir.path() + "/cache"};
    // What another user could leave in the shared temporary folder under the old name: a mark
    // this user cannot open (a folder stands in for one of another owner; root opens anything).
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/shared/QuarloTest-" + QString::number(::getuid()) + ".lock"));
    X11SysUtil first, second;
    EXPECT_FALSE(first.already_running("QuarloTest"));
    EXPECT_TRUE(second.already_running("QuarloTest"));  // the first copy holds the mark
    EXPECT_TRUE(QFileInfo(dir.path() + "/cache/QuarloTest/QuarloTest.lock").isFile());
    const QFile::Permissions others = QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup;
    EXPECT_EQ(int(QFileInfo(dir.path() + "/cache/QuarloTest").permissions() & others), 0);
}

}  // namespace
