// util's file calls of the platform, the same cases on every platform: run here against the
// POSIX forms and, cross built, under Wine against the Windows forms.
#include "util/file_native.h"

#include "native_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

using namespace quarlo::file_native;
using native_fixture::Folder;

namespace {

TEST(NativeFiles, OpensOnlyRegularFilesAndNeverWaits) {
    Folder dir;
    native_fixture::write_file(dir / "song.mp3", "ID3 data");
    std::filesystem::create_directory(dir / "folder.mp3");
    const struct {
        const char* name;
        Path path;
        Refusal refusal;
    } cases[] = {
        {"missing", dir / "gone.mp3", Refusal::Missing},
        {"missing folder", dir / "no folder" / "song.mp3", Refusal::Missing},
        {"folder", dir / "folder.mp3", Refusal::NotRegular},
        // Both would block or never end if they were read.
        {"named pipe", native_fixture::named_pipe(dir), Refusal::NotRegular},
        {"device", native_fixture::endless_device(), Refusal::NotRegular},
    };
    for (const auto& c : cases) {
        const Opened o = open_regular(c.path);
        EXPECT_EQ(o.refusal, c.refusal) << c.name;
        EXPECT_EQ(o.fd, -1) << c.name;
    }
    const Opened song = open_regular(dir / "song.mp3");
    ASSERT_EQ(song.refusal, Refusal::None);
    ASSERT_GE(song.fd, 0);
    EXPECT_EQ(native_fixture::read_and_close(song.fd), "ID3 data");
}

TEST(NativeFiles, SyncsAWrittenFileAndRefusesNoDescriptor) {
    Folder dir;
    const int fd = native_fixture::create_for_writing(dir / "settings.json.tmp");
    ASSERT_GE(fd, 0);
    native_fixture::write_fd(fd, "{}");
    EXPECT_TRUE(sync_fd(fd));
    native_fixture::close_fd(fd);
    EXPECT_FALSE(sync_fd(-1));
    sync_folder(dir.path());
    sync_folder(dir / "gone");  // ignored
    EXPECT_EQ(native_fixture::read_file(dir / "settings.json.tmp"), "{}");
}

TEST(NativeFiles, AppendsUnderANameOfAnyScript) {
    Folder dir;
    // The user folder of a Hebrew user name, as the log's path holds it.
    const Path log = dir.path() / Path(u8"\u05D3\u05E0\u05D9") / "log.txt";
    std::filesystem::create_directories(log.parent_path());
    for (const char* line : {"first\n", "second\n"}) {
        std::FILE* f = open_append(log);
        ASSERT_NE(f, nullptr);
        std::fputs(line, f);
        std::fclose(f);
    }
    EXPECT_EQ(native_fixture::read_file(log), "first\nsecond\n");
    EXPECT_EQ(open_append(dir / "no folder" / "log.txt"), nullptr);
}

// The steps of a guarded write (a temporary file beside the target, forced to the disk, renamed
// over the old one) in a folder of a Hebrew user name, with the path in the system's own form as
// util/native_path.h makes it: the names arrive whole, so the folder is listed under its name.
TEST(NativeFiles, WritesWholeIntoAFolderOfAnyScript) {
    Folder dir;
    const Path hebrew(u8"\u05D3\u05E0\u05D9");
    const Path folder = dir.path() / hebrew / u8"DJ Sorvane";
    std::filesystem::create_directories(folder);
    native_fixture::write_file(folder / "settings.json", "old");

    const int fd = native_fixture::create_for_writing(folder / "settings.json.tmp");
    ASSERT_GE(fd, 0);
    native_fixture::write_fd(fd, "new");
    EXPECT_TRUE(sync_fd(fd));
    native_fixture::close_fd(fd);
    std::filesystem::rename(folder / "settings.json.tmp", folder / "settings.json");
    sync_folder(folder);

    EXPECT_EQ(native_fixture::read_file(folder / "settings.json"), "new");
    EXPECT_FALSE(entry_exists(folder / "settings.json.tmp"));
    // The names as UTF-8 bytes, whatever the system's own form.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::u8string name = entry.path().filename().u8string();
        names.emplace_back(name.begin(), name.end());
    }
    EXPECT_EQ(names, std::vector<std::string>{"\xD7\x93\xD7\xA0\xD7\x99"});
}

TEST(NativeFiles, RenamesWithoutEverReplacing) {
    Folder dir;
    native_fixture::write_file(dir / "a.mp3", "a");
    native_fixture::write_file(dir / "b.mp3", "b");

    EXPECT_EQ(rename_no_replace(dir / "a.mp3", dir / "b.mp3").outcome, Outcome::Exists);
    EXPECT_EQ(native_fixture::read_file(dir / "a.mp3"), "a");
    EXPECT_EQ(native_fixture::read_file(dir / "b.mp3"), "b");

    EXPECT_TRUE(rename_no_replace(dir / "a.mp3", dir / "c.mp3").ok());
    EXPECT_FALSE(entry_exists(dir / "a.mp3"));
    EXPECT_EQ(native_fixture::read_file(dir / "c.mp3"), "a");

    const Result missing = rename_no_replace(dir / "a.mp3", dir / "d.mp3");
    EXPECT_EQ(missing.outcome, Outcome::Failed);
    EXPECT_FALSE(missing.error.empty());
    EXPECT_FALSE(entry_exists(dir / "d.mp3"));
}

