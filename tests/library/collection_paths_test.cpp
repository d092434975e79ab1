// Windows path text as DJ programs write it, and the numbers and names in their files.
#include "library/collection_files.h"
#include "library/library_test_util.h"
#include "library/rekordbox_xml.h"
#include "library/serato_db.h"
#include "library/winpath.h"

#include <gtest/gtest.h>

namespace quarlo::test {
namespace {

using namespace library;

// One row of the normalize() table; `in` is printed on failure to identify the row.
struct Case {
    QString in;
    QString out;
};

// Works on the text alone, without asking the disk. In the second row the doubled separator and
// "." vanish and ".." removes "c", leaving C:\a\b\d. Surplus ".." is dropped at a drive or share
// root but kept in a relative path, so a\..\..\b gives ..\b. A trailing separator goes, except at
// the root itself.
TEST(WinPath, NormalFormIsLexical) {
    const Case cases[] = {
        {"C:/Users/x/a b.mp3", "C:\\Users\\x\\a b.mp3"},
        {"C:\\a\\\\b\\.\\c\\..\\d", "C:\\a\\b\\d"},
        {"C:\\..\\..\\a", "C:\\a"},  // never above the drive's root
        {"C:\\", "C:\\"},
        {"C:\\a\\", "C:\\a"},
        {"c:", "c:"},
        {"//server/share/x/../y", "\\\\server\\share\\y"},
        {"\\\\server\\share\\..\\..\\z", "\\\\server\\share\\z"},  // nor above the share
        {"\\Music\\\\a.mp3", "\\Music\\a.mp3"},
        {"a\\..\\..\\b", "..\\b"},
        {"", "."},
    };
    for (const Case& c : cases) EXPECT_EQ(winpath::normalize(c.in), c.out) << c.in.toStdString();
}

// Joining does not normalize: "Users/x" keeps its forward slash. A different drive in `rel`
// replaces the base, while a leading separator keeps only the base's drive. The same letter in
// another case, as in "c:a.mp3", continues the base folder but takes the spelling from `rel`. A
// bare "C:" gets no separator, since "C:a.mp3" is relative to that drive's current folder; a share
// does get one.
TEST(WinPath, JoinLetsAnOwnDriveWin) {
    struct Join {
        QString base, rel, out;
    };
    const Join cases[] = {
        {"C:\\", "Users/x", "C:\\Users/x"},
        {"C:\\Music", "a.mp3", "C:\\Music\\a.mp3"},
        {"C:\\Music", "E:/Music/a.mp3", "E:/Music/a.mp3"},
        {"C:\\Music", "\\Other\\a.mp3", "C:\\Other\\a.mp3"},
        {"C:\\Music", "c:a.mp3", "c:\\Music\\a.mp3"},
        {"\\\\nas\\share", "a.mp3", "\\\\nas\\share\\a.mp3"},
        {"\\\\nas\\share\\x", "a", "\\\\nas\\share\\x\\a"},
        {"\\\\nas\\share", "", "\\\\nas\\share"},
        {"C:", "a.mp3", "C:a.mp3"},
        {"", "a.mp3", "a.mp3"},
        {"", "", ""},
    };
    for (const Join& c : cases) EXPECT_EQ(winpath::join(c.base, c.rel), c.out) << c.rel.toStdString();
    // A server and share together count as the drive, which is what stops ".." from climbing above
    // the share.
    EXPECT_EQ(winpath::split_drive(u"\\\\nas\\share\\a").drive, u"\\\\nas\\share");
    EXPECT_EQ(winpath::split_drive(u"E:x").drive, u"E:");
    EXPECT_TRUE(winpath::split_drive(u"\\x").drive.isEmpty());
}

// Percent escapes are decoded as UTF-8: an invalid byte such as %FF becomes U+FFFD, and the
// incomplete "%2." stays as written. "+" is not turned into a space, unlike in web forms. A
// location that yields neither a drive nor a share gives nullopt.
TEST(WinPath, RekordboxLocations) {
    const std::pair<QString, std::optional<QString>> cases[] = {
        {"file://localhost/C:/Users/x/a%20b.mp3", "C:\\Users\\x\\a b.mp3"},
        {"FILE://LOCALHOST/C:/Users/x/a.mp3", "C:\\Users\\x\\a.mp3"},
        {"file:///D:/Music/a.mp3", "D:\\Music\\a.mp3"},
        {"E:/Music//./b.mp3", "E:\\Music\\b.mp3"},
        {"file://localhost/C:/%D7%A9%D7%99%D7%A8.mp3", QString::fromUtf8("C:\\שיר.mp3")},
        {"file://localhost/C:/bad%FF.mp3", QString::fromUtf8("C:\\bad\xEF\xBF\xBD.mp3")},
        {"file://localhost/C:/a+b%2.mp3", "C:\\a+b%2.mp3"},
        {"file://localhost///nas/share/a.mp3", "\\\\nas\\share\\a.mp3"},
        {"file://localhost/Users/x/a.mp3", std::nullopt},  // another system's path
        {"http://example.com/a.mp3", std::nullopt},
        {"/\\nas\\a.mp3", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(rekordbox_xml::location_to_path(in), out) << in.toStdString();
}

// These paths usually lack a drive, so the caller supplies its root. Leading separators are
// stripped before joining, which is why "\\Users" is not taken for a server and "///" leaves
// nothing and gives nullopt. A path with its own drive ignores the supplied root.
TEST(WinPath, SeratoPathsOnTheirDrive) {
    const std::pair<QString, std::optional<QString>> cases[] = {
        {"Users/User/Music/a.mp3", "C:\\Users\\User\\Music\\a.mp3"},
        {"/Users/x.mp3", "C:\\Users\\x.mp3"},
        {"\\\\Users\\x.mp3", "C:\\Users\\x.mp3"},
        {"E:/Music/a.mp3", "E:\\Music\\a.mp3"},
        {"../../a.mp3", "C:\\a.mp3"},
        {"", std::nullopt},
        {"///", std::nullopt},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(serato_db::to_path(in, "C:\\"), out) << in.toStdString();
    // The result ends with a separator, so it can be passed to to_path() as the root.
    EXPECT_EQ(serato_db::drive_root("C:\\Users\\User\\Music\\_Serato_"), "C:\\");
    EXPECT_EQ(serato_db::drive_root("E:\\_Serato_"), "E:\\");
    EXPECT_EQ(serato_db::drive_root("\\\\nas\\music\\_Serato_"), "\\\\nas\\music\\");
}

// A suite of its own, because GoogleTest does not allow TEST and TEST_F to share a suite name.
class DrivePaths : public LibraryTest {};

TEST_F(DrivePaths, NativeAndWindowsTextMeetOnTheDrives) {
    const QString c = fake_drives().add_drive("C:");
    const QString d = fake_drives().add_drive("D:", DriveKind::Removable);
    const VolumeMap v = volume_roots();
    EXPECT_EQ(windows_text(v, d + "_Serato_"), "D:\\_Serato_");
    // add_drive() returns a folder ending in "/"; without that slash it must still map to the
    // drive's root, not to a bare "C:".
    EXPECT_EQ(windows_text(v, c.chopped(1)), "C:\\");
    // A folder outside the fake drives has no Windows form, so the result is empty; drive_root()
    // below gives just "\" for such a place.
    EXPECT_FALSE(windows_text(v, tmp.path()));
    EXPECT_EQ(native_path(v, u"D:\\Music\\..\\a.mp3"), d + "a.mp3");
    EXPECT_EQ(native_path(v, u"\\\\nas\\share\\a.mp3"), "\\\\nas\\share\\a.mp3");  // no drive: as it is
    EXPECT_EQ(serato_db::drive_root(d + "_Serato_"), "D:\\");
    EXPECT_EQ(serato_db::drive_root(tmp.path() + "/_Serato_"), "\\");
}

TEST_F(DrivePaths, WildcardListingIgnoresCaseAndDotNames) {
    EXPECT_TRUE(wildcard_match(u"*.crate", u"House%%Deep.CRATE"));
    EXPECT_TRUE(wildcard_match(u"OneDrive*", u"onedrive - Personal"));
    EXPECT_TRUE(wildcard_match(u"a?c*", u"abcdef"));
    // The pattern must cover the whole name, so text after ".crate" prevents a match.
    EXPECT_FALSE(wildcard_match(u"*.crate", u"House.crate.bak"));
    const QString folder = in_tmp("Subcrates");
    put_file(folder + "/A.crate");
    put_file(folder + "/b.Crate");
    // This name fits *.crate but is skipped for its leading dot, as dir.crate is for being a
    // folder.
    put_file(folder + "/._A.crate");
    put_file(folder + "/notes.txt");
    QDir().mkpath(folder + "/dir.crate");
    QStringList names;
    for (const ListedFile& f : list_matching(folder, u"*.crate")) names << QFileInfo(f.path).fileName();
    // Sorted so that the check does not depend on the order of the listing.
    names.sort();
    EXPECT_EQ(names, QStringList({"A.crate", "b.Crate"}));
    EXPECT_TRUE(list_matching(in_tmp("missing"), u"*").empty());
}

// Outer spaces are accepted, but the rest must be one complete finite decimal number: "12abc"
// gives 0, not 12. Values too large or too small for a double also give 0.
TEST(Numbers, StrictDecimalReading) {
    const std::pair<const char*, double> floats[] = {
        {"127.996", 127.996}, {" 3.5 ", 3.5}, {"-2.5", -2.5}, {"+5", 5}, {".5", 0.5}, {"5.", 5},
        {"1e3", 1000},        {"", 0},        {"abc", 0},     {"1.2.3", 0}, {"inf", 0}, {"nan", 0},
        {"0x10", 0},          {"1e999", 0},   {"1e-999", 0},  {"12abc", 0},
    };
    for (const auto& [in, out] : floats) EXPECT_EQ(rekordbox_xml::_num<double>(in), out) << in;
    // Fractions are cut toward zero, so -2.5 gives -2, and a value beyond the range stops at the
    // limit instead of wrapping.
    const std::pair<const char*, std::int64_t> ints[] = {{"3.7", 3}, {"-2.5", -2}, {"4999", 4999}, {"x", 0}, {"1e30", INT64_MAX}};
    for (const auto& [in, out] : ints) EXPECT_EQ(rekordbox_xml::_num<std::int64_t>(in), out) << in;
    EXPECT_EQ(round2(127.996), 128.0);
    // 0.125 is exact in binary, so this is a true tie: 12.5 hundredths go to 12.
    EXPECT_EQ(round2(0.125), 0.12);  // a half goes to the even hundredth
    EXPECT_EQ(parse_integer(" 42 "), 42);
    EXPECT_FALSE(parse_integer("3.0"));
    // Unlike _num, an integer that does not fit gives no value here instead of the limit.
    EXPECT_FALSE(parse_integer("99999999999999999999"));
}

}  // namespace
}  // namespace quarlo::test
