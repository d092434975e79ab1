// The Hebrew tags at the size DJs have them. Goals: the Traktor form of the 300,000 tag texts
// of a 100,000-song library (half Hebrew) in 0.5 s or less on one core; a snapshot rebuild of
// 100,000 songs no more than 20 ms slower with a 30,000-entry registry installed; that registry
// loaded in 100 ms or less, and one single-song change (publish and atomic save) in 150 ms or
// less; the sound fingerprint of a 10 MB MP3 in 30 ms and a guarded write of it in 250 ms; a
// 200 MB WAV's INFO rewrite growing resident memory by 16 MB at most; a song's state and tags
// read in 1 ms; the collection patch's plan over ENTRY tags nested 100,000 deep in 50 ms, and a
// WAV of a million empty chunks read and refused in 500 ms. The figures are printed, never
// enforced.
#include "core/folders.h"
#include "hebrew/hebtag.h"
#include "hebrew/fingerprint.h"
#include "hebrew/riff_info.h"
#include "library/services.h"
#include "support/song_library.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>
#include <benchmark/benchmark.h>
#include <id3v2tag.h>
#include <mpegfile.h>
#include <sys/resource.h>
#include <textidentificationframe.h>

namespace {

using namespace quarlo;

constexpr int SONGS = 100000, REGISTERED = 30000;

struct World {
    QTemporaryDir dir;
    QString mp3, wav;

    World() {
        const QString home = dir.path();
        folders::install({[home] { return home; }, [home] { return home + QStringLiteral("/local"); },
                          [home] { return home + QStringLiteral("/roaming"); }});
        mp3 = home + QStringLiteral("/שלום עולם.mp3");
        wav = home + QStringLiteral("/big.wav");
    }
    // Made when first needed, after the memory benchmark has run.
    const std::vector<TrackPtr>& library() {
        static const std::vector<TrackPtr> songs = test::generated_library(SONGS);
        return songs;
    }
};

World& world() {
    static World w;
    return w;
}

long max_rss_kb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}
long rss_kb() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLong() * 4 : 0;
}

// A 200 MB WAV, written block by block so that making it costs no memory either.
void BM_WriteRiffInfo200MB(benchmark::State& state) {
    QFile f(world().wav);
    f.open(QIODevice::WriteOnly);
    constexpr qint64 size = 200LL * 1000 * 1000;
    const QByteArray fmt = QByteArray::fromHex("666d74201000000001000200441100001027000004001000");
    QByteArray head = QByteArray("RIFF") + QByteArray::fromHex("00000000") + "WAVE" + fmt + "data";
    for (int i = 0; i < 4; ++i) head += char((quint64(size) >> (8 * i)) & 0xFF);
    f.write(head);
    const QByteArray block(4 * 1024 * 1024, '\x21');
    for (qint64 done = 0; done < size; done += block.size()) f.write(block.constData(), std::min<qint64>(block.size(), size - done));
    f.close();
    const long before_peak = max_rss_kb(), before = rss_kb();
    for (auto _ : state) hebtag::write_riff_info(world().wav, {QStringLiteral("שלום"), QStringLiteral("זמר"), {}});
    state.counters["peak_growth_MB"] = double(max_rss_kb() - before_peak) / 1024.0;
    state.counters["rss_growth_MB"] = double(rss_kb() - before) / 1024.0;
    QFile::remove(world().wav);
}
BENCHMARK(BM_WriteRiffInfo200MB)->Unit(benchmark::kMillisecond)->Iterations(1);

// A registry file of 30,000 songs of the library, as the program writes it.
void write_registry() {
    hebtag::RegistryMap map;
    for (int i = 0; i < REGISTERED; ++i) {
        const Track& t = *world().library()[std::size_t(i) * 3];
        map.insert_or_assign(hebtag::_key(t.path), QStringList{hebtag::_flip(t.title), hebtag::_flip(t.artist), QString()});
    }
    hebtag::_save_registry(map);
    hebtag::_reset_registry_cache();
}

void BM_ToTraktor(benchmark::State& state) {
    QStringList texts, refs;
    for (const TrackPtr& t : world().library()) {
        const QString ref = t->artist + QStringLiteral(" - ") + t->title;
        for (const QString& text : {t->title, t->artist, t->album.isEmpty() ? t->title : t->album}) {
            texts << text;
            refs << ref;
        }
    }
    for (auto _ : state) {
        for (qsizetype i = 0; i < texts.size(); ++i) benchmark::DoNotOptimize(hebtag::to_traktor(texts[i], refs[i]));
    }
    state.counters["texts"] = double(texts.size());
}
BENCHMARK(BM_ToTraktor)->Unit(benchmark::kMillisecond)->Iterations(3);

