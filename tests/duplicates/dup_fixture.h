#pragma once
// Two drives for the duplicate tests: "C:" holding the home folder and "D:" beside it, a Desktop
// in the fake home, and the environment pointed there so no test touches the real Desktop.
#include "duplicates/duplicates.h"
#include "library/library_fixture.h"
#include "library/track.h"
#include "support/temp_env.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quarlo::test {

class DupTest : public LibraryFixture {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        home = library::home();
        QDir().mkpath(home);
        c = QFileInfo(fake_os().root.path()).absoluteFilePath() + QLatin1Char('/');
        fake_drives().add_drive_at(QStringLiteral("C:"), c);
        d = fake_drives().add_drive(QStringLiteral("D:"), DriveKind::Removable);
        desktop = home + QStringLiteral("/Desktop");
        QDir().mkpath(desktop);
        env_home = std::make_unique<ScopedEnv>("HOME", home);
        env_xdg = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", in_tmp(QStringLiteral("xdg")));
        fake_os().shortcuts.clear();
        fake_os().shortcuts_fail = false;
        fake_os().recycle_bin = in_tmp(QStringLiteral("bin"));
        QDir().mkpath(fake_os().recycle_bin);
        lib = std::make_unique<Library>([this] { ++changes; });
        lib->db_path = in_tmp(QStringLiteral("index.db"));
    }
    void TearDown() override {
        // The fake home outlives the test: leave no review folder or shortcut for the next one.
        QDir(home + QLatin1Char('/') + duplicates::REVIEW_DIR_NAME).removeRecursively();
        QDir(desktop).removeRecursively();
        QDir(c + QStringLiteral("Music")).removeRecursively();
        QDir(home + QStringLiteral("/Music")).removeRecursively();
        LibraryTest::TearDown();
    }

    static QByteArray read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static QString sha1(const QByteArray& b) {
        return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Sha1).toHex());
    }
    // A song file of `size` bytes whose content is told by `seed`.
    static QByteArray song_bytes(int seed, qsizetype size = 2048) {
        QByteArray b(size, char('a' + seed % 26));
        const QByteArray tag = QByteArray::number(seed);
        b.replace(0, tag.size(), tag);
        return b;
    }

    // A named pipe at `path`, where nothing is.
    static bool make_pipe(const QString& path) {
        QDir().mkpath(QFileInfo(path).path());
        return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
    }
    static bool is_pipe(const QString& path) {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
    }

    // Runs `work` on a thread of its own and tells whether it returned within `ms`. When it did
    // not, a reader stuck on one of the `pipes` is let go (a writer opens and closes each pipe
    // until the work returns), so code that opens a pipe fails the test instead of hanging it.
    template <class Work>
    static bool returns_within(int ms, const QStringList& pipes, Work work) {
        std::packaged_task<void()> task(std::move(work));
        std::future<void> done = task.get_future();
        std::thread t(std::move(task));
        const bool in_time = done.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
        for (int round = 0; done.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready; ++round) {
            if (round > 4000) {
                std::fputs("the work stays blocked even with its pipes written to\n", stderr);
                std::abort();
            }
            for (const QString& p : pipes) {
                if (!is_pipe(p)) continue;  // never opened for writing unless it is a pipe
                const int fd = ::open(QFile::encodeName(p).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) ::close(fd);
            }
        }
        t.join();
        done.get();
        return in_time;
    }

    QString home, d, desktop;
    std::unique_ptr<ScopedEnv> env_home, env_xdg;
};

}  // namespace quarlo::test
