#pragma once
// Shared set-up of the library tests: fresh fake drives, no remembered Traktor collection, and
// small file helpers.
#include "library/collection_choice.h"
#include "library/services.h"
#include "support/fake_sysutil.h"
#include "test_paths.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>

namespace quarlo::test {

inline FakeDrives& fake_drives() { return fake_os().fake_drives; }

// Writes bytes to path, creating its folders.
inline void put_file(const QString& path, const QByteArray& bytes = "x") {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
}

// Sets a file's modification time (seconds since 1970).
inline void set_mtime(const QString& path, double seconds) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000)), QFileDevice::FileModificationTime));
}

// Polls cond every 10 ms for up to ms milliseconds; true once it holds.
inline bool wait_until(const std::function<bool()>& cond, int ms) {
    for (int waited = 0; waited < ms; waited += 10) {
        if (cond()) return true;
        QThread::msleep(10);
    }
    return cond();
}

inline QString fixture(const QString& name) {
    return QStringLiteral(QUARLO_FIXTURES_DIR "/library/") + name;
}

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake_drives().reset();
        library::set_last_collection(std::nullopt);
        library::set_collection_choice({});
        library::install_reversed_tags(nullptr);
        ASSERT_TRUE(tmp.isValid());
    }
    void TearDown() override { fake_drives().reset(); }

    QString in_tmp(const QString& name) const { return tmp.path() + QLatin1Char('/') + name; }

    QTemporaryDir tmp;
};

}  // namespace quarlo::test