// The finalize pass of a rebuild, shared out in slices the way the library's rebuild does it,
// with the registry taken once per pass.
void finalize_all(const library::ReversedTags& registry, std::vector<Track>& copies, bool one_thread) {
    const std::size_t parts = one_thread ? 1 : std::size_t(std::max(1, QThread::idealThreadCount()));
    std::vector<std::pair<std::size_t, std::size_t>> slices;
    for (std::size_t p = 0; p < parts; ++p) slices.emplace_back(copies.size() * p / parts, copies.size() * (p + 1) / parts);
    QtConcurrent::blockingMap(slices, [&](const std::pair<std::size_t, std::size_t>& s) {
        for (std::size_t i = s.first; i < s.second; ++i) copies[i].finalize(registry);
    });
}

void BM_RebuildFinalize(benchmark::State& state) {
    const bool with_registry = state.range(0) != 0, one_thread = state.range(1) != 0;
    if (with_registry) {
        write_registry();
        hebtag::install_registry();
    } else {
        library::install_reversed_tags(nullptr);
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Track> copies;
        copies.reserve(world().library().size());
        for (const TrackPtr& t : world().library()) copies.push_back(t->copied());
        state.ResumeTiming();
        const library::ReversedTags& live = library::reversed_tags();
        const auto frozen = live.frozen();
        finalize_all(frozen ? *frozen : live, copies, one_thread);
    }
    library::install_reversed_tags(nullptr);
    state.SetLabel(std::string(with_registry ? "30,000 reversed songs" : "no registry") + (one_thread ? ", one thread" : ""));
}
// The pass runs on every core given: the CPU column counts all of their time.
// One thread shows the registry's own cost without the noise of sharing out the work.
BENCHMARK(BM_RebuildFinalize)
    ->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->Args({0, 1})->Args({1, 1})
    ->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// What a rebuild asks the registry, alone: every song's "reversed?" and, for the reversed ones,
// the shown form of each tag.
void BM_RegistryLookups(benchmark::State& state) {
    write_registry();
    hebtag::install_registry();
    for (auto _ : state) {
        const auto view = library::reversed_tags().frozen();
        int shown = 0;
        for (const TrackPtr& t : world().library()) {
            if (!view->was_reversed(t->path)) continue;
            for (const QString* v : {&t->title, &t->artist, &t->album})
                if (view->display_tag(t->path, *v)) ++shown;
        }
        benchmark::DoNotOptimize(shown);
    }
    library::install_reversed_tags(nullptr);
}
BENCHMARK(BM_RegistryLookups)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same with the path keys a rebuild holds already.
void BM_RegistryLookupsByKey(benchmark::State& state) {
    write_registry();
    hebtag::install_registry();
    std::vector<QString> keys;
    for (const TrackPtr& t : world().library()) keys.push_back(library::path_key(t->path));
    for (auto _ : state) {
        const auto view = library::reversed_tags().frozen();
        int shown = 0;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const Track& t = *world().library()[i];
            if (!view->was_reversed_key(t.path, keys[i])) continue;
            for (const QString* v : {&t.title, &t.artist, &t.album})
                if (view->display_tag_key(t.path, keys[i], *v)) ++shown;
        }
        benchmark::DoNotOptimize(shown);
    }
    library::install_reversed_tags(nullptr);
}
BENCHMARK(BM_RegistryLookupsByKey)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RegistryLoad(benchmark::State& state) {
    write_registry();
    for (auto _ : state) {
        hebtag::_reset_registry_cache();
        benchmark::DoNotOptimize(hebtag::_registry()->size());
    }
}
BENCHMARK(BM_RegistryLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RegistryOneChange(benchmark::State& state) {
    write_registry();
    const QString path = world().library()[1]->path;
    bool add = true;
    for (auto _ : state) {
        hebtag::_set_registry(path, add ? std::optional<hebtag::TagMap>(hebtag::TagMap{QStringLiteral("ריש"), {}, {}})
                                        : std::nullopt);
        add = !add;
    }
}
BENCHMARK(BM_RegistryOneChange)->Unit(benchmark::kMillisecond)->Iterations(10);

// A 10 MB MP3 of 320 kbit/s frames with a tag in front.
void make_mp3() {
    if (QFile::exists(world().mp3)) return;
    const int length = 144 * 320 * 1000 / 44100;
    QByteArray frame(length, '\x11');
    frame[0] = char(0xFF);
    frame[1] = char(0xFB);
    frame[2] = char(14 << 4);
    frame[3] = 0;
    QFile f(world().mp3);
    f.open(QIODevice::WriteOnly);
    f.write(frame.repeated(10 * 1000 * 1000 / length));
    f.close();
    TagLib::MPEG::File m(QFile::encodeName(world().mp3).constData());
    auto* title = new TagLib::ID3v2::TextIdentificationFrame("TIT2", TagLib::String::UTF16);
    title->setText(TagLib::String("שלום עולם", TagLib::String::UTF8));
    m.ID3v2Tag(true)->addFrame(title);
    m.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v3);
}

