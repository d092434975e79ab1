// The screen look on the stand-in's drawings (1920 x 1080 at 125 %): a full look (text
// recognition, readers, memo), the answer from the memo of an unchanged window, the small-deck
// scan alone, and, with an X server, the screen capture that runs on the UI thread.
// Goals on 2 cores: a full look 250 ms or less (it runs while the DJ types and must be ready
// before Shift+arrow); a memo answer 5 ms or less; the small-deck scan 20 ms or less. The memory
// the recognition engines keep is printed once.
#include "look/analyze.h"
#include "look/serato_view.h"
#include "look/small_decks.h"
#include "look/virtualdj_view.h"
#include "core/djsoft.h"
#include "support/dj_drawing.h"
#include "os/x11/x11_sysutil.h"
#include "support/traktor_drawing.h"

#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <sys/resource.h>

namespace {

using namespace quarlo;
using namespace quarlo::test;

const QSize SIZE(1920, 1080);

ScreenShot shot(TraktorLayout layout, double scale = 1.25) {
    return ScreenShot{traktor_picture(layout, SIZE, scale), {0, 0, SIZE.width(), SIZE.height()}, scale, 1.0};
}

// CPU time of the whole process (every thread), in milliseconds: the work of both engines, which a
// busy machine's wall time hides.
double process_cpu_ms() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

void BM_FullLook(benchmark::State& state) {
    const auto layout = TraktorLayout(state.range(0));
    const ScreenShot s = shot(layout);
    std::size_t decks = 0;
    const double cpu0 = process_cpu_ms();
    for (auto _ : state) {
        const auto look = traktor_view::analyze(s, false);
        decks = look ? look->decks.size() : 0;
    }
    state.counters["decks"] = double(decks);
    state.counters["process_cpu_ms"] = (process_cpu_ms() - cpu0) / double(state.iterations());
    state.SetLabel(layout_name(layout).toStdString());
}
BENCHMARK(BM_FullLook)->Arg(int(TraktorLayout::normal))->Arg(int(TraktorLayout::mixed))->Unit(benchmark::kMillisecond)->Iterations(5);

// Rekordbox, Serato and VirtualDJ: a whole look at 1920 x 1080 (goal 250 ms, the recognition
// dominates); Serato's button search alone (goal 15 ms); VirtualDJ's enlarged second reading
// (goal 800 ms for a whole look that needs the 2x reading, as on the drawing with small labels on
// deck B; the reading alone, and with the 3x one that a picture with no deck at all needs too).
void BM_OtherLook(benchmark::State& state) {
    const auto layout = OtherLayout(state.range(0));
    const QString program = program_of(layout);
    djsoft::set_current(program == QLatin1String("rekordbox") ? djsoft::REKORDBOX
                        : program == QLatin1String("serato")  ? djsoft::SERATO
                                                              : djsoft::VIRTUALDJ);
    const ScreenShot s{other_picture(layout, SIZE, 1.25), {0, 0, SIZE.width(), SIZE.height()}, 1.25, 1.0};
    std::size_t decks = 0;
    const double cpu0 = process_cpu_ms();
    for (auto _ : state) {
        const auto look = traktor_view::analyze(s, false);
        decks = look ? look->decks.size() : 0;
    }
    state.counters["process_cpu_ms"] = (process_cpu_ms() - cpu0) / double(state.iterations());
    djsoft::set_current(djsoft::TRAKTOR);
    state.counters["decks"] = double(decks);
    state.SetLabel(layout == OtherLayout::virtualdj_small ? "virtualdj, deck B by the 2x reading" : program.toStdString());
}
BENCHMARK(BM_OtherLook)
    ->Arg(int(OtherLayout::rekordbox))
    ->Arg(int(OtherLayout::serato))
    ->Arg(int(OtherLayout::serato_off))
    ->Arg(int(OtherLayout::virtualdj))
    ->Arg(int(OtherLayout::virtualdj_small))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_SeratoButtons(benchmark::State& state) {
    const QImage img = other_picture(OtherLayout(state.range(0)), SIZE, 1.25);
    for (auto _ : state) benchmark::DoNotOptimize(traktor_view::find_serato_decks(img));
}
BENCHMARK(BM_SeratoButtons)->Arg(int(OtherLayout::serato))->Arg(int(OtherLayout::serato_off))->Unit(benchmark::kMillisecond);

// The first reading's words lack deck B (2x reading finds it) or both decks and the picture shows
// none (2x and 3x readings).
void BM_VirtualDjSecondLook(benchmark::State& state) {
    const bool none = state.range(0) == 3;
    const QImage img = other_picture(none ? OtherLayout::serato : OtherLayout::virtualdj, SIZE, 1.25);
    std::vector<OcrWord> words;
    if (!none) words = {{QStringLiteral("CUE"), 100, 700, 30, 14}};
    const double cpu0 = process_cpu_ms();
    for (auto _ : state) benchmark::DoNotOptimize(traktor_view::vdj_decks(img, words));
    state.counters["process_cpu_ms"] = (process_cpu_ms() - cpu0) / double(state.iterations());
    state.SetLabel(none ? "2x and 3x readings" : "2x reading");
}
BENCHMARK(BM_VirtualDjSecondLook)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FullLookAt100Percent(benchmark::State& state) {
    const ScreenShot s = shot(TraktorLayout::normal, 1.0);
    for (auto _ : state) benchmark::DoNotOptimize(traktor_view::analyze(s, false));
}
BENCHMARK(BM_FullLookAt100Percent)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_MemoAnswer(benchmark::State& state) {
    const ScreenShot s = shot(TraktorLayout::normal);
    traktor_view::analyze(s, false);
    for (auto _ : state) {
        // A record answers 8 looks; a full look in between would be measured, so it is renewed
        // outside the timing.
        state.PauseTiming();
        if (!traktor_view::_memo_last() || traktor_view::_memo_last()->uses >= traktor_view::REUSE_MAX) traktor_view::analyze(s, false);
        state.ResumeTiming();
        benchmark::DoNotOptimize(traktor_view::analyze(s, true));
    }
}
BENCHMARK(BM_MemoAnswer)->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_SmallDeckScan(benchmark::State& state) {
    const QImage img = traktor_picture(TraktorLayout::small, SIZE, 1.25);
    std::size_t found = 0;
    for (auto _ : state) found = traktor_view::find_small_decks(img, img.height()).size();
    state.counters["decks"] = double(found);
}
BENCHMARK(BM_SmallDeckScan)->Unit(benchmark::kMillisecond);

void BM_ScreenCapture(benchmark::State& state) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs an X server (run under xvfb-run)");
        return;
    }
    X11SysUtil os;
    for (auto _ : state) benchmark::DoNotOptimize(os.grab_screen(QRect(QPoint(0, 0), SIZE)));
}
BENCHMARK(BM_ScreenCapture)->Unit(benchmark::kMillisecond);

// Resident memory of this process, in megabytes.
double resident_mb() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toDouble() * 4096.0 / (1024.0 * 1024.0) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("quarlo.info=false"));  // one line per look would bury the figures
    const double before = resident_mb();
    traktor_view::_ocr()._init();
    const double engines = resident_mb() - before;
    // One reading settles the engines' working memory.
    traktor_view::analyze(shot(TraktorLayout::normal), false);
    const double reading = resident_mb() - before;
    std::printf("recognition engines (%s): %.1f MB made, %.1f MB after a first reading\n",
                qUtf8Printable(traktor_view::_ocr().language()), engines, reading);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
