// The Traktor collection patch and the whole-library runs at the size DJs have them. Goals: the
// patch of a 100,000-song collection (about 150 MB) with 1,000 queued names in 1.5 s or less on
// one core, backup, sync and rename included, its resident peak no more than the file's size plus
// 64 MB, and 50 ms or less of it on the UI thread; from a 100,000-song library the candidates in
// 50 ms, the check of its 30,000 Hebrew songs at 2,000 songs/s or more, the change and the undo at
// 50 songs/s or more. The figures are printed, never enforced.
#include "core/folders.h"
#include "hebrew/hebrew_library.h"
#include "hebrew/hebtag.h"
#include "library/audio_maker.h"
#include "library/traktor_nml.h"
#include "os/sysutil.h"
#include "os/winutil.h"
#include "support/song_library.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace {

using namespace quarlo;

constexpr int ENTRIES = 100000, QUEUED = 1000, HEBREW_SONGS = 30000, CHANGED = 500;

long max_rss_kb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

struct World {
    QTemporaryDir dir;
    QString nml;
    World() {
        const QString home = dir.path();
        folders::install({[home] { return home; }, [home] { return home + QStringLiteral("/local"); },
                          [home] { return home + QStringLiteral("/roaming"); }});
        nml = home + QStringLiteral("/collection.nml");
    }
};

World& world() {
    static World w;
    return w;
}

// A collection entry as Traktor writes it, cue points included: about 1.5 KB.
QByteArray entry(int i) {
    const QByteArray n = QByteArray::number(i);
    QByteArray e = "<ENTRY MODIFIED_DATE=\"2024/5/1\" MODIFIED_TIME=\"3600\" AUDIO_ID=\"AKMRERERAAAAAAAAAREREREREREQiIiIiIiIiIiIiIiIiI" + n +
                   "\" TITLE=\"Title " + n + "\" ARTIST=\"Artist " + n + "\">\r\n<LOCATION DIR=\"/:Music/:\" FILE=\"song " + n +
                   ".mp3\" VOLUME=\"C:\" VOLUMEID=\"c\"></LOCATION>\r\n<ALBUM TRACK=\"1\" TITLE=\"Album " + n +
                   "\"></ALBUM>\r\n<MODIFICATION_INFO AUTHOR_TYPE=\"user\"></MODIFICATION_INFO>\r\n<INFO BITRATE=\"320000\" "
                   "GENRE=\"Pop\" PLAYTIME=\"200\" IMPORT_DATE=\"2024/5/1\" FILESIZE=\"8000\"></INFO>\r\n<TEMPO BPM=\"124.000000\" "
                   "BPM_QUALITY=\"100.000000\"></TEMPO>\r\n<LOUDNESS PEAK_DB=\"-0.5\" PERCEIVED_DB=\"0.1\" ANALYZED_DB=\"0.1\"></LOUDNESS>\r\n"
                   "<MUSICAL_KEY VALUE=\"21\"></MUSICAL_KEY>\r\n";
    for (int c = 0; c < 6; ++c)
        e += "<CUE_V2 NAME=\"n.n.\" DISPL_ORDER=\"0\" TYPE=\"0\" START=\"" + QByteArray::number(1000.5 * c + i % 97) +
             "\" LEN=\"0.000000\" REPEATS=\"-1\" HOTCUE=\"" + QByteArray::number(c) + "\"></CUE_V2>\r\n";
    return e + "</ENTRY>\r\n";
}

void write_collection() {
    QFile f(world().nml);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\r\n<NML VERSION=\"19\"><COLLECTION ENTRIES=\"100000\">\r\n");
    for (int i = 0; i < ENTRIES; ++i) f.write(entry(i));
    f.write("</COLLECTION></NML>\r\n");
}

void queue_names(int round) {
    const library::VolumeMap labels = library::drive_labels();
    hebtag::QueueMap q;
    for (int i = 0; i < ENTRIES; i += ENTRIES / QUEUED) {
        const QString path = library::nml_native_path(QStringLiteral("C:"), QStringLiteral("/:Music/:"),
                                                      QStringLiteral("song %1.mp3").arg(i), labels);
        q.insert_or_assign(hebtag::_key(path), {path, QStringLiteral("שם %1 %2").arg(i).arg(round), QStringLiteral("זמר"), QStringLiteral("אלבום")});
    }
    hebtag::_save_queue(q);
}

