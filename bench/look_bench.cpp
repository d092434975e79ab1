// The screen look on the stand-in's drawings (1920 x 1080 at 125 %): a full look (text
// recognition, readers, memo), the answer from the memo of an unchanged window, the small-deck
// scan alone, and, with an X server, the screen capture that runs on the UI thread and the picture
// of a covered DJ window read from its own drawing (goal: about 15 ms for 1920 x 1080); and the time
// from the deck key to the drop while the search window's look is valid, through the real deck
// loader and its mouse script over the scripted OS layer.
// Goals on 2 cores (taskset -c 0,1): a fresh full look of a 1920 x 1080 window 400 ms or less at
// every scale (it runs while the DJ types and must be ready before Shift+arrow); key to drop 700 ms
// or less, the mouse script's pauses included; a memo answer 5 ms or less; the small-deck scan
// 20 ms or less. The memory the recognition engines keep is printed once.
// The search window's first opening after start, in a fresh process each time (fonts, style and
// native window are one-time costs a warm process hides): the shortcut to the window's first
// paint with the keyboard in its box, 200 ms or less; the screen look's picture is left out (it
// is measured above), the end-to-end log has the whole of it on a real X server.
#include "look/analyze.h"
#include "look/second_read.h"
#include "look/serato_view.h"
#include "look/small_decks.h"
#include "look/virtualdj_view.h"
#include "core/djsoft.h"
#include "support/dj_drawing.h"
#include "os/x11/x11_sysutil.h"
#include "support/traktor_drawing.h"
#include "deck/deck_loader.h"
#include "look/screen_look.h"
#include "os/sysutil.h"
#include "support/fake_sysutil.h"
#include "ui/popup_fixture.h"
#include "support/song_library.h"
#include "support/standin.h"
#include "support/x11_cover.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QUrl>
#include <QLoggingCategory>
#include <QLineEdit>
#include <QProcess>
#include <QTableView>
#include "test_paths.h"

#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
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

// VirtualDJ's tab row read again with its contrast stretched, as a look does when its first
// reading found the Automix title without the tabs' dim labels: that reading alone, on a 1920 x
// 1080 window at 100 %, 125 % and 150 % (the first reading's words are taken once, the tabs left
// out; goal 100 ms or less). The tabs it found are counted.
void BM_VirtualDjDimTabs(benchmark::State& state) {
    const double scale = state.range(0) / 100.0;
    djsoft::set_current(djsoft::VIRTUALDJ);
    const QImage img = other_picture(OtherLayout::virtualdj, SIZE, scale);
    const auto [ref, f] = traktor_view::_at_ref_scale(img, scale);
    std::vector<OcrWord> words;
    for (const OcrWord& w : traktor_view::_ocr().words(ref))
        if (!traktor_view::_automix_tab(w.text)) words.push_back(w);
    const std::vector<QRect> areas = traktor_view::_dim_label_areas(words, ref.size());
    if (areas.empty()) {
        djsoft::set_current(djsoft::TRAKTOR);
        state.SkipWithError("the Automix title was not read");
        return;
    }
    std::size_t tabs = 0;
    const double cpu0 = process_cpu_ms();
    for (auto _ : state) {
        const auto found = traktor_view::_read_partners(img, f, words, areas, traktor_view::_ocr(), traktor_view::Contrast::stretched);
        tabs = std::size_t(std::count_if(found.begin(), found.end(), [](const OcrWord& w) { return traktor_view::_automix_tab(w.text); }));
    }
    state.counters["process_cpu_ms"] = (process_cpu_ms() - cpu0) / double(state.iterations());
    state.counters["tabs"] = double(tabs);
    state.counters["area_kpx"] = areas.front().width() * areas.front().height() / 1000.0;
    state.SetLabel("at " + std::to_string(state.range(0)) + " %");
    djsoft::set_current(djsoft::TRAKTOR);
}
BENCHMARK(BM_VirtualDjDimTabs)->Arg(100)->Arg(125)->Arg(150)->Unit(benchmark::kMillisecond)->Iterations(5);

// A fresh full look of a 1920 x 1080 window at 100 %, 125 % and 150 % (the picture the screen
// gives at that scale): no memo, every word read.
void fresh_looks(benchmark::State& state, const ScreenShot& s, const std::string& what) {
    std::size_t decks = 0;
    for (auto _ : state) {
        traktor_view::forget_last_look();
        const auto look = traktor_view::analyze(s, true);
        decks = look ? look->decks.size() : 0;
    }
    state.counters["decks"] = double(decks);
    state.SetLabel(what + " at " + std::to_string(state.range(0)) + " %");
}

