#include "app/instance.h"

#include "support/umask.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace quarlo;

TEST(SingleInstance, UpdatedStartWaitsForTheOldCopyAtMostFortyTimes) {
    int calls = 0;
    // The old copy ends after three checks.
    EXPECT_FALSE(app::second_copy([&] { return ++calls <= 3; }, true, 0));
    EXPECT_EQ(calls, 4);
    calls = 0;
    EXPECT_TRUE(app::second_copy([&] { return ++calls, true; }, true, 0));
    EXPECT_EQ(calls, 41);
    calls = 0;
    EXPECT_TRUE(app::second_copy([&] { return ++calls, true; }, false, 0));  // no wait without --updated
    EXPECT_EQ(calls, 1);
}

TEST(SingleInstance, RequestFileIsDroppedOnlyByHandAndTakenOnce) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/show_request");
    app::drop_show_request(path, true);
    EXPECT_FALSE(QFile::exists(path));
    app::drop_show_request(path, false);
    ASSERT_TRUE(QFile::exists(path));
    EXPECT_EQ(QFile(path).size(), 0);
    EXPECT_TRUE(app::take_show_request(path));
    EXPECT_FALSE(app::take_show_request(path));
    app::drop_show_request(dir.path() + QStringLiteral("/missing/folder/show_request"), false);  // ignored
}

// A second copy started under umask 000 drops a request nobody else may read or write.
TEST(SingleInstance, TheRequestFileIsTheOwnersAloneWhateverTheUmask) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/show_request");
    {
        const test::ScopedUmask scoped(0);
        app::drop_show_request(path, false);
    }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << std::oct << (st.st_mode & 07777);
}
