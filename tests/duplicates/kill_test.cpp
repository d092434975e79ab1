// A move killed at any moment loses no song: each is whole at its former place or at a place its
// manifest lists, nothing partial sits under a target name, and putting back brings all home.
// The same holds when the songs and their review folder lie on two file systems, where every
// move and put-back is a copy: then a half copy may be left, and the next run removes it.
#include "duplicates/dup_fixture.h"
#include "duplicates/file_move.h"
#include "support/mount_namespace.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <sys/mount.h>
#include <sys/stat.h>

namespace quarlo::test {
namespace {

using namespace duplicates;
const char* const KILL_DIR = "QUARLO_DUP_KILL_DIR";
const char* const KILL_MODE = "QUARLO_DUP_KILL_MODE";    // "move" (the default) or "undo"
const char* const KILL_SONGS = "QUARLO_DUP_KILL_SONGS";  // songs on the drive
const char* const CROSS = "QUARLO_DUP_CROSS";            // set inside the private mount namespace

int env_int(const char* name, int fallback) {
    bool ok = false;
    const int n = qEnvironmentVariableIntValue(name, &ok);
    return ok && n > 0 ? n : fallback;
}

// Random kills per writer: a few in every test run, QUARLO_KILL_ROUNDS in a run by hand.
int kill_rounds(int in_ci) { return env_int("QUARLO_KILL_ROUNDS", in_ci); }

QString song_path(const QString& root, int i) {
    return root + QStringLiteral("songs/%1/%2.mp3").arg(i / 100).arg(i);
}

// The child: moves every song of the drive given in the environment, or puts every waiting run
// back.
TEST(KillChild, Run) {
    const QString root = qEnvironmentVariable(KILL_DIR);
    if (root.isEmpty()) GTEST_SKIP() << "runs only as the kill test's child";
    fake_os().fake_drives.reset();
    fake_os().fake_drives.add_drive_at(QStringLiteral("D:"), root);
    if (qEnvironmentVariable(KILL_MODE) == QLatin1String("undo")) {
        for (const duplicates::Run& r : runs()) undo(r.dir);
        return;
    }
    QStringList paths;
    for (int i = 0, n = env_int(KILL_SONGS, 0); i < n; ++i) paths << song_path(root, i);
    move(paths);
}

class KillTest : public DupTest {
protected:
    int songs = 2000;
    qsizetype song_size = 1024;
    QByteArray bytes_of(int i) const { return song_bytes(i, song_size + i % 97); }
    // Starts the child and kills it after `ms` milliseconds (never, when negative); the time
    // it ran.
    qint64 run_child(int ms, const QString& mode = QStringLiteral("move")) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(KILL_DIR), d);
        env.insert(QString::fromLatin1(KILL_MODE), mode);
        env.insert(QString::fromLatin1(KILL_SONGS), QString::number(songs));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer t;
        t.start();
        p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=KillChild.Run")});
        EXPECT_TRUE(p.waitForStarted());
        if (ms >= 0) {
            QThread::msleep(ulong(ms));
            p.kill();
        }
        EXPECT_TRUE(p.waitForFinished(120000));
        return t.elapsed();
    }

