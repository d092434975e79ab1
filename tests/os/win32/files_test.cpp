// The Recycle Bin, refusals, shortcuts, known folders and drives.
#include "../../../src/os/win32/native/w32.h"
#include "wine.h"

#include <shellapi.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace quarlo::win32 {
namespace {

void write_file(const std::u16string& path, const std::string& bytes) {
    std::ofstream(std::filesystem::path(path), std::ios::binary) << bytes;
}

bool exists(const std::u16string& path) { return GetFileAttributesW(w(path)) != INVALID_FILE_ATTRIBUTES; }

// Where the bin keeps a trashed item: Wine keeps the desktop's trash folder; Windows counts it.
struct Bin {
    std::int64_t items() const {
        SHQUERYRBINFO q{};
        q.cbSize = sizeof q;
        return SHQueryRecycleBinW(nullptr, &q) == S_OK ? q.i64NumItems : -1;
    }
    bool holds(const std::string& name) const {
        if (test::wine_version().empty()) return true;  // counted instead, see items()
        const char* data = std::getenv("XDG_DATA_HOME");
        if (!data) return false;
        const std::string p = std::string("Z:") + data + "/Trash/files/" + name;
        return GetFileAttributesA(p.c_str()) != INVALID_FILE_ATTRIBUTES;
    }
};

TEST(Win32Files, TrashMovesToTheBinAndDeletesNothing) {
    const std::u16string dir = test::scratch_folder("trash");
    const std::string name = "song " + std::to_string(own_pid()) + ".mp3";
    const std::u16string file = dir + u"\\" + test::u16(name);
    write_file(file, "ID3 data");
    Bin bin;
    const auto before = bin.items();
    const TrashResult r = trash(file);
    EXPECT_EQ(r.code, 0);
    EXPECT_FALSE(r.aborted);
    EXPECT_FALSE(r.still_there);
    EXPECT_TRUE(bin.holds(name)) << "the file must be in the bin, not deleted";
    if (test::wine_version().empty()) EXPECT_EQ(bin.items(), before + 1);
}

TEST(Win32Files, TrashTakesAWholeFolder) {
    const std::u16string dir = test::scratch_folder("review " + std::to_string(own_pid()));
    write_file(dir + u"\\a.mp3", "a");
    write_file(dir + u"\\b.mp3", "b");
    const TrashResult r = trash(dir);
    EXPECT_EQ(r.code, 0);
    EXPECT_FALSE(r.still_there);
}

TEST(Win32Files, MissingPathFailsWithTheSystemsReason) {
    const std::u16string missing = test::scratch_folder("gone") + u"\\not here.mp3";
    const TrashResult r = trash(missing);
    EXPECT_TRUE(r.code != 0 || r.aborted);
    const std::u16string why = move_refusal(missing);
    EXPECT_EQ(why.rfind(u"2: ", 0), 0u) << "the file-not-found error with its code";
}

TEST(Win32Files, FileHeldOpenIsInUse) {
    const std::u16string file = test::scratch_folder("held") + u"\\held.mp3";
    write_file(file, "x");
    EXPECT_EQ(move_refusal(file), u"");
    HANDLE held = CreateFileW(w(file), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(move_refusal(file), u"in use by another program");
    CloseHandle(held);
}

TEST(Win32Files, ShortcutIsMadeOnceAndNeverReplaced) {
    const std::u16string dir = test::scratch_folder("links");
    const std::u16string target = dir + u"\\target.mp3";
    write_file(target, "x");
    const std::u16string link = dir + u"\\song.lnk";
    ASSERT_TRUE(make_shortcut(link, target));
    EXPECT_TRUE(exists(link));
    EXPECT_FALSE(make_shortcut(link, target));
}

TEST(Win32Files, KnownFoldersExist) {
    for (KnownFolder f : {KnownFolder::Profile, KnownFolder::LocalAppData, KnownFolder::RoamingAppData, KnownFolder::Documents,
                          KnownFolder::Music}) {
        const auto p = known_folder(f);
        ASSERT_TRUE(p) << static_cast<int>(f);
        EXPECT_FALSE(p->empty());
    }
}

TEST(Win32Drives, LettersKindsSubstitutesAndSpace) {
    const auto all = drives();
    bool c = false;
    for (const auto& d : all)
        if (d.letter == u'C') c = d.kind == 3;
    EXPECT_TRUE(c) << "C: is a fixed drive";
    EXPECT_TRUE(free_bytes(u"C:\\"));
    EXPECT_FALSE(subst_target(u'C'));

    const std::u16string dir = test::scratch_folder("subst");
    wchar_t letter = 0;
    for (wchar_t l = L'Q'; l <= L'Y' && !letter; ++l) {
        const wchar_t dev[] = {l, L':', 0};
        wchar_t buf[MAX_PATH];
        if (!QueryDosDeviceW(dev, buf, MAX_PATH)) letter = l;
    }
    ASSERT_NE(letter, 0);
    const wchar_t dev[] = {letter, L':', 0};
    ASSERT_TRUE(DefineDosDeviceW(0, dev, w(dir)));
    const auto target = subst_target(static_cast<char16_t>(letter));
    DefineDosDeviceW(DDD_REMOVE_DEFINITION, dev, nullptr);
    ASSERT_TRUE(target);
    EXPECT_EQ(*target, dir);
}

TEST(Win32Drives, FolderListingAndFileFacts) {
    const std::u16string dir = test::scratch_folder("list");
    write_file(dir + u"\\one.mp3", "12345");
    CreateDirectoryW(w(dir + u"\\sub"), nullptr);
    std::uint32_t error = 1;
    const auto items = list_folder(dir, error);
    ASSERT_TRUE(items);
    EXPECT_EQ(error, 0u);
    ASSERT_EQ(items->size(), 2u);
    for (const auto& i : *items) {
        if (i.name == u"one.mp3") {
            EXPECT_EQ(i.facts.size, 5);
            EXPECT_GT(i.facts.write_time, 0);
            EXPECT_FALSE(i.facts.attributes & FILE_ATTRIBUTE_DIRECTORY);
        } else {
            EXPECT_EQ(i.name, u"sub");
            EXPECT_TRUE(i.facts.attributes & FILE_ATTRIBUTE_DIRECTORY);
        }
    }
    const auto f = file_facts(dir + u"\\one.mp3");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->size, 5);
    EXPECT_FALSE(file_facts(dir + u"\\none.mp3"));
    EXPECT_FALSE(list_folder(dir + u"\\none", error));
    EXPECT_TRUE(error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND) << error;
}

}  // namespace
}  // namespace quarlo::win32
