/*
 * Checks which places the library scan reaches: the drives it starts from, the folders it leaves
 * out and the files a walk produces. The tests set up fake drives, put real files and links under
 * their roots and compare what the functions return with lists written by hand. Paths are built as
 * root plus a relative path, so each root has to end in a slash. The rules for names, drives and
 * links that a walk applies come back in is_scanned, which judges a path without walking to it.
 */
#include "library/scan_roots.h"

#include "library/library_test_util.h"
#include "library/track.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace quarlo::test {
namespace {

using namespace library;

class ScanRootsTest : public LibraryTest {
protected:
    // Drains the walk and cuts the root off each path, so that expectations don't depend on where
    // the fake drive lives. The failed folders are taken after the last item, when every folder
    // has been tried, and they replace what the caller's list held.
    QStringList walk(const QString& root, QStringList* failed = nullptr) {
        QStringList out;
        AudioWalk w = walk_audio(root);
        WalkItem item;
        while (w.next(item)) out << item.path.mid(root.size());
        if (failed) *failed = w.failed_folders();
        return out;
    }
};

TEST_F(ScanRootsTest, SkipRules) {
    // The near misses matter as much as the hits: "My Windows" and "MyOneDrive" stay although they
    // contain a skipped name, and "Apps" stays beside "Radio.app". "WINDOWS" and "Kit.Bundle" show
    // that case doesn't count.
    const struct {
        const char* name;
        bool skipped;
    } cases[] = {
        {"Windows", true},        {"WINDOWS", true},     {"My Windows", false}, {"OneDriveBackup", true},
        {"MyOneDrive", false},    {"Radio.app", true},   {"Kit.Bundle", true},  {"$RECYCLE.BIN", true},
        {".cache", true},         {"AppData", true},     {"node_modules", true}, {"כפילויות לבדיקה", true},
        {"Program Files (x86)", true}, {"House", false}, {"Apps", false},
    };
    for (const auto& c : cases) EXPECT_EQ(skip_dir(QString::fromUtf8(c.name)), c.skipped) << c.name;
}

// A folder's own songs come before those of its subfolders, so Alpha/one.flac precedes
// Alpha/Deep/two.wav. "B.MP3" sorts before "a.mp3" because capitals come first, and its extension
// counts in any case. Names such as ".mp3" and "._a.mp3" are left out although they end like
// songs.
TEST_F(ScanRootsTest, WalkProducesSongsFolderBeforeSubfoldersAndSkipsWhatItMust) {
    const QString root = fake_drives().add_drive("C:");
    put_file(root + "a.mp3");
    put_file(root + "B.MP3");
    put_file(root + "notes.txt");
    put_file(root + "._a.mp3");
    put_file(root + ".mp3");
    put_file(root + "Alpha/one.flac");
    put_file(root + "Alpha/Deep/two.wav");
    put_file(root + "Beta/three.m4a");
    put_file(root + "Windows/system.mp3");
    put_file(root + "OneDrive - Work/cloud.mp3");
    put_file(root + "Radio.app/inside.mp3");
    // A linked folder isn't entered; otherwise three.m4a would come a second time under
    // LinkedFolder.
    ASSERT_TRUE(QFile::link(root + "Beta", root + "LinkedFolder"));
    // A linked file does count, under the name of the link.
    ASSERT_TRUE(QFile::link(root + "a.mp3", root + "link.mp3"));

    // Subfolders of one folder open in the reverse of their listing order (the fake lists by name).
    EXPECT_EQ(walk(root), QStringList({"B.MP3", "a.mp3", "link.mp3", "Beta/three.m4a", "Alpha/one.flac",
                                       "Alpha/Deep/two.wav"}));
}

// One bad folder must not end the walk: its neighbour Open is still read, and the caller learns
// which folder is missing from the result.
TEST_F(ScanRootsTest, AFolderThatCannotBeListedIsDroppedAndReported) {
    const QString root = fake_drives().add_drive("C:");
    put_file(root + "Locked/hidden.mp3");
    put_file(root + "Open/song.mp3");
    fake_drives().fail_listing(root + "Locked");
    QStringList failed;
    EXPECT_EQ(walk(root, &failed), QStringList({"Open/song.mp3"}));
    EXPECT_EQ(failed, QStringList({root + "Locked"}));

    // A drive without a medium: its root cannot be listed; nothing comes, nothing throws.
    const QString empty_reader = fake_drives().add_drive("E:", DriveKind::Removable);
    QDir(empty_reader).removeRecursively();
    EXPECT_TRUE(walk(empty_reader, &failed).isEmpty());
    // The 1 is this drive's own root, as walk() has replaced the list that held Locked.
    EXPECT_EQ(failed.size(), 1);
}

// Size and time come with the folder listing, so a walk costs no extra status call for each file.
// The half second shows that the time isn't cut to whole seconds.
TEST_F(ScanRootsTest, WalkOpensNoFileAndReportsTheListingsStatus) {
    const QString root = fake_drives().add_drive("C:");
    put_file(root + "song.mp3", QByteArray(1234, 'x'));
    set_mtime(root + "song.mp3", 1600000000.5);
    AudioWalk w = walk_audio(root);
    WalkItem item;
    ASSERT_TRUE(w.next(item));
    EXPECT_EQ(item.status.size, 1234);
    EXPECT_DOUBLE_EQ(item.status.mtime, 1600000000.5);
    EXPECT_EQ(fake_drives().status_calls(), 0);
}

// A file counts as cloud-only through its attributes or through a root it lies under. With plain
// attributes the root list alone decides, and "g:\" matches "G:\" whatever the case.
TEST_F(ScanRootsTest, CloudOnlyFiles) {
    FileStatus plain;
    EXPECT_FALSE(is_cloud_only("C:\\a.mp3", plain));
    FileStatus recall;
    recall.attributes = 0x400000;
    EXPECT_TRUE(is_cloud_only("C:\\a.mp3", recall));
    recall.attributes = 0x1000 | 0x20;
    EXPECT_TRUE(is_cloud_only("C:\\a.mp3", recall));
    EXPECT_TRUE(is_cloud_only("G:\\My Drive\\a.mp3", plain, {"g:\\"}));
    EXPECT_FALSE(is_cloud_only("C:\\a.mp3", plain, {"g:\\"}));
}

// The network drive labelled "Google Drive" is scanned while the plain share isn't. The optical
// drive and the one added with the last argument true are left out as well. A drive without a
// label is scanned but adds no entry to the labels, which leaves three: system, dj usb and google
// drive.
TEST_F(ScanRootsTest, DriveRootsLabelsAndGoogleDrive) {
    auto& d = fake_drives();
    const QString c = d.add_drive("C:", DriveKind::Fixed, "System");
    const QString e = d.add_drive("E:", DriveKind::Removable, "DJ USB");
    const QString f = d.add_drive("F:", DriveKind::Removable, "dj usb");
    d.add_drive("G:", DriveKind::Network, "Google Drive");
    d.add_drive("N:", DriveKind::Network, "Share");
    d.add_drive("R:", DriveKind::Optical, "CD");
    d.add_drive("S:", DriveKind::Fixed, "Subst", true);
    const QString unlabeled = d.add_drive("U:", DriveKind::Removable);
    // Drives keep the order they were added in, so index 3 is G: and index 4, used below, is N:.
    const QString g = d.drives()[3].root;

    EXPECT_EQ(drive_roots(), QStringList({c, e, f, g, unlabeled}));
    EXPECT_EQ(scan_roots(), drive_roots());
    EXPECT_EQ(google_drive_roots(), QStringList({g}));

    const VolumeMap map = drive_labels();
    EXPECT_EQ(map.labels.value("system"), "C:");
    EXPECT_EQ(map.labels.value("dj usb"), "F:");  // the later letter wins
    EXPECT_EQ(map.labels.value("google drive"), "G:");
    EXPECT_FALSE(map.labels.contains("share"));
    EXPECT_FALSE(map.labels.contains("subst"));
    EXPECT_EQ(map.labels.size(), 3);
    // Every letter still maps to its folder, scanned or not.
    EXPECT_EQ(map.to_native("N:\\Music\\a.mp3"), d.drives()[4].root + "Music/a.mp3");
    // The letter is looked up without regard to case, and the backslashes become slashes to suit
    // the root.
    EXPECT_EQ(map.to_native("e:\\x\\a.mp3"), e + "x/a.mp3");
    // A letter without a root, or a path without a letter, comes back unchanged.
    EXPECT_EQ(map.to_native("Z:\\a.mp3"), "Z:\\a.mp3");
    EXPECT_EQ(map.to_native("relative\\a.mp3"), "relative\\a.mp3");
}

// The root's own form decides the separators: with "C:\" as root the backslashes have to survive,
// unlike on the fake drives above.
TEST_F(ScanRootsTest, WindowsRootsKeepWindowsText) {
    VolumeMap map;
    map.roots.insert("C:", "C:\\");
    EXPECT_EQ(map.to_native("C:\\Music\\a.mp3"), "C:\\Music\\a.mp3");
}

// Every folder name between the root and the end is judged, so a skipped name high up rules out
// all below it. The path needn't exist: "Not Yet There" passes on its name and drive alone.
TEST_F(ScanRootsTest, IsScannedJudgesDriveAndEveryFolderName) {
    auto& d = fake_drives();
    const QString c = d.add_drive("C:");
    const QString s = d.add_drive("S:", DriveKind::Fixed, {}, true);
    const QString n = d.add_drive("N:", DriveKind::Network);
    QDir().mkpath(c + "Music/House");
    // Linked/House does exist through this link, so the refusal below comes from the link and not
    // from a missing folder.
    ASSERT_TRUE(QFile::link(c + "Music", c + "Linked"));

    EXPECT_TRUE(is_scanned(c));
    EXPECT_TRUE(is_scanned(c + "Music/House"));
    EXPECT_TRUE(is_scanned(c + "Music/Not Yet There"));
    EXPECT_FALSE(is_scanned(c + "Users/dj/AppData/Local/x"));
    EXPECT_FALSE(is_scanned(c + "Program Files/x"));
    EXPECT_FALSE(is_scanned(c + ".hidden/x"));
    EXPECT_FALSE(is_scanned(c + "Linked/House"));
    EXPECT_FALSE(is_scanned(s + "Music"));
    EXPECT_FALSE(is_scanned(n + "Music"));
    EXPECT_FALSE(is_scanned(tmp.path()));
}

}  // namespace
}  // namespace quarlo::test