// First in the program, so that the resident peak it reports is its own.
void BM_ApplyToTraktor(benchmark::State& state) {
    write_collection();
    const double mb = double(QFileInfo(world().nml).size()) / 1e6;
    const long before_peak = max_rss_kb();
    int round = 0, found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        queue_names(++round);
        state.ResumeTiming();
        found = hebtag::apply_to_traktor(world().nml);
    }
    state.counters["collection_MB"] = mb;
    state.counters["found"] = found;
    state.counters["peak_growth_MB"] = double(max_rss_kb() - before_peak) / 1024.0;

    // The UI thread's share: handing the patch to its worker, and taking the count back.
    queue_names(++round);
    QObject context;
    bool done = false;
    QElapsedTimer ui;
    ui.start();
    hebtag::apply_to_traktor_later(&context, QStringLiteral("bench"), [&](std::optional<hebtag::Patched>) { done = true; }, world().nml);
    qint64 ui_ns = ui.nsecsElapsed();
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    ui_ns += 0;  // the callback itself only sets a flag
    state.counters["ui_ms"] = double(ui_ns) / 1e6;
}
BENCHMARK(BM_ApplyToTraktor)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Candidates(benchmark::State& state) {
    const std::vector<TrackPtr> tracks = test::generated_library(ENTRIES);
    qsizetype n = 0;
    for (auto _ : state) n = hebrew_library::_candidates(tracks).size();
    state.counters["candidates"] = double(n);
}
BENCHMARK(BM_Candidates)->Unit(benchmark::kMillisecond)->Iterations(5);

// 30,000 tiny songs with Hebrew tags on disk, the candidates of a 100,000-song library.
const QStringList& hebrew_songs() {
    static const QStringList paths = [] {
        const QString music = world().dir.path() + QStringLiteral("/music");
        QDir().mkpath(music);
        const QString first = music + QStringLiteral("/0.mp3");
        test::audio::write_mp3(first, 128, 2);
        const QByteArray audio = test::audio::read_file(first);
        QStringList out;
        for (int i = 0; i < HEBREW_SONGS; ++i) {
            const QString p = music + QStringLiteral("/%1.mp3").arg(i);
            test::audio::write_file(p, audio);
            test::audio::tag_id3(p, {{QStringLiteral("TIT2"), {QStringLiteral("שיר מספר %1").arg(i)}}, {QStringLiteral("TPE1"), {QStringLiteral("זמרת")}}}, 3);
            out << p;
        }
        return out;
    }();
    return paths;
}

void BM_Check(benchmark::State& state) {
    const QStringList& paths = hebrew_songs();
    std::size_t rows = 0;
    for (auto _ : state) rows = hebtag::plan_library(paths, QStringLiteral("traktor")).size();
    state.counters["songs_per_s"] = benchmark::Counter(double(paths.size()), benchmark::Counter::kIsRate);
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_Check)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_ChangeAndUndo(benchmark::State& state) {
    const QStringList paths = hebrew_songs().mid(0, CHANGED);
    const hebtag::Plan plan = hebtag::plan_library(paths, QStringLiteral("traktor"));
    double change_s = 0, undo_s = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const auto [done, backup] = hebtag::apply_library(plan, QStringLiteral("traktor"));
        change_s = double(t.nsecsElapsed()) / 1e9;
        t.restart();
        hebtag::undo_library(backup);
        undo_s = double(t.nsecsElapsed()) / 1e9;
    }
    state.counters["change_songs_per_s"] = double(plan.size()) / change_s;
    state.counters["undo_songs_per_s"] = double(plan.size()) / undo_s;
}
BENCHMARK(BM_ChangeAndUndo)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The collection's drive C: is found through the OS layer, as in the program.
    install_sysutil(make_platform_sysutil());
    benchmark::Initialize(&argc, argv);
    world();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
