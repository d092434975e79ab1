#include "util/atomic_file.h"
#include "util/native_path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <filesystem>
#include <gtest/gtest.h>

using namespace quarlo;

namespace {

QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A rename that is refused as if another program held the target, `refusals` times.
atomic_file::Options refusing(int refusals, int* calls) {
    atomic_file::Options o;
    o.step = std::chrono::milliseconds(1);
    o.rename = [refusals, calls](const QString& from, const QString& to) {
        if (++*calls <= refusals)
            throw std::filesystem::filesystem_error("held", std::make_error_code(std::errc::permission_denied));
        std::filesystem::rename(file_native::native_path(from), file_native::native_path(to));
    };
    return o;
}

}  // namespace

TEST(AtomicFile, ReplacesContentAndLeavesNoTemporaryFile) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/sub/folder/file.json");
    atomic_file::write(path, "old");
    atomic_file::write(path, "new content");
    EXPECT_EQ(read_all(path), "new content");
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".tmp")));
}

// A Hebrew user name puts Hebrew in the path of every file the program writes (settings.json
// first): the path reaches the system whole, and the file is found under the name it was given.
TEST(AtomicFile, WritesIntoAFolderWithAHebrewName) {
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/Users/\u05D3\u05E0\u05D9/DJ Sorvane");
    const QString path = folder + QStringLiteral("/settings.json");
    EXPECT_EQ(file_native::native_path(path),
              file_native::native_path(dir.path()) / u8"Users" / u8"\u05D3\u05E0\u05D9" / u8"DJ Sorvane" / u8"settings.json");
    atomic_file::write(path, "old");
    atomic_file::write(path, "new");
    EXPECT_EQ(read_all(path), "new");
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("settings.json")});
    EXPECT_TRUE(std::filesystem::is_regular_file(file_native::native_path(path)));
}

// A rewrite never loosens a file: what the user (or this program) made private stays so.
TEST(AtomicFile, KeepsTheFilesRightsAndMakesPrivateFilesPrivate) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/f");
    for (const auto mode : {QFileDevice::ReadOwner | QFileDevice::WriteOwner,
                            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup}) {
        atomic_file::write(path, "old");
        ASSERT_TRUE(QFile::setPermissions(path, mode));
        atomic_file::write(path, "new");
        EXPECT_EQ(QFile::permissions(path) & 0x7077, mode);  // owner, group, others (not "user")
        EXPECT_EQ(read_all(path), "new");
    }
    atomic_file::Options own;
    own.private_file = true;
    const QString secret = dir.path() + QStringLiteral("/new/folder/secret.json");
    QFile left(secret + QStringLiteral(".tmp"));  // left behind by an earlier run, readable by all
    QDir().mkpath(QFileInfo(secret).absolutePath());
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    left.close();
    ASSERT_TRUE(QFile::setPermissions(left.fileName(), QFileDevice::Permissions(0x6666)));
    atomic_file::write(secret, "token", own);
    EXPECT_EQ(QFile::permissions(secret) & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(QFile::permissions(QFileInfo(secret).absolutePath()) & 0x7077,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(AtomicFile, RetriesWhileHeldThenSucceeds) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/f");
    atomic_file::write(path, "old");
    int calls = 0;
    atomic_file::write(path, "new", refusing(3, &calls));
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(read_all(path), "new");
}

TEST(AtomicFile, GivesUpAfterTenHeldTriesKeepingOldContent) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/f");
    atomic_file::write(path, "old");
    int calls = 0;
    try {
        atomic_file::write(path, "new", refusing(100, &calls));
        FAIL() << "expected WriteError";
    } catch (const atomic_file::WriteError& e) {
        EXPECT_TRUE(e.held);
    }
    EXPECT_EQ(calls, 10);
    EXPECT_EQ(read_all(path), "old");
}

TEST(AtomicFile, OtherFailureIsNotHeldAndKeepsOldContent) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/f");
    atomic_file::write(path, "old");
    QDir().mkpath(path + QStringLiteral(".tmp"));  // the temporary name is taken by a folder
    try {
        atomic_file::write(path, "new");
        FAIL() << "expected WriteError";
    } catch (const atomic_file::WriteError& e) {
        EXPECT_FALSE(e.held);
    }
    EXPECT_EQ(read_all(path), "old");
}
