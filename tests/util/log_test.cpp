#include "util/log.h"
#include "util/worker.h"

#include "support/temp_env.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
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