TEST(NativeFiles, CopiesDataAndTimeIntoANewFileOnly) {
    Folder dir;
    native_fixture::write_file(dir / "song.mp3", std::string(300000, 'x') + "end");
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    std::filesystem::last_write_time(dir / "song.mp3", old);

    ASSERT_TRUE(copy_synced(dir / "song.mp3", dir / "copy.part").ok());
    EXPECT_EQ(native_fixture::read_file(dir / "copy.part"), native_fixture::read_file(dir / "song.mp3"));
    const auto copied = std::filesystem::last_write_time(dir / "copy.part");
    EXPECT_LT(std::chrono::abs(copied - old), std::chrono::seconds(2));

    native_fixture::write_file(dir / "taken.part", "keep");
    EXPECT_EQ(copy_synced(dir / "song.mp3", dir / "taken.part").outcome, Outcome::Exists);
    EXPECT_EQ(native_fixture::read_file(dir / "taken.part"), "keep");

    const Result missing = copy_synced(dir / "gone.mp3", dir / "gone.part");
    EXPECT_EQ(missing.outcome, Outcome::Failed);
    EXPECT_FALSE(missing.error.empty());
    EXPECT_FALSE(entry_exists(dir / "gone.part"));
}

TEST(NativeFiles, RemovesAndTellsWhatIsThere) {
    Folder dir;
    native_fixture::write_file(dir / "song.mp3", "a");
    EXPECT_TRUE(entry_exists(dir / "song.mp3"));
    EXPECT_TRUE(entry_exists(dir.path()));
    EXPECT_TRUE(remove_file(dir / "song.mp3").ok());
    EXPECT_FALSE(entry_exists(dir / "song.mp3"));
    const Result again = remove_file(dir / "song.mp3");
    EXPECT_EQ(again.outcome, Outcome::Failed);
    EXPECT_FALSE(again.error.empty());
}

// A temporary file made afresh: what a cut write left at the name goes, a folder there is refused
// and kept, and the new file is open for writing from its first byte.
TEST(NativeFiles, CreatesAFreshFileInPlaceOfALeftoverOnly) {
    Folder dir;
    native_fixture::write_file(dir / "settings.json.tmp", "left by a cut write");
    const Created c = create_fresh(dir / "settings.json.tmp", 0600);
    ASSERT_GE(c.fd, 0) << c.result.error;
    native_fixture::write_fd(c.fd, "new");
    EXPECT_TRUE(sync_fd(c.fd));
    EXPECT_TRUE(close_fd(c.fd));
    EXPECT_EQ(native_fixture::read_file(dir / "settings.json.tmp"), "new");

    const Created fresh = create_fresh(dir / "collection.nml.srvn.tmp");
    ASSERT_GE(fresh.fd, 0) << fresh.result.error;
    EXPECT_TRUE(close_fd(fresh.fd));
    EXPECT_EQ(native_fixture::read_file(dir / "collection.nml.srvn.tmp"), "");

    std::filesystem::create_directory(dir / "folder.tmp");
    native_fixture::write_file(dir / "folder.tmp" / "inside", "kept");
    const Created refused = create_fresh(dir / "folder.tmp");
    EXPECT_EQ(refused.fd, -1);
    EXPECT_EQ(refused.result.outcome, Outcome::Failed);
    EXPECT_FALSE(refused.result.error.empty());
    EXPECT_EQ(native_fixture::read_file(dir / "folder.tmp" / "inside"), "kept");
    EXPECT_EQ(create_fresh(dir / "no folder" / "file.tmp").fd, -1);
}

// The empty file a database starts from: made where nothing is, and a database that another
// connection made meanwhile is left whole, never emptied.
TEST(NativeFiles, CreatesAnEmptyFileOnlyWhereNothingIs) {
    Folder dir;
    EXPECT_TRUE(create_empty(dir / "index.db").ok());
    EXPECT_TRUE(entry_exists(dir / "index.db"));
    EXPECT_EQ(native_fixture::read_file(dir / "index.db"), "");
    native_fixture::write_file(dir / "world.db", "SQLite format 3");
    EXPECT_EQ(create_empty(dir / "world.db").outcome, Outcome::Exists);
    EXPECT_EQ(native_fixture::read_file(dir / "world.db"), "SQLite format 3");
    std::filesystem::create_directory(dir / "folder.db");
    EXPECT_FALSE(create_empty(dir / "folder.db").ok());
    EXPECT_FALSE(create_empty(dir / "no folder" / "index.db").ok());
}

TEST(NativeFiles, MakesEveryMissingFolderAndNoFolderInPlaceOfAFile) {
    Folder dir;
    const Path deep = dir / "AppData";
    EXPECT_TRUE(make_dirs(deep / "Local" / "Quarlo" / "collection backups", 0700).ok());
    EXPECT_TRUE(std::filesystem::is_directory(deep / "Local" / "Quarlo" / "collection backups"));
    EXPECT_TRUE(make_dirs(deep / "Local", 0700).ok());  // there already
    native_fixture::write_file(deep / "Local" / "Quarlo" / "log.txt", "x");
    const Result r = make_dirs(deep / "Local" / "Quarlo" / "log.txt" / "sub", 0700);
    EXPECT_EQ(r.outcome, Outcome::Failed);
    EXPECT_FALSE(r.error.empty());
    EXPECT_FALSE(make_dirs(deep / "Local" / "Quarlo" / "log.txt", 0700).ok());
    EXPECT_EQ(native_fixture::read_file(deep / "Local" / "Quarlo" / "log.txt"), "x");
}

}  // namespace
