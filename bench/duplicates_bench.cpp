// Duplicate songs at library size: 100,000 files of which 2 % share a size, exact pairs of
// 4-8 MB (QUARLO_DUP_BENCH_PAIRS, 1,000 by default; 150 keeps the disk use near 1.8 GB) and
// 2,000 same-name suspects.
// Goals: listing at 50,000 files/s or more warm; the full signatures at 800 MB/s or more warm; the
// whole search in 10 s or less warm with 150 MB or less of extra memory; progress at most 20
// reports a second; a stop answered within one 1 MiB block; moving 10,000 files on one drive in
// 10 s or less; counting 10,000 waiting files in 100 ms or less. The figures are printed, never
// enforced.
#include "duplicates/compare.h"
#include "duplicates/duplicates.h"
#include "library/disk_index.h"
#include "library/library.h"
#include "library/track.h"
#include "os/sysutil.h"
#include "os/winutil.h"
#include "util/sqlite.h"
#include "proc_status.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <sys/resource.h>
#include <thread>

namespace {

using namespace quarlo;

constexpr int FILES = 100000;
constexpr int SUSPECTS = 2000;

int pairs() {
    const int n = qEnvironmentVariableIntValue("QUARLO_DUP_BENCH_PAIRS");
    return n > 0 ? n : 1000;
}

using quarlo::bench::rss_kb;

void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
}

struct World {
    QTemporaryDir dir;
    QString home;
    std::unique_ptr<Library> lib;
    std::int64_t big_bytes = 0;

    World() {
        home = dir.path() + QStringLiteral("/home");
        qputenv("HOME", home.toUtf8());
        qputenv("LOCALAPPDATA", (dir.path() + QStringLiteral("/local")).toUtf8());
        install_sysutil(make_platform_sysutil());
        std::mt19937 rng(20);
        QStringList paths;
        // Unique sizes for 98 %, a shared size for the rest, then the exact pairs and suspects.
        for (int i = 0; i < FILES; ++i) {
            const QString folder = home + QStringLiteral("/Music/%1").arg(i / 500);
            if (i % 500 == 0) QDir().mkpath(folder);
            const QString p = folder + QStringLiteral("/song %1.mp3").arg(i);
            const int size = i % 50 == 0 ? 4096 : 2048 + i;
            QByteArray b(size, 'x');
            const QByteArray tag = QByteArray::number(i);
            b.replace(0, tag.size(), tag);
            write(p, b);
            paths << p;
        }
        QDir().mkpath(home + QStringLiteral("/Pairs"));
        for (int i = 0; i < pairs(); ++i) {
            const int size = 4 * 1048576 + int(rng() % (4 * 1048576));
            QByteArray b(size, char('a' + i % 26));
            const QByteArray tag = QByteArray::number(i);
            b.replace(size / 2, tag.size(), tag);
            for (const char* side : {"a", "b"}) {
                const QString p = home + QStringLiteral("/Pairs/pair %1 %2.mp3").arg(i).arg(QLatin1String(side));
                write(p, b);
                paths << p;
                big_bytes += size;
            }
        }
        QDir().mkpath(home + QStringLiteral("/Suspects"));
        for (int i = 0; i < SUSPECTS; ++i) {
            const QString p = home + QStringLiteral("/Suspects/Tune %1 (%2).mp3").arg(i / 2).arg(i % 2 + 1);
            write(p, QByteArray(3000 + 7 * i, 's'));
            paths << p;
        }
        lib = std::make_unique<Library>();
        lib->db_path = dir.path() + QStringLiteral("/index.db");
        {
            auto db = lib->_db();
            sqlite::Transaction tx(*db);
            auto insert = db->prepare(library::index::INSERT);
            for (const QString& p : paths) {
                insert.bind_all(p, 100.0, std::int64_t(10), QString(), QString(), QString(), 0.0, QString(),
                                std::int64_t(320), 1.0, std::int64_t(0));
                insert.run();
                insert.reset();
            }
            tx.commit();
        }
        lib->rebuild();
    }
};

