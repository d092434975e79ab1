#include "util/log.h"
#include "util/log_repeated.h"
#include "util/worker.h"

#include "support/temp_env.h"
#include "support/umask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

using namespace quarlo;

QUARLO_LOGGER(lcTestLib, "quarlo.library")

TEST(Log, FileRecordsFollowTheProgramFormatAndDropDebug) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/log.txt");
    log::open_file(path);
    qCDebug(lcTestLib, "not kept");
    qCInfo(lcTestLib, "scan: %d files", 12);
    qCWarning(lcQuarlo, "careful");
    try {
        throw std::runtime_error("disk gone");
    } catch (...) {
        log::error_current(lcQuarlo(), QStringLiteral("settings not saved"));
    }
    log::close();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << lines.join(QLatin1Char('\n')).toStdString();
    const QRegularExpression stamp(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} )"));
    EXPECT_TRUE(stamp.match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" INFO quarlo.library: scan: 12 files")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" WARNING quarlo: careful")));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral(" ERROR quarlo: settings not saved")));
    EXPECT_EQ(lines[3], QStringLiteral("std::runtime_error: disk gone"));
}

TEST(Worker, AnExceptionEndingAThreadIsLoggedOnce) {
    test::LogCapture capture;
    std::atomic<bool> done{false};
    worker::start_worker(QStringLiteral("boom"), [&] {
        struct Done {
            std::atomic<bool>& d;
            ~Done() { d = true; }
        } guard{done};
        throw std::logic_error("bad state");
    });
    for (int i = 0; i < 200 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(capture.count(QStringLiteral("Uncaught in a thread"), QStringLiteral("ERROR")), 1);
    EXPECT_TRUE(capture.records().back().message.contains(QStringLiteral("std::logic_error: bad state")));
}

TEST(Worker, QuitGivesFileJobsTheirBudgetAndLogsOneThatDoesNotStop) {
    test::LogCapture capture;
    std::chrono::milliseconds seen{-1};
    const int a = worker::register_safe_stop(QStringLiteral("tag writer"), [&](std::chrono::milliseconds budget) {
        seen = budget;
        return true;
    });
    const int b = worker::register_safe_stop(QStringLiteral("duplicate mover"), [](auto) { return false; });
    worker::stop_file_jobs(std::chrono::milliseconds(1000));
    worker::unregister_safe_stop(a);
    worker::unregister_safe_stop(b);
    EXPECT_GT(seen.count(), 900);
    EXPECT_EQ(capture.count(QStringLiteral("quit: duplicate mover did not reach a safe point")), 1);
    EXPECT_EQ(capture.count(QStringLiteral("quit: tag writer")), 0);
}

TEST(Worker, ABoundedPoolRunsEveryJobAtMostSoManyAtOnceAndKeepsEachFailure) {
    std::atomic<int> running{0}, most{0}, ran{0};
    const auto errors = worker::run_bounded(3, 10, [&](std::size_t i) {
        const int now = ++running;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ++ran;
        --running;
        if (i % 4 == 1) throw std::runtime_error("job " + std::to_string(i));
    });
    EXPECT_EQ(ran, 10);
    EXPECT_EQ(running, 0);  // every job ended before the pool returned
    EXPECT_LE(most, 3);
    ASSERT_EQ(errors.size(), 10u);
    for (std::size_t i = 0; i < errors.size(); ++i) EXPECT_EQ(bool(errors[i]), i % 4 == 1) << i;
    EXPECT_TRUE(worker::run_bounded(4, 0, [](std::size_t) {}).empty());
}

TEST(Log, AFailureThatRepeatsIsLoggedOnceThenOnlyItsChanges) {
    test::LogCapture capture;
    log::Repeated failure(lcQuarlo(), QStringLiteral("serato now playing"));
    const auto fail = [&](const char* what) {
        try {
            throw std::runtime_error(what);
        } catch (...) {
            failure.failed_current();
        }
    };
    for (int i = 0; i < 900; ++i) fail("database is locked");  // half an hour of 2-second ticks
    EXPECT_EQ(capture.count(QStringLiteral("serato now playing"), QStringLiteral("ERROR")), 1);
    EXPECT_EQ(failure.repeats(), 899);
    fail("file is not a database");
    EXPECT_EQ(capture.count(QStringLiteral("serato now playing"), QStringLiteral("ERROR")), 2);
    EXPECT_EQ(capture.count(QStringLiteral("serato now playing: the failure before came back 899 more times"), QStringLiteral("INFO")), 1);
    failure.ok();
    failure.ok();
    EXPECT_EQ(capture.count(QStringLiteral("serato now playing: works again"), QStringLiteral("INFO")), 1);
    fail("database is locked");  // the same failure after a good spell is news again
    EXPECT_EQ(capture.count(QStringLiteral("serato now playing"), QStringLiteral("ERROR")), 3);
}

TEST(Log, AFullFileMovesAsideOnceAndTheLogStartsAnew) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/log.txt");
    {
        QFile f(path);  // a log left by an earlier run counts towards the cap
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1500, 'x') + '\n');
    }
    const qint64 cap = 2000;
    log::open_file(path, cap);
    const QString filler(60, QLatin1Char('a'));
    for (int i = 0; i < 100; ++i) qCInfo(lcQuarlo, "line %d %s", i, qUtf8Printable(filler));
    log::close();
    const QString old = path + QStringLiteral(".1");
    ASSERT_TRUE(QFile::exists(old));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".2")));
    EXPECT_LE(QFileInfo(path).size(), cap);
    EXPECT_LE(QFileInfo(old).size(), cap);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.back().contains(QStringLiteral("line 99 "))) << lines.back().toStdString();  // nothing lost at the end
    QFile o(old);
    ASSERT_TRUE(o.open(QIODevice::ReadOnly));
    EXPECT_FALSE(o.readAll().contains(QByteArray(1500, 'x')));  // the first full file was replaced by the second
}

// The log and the file it starts after moving a full one aside are its owner's alone whatever
// the umask (under 0222 the owner could not even append to it at the next start); a log that was
// there keeps its rights.
TEST(Log, EveryLogFileMadeIsTheOwnersAloneWhateverTheUmask) {
    QTemporaryDir dir;
    const auto mode_of = [](const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    for (const mode_t mask : {mode_t(0), mode_t(0222)}) {
        const QString path = dir.path() + QStringLiteral("/%1/log.txt").arg(int(mask), 0, 8);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        {
            const test::ScopedUmask scoped(mask);
            log::open_file(path, 300);
            for (int i = 0; i < 10; ++i) qCInfo(lcQuarlo, "line %d of a log that fills up", i);
            log::close();
        }
        ASSERT_TRUE(QFile::exists(path + QStringLiteral(".1")));
        EXPECT_EQ(mode_of(path), 0600) << "under umask " << std::oct << mask << ": " << mode_of(path);
        EXPECT_EQ(mode_of(path + QStringLiteral(".1")), 0600) << "under umask " << std::oct << mask;
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
        log::open_file(path);
        log::close();
        EXPECT_EQ(mode_of(path), 0640);
    }
}