    // Half copies left anywhere on the drive.
    QStringList parts() const {
        QStringList found;
        QDirIterator it(d, {QStringLiteral("*.part")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) found << it.next();
        return found;
    }

    void check_every_song_whole() {
        std::map<QString, QString> listed;  // to -> from
        const QString review = d + REVIEW_DIR_NAME;
        QDirIterator manifests(review, {MANIFEST}, QDir::Files, QDirIterator::Subdirectories);
        while (manifests.hasNext()) {
            const QByteArray bytes = read(manifests.next());
            const auto j = nlohmann::json::parse(bytes.toStdString(), nullptr, false);
            ASSERT_TRUE(j.is_array()) << "a manifest is whole after any kill";
            for (const auto& e : j)
                listed[QString::fromStdString(e["to"].get<std::string>())] = QString::fromStdString(e["from"].get<std::string>());
        }
        std::map<QString, int> seed_of;
        for (int i = 0; i < songs; ++i) seed_of[song_path(d, i)] = i;
        QDirIterator files(review, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString f = files.next();
            const QString name = QFileInfo(f).fileName();
            if (name == MANIFEST || name == MANIFEST + ".tmp" || name.endsWith(QLatin1String(".srvn-move.part"))) continue;
            const auto it = listed.find(f);
            ASSERT_NE(it, listed.end()) << "unlisted file in the review folder: " << f.toStdString();
            ASSERT_EQ(read(f), bytes_of(seed_of.at(it->second))) << "partial file " << f.toStdString();
        }
        for (int i = 0; i < songs; ++i) {
            const QString from = song_path(d, i);
            bool at_review = false;
            for (const auto& [to, src] : listed)
                if (src == from && QFileInfo::exists(to)) at_review = true;
            const bool at_home = QFileInfo::exists(from);
            // Across file systems a kill between a copy's arrival and the other copy's removal
            // leaves the song whole in both places; never in neither.
            ASSERT_TRUE(at_home || at_review) << from.toStdString();
            if (at_home) {
                ASSERT_EQ(read(from), bytes_of(i));
            }
        }
    }

    // After the next start's clean-up: no half-written manifest, no run folder without one,
    // and no empty review folder or shortcut to one.
    void check_nothing_left() {
        clean_leftovers();
        const QString review = d + REVIEW_DIR_NAME;
        QDirIterator tmps(review, {QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (tmps.hasNext()) ADD_FAILURE() << "left by a kill: " << tmps.next().toStdString();
        const QStringList run_names = QDir(review).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& run : run_names)
            EXPECT_TRUE(QFileInfo(review + "/" + run + "/" + MANIFEST).isFile()) << "a run folder no run lists: " << run.toStdString();
        if (run_names.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(review)) << "an empty review folder";
            EXPECT_FALSE(QFileInfo(_shortcut_path(review)).isSymLink()) << "a shortcut to no review folder";
        }
    }

    void put_all_back() {
        for (const duplicates::Run& r : runs()) {
            const UndoResult u = undo(r.dir);
            EXPECT_TRUE(u.failed.empty()) << r.dir.toStdString() << ": " << u.failed[0].second.toStdString();
        }
        for (int i = 0; i < songs; ++i) ASSERT_EQ(read(song_path(d, i)), bytes_of(i)) << i;
        EXPECT_TRUE(parts().isEmpty()) << parts().join(QLatin1Char(' ')).toStdString();
    }

    // Kills a move, then a put-back, at random moments; after each kill the next run's clean-up
    // leaves every song whole and no half copy anywhere.
    void kill_moves_and_put_backs(int rounds, unsigned seed) {
        for (int i = 0; i < songs; ++i) put_file(song_path(d, i), bytes_of(i));
        const qint64 whole_move = run_child(-1);
        check_every_song_whole();
        EXPECT_FALSE(QFileInfo::exists(song_path(d, 0)));
        const qint64 whole_undo = run_child(-1, QStringLiteral("undo"));
        for (int i = 0; i < songs; ++i) ASSERT_EQ(read(song_path(d, i)), bytes_of(i)) << i;

        std::mt19937 rng(seed);
        for (int round = 0; round < rounds; ++round) {
            SCOPED_TRACE(round);
            run_child(std::uniform_int_distribution<int>(0, int(whole_move))(rng));
            clean_leftovers();
            check_every_song_whole();
            EXPECT_TRUE(parts().isEmpty()) << parts().join(QLatin1Char(' ')).toStdString();
            put_all_back();
            run_child(-1);
            run_child(std::uniform_int_distribution<int>(0, int(whole_undo))(rng), QStringLiteral("undo"));
            clean_leftovers();
            check_every_song_whole();
            EXPECT_TRUE(parts().isEmpty()) << parts().join(QLatin1Char(' ')).toStdString();
            put_all_back();
            if (HasFailure()) return;
        }
    }
};

TEST_F(KillTest, EverySongSurvivesAKillAtAnyMoment) {
    for (int i = 0; i < songs; ++i) put_file(song_path(d, i), bytes_of(i));
    const qint64 whole = run_child(-1);
    check_every_song_whole();
    EXPECT_FALSE(QFileInfo::exists(song_path(d, 0)));
    put_all_back();

    std::mt19937 rng(27);
    std::uniform_int_distribution<int> when(0, int(whole));
    for (int round = 0, n = kill_rounds(20); round < n; ++round) {
        SCOPED_TRACE(round);
        run_child(when(rng));
        check_nothing_left();
        check_every_song_whole();
        put_all_back();
    }
}

// --- Two file systems --------------------------------------------------------------------------
//
// The songs lie on a file system of their own (a tmpfs mounted on the drive's "songs" folder, as
// a music folder that is a mount of another disk), their review folder on the drive's own. The
// mount needs a private mount namespace: the test runs itself again under "unshare -m", and
// skips, saying why, where that is not allowed.

bool inside() { return qEnvironmentVariableIsSet(CROSS); }

class CrossVolume : public KillTest {
protected:
    void SetUp() override {
        if (!inside()) GTEST_SKIP() << "runs inside the private mount namespace only";
        KillTest::SetUp();
        mount_point = d + QStringLiteral("songs");
        QDir().mkpath(mount_point);
        const QByteArray where = QFile::encodeName(mount_point);
        if (::mount("tmpfs", where.constData(), "tmpfs", 0, "size=256m") != 0) {
            const QByteArray why = std::strerror(errno);
            std::printf("NO SECOND FILE SYSTEM: mount tmpfs: %s\n", why.constData());
            std::fflush(stdout);
            GTEST_SKIP() << "cannot mount a tmpfs: " << why.constData();
        }
        mounted = true;
    }
    void TearDown() override {
        if (mounted) ::umount2(QFile::encodeName(mount_point).constData(), MNT_DETACH);
        if (inside()) KillTest::TearDown();
    }
    // The device of the file system holding a path.
    static dev_t device(const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_dev : dev_t(0);
    }
    QString mount_point;
    bool mounted = false;
};

TEST_F(CrossVolume, SongsGoAndComeBackAcrossFileSystems) {
    songs = 3;
    for (int i = 0; i < songs; ++i) put_file(song_path(d, i), bytes_of(i));
    const MoveResult moved = move({song_path(d, 0), song_path(d, 1), song_path(d, 2)});
    ASSERT_TRUE(moved.failed.empty()) << moved.failed[0].second.toStdString();
    ASSERT_EQ(moved.run_dirs.size(), 1);
    const QString run = moved.run_dirs[0];
    ASSERT_NE(device(run), device(mount_point)) << "the review folder must lie on the other file system";
    check_every_song_whole();
    // Putting back copies each song home, checks it, and only then removes the review copy.
    const UndoResult back = undo(run);
    EXPECT_TRUE(back.failed.empty()) << back.failed[0].second.toStdString();
    EXPECT_EQ(back.restored.size(), 3);
    for (int i = 0; i < songs; ++i) EXPECT_EQ(read(song_path(d, i)), bytes_of(i));
    EXPECT_FALSE(QFileInfo::exists(run));
    EXPECT_TRUE(parts().isEmpty());
}

// Across file systems every move and put-back is a copy, and opening a pipe to copy it waits for
// a writer for good: a pipe at a review copy's place, or at a song's, is refused at once.
TEST_F(CrossVolume, APipeIsRefusedWithoutWaitingOnIt) {
    songs = 2;
    for (int i = 0; i < songs; ++i) put_file(song_path(d, i), bytes_of(i));
    const MoveResult moved = move({song_path(d, 0), song_path(d, 1)});
    ASSERT_EQ(moved.moved.size(), 2);
    const QString run = moved.run_dirs[0], copy = run + "/songs/0/0.mp3";
    ASSERT_TRUE(QFile::remove(copy));
    ASSERT_TRUE(make_pipe(copy));

    UndoResult back;
    EXPECT_TRUE(returns_within(10000, {copy, song_path(d, 0)}, [&] { back = undo(run); }))
        << "the put-back waited on a pipe";
    EXPECT_EQ(back.restored, QStringList({song_path(d, 1)}));
    ASSERT_EQ(back.failed.size(), 1u);
    EXPECT_EQ(back.failed[0].first, song_path(d, 0));
    EXPECT_EQ(back.clashes, 0);
    EXPECT_FALSE(QFileInfo::exists(song_path(d, 0)));
    EXPECT_TRUE(is_pipe(copy));
    EXPECT_EQ(read(song_path(d, 1)), bytes_of(1));

    const QString pipe = mount_point + "/pipe.mp3";
    ASSERT_TRUE(make_pipe(pipe));
    MoveResult again;
    EXPECT_TRUE(returns_within(10000, {pipe}, [&] { again = move({pipe}); })) << "the move waited on a pipe";
    EXPECT_TRUE(again.moved.isEmpty());
    EXPECT_EQ(again.failed.size(), 1u);
    EXPECT_TRUE(is_pipe(pipe));
    EXPECT_TRUE(parts().isEmpty()) << parts().join(QLatin1Char(' ')).toStdString();
}

TEST_F(CrossVolume, KillsMidCopyLoseNothingAndTheNextRunCleansUp) {
    songs = 200;
    song_size = 96 * 1024;  // copies long enough for kills to land inside them
    kill_moves_and_put_backs(kill_rounds(3), 42);
}

// Runs the tests above in a private mount namespace.
TEST(CrossVolumeRun, InAMountNamespace) {
    if (inside()) GTEST_SKIP() << "already inside";
    const NamespaceRun run = run_in_private_mounts(CROSS, QStringLiteral("CrossVolume.*"), 900000);
    if (!run.started) GTEST_SKIP() << "needs two file systems, and \"unshare\" cannot be started here";
    ASSERT_TRUE(run.finished);
    const QByteArray& out = run.output;
    if (out.contains("NO SECOND FILE SYSTEM"))
        GTEST_SKIP() << "needs two file systems: " << out.mid(out.indexOf("NO SECOND")).left(200).constData();
    if (run.refused()) GTEST_SKIP() << "needs a private mount namespace (unshare -m): " << out.left(300).constData();
    EXPECT_EQ(run.exit_code, 0) << out.constData();
    EXPECT_TRUE(out.contains("[  PASSED  ] 3 tests")) << out.constData();
}

}  // namespace
}  // namespace quarlo::test
