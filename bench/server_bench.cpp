// What a DJ feels of the reports and updates: ending a session on the UI thread (the report is
// written there, atomically), and how long after its last byte a 100 MB update package is
// verified and stored, with the memory the download takes on top of the package itself.
#include "core/folders.h"
#include "core/settings.h"
#include "server/report.h"
#include "server/no_mailbox.h"
#include "server/server.h"
#include "server/updater.h"
#include "support/http_server.h"
#include "server/signing.h"
#include "util/log.h"
#include "proc_status.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <functional>

namespace {

QTemporaryDir& data_root() {
    static QTemporaryDir dir;
    return dir;
}

void install_folders() {
    const QString base = data_root().path();
    quarlo::folders::install({[base] { return base; }, [base] { return base; }, [base] { return base; }});
}

using quarlo::bench::peak_kb;

// "5" into clear_refs starts a new peak.
void reset_peak() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}

// A full session: 20 error records of 1500 characters and 30 deck misses, about 30 KB. The time
// is what the UI thread spends at standby; `write_ms` is the background write (synced to disk).
void BM_SessionEnd(benchmark::State& state) {
    install_folders();
    quarlo::log::install_handler();
    quarlo::Settings settings(data_root().path() + QStringLiteral("/settings.json"));
    quarlo::Reporter reporter(settings, std::make_unique<quarlo::test::NoMailbox>(), true);
    std::function<void()> job;
    reporter.run_in_background = [&job](std::function<void()> j) { job = std::move(j); };
    const QString long_text(1500, QChar(u'x'));
    qint64 bytes = 0;
    double write_ms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QDir(quarlo::report::OUTBOX()).removeRecursively();
        reporter.session_start(QStringLiteral("Traktor"));
        for (int i = 0; i < 20; ++i) reporter.session->errors.push_back({{"at", "22:00:00"}, {"where", "quarlo.ui"}, {"text", long_text.toStdString()}});
        for (int i = 0; i < 30; ++i)
            quarlo::report::deck_miss({{QStringLiteral("deck"), QStringLiteral("A")}, {QStringLiteral("why"), QStringLiteral("no drop")},
                                       {QStringLiteral("window"), QStringLiteral("1920x1080")}, {QStringLiteral("scale"), 1.25}});
        state.ResumeTiming();
        reporter.session_end();
        state.PauseTiming();
        const auto t0 = std::chrono::steady_clock::now();
        if (job) job();
        write_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        const QStringList names = QDir(quarlo::report::OUTBOX()).entryList(QDir::Files);
        if (!names.isEmpty()) bytes = QFileInfo(quarlo::report::OUTBOX() + QLatin1Char('/') + names[0]).size();
        state.ResumeTiming();
    }
    state.counters["report_bytes"] = double(bytes);
    state.counters["write_ms"] = write_ms / double(state.iterations());
}
BENCHMARK(BM_SessionEnd)->Unit(benchmark::kMillisecond)->Iterations(30);

// Checking the package once its last byte is in memory: SHA-256, size and the signature.
void BM_VerifyPackage(benchmark::State& state) {
    const qsizetype size = qsizetype(state.range(0)) << 20;
    const QByteArray data(size, 'p');
    quarlo::test::Signer signer;
    quarlo::updater::_set_public_key(signer.public_base64());
    const auto rel = signer.release(QStringLiteral("1.0.0"), data);
    for (auto _ : state) benchmark::DoNotOptimize(quarlo::updater::signature_ok(rel, data));
}
BENCHMARK(BM_VerifyPackage)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);

// The whole run from the loopback server: download, verify, store. Reports the time after the
// last byte (verification and the atomic store) and the peak memory above the served package.
void BM_DownloadPackage(benchmark::State& state) {
    install_folders();
    const qsizetype size = qsizetype(state.range(0)) << 20;
    QByteArray data(size, '\0');
    for (qsizetype i = 0; i < size; i += 4096) data[i] = char(i >> 12);
    quarlo::test::Signer signer;
    quarlo::updater::_set_public_key(signer.public_base64());
    const auto rel = signer.release(QStringLiteral("1.0.0"), data);
    quarlo::test::HttpServer http([data](const quarlo::test::HttpRequestSeen&) { return quarlo::test::HttpReply{200, {}, data}; });
    quarlo::server::_set_server_url(http.url(QStringLiteral("/")));
    double after_last_ms = 0;
    long extra_kb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QDir(quarlo::updater::UPDATES()).removeRecursively();
        reset_peak();
        const long base = peak_kb();
        state.ResumeTiming();
        std::chrono::steady_clock::time_point last;
        quarlo::updater::DownloadOptions o;
        o.progress = [&last](int) { last = std::chrono::steady_clock::now(); };
        const auto out = quarlo::updater::download(rel, o);
        const auto end = std::chrono::steady_clock::now();
        state.PauseTiming();
        if (!out.err.isEmpty()) state.SkipWithError("download failed");
        after_last_ms = std::chrono::duration<double, std::milli>(end - last).count();
        extra_kb = peak_kb() - base;
        state.ResumeTiming();
    }
    state.counters["after_last_block_ms"] = after_last_ms;
    state.counters["download_peak_MB"] = double(extra_kb) / 1024.0;
    state.counters["peak_above_package_MB"] = double(extra_kb) / 1024.0 - double(size >> 20);
}
BENCHMARK(BM_DownloadPackage)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
