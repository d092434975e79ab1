// A move killed at any moment loses no song: each is whole at its former place or at a place its
// manifest lists, nothing partial sits under a target name, and putting back brings all home.
#include "duplicates/dup_fixture.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <random>

namespace quarlo::test {
namespace {

using namespace duplicates;
constexpr int SONGS = 2000;
const char* const KILL_DIR = "QUARLO_DUP_KILL_DIR";

QString song_path(const QString& root, int i) {
    return root + QStringLiteral("songs/%1/%2.mp3").arg(i / 100).arg(i);
}

// The child: moves every song of the drive given in the environment.
TEST(KillChild, Run) {
    const QString root = qEnvironmentVariable(KILL_DIR);
    if (root.isEmpty()) GTEST_SKIP() << "runs only as the kill test's child";
    fake_os().fake_drives.reset();
    fake_os().fake_drives.add_drive_at(QStringLiteral("D:"), root, DriveKind::Removable);
    QStringList paths;
    for (int i = 0; i < SONGS; ++i) paths << song_path(root, i);
    move(paths);
}

class KillTest : public DupTest {
protected:
    static QByteArray bytes_of(int i) { return song_bytes(i, 1024 + i % 97); }
    // Starts the child and kills it after `ms` milliseconds (never, when negative); the time
    // it ran.
    qint64 run_child(int ms) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(KILL_DIR), d);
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
        EXPECT_TRUE(p.waitForFinished(60000));
        return t.elapsed();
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
        for (int i = 0; i < SONGS; ++i) seed_of[song_path(d, i)] = i;
        QDirIterator files(review, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString f = files.next();
            const QString name = QFileInfo(f).fileName();
            if (name == MANIFEST || name == MANIFEST + ".tmp") continue;
            const auto it = listed.find(f);
            ASSERT_NE(it, listed.end()) << "unlisted file in the review folder: " << f.toStdString();
            ASSERT_EQ(read(f), bytes_of(seed_of.at(it->second))) << "partial file " << f.toStdString();
        }
        for (int i = 0; i < SONGS; ++i) {
            const QString from = song_path(d, i);
            bool at_review = false;
            for (const auto& [to, src] : listed)
                if (src == from && QFileInfo::exists(to)) at_review = true;
            const bool at_home = QFileInfo::exists(from);
            ASSERT_NE(at_home, at_review) << from.toStdString();
            if (at_home) {
                ASSERT_EQ(read(from), bytes_of(i));
            }
        }
    }

    void put_all_back() {
        for (const duplicates::Run& r : runs()) undo(r.dir);
        for (int i = 0; i < SONGS; ++i) ASSERT_EQ(read(song_path(d, i)), bytes_of(i)) << i;
    }
};

TEST_F(KillTest, EverySongSurvivesAKillAtAnyMoment) {
    for (int i = 0; i < SONGS; ++i) put_file(song_path(d, i), bytes_of(i));
    const qint64 whole = run_child(-1);
    check_every_song_whole();
    EXPECT_FALSE(QFileInfo::exists(song_path(d, 0)));
    put_all_back();

    std::mt19937 rng(27);
    std::uniform_int_distribution<int> when(0, int(whole));
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        run_child(when(rng));
        check_every_song_whole();
        put_all_back();
    }
}

}  // namespace
}  // namespace quarlo::test
