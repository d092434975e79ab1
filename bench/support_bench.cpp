// The fault report's own work: the log's end of a 200 MB log (goal 20 ms or less), the picture of
// two 4K screens (opening the window 300 ms or less) and its JPEG encoding (150 ms or less).
// Figures are printed, never enforced. Runs with the offscreen platform.
#include "support/fault_report.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using namespace quarlo;

// Writes 10,000 copies of one 92-byte line per block, so the file grows in steps of 920,000 bytes
// and passes 200 MiB after 228 of them, at 209,760,000 bytes. If the file can't be opened, the
// path comes back with nothing behind it.
QString big_log(QTemporaryDir& dir) {
    const QString path = dir.filePath("log.txt");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return path;
    const QByteArray line = "2025-01-31 22:05:09,123 INFO quarlo.library: scanned /home/dj/Music/folder/song.mp3 in 3 ms\n";
    QByteArray block;
    for (int i = 0; i < 10000; ++i) block += line;
    while (f.size() < 200LL * 1024 * 1024) f.write(block);
    return path;
}

// Only the size of r counts; its origin is ignored. Each channel wraps at 256 at its own pace, so
// neighbouring pixels differ and the encoder doesn't get a flat area: pixel (40, 100) becomes red
// 24, green 44, blue 124.
QImage screen_picture(const QRect& r) {
    QImage img(r.size(), QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) row[x] = qRgb((x * 7) & 255, (y * 3) & 255, ((x ^ y) * 5) & 255);
    }
    return img;
}

// B starts where A ends, at x = 3840, so together they span 7680 x 2160.
const std::vector<bug_report::Screen> TWO_4K{{"A", QRect(0, 0, 3840, 2160), 1.0, true},
                                             {"B", QRect(3840, 0, 3840, 2160), 1.0, false}};

void BM_LogTail200MB(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = big_log(dir);
    for (auto _ : state) benchmark::DoNotOptimize(bug_report::log_tail(path).size());
}
BENCHMARK(BM_LogTail200MB)->Unit(benchmark::kMillisecond);

void BM_AllScreensTwo4K(benchmark::State& state) {
    // Both screens have the same size, so one picture serves both. The grabber ignores the
    // rectangle it gets, and returning a QImage shares its pixels, so drawing the picture stays
    // out of the timing.
    const QImage a = screen_picture(QRect(0, 0, 3840, 2160));
    for (auto _ : state) {
        auto shot = bug_report::grab_all_screens(TWO_4K, [&](const QRect&) { return a; });
        benchmark::DoNotOptimize(shot->width());
    }
}
BENCHMARK(BM_AllScreensTwo4K)->Unit(benchmark::kMillisecond);

void BM_Jpeg2560(benchmark::State& state) {
    const QImage a = screen_picture(QRect(0, 0, 3840, 2160));
    // The joined picture is made once, ahead of the loop, so that only the encoding is timed.
    const QImage shot = *bug_report::grab_all_screens(TWO_4K, [&](const QRect&) { return a; });
    std::size_t bytes = 0;
    for (auto _ : state) bytes = std::size_t(bug_report::jpeg_b64(shot).size());
    state.counters["base64_kB"] = double(bytes) / 1024.0;
}
BENCHMARK(BM_Jpeg2560)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Has to come before the QGuiApplication, which picks its platform plugin while it is
    // constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
