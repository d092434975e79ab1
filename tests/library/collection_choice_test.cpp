/*
 * Builds Traktor library folders under a fake Documents folder, fakes a running Traktor process,
 * and checks which collection.nml find_collection() picks. The order the tests establish is the
 * DJ's chosen folder, then the library matching the running version, then the remembered one, then
 * the newest file. Finding a library for the running version also writes its path to a memo file,
 * so a call can change what later calls return. That memo and the fake process list are shared
 * state, which the fixture resets around each test.
 */
#include "library/collection_choice.h"

#include "core/folders.h"
#include "library/library_test_util.h"
#include "support/temp_env.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace quarlo::test {
namespace {

using namespace library;

class CollectionChoiceTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        QDir().mkpath(folders::data_dir());
        QFile::remove(memo());
        fake_drives().set_documents(in_tmp("Documents"));
    }
    // QFile::remove cannot delete a folder, so removeRecursively follows for the test that puts a
    // directory at the memo's path. Left there, it would block the memo in later tests, since
    // SetUp removes only a file.
    void TearDown() override {
        running(std::nullopt);
        QFile::remove(memo());
        QDir(memo()).removeRecursively();
        LibraryTest::TearDown();
    }
    static QString memo() { return folders::data_dir() + "/traktor_collection.txt"; }
    // The time is set after the write, because writing stamps the file with the current time. The
    // default head carries no song count.
    QString library_at(const QString& folder, double mtime, const QByteArray& head = "<?xml version=\"1.0\"?><NML>") {
        const QString file = in_tmp("Documents/Native Instruments/" + folder + "/collection.nml");
        put_file(file, head);
        set_mtime(file, mtime);
        return file;
    }
    // Reads the memo from disk instead of asking last_collection(), so it proves what was really
    // written. A missing memo and an empty one both give an empty string.
    static QString remembered() {
        QFile f(memo());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // A Traktor process of that version (a new process each time), or none.
    static void running(std::optional<TraktorVersion> v) {
        static qint64 pid = 1000;
        auto& os = fake_os();
        std::lock_guard guard(os.mutex);
        os.programs.clear();
        if (v) os.programs[++pid] = {"Traktor.exe", QVersionNumber((*v)[0], (*v)[1], (*v)[2])};
    }
};

TEST_F(CollectionChoiceTest, NoLibraryAtAll) {
    EXPECT_FALSE(find_collection().has_value());
    EXPECT_TRUE(traktor_folders().empty());
    EXPECT_FALSE(choice_mismatch().has_value());
}

// Major version 3 has no folder here, so the 4.4.2 library is only a fallback and is not written
// to the memo.
TEST_F(CollectionChoiceTest, OneLibraryIsUsedWhateverRuns) {
    const QString only = library_at("Traktor 4.4.2", 1000);
    running(TraktorVersion{3, 1, 0});
    EXPECT_EQ(find_collection(), only);
    EXPECT_TRUE(remembered().isEmpty());
}

TEST_F(CollectionChoiceTest, TheRunningVersionsLibraryWinsAndIsRemembered) {
    const QString v442 = library_at("Traktor 4.4.2", 1000);
    const QString v410 = library_at("Traktor 4.1.0", 3000);
    library_at("Traktor 3.4.0", 2000);
    running(TraktorVersion{4, 4, 2});
    // The exact version wins although its file is the oldest of the three (1000 against 2000 and
    // 3000).
    EXPECT_EQ(find_collection(), v442);
    EXPECT_EQ(remembered(), v442);

    // No exact folder: the same major version's newest file.
    running(TraktorVersion{4, 4, 3});
    // Within major version 4 the file time decides, not the closeness of the version: 4.1.0 at
    // 3000 beats 4.4.2 at 1000.
    EXPECT_EQ(find_collection(), v410);
    EXPECT_EQ(remembered(), v410);

    // Traktor closed: the remembered library, even when another file is newer.
    set_last_collection(std::nullopt);
    running(std::nullopt);
    // With the value in memory cleared and v442 now the newest file, v410 can only come from the
    // memo on disk.
    set_mtime(v442, 9000);
    EXPECT_EQ(find_collection(), v410);
}

