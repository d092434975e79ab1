// The download folder: the automatic place by the drives at hand, the check of a chosen folder,
// and checks that answer within a deadline however long the folder takes.
#include "tg_fixture.h"

#include "support/mount_namespace.h"
#include "telegram/tg_folder.h"

#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

using namespace quarlo;
using namespace quarlo::test;
using namespace quarlo::telegram;

namespace {

// Set in the private mount namespace the superuser's run of a test runs in.
const char* const READ_ONLY_MOUNT = "QUARLO_TG_READ_ONLY_MOUNT";

// Runs the current test again in a private mount namespace and takes its result; skips, saying
// why, where such a namespace cannot be had.
void run_in_mount_namespace() {
    const ::testing::TestInfo* me = ::testing::UnitTest::GetInstance()->current_test_info();
    const NamespaceRun run =
        run_in_private_mounts(READ_ONLY_MOUNT, QStringLiteral("%1.%2").arg(me->test_suite_name(), me->name()), 120000);
    if (!run.started) GTEST_SKIP() << "needs a private mount namespace, and \"unshare\" cannot be started here";
    ASSERT_TRUE(run.finished);
    if (run.refused()) GTEST_SKIP() << "needs a private mount namespace (unshare -m): " << run.output.left(300).constData();
    EXPECT_EQ(run.exit_code, 0) << run.output.constData();
    EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test.")) << run.output.constData();
}

class Folder : public ::testing::Test {
protected:
    void SetUp() override {
        fake().fake_drives.reset();
        fake().home = home.path();
    }
    void TearDown() override { fake().fake_drives.reset(); }
    static FakeSysUtil& fake() { return fake_os(); }
    QString drive_d(DriveKind kind, std::optional<std::int64_t> free) {
        const QString root = fake().fake_drives.add_drive(QStringLiteral("D:"), kind);
        fake().fake_drives.set_free_bytes(root, free);
        return root;
    }
    QTemporaryDir home;
};

TEST_F(Folder, TheAutomaticFolderIsOnDOnlyWhenItIsAFixedDiskWithRoom) {
    struct Case {
        std::optional<DriveKind> d;
        std::optional<std::int64_t> free;
        bool on_d;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, false},
        {DriveKind::Removable, MIN_FREE * 2, false},
        {DriveKind::Optical, MIN_FREE * 2, false},
        {DriveKind::Network, MIN_FREE * 2, false},
        {DriveKind::Fixed, MIN_FREE, true},
        {DriveKind::Fixed, MIN_FREE - 1, false},
        {DriveKind::Fixed, std::nullopt, false},  // the free space cannot be told
    };
    for (const Case& c : cases) {
        fake().fake_drives.reset();
        QDir(HOME_DIR()).removeRecursively();
        if (c.d) drive_d(*c.d, c.free);
        const QString want = c.on_d ? D_DIR() : HOME_DIR();
        EXPECT_EQ(auto_dir(), want);
        EXPECT_EQ(download_dir(), want);
        EXPECT_TRUE(QFileInfo(want).isDir());
    }
    EXPECT_TRUE(HOME_DIR().endsWith(QStringLiteral("Downloads/Quarlo - טלגרם")));
}

TEST_F(Folder, AnExistingFolderWinsOverCreatingTheOther) {
    const QString root = drive_d(DriveKind::Fixed, MIN_FREE * 2);
    QDir().mkpath(HOME_DIR());
    EXPECT_EQ(download_dir(), HOME_DIR());
    EXPECT_FALSE(QFileInfo::exists(D_DIR()));
    QDir().mkpath(D_DIR());
    fake().fake_drives.set_free_bytes(root, 1);  // now nearly full: the folder that is there stays
    EXPECT_EQ(download_dir(), D_DIR());
    EXPECT_TRUE(D_DIR().startsWith(root));
    EXPECT_TRUE(D_DIR().endsWith(QStringLiteral("הורדות/Quarlo - טלגרם")));
}

TEST_F(Folder, ACheckedFolderIsMissingOrUsableAndLeavesNoProbe) {
    EXPECT_EQ(folder_problem(home.filePath(QStringLiteral("nope"))), QStringLiteral("missing"));
    QFile file(home.filePath(QStringLiteral("a file")));
    file.open(QIODevice::WriteOnly);
    EXPECT_EQ(folder_problem(file.fileName()), QStringLiteral("missing"));
    EXPECT_EQ(folder_problem(home.path()), QString());
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("a file")});
}

// A folder's rights refuse any account but the superuser, who writes past them and is refused
// only by a file system mounted read-only; mounting one takes a private mount namespace.
TEST_F(Folder, AFolderThatTakesNoFileIsReadOnly) {
    const bool root = ::geteuid() == 0;
    if (root && !qEnvironmentVariableIsSet(READ_ONLY_MOUNT)) return run_in_mount_namespace();
    const QString ro = home.filePath(QStringLiteral("ro"));
    QDir().mkpath(ro);
    struct Unmount {
        QByteArray point;
        ~Unmount() {
            if (!point.isEmpty()) ::umount2(point.constData(), MNT_DETACH);
        }
    } mounted;
    if (root) {
        const QByteArray point = QFile::encodeName(ro);
        ASSERT_EQ(::mount("tmpfs", point.constData(), "tmpfs", MS_RDONLY, "size=64k"), 0) << std::strerror(errno);
        mounted.point = point;
    } else {
        QFile::setPermissions(ro, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    LogCapture log;
    EXPECT_EQ(folder_problem(ro), QStringLiteral("readonly"));
    EXPECT_EQ(log.count(QStringLiteral("downloads: can't write to ")), 1);
}

TEST_F(Folder, AHangingCheckAnswersLateOnceAndCallersJoinIt) {
    std::atomic<int> runs{0};
    std::atomic<bool> release{false};
    const Check hanging{QStringLiteral("hangs"), [&](const QString&) -> std::optional<QVariant> {
                            ++runs;
                            while (!release) QThread::msleep(5);
                            return QVariant(QStringLiteral("late answer"));
                        }};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(in_time(hanging, QStringLiteral("/share"), QStringLiteral("missing"), 0.2).toString(), QStringLiteral("missing"));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(180));
    // Joining the stuck check waits only for what is left of the deadline from its start.
    const auto again = std::chrono::steady_clock::now();
    EXPECT_EQ(in_time(hanging, QStringLiteral("/share"), QStringLiteral("missing"), 0.2).toString(), QStringLiteral("missing"));
    EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::milliseconds(100));
    EXPECT_EQ(runs, 1);
    release = true;
    EXPECT_TRUE(wait_until([&] { return in_time(hanging, QStringLiteral("/share"), QVariant(), 1).toString() == QStringLiteral("late answer"); }));

    const Check nothing{QStringLiteral("nothing"), [](const QString&) -> std::optional<QVariant> { return std::nullopt; }};
    const Check raises{QStringLiteral("raises"), [](const QString&) -> std::optional<QVariant> { throw std::runtime_error("boom"); }};
    const Check answers_false{QStringLiteral("false"), [](const QString&) -> std::optional<QVariant> { return QVariant(false); }};
    LogCapture log;
    EXPECT_EQ(in_time(nothing, QStringLiteral("/x"), QStringLiteral("late")).toString(), QStringLiteral("late"));
    EXPECT_EQ(in_time(raises, QStringLiteral("/x"), QStringLiteral("late")).toString(), QStringLiteral("late"));
    EXPECT_EQ(log.count(QStringLiteral("folder check"), QStringLiteral("ERROR")), 1);
    EXPECT_EQ(in_time(answers_false, QStringLiteral("/x"), true), QVariant(false));
}

}  // namespace