void BM_AudioSigMp3(benchmark::State& state) {
    make_mp3();
    for (auto _ : state) benchmark::DoNotOptimize(hebtag::_audio_sig(world().mp3, QStringLiteral(".mp3")));
}
BENCHMARK(BM_AudioSigMp3)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_GuardedWriteMp3(benchmark::State& state) {
    make_mp3();
    bool reversed = false;
    for (auto _ : state) {
        hebtag::_write(world().mp3, {reversed ? QStringLiteral("שלום עולם") : QStringLiteral("םלוע םולש"), {}, {}});
        reversed = !reversed;
    }
}
BENCHMARK(BM_GuardedWriteMp3)->Unit(benchmark::kMillisecond)->Iterations(6);

void BM_StateAndRead(benchmark::State& state) {
    make_mp3();
    write_registry();
    benchmark::DoNotOptimize(hebtag::_registry());  // warm: the registry is loaded once per run
    for (auto _ : state) {
        benchmark::DoNotOptimize(hebtag::state(world().mp3));
        benchmark::DoNotOptimize(hebtag::_read(world().mp3));
    }
}
BENCHMARK(BM_StateAndRead)->Unit(benchmark::kMicrosecond)->Iterations(200);

// Hostile files must cost time in proportion to their size: a collection whose ENTRY tags nest
// 100,000 deep, and a WAV of a million empty chunks, which is refused (read and write alike).
void BM_PatchNestedEntries(benchmark::State& state) {
    const int depth = int(state.range(0));
    const QByteArray open("<ENTRY TITLE=\"x\" ARTIST=\"y\">"), close("</ENTRY>");
    const QByteArray nml = "<NML><COLLECTION>" + open.repeated(depth) +
                           "<LOCATION VOLUME=\"C:\" DIR=\"/:Music/:\" FILE=\"a.mp3\"></LOCATION>" + close.repeated(depth) +
                           "</COLLECTION></NML>";
    hebtag::QueueMap queue;
    queue.insert_or_assign(hebtag::_key(QStringLiteral("C:\\Music\\a.mp3")), {QStringLiteral("C:\\Music\\a.mp3"), QStringLiteral("t"), {}, {}});
    const library::VolumeMap labels;
    for (auto _ : state) benchmark::DoNotOptimize(hebtag::_plan_patch(nml, queue, labels));
}
BENCHMARK(BM_PatchNestedEntries)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WavMillionChunks(benchmark::State& state) {
    const QString wav = world().dir.path() + QStringLiteral("/chunks.wav");
    {
        QFile f(wav);
        f.open(QIODevice::WriteOnly);
        const QByteArray fmt = QByteArray::fromHex("666d74201000000001000200441100001027000004001000");
        f.write(QByteArray("RIFF") + QByteArray::fromHex("00000000") + "WAVE" + fmt);
        f.write(QByteArray("junk\0\0\0\0", 8).repeated(1000000));
        f.write(QByteArray("data") + QByteArray::fromHex("10000000") + QByteArray(16, '\x21'));
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(hebtag::_read(wav));
        try {
            hebtag::_write(wav, {QStringLiteral("שלום"), {}, {}});
        } catch (const std::exception&) {
            // refused, as it should be
        }
    }
    QFile::remove(wav);
}
BENCHMARK(BM_WavMillionChunks)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    world();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