World& world() {
    static World w;
    return w;
}

void BM_Find(benchmark::State& state) {
    World& w = world();
    int reports = 0;
    std::vector<duplicates::GroupPtr> groups;
    double list_s = 0, compare_s = 0, total_s = 0;
    long extra_kb = 0;
    for (auto _ : state) {
        reports = 0;
        const long before = rss_kb();
        long peak = before;
        QElapsedTimer t;
        t.start();
        QElapsedTimer phase;
        phase.start();
        QString last;
        groups = duplicates::find(*w.lib, [&](int, int, const QString& p) {
            ++reports;
            if (p != last && last == QLatin1String("list")) list_s = phase.nsecsElapsed() / 1e9;
            if (p != last && last == QLatin1String("compare")) compare_s = phase.nsecsElapsed() / 1e9 - list_s;
            last = p;
            peak = std::max(peak, rss_kb());
        });
        total_s = t.nsecsElapsed() / 1e9;
        extra_kb = std::max(peak, rss_kb()) - before;
    }
    state.counters["groups"] = double(groups.size());
    state.counters["list_files_per_s"] = FILES / std::max(list_s, 1e-9);
    state.counters["full_MB_per_s"] = w.big_bytes / 1e6 / std::max(total_s - list_s, 1e-9);
    state.counters["compare_s"] = compare_s;
    state.counters["length_s"] = total_s - list_s - compare_s;
    state.counters["threads"] = duplicates::compare_threads();
    state.counters["reports_per_s"] = reports / std::max(total_s, 1e-9);
    state.counters["extra_MB"] = extra_kb / 1024.0;
}
BENCHMARK(BM_Find)->Unit(benchmark::kMillisecond)->Iterations(2);

// How long a stop takes once asked during the full signatures of a 64 MB file.
void BM_StopDuringFullSignature(benchmark::State& state) {
    World& w = world();
    const QString big = w.dir.path() + QStringLiteral("/big.bin");
    write(big, QByteArray(64 * 1048576, 'z'));
    double worst_ms = 0;
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::chrono::steady_clock::time_point asked;
        std::thread t([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            asked = std::chrono::steady_clock::now();
            stop = true;
        });
        try {
            duplicates::_full_sig(big, [&] { return stop.load(); });
        } catch (const duplicates::InterruptedError&) {
        }
        const auto answered = std::chrono::steady_clock::now();
        t.join();
        worst_ms = std::max(worst_ms, std::chrono::duration<double, std::milli>(answered - asked).count());
    }
    state.counters["stop_ms_worst"] = worst_ms;
}
BENCHMARK(BM_StopDuringFullSignature)->Unit(benchmark::kMillisecond)->Iterations(5);

// Moving 10,000 files on one drive, counting them while they wait, and putting them back.
void BM_MoveWaitUndo(benchmark::State& state) {
    World& w = world();
    QStringList paths;
    for (int i = 0; i < 10000; ++i) paths << w.home + QStringLiteral("/Music/%1/song %2.mp3").arg(i / 500).arg(i);
    double move_s = 0, runs_ms = 0, undo_s = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const duplicates::MoveResult r = duplicates::move(paths);
        move_s = t.nsecsElapsed() / 1e9;
        t.restart();
        const auto waiting = duplicates::runs();
        runs_ms = t.nsecsElapsed() / 1e6;
        benchmark::DoNotOptimize(waiting);
        t.restart();
        for (const QString& run : r.run_dirs) duplicates::undo(run);
        undo_s = t.nsecsElapsed() / 1e9;
    }
    state.counters["move_10k_s"] = move_s;
    state.counters["waiting_10k_ms"] = runs_ms;
    state.counters["undo_10k_s"] = undo_s;
}
BENCHMARK(BM_MoveWaitUndo)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