TEST_F(CollectionChoiceTest, AMajorVersionWithoutLibraryChangesNothingRemembered) {
    const QString old = library_at("Traktor 3.4.0", 1000);
    const QString older = library_at("Traktor 3.1.0", 2000);
    running(TraktorVersion{4, 0, 0});
    EXPECT_EQ(find_collection(), older);  // the newest file
    EXPECT_TRUE(remembered().isEmpty());
    // A remembered library beats a newer file even while a Traktor without a matching library is
    // running.
    set_last_collection(old);
    EXPECT_EQ(find_collection(), old);
}

TEST_F(CollectionChoiceTest, ClosedWithoutMemoTakesTheNewestFile) {
    library_at("Traktor 4.4.2", 1000);
    const QString newest = library_at("Traktor 3.4.0", 2000);
    EXPECT_EQ(find_collection(), newest);
}

TEST_F(CollectionChoiceTest, TheDjsChoiceWinsAndIsReportedAgainstTheRunningTraktor) {
    const QString v442 = library_at("Traktor 4.4.2", 1000);
    const QString v340 = library_at("Traktor 3.4.0", 500);
    running(TraktorVersion{4, 4, 2});
    set_collection_choice([] { return QStringLiteral("Traktor 3.4.0"); });
    EXPECT_EQ(find_collection(), v340);
    // The memo follows the running version, not the choice, so dropping the choice later still
    // leads to the matching library.
    EXPECT_EQ(remembered(), v442);
    EXPECT_EQ(choice_mismatch(), std::make_pair(QStringLiteral("Traktor 3.4.0"), QStringLiteral("Traktor 4.4.2")));

    // A choice naming a folder that does not exist is ignored, and so gives no mismatch either.
    set_collection_choice([] { return QStringLiteral("Traktor 2.0"); });  // removed since
    EXPECT_EQ(find_collection(), v442);
    EXPECT_FALSE(choice_mismatch().has_value());
}

// All three files share the time 100, so the order can only come from the version numbers in the
// folder names. A folder without a number sorts last.
TEST_F(CollectionChoiceTest, FoldersAreListedNewestFirstWithTheirSongCounts) {
    library_at("Traktor", 100, "<NML><COLLECTION ENTRIES=\"3\">");
    library_at("Traktor 3.4.0", 100, "<NML><COLLECTION ENTRIES=\"12\">");
    library_at("Traktor 4.4.2", 100, "<NML><COLLECTION VERSION=\"1\" ENTRIES=\"5\">");
    QDir().mkpath(in_tmp("Documents/Native Instruments/Traktor 5.0.0"));  // no collection: no library
    const auto folders = traktor_folders();
    ASSERT_EQ(folders.size(), 3u);
    // VERSION stands before ENTRIES in this head, and the expected count is then none, not 5.
    EXPECT_EQ(folders[0], std::make_pair(QStringLiteral("Traktor 4.4.2"), std::optional<int>()));
    EXPECT_EQ(folders[1], std::make_pair(QStringLiteral("Traktor 3.4.0"), std::optional<int>(12)));
    EXPECT_EQ(folders[2], std::make_pair(QStringLiteral("Traktor"), std::optional<int>(3)));
    EXPECT_TRUE(_folder_version(in_tmp("Documents/Native Instruments/Traktor/collection.nml")).empty());
    // The parts are integers, so 3.10 ranks above 3.4, which a text comparison would reverse. The
    // trailing space is tolerated.
    EXPECT_EQ(_folder_version("C:/x/Traktor Pro 3.10.1 /collection.nml"), std::vector<int>({3, 10, 1}));
}

TEST_F(CollectionChoiceTest, AMemoThatCannotBeWrittenIsAWarning) {
    const QString only = library_at("Traktor 4.4.2", 1000);
    LogCapture log;
    // A directory at the memo's path makes opening it for writing fail. The search must still
    // succeed, warn once, and keep the library in memory.
    QDir().mkpath(memo());  // the memo cannot be written
    running(TraktorVersion{4, 4, 2});
    EXPECT_EQ(find_collection(), only);
    EXPECT_EQ(log.count("could not remember the Traktor collection", "WARNING"), 1);
    EXPECT_EQ(last_collection(), only);
}

TEST_F(CollectionChoiceTest, DocumentsFallBackToTheHomeFolder) {
    fake_drives().set_documents({});
    EXPECT_EQ(documents_dir(), home() + "/Documents");
}

}  // namespace
}  // namespace quarlo::test