void BM_FreshFullLook(benchmark::State& state) { fresh_looks(state, shot(TraktorLayout::normal, state.range(0) / 100.0), "traktor"); }
BENCHMARK(BM_FreshFullLook)->Arg(100)->Arg(125)->Arg(150)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same for the maximised Traktor window drawn by another hand (tests/fixtures/look), at 100 %
// as it came and brought to 125 % and 150 %; the parts read again for lone labels included.
void BM_FreshFullLookOtherDrawing(benchmark::State& state) {
    const double scale = state.range(0) / 100.0;
    const QImage at_100(QStringLiteral(QUARLO_FIXTURES_DIR "/look/traktor-1920x1040.png"));
    if (at_100.isNull()) {
        state.SkipWithError("the fixture picture is missing");
        return;
    }
    const QImage img = at_100.scaled(int(1920 * scale), int(1040 * scale), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    fresh_looks(state, ScreenShot{img, {0, 0, img.width(), img.height()}, scale, 1.0}, "other drawing");
}
BENCHMARK(BM_FreshFullLookOtherDrawing)->Arg(100)->Arg(125)->Arg(150)->Unit(benchmark::kMillisecond)->Iterations(5);

// The drop target of the key-to-drop run: it takes the file once the mouse script lets go.
class TimedDrag : public DragRunner {
public:
    explicit TimedDrag(test::FakeSysUtil& os) : os_(os) {}
    Qt::DropAction exec(QWidget&, QMimeData* data, Qt::DropActions, Qt::DropAction) override {
        delete data;
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 5000) {
            {
                std::lock_guard guard(os_.mutex);
                if (os_.input.lastIndexOf(QStringLiteral("left up")) > os_.input.lastIndexOf(QStringLiteral("left down"))) break;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        dropped_at = clock.nsecsElapsed();
        return Qt::CopyAction;
    }
    void cancel() override {}
    QElapsedTimer clock;
    qint64 dropped_at = -1;

private:
    test::FakeSysUtil& os_;
};

// Key to drop with the look's memory valid: the search window's look of the DJ window (real text
// recognition on the drawn Traktor window) has finished when Shift+arrow comes; the loader takes
// it, checks the song and runs its mouse script with its real pauses to the drop.
void BM_KeyToDrop(benchmark::State& state) {
    auto installed = std::make_unique<test::FakeSysUtil>();
    test::FakeSysUtil& os = *installed;
    const WindowId dj(0x7), own(0x99);
    os.windows = {test::FakeSysUtil::Window{dj, QStringLiteral("Traktor Pro 4"), QStringLiteral("NINormalWindow"),
                                            QStringLiteral("Traktor.exe"), QRect(0, 0, 1920, 1080)},
                  test::FakeSysUtil::Window{own, QStringLiteral("DJ Sorvane"), QStringLiteral("djsorvane"),
                                            QStringLiteral("djsorvane"), QRect(700, 600, 520, 400)}};
    os.running << QStringLiteral("Traktor.exe");
    os.foreground = dj;
    os.monitor_scale = 1.25;
    os.screen = traktor_picture(TraktorLayout::normal, SIZE, 1.25);
    os.cursor = QPoint(1500, 900);
    auto previous = install_sysutil(std::move(installed));
    {
        test::PopupWorld world;
        SearchPopup& popup = world.make_popup();
        os.widget_windows[&popup] = own;
        const QString path = world.dir.filePath(QStringLiteral("Quokka Zephyr.mp3"));
        QFile song(path);
        if (song.open(QIODevice::WriteOnly)) song.write(QByteArray(4096, '\0'));
        song.close();
        Track t{.path = path, .title = QStringLiteral("Quokka Zephyr"), .artist = QStringLiteral("Test Artist"), .source = QStringLiteral("local")};
        t.finalize();
        popup.show();
        popup.fill({std::make_shared<const Track>(std::move(t))});
        ScreenLook screen(os);
        popup.screen_look = &screen;
        DeckLoader loader(popup, *world.settings);
        auto drag = std::make_unique<TimedDrag>(os);
        TimedDrag& timed = *drag;
        loader.drag_runner = std::move(drag);
        loader.count = [](const QString&) {};
        loader.deck_miss = [](const report::Fields&) {};
        traktor_view::forget_last_look();
        std::vector<double> ms;
        for (auto _ : state) {
            state.PauseTiming();
            // The search window opened and looked while the DJ typed; the look has finished.
            screen.look_async(true);
            (void)screen.result();
            timed.dropped_at = -1;
            state.ResumeTiming();
            timed.clock.start();
            loader.load(1);
            QElapsedTimer waited;
            waited.start();
            while ((loader.busy || loader.workers_running() > 0) && waited.elapsed() < 10000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            state.PauseTiming();
            ms.push_back(timed.dropped_at / 1e6);
            state.ResumeTiming();
        }
        std::sort(ms.begin(), ms.end());
        state.counters["key_to_drop_ms_median"] = ms.empty() || ms[ms.size() / 2] < 0 ? -1 : ms[ms.size() / 2];
        state.counters["dropped"] = double(std::count_if(ms.begin(), ms.end(), [](double v) { return v >= 0; }));
        popup.hide();
    }
    install_sysutil(std::move(previous));
}
BENCHMARK(BM_KeyToDrop)->Unit(benchmark::kMillisecond)->Iterations(5);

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

// A DJ window of another program, covered by a window over a third of it: read from its own
// drawing, which its program draws again for the covered part each time.
void BM_CoveredWindowCapture(benchmark::State& state) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs an X server (run under xvfb-run)");
        return;
    }
    // The stand-in draws a window of its own on the X server, not offscreen as this process does.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    qunsetenv("QT_QPA_PLATFORM");
    StandInProcess dj(QStringLiteral(QUARLO_DJ_STANDIN_EXE), QStringLiteral("rekordbox.exe"),
                      {"--win-title", "rekordbox", "--wm-class", "rekordbox", "--rect",
                       QStringLiteral("0,0,%1,%2").arg(SIZE.width()).arg(SIZE.height()), "--color", "#3366cc"});
    qputenv("QT_QPA_PLATFORM", platform);
    X11Cover cover(QRect(QPoint(SIZE.width() / 4, SIZE.height() / 4), SIZE / 2), 0xCC3333);
    X11SysUtil os;
    for (auto _ : state) {
        if (os.grab_window(dj.id, QRect(QPoint(0, 0), SIZE)).isNull()) {
            state.SkipWithError("no picture of the covered window");
            return;
        }
    }
}
BENCHMARK(BM_CoveredWindowCapture)->Unit(benchmark::kMillisecond);

// A search window's first opening in a fresh process, as the program makes it: the window built
// over a few thousand songs, the program's preparation once it is up, then the shortcut. Prints
// "built <ms> prepared <ms> opened <ms>". On the X server of DISPLAY when there is one (its
// native window is part of the cost), offscreen otherwise.
int first_opening_child(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
    else qunsetenv("QT_QPA_PLATFORM");
    QTemporaryDir home;
    for (const char* var : {"HOME", "LOCALAPPDATA", "APPDATA", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) qputenv(var, home.path().toUtf8());
    QElapsedTimer t;
    t.start();
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("quarlo.info=false"));
    install_sysutil(std::make_unique<test::FakeSysUtil>());
    std::vector<test::IndexSong> songs;
    for (const TrackPtr& s : test::generated_library(3000))
        songs.push_back({.path = s->path, .title = s->title, .artist = s->artist, .bpm = s->bpm, .key = s->key});
    test::PopupWorld world;
    world.set_songs(songs);
    t.restart();
    SearchPopup& popup = world.make_popup();
    const double built = t.nsecsElapsed() / 1e6;
    t.restart();
    popup.prepare_first_opening();
    const double prepared = t.nsecsElapsed() / 1e6;
    // The DJ presses the shortcut a while after the program is up.
    QElapsedTimer idle;
    idle.start();
    while (idle.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

    PaintWatch watch;
    popup.table->viewport()->installEventFilter(&watch);
    t.restart();
    popup.toggle();
    while (!(watch.painted && popup.edit->hasFocus()) && t.elapsed() < 10000) QCoreApplication::processEvents();
    const double opened = t.nsecsElapsed() / 1e6;
    std::printf("built %.1f prepared %.1f opened %.1f\n", built, prepared, watch.painted ? opened : -1.0);
    return 0;
}

void BM_FirstOpening(benchmark::State& state) {
    std::vector<double> built, prepared;
    for (auto _ : state) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--first-opening")});
        child.waitForFinished(60000);
        const QList<QByteArray> f = child.readAllStandardOutput().trimmed().split(' ');
        if (f.size() != 6 || f[5].toDouble() < 0) {
            state.SkipWithError("the window did not open in the child process");
            return;
        }
        built.push_back(f[1].toDouble());
        prepared.push_back(f[3].toDouble());
        state.SetIterationTime(f[5].toDouble() / 1e3);
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["built_ms"] = median(built);
    state.counters["prepared_ms"] = median(prepared);
    state.counters["x11"] = qEnvironmentVariableIsEmpty("DISPLAY") ? 0 : 1;
}
BENCHMARK(BM_FirstOpening)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

// Resident memory of this process, in megabytes.
double resident_mb() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toDouble() * 4096.0 / (1024.0 * 1024.0) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--first-opening") == 0) return first_opening_child(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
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
