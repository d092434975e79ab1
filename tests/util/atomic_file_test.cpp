#include "util/atomic_file.h"

#include <QDir>
#include <QFile>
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
        std::filesystem::rename(from.toStdString(), to.toStdString());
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
