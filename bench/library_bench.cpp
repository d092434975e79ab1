// The music library at the size DJs have it: 100,000 songs, half with Hebrew names.
// Goals: Traktor collection of 100,000 entries (about 130 MB) parsed to tracks in 0.6 s or less;
// snapshot rebuild of 100,000 songs (finalize, merge, style tags, vocabulary) in 0.5 s or less;
// a first scan of 100,000 files with its rebuilds every 3,000 rows that does not grow
// quadratically; a rescan of an unchanged library at 50,000 files/s or more, opening no audio
// file; 200 MB or less resident for a loaded library. The figures are printed, never enforced.
#include "os/sysutil.h"
#include "library/audio_maker.h"
#include "library/disk_index.h"
#include "library/library.h"
#include "library/scan_roots.h"
#include "library/style_tags.h"
#include "library/tags.h"
#include "library/traktor_nml.h"
#include "os/winutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <malloc.h>  // the allocator's own figures; this benchmark runs on glibc
#include <memory>
#include <random>

namespace {

using namespace quarlo;
using namespace quarlo::library;

constexpr int SONGS = 100000;

const char* const HEBREW[] = {"אהבה", "לילה", "חלום", "ירושלים", "שמחה", "נשמה", "מלכה", "אביב", "בית", "שיר",
                              "דרך", "כוכב", "ירח", "חתונה", "גשם", "שמש", "אור", "רחוק", "ילדה", "איתך"};
const char* const LATIN[] = {"Love", "Night", "Dream", "Fire", "Dance", "Heart", "Summer", "Light", "Forever",
                             "Gold", "Rain", "Paradise", "Sky", "Wild", "Home", "Original Mix", "Remix", "Vol 2"};
const char* const FOLDERS[] = {"Techno", "Afro House", "Mizrahi", "Hip Hop", "Trance", "Weddings", "Reggaeton",
                               "Downloads", "Oldies", "Tech House"};

struct Song {
    QString folder;  // relative to the drive's root
    QString file;
    QString title;
    QString artist;
};

template <size_t N>
QString pick(const char* const (&words)[N], std::mt19937& rng, int count) {
    QStringList out;
    for (int i = 0; i < count; ++i) out << QString::fromUtf8(words[rng() % N]);
    return out.join(QLatin1Char(' '));
}

// One process-wide world: a home folder standing for drive C: with 100,000 song names and a
// Traktor collection of them.
struct World {
    QTemporaryDir dir;
    QString home;
    QString nml;
    std::vector<Song> songs;

    World() {
        home = dir.path() + QStringLiteral("/home");
        QDir().mkpath(home);
        qputenv("HOME", home.toUtf8());
        qputenv("LOCALAPPDATA", (dir.path() + QStringLiteral("/local")).toUtf8());
        install_sysutil(make_platform_sysutil());
        std::mt19937 rng(7);
        songs.reserve(SONGS);
        for (int i = 0; i < SONGS; ++i) {
            const bool hebrew = i % 2 == 0;
            Song s;
            s.folder = QStringLiteral("Music/%1/%2").arg(QString::fromUtf8(FOLDERS[i % 10])).arg(i / 200);
            s.title = hebrew ? pick(HEBREW, rng, 2) : pick(LATIN, rng, 2);
            s.artist = hebrew ? pick(HEBREW, rng, 2) : pick(LATIN, rng, 1);
            s.file = s.artist + QStringLiteral(" - ") + s.title + QStringLiteral(" %1.mp3").arg(i);
            songs.push_back(std::move(s));
        }
        nml = dir.path() + QStringLiteral("/collection.nml");
        write_collection();
    }

    QString path_of(const Song& s) const { return home + QLatin1Char('/') + s.folder + QLatin1Char('/') + s.file; }

    // Entries as Traktor writes them, with the long audio fingerprint and cue points that make
    // a real collection about 1.3 KB per song.
    void write_collection() const {
        QFile f(nml);
        f.open(QIODevice::WriteOnly);
        f.write("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<NML VERSION=\"19\"><HEAD COMPANY=\"x\" "
                "PROGRAM=\"Traktor\"></HEAD>\n<COLLECTION ENTRIES=\"100000\">\n");
        const QByteArray audio_id(540, 'A');
        for (int i = 0; i < SONGS; ++i) {
            const Song& s = songs[size_t(i)];
            const QString dir = QStringLiteral("/:") + QString(s.folder).replace(QLatin1Char('/'), QStringLiteral("/:")) +
                                QStringLiteral("/:");
            QByteArray e;
            e += "<ENTRY MODIFIED_DATE=\"2024/5/1\" MODIFIED_TIME=\"1234\" AUDIO_ID=\"" + audio_id + "\" TITLE=\"" +
                 s.title.toHtmlEscaped().toUtf8() + "\" ARTIST=\"" + s.artist.toHtmlEscaped().toUtf8() +
                 "\"><LOCATION DIR=\"" + dir.toHtmlEscaped().toUtf8() + "\" FILE=\"" + s.file.toHtmlEscaped().toUtf8() +
                 "\" VOLUME=\"C:\" VOLUMEID=\"a1b2c3\"></LOCATION>\n<ALBUM TRACK=\"1\" TITLE=\"Album\"></ALBUM>"
                 "<MODIFICATION_INFO AUTHOR_TYPE=\"user\"></MODIFICATION_INFO>\n<INFO BITRATE=\"320000\" GENRE=\"House\" "
                 "PLAYCOUNT=\"" + QByteArray::number(i % 13) + "\" PLAYTIME=\"215\" PLAYTIME_FLOAT=\"214.987\" "
                 "IMPORT_DATE=\"2023/1/1\" LAST_PLAYED=\"2024/4/1\" RELEASE_DATE=\"2020/1/1\" FLAGS=\"12\" "
                 "FILESIZE=\"8400\"></INFO>\n<TEMPO BPM=\"124.000000\" BPM_QUALITY=\"100.000000\"></TEMPO>"
                 "<LOUDNESS PEAK_DB=\"-0.5\" PERCEIVED_DB=\"0.2\" ANALYZED_DB=\"0.2\"></LOUDNESS><MUSICAL_KEY VALUE=\"" +
                 QByteArray::number(i % 24) + "\"></MUSICAL_KEY>\n";
            for (int c = 0; c < 3; ++c)
                e += "<CUE_V2 NAME=\"n.n.\" DISPL_ORDER=\"0\" TYPE=\"0\" START=\"" + QByteArray::number(c * 1000.5) +
                     "\" LEN=\"0.000000\" REPEATS=\"-1\" HOTCUE=\"" + QByteArray::number(c) + "\"></CUE_V2>\n";
            e += "</ENTRY>\n";
            f.write(e);
        }
        f.write("</COLLECTION>\n<PLAYLISTS><NODE TYPE=\"FOLDER\" NAME=\"$ROOT\"><SUBNODES COUNT=\"1\">"
                "<NODE TYPE=\"PLAYLIST\" NAME=\"Peak\"><PLAYLIST ENTRIES=\"1\" TYPE=\"LIST\"></PLAYLIST></NODE>"
                "</SUBNODES></NODE></PLAYLISTS></NML>\n");
    }
};

World& world() {
    static World w;
    return w;
}

// Resident memory of the process, after the allocator gave freed memory back to the system.
double resident_mb() {
    malloc_trim(0);
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toDouble() * 4096.0 / (1024.0 * 1024.0) : 0;
}

// Bytes the program holds on the heap now.
double heap_mb() {
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

// Index rows as a scan leaves them: nine songs in ten are on disk; the tenth is known to
// Traktor alone.
void fill_index(Library& lib, const World& w) {
    auto db = lib._db();
    sqlite::Transaction tx(*db);
    auto insert = db->prepare(index::INSERT);
    for (int i = 0; i < SONGS; ++i) {
        if (i % 10 == 9) continue;
        index::Row row{w.path_of(w.songs[size_t(i)]), FileStatus{}, TagRecord{}, true};
        row.status.size = 8400 * 1024;
        index::write_row(insert, row);
    }
    tx.commit();
}

// What a loaded library keeps: Traktor's collection with its playlists and the snapshot built
// from it and the disk index, measured before the other benchmarks touch the heap.
void BM_LoadedLibraryMemory(benchmark::State& state) {
    World& w = world();
    const double rss_before = resident_mb(), heap_before = heap_mb();
    auto lib = std::make_unique<Library>();
    lib->db_path = w.dir.path() + QStringLiteral("/memory.db");
    fill_index(*lib, w);
    for (auto _ : state) {
        lib->nml.set(load_nml(w.nml));
        lib->playlists.set(load_playlists(w.nml));
        lib->rebuild();
    }
    state.counters["songs"] = double(lib->tracks()->size());
    state.counters["resident_MB"] = resident_mb() - rss_before;
    state.counters["heap_MB"] = heap_mb() - heap_before;
}
BENCHMARK(BM_LoadedLibraryMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LoadCollection(benchmark::State& state) {
    World& w = world();
    std::size_t entries = 0;
    for (auto _ : state) {
        TrackMap m = load_nml(w.nml);
        state.PauseTiming();  // the map is freed outside the measure
        entries = m.size();
        m = TrackMap{};
        state.ResumeTiming();
    }
    state.counters["entries"] = double(entries);
    state.counters["file_MB"] = double(QFileInfo(w.nml).size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_LoadCollection)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Rebuild(benchmark::State& state) {
    World& w = world();
    Library lib;
    lib.db_path = w.dir.path() + QStringLiteral("/rebuild.db");
    fill_index(lib, w);
    lib.nml.set(load_nml(w.nml));
    PlaylistMap lists;
    for (int i = 0; i < SONGS; i += 5) lists[path_key(w.path_of(w.songs[size_t(i)]))] << QStringLiteral("Peak Time");
    lib.playlists.set(std::move(lists));
    for (auto _ : state) lib.rebuild();
    state.counters["songs"] = double(lib.tracks()->size());
}
BENCHMARK(BM_Rebuild)->Unit(benchmark::kMillisecond)->Iterations(3);

// Files for the scans: empty song files in the tree of the collection.
struct ScanWorld {
    std::unique_ptr<Library> lib;
    int rebuilds = 0;
    ScanWorld() {
        World& w = world();
        for (const Song& s : w.songs) {
            QDir().mkpath(w.home + QLatin1Char('/') + s.folder);
            QFile(w.path_of(s)).open(QIODevice::WriteOnly);
        }
        lib = std::make_unique<Library>([this] { ++rebuilds; });
        lib->db_path = w.dir.path() + QStringLiteral("/scan.db");
    }
};

ScanWorld& scan_world() {
    static ScanWorld s;
    return s;
}

void BM_FirstScan(benchmark::State& state) {
    ScanWorld& s = scan_world();
    for (auto _ : state) s.lib->_scan();
    state.counters["files"] = double(s.lib->scan_count);
    state.counters["songs"] = double(s.lib->tracks()->size());
    state.counters["rebuilds"] = double(s.rebuilds - 1);
    state.counters["files_per_s"] = benchmark::Counter(double(s.lib->scan_count), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FirstScan)->Unit(benchmark::kMillisecond)->Iterations(1);

// A scan of an unchanged library. Every scan ends with a rebuild; the stat work alone is the
// scan's time less that of one rebuild of the same library.
void BM_RescanUnchanged(benchmark::State& state) {
    ScanWorld& s = scan_world();
    double stat_seconds = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        s.lib->_scan();
        const qint64 scan_ns = timer.nsecsElapsed();
        state.PauseTiming();
        timer.restart();
        s.lib->rebuild();
        stat_seconds += double(scan_ns - timer.nsecsElapsed()) / 1e9;
        state.ResumeTiming();
    }
    const double files = double(s.lib->scan_count) * double(state.iterations());
    state.counters["files"] = double(s.lib->scan_count);
    state.counters["stat_files_per_s"] = files / std::max(stat_seconds, 1e-9);
}
BENCHMARK(BM_RescanUnchanged)->Unit(benchmark::kMillisecond)->Iterations(2);

// Tags of new songs, as a first scan reads them: small MP3 files with ID3v2.3 and ID3v2.4 text
// frames, the file read through TagLib and its frames once more for their first values.
void BM_ReadTags(benchmark::State& state) {
    static QTemporaryDir dir;
    static const QStringList files = [] {
        QStringList out;
        for (int i = 0; i < 1000; ++i) {
            const QString path = dir.path() + QStringLiteral("/%1.mp3").arg(i);
            test::audio::write_mp3(path);
            test::audio::tag_id3(path,
                                 {{"TIT2", {QStringLiteral("Title %1").arg(i)}}, {"TPE1", {"Artist"}}, {"TALB", {"Album"}},
                                  {"TBPM", {"124"}}, {"TKEY", {"8A"}}, {"TCON", {"House"}}, {"TYER", {"2020"}}},
                                 i % 2 ? 3 : 4);
            out << path;
        }
        return out;
    }();
    std::int64_t read = 0;
    for (auto _ : state) {
        for (const QString& f : files) {
            benchmark::DoNotOptimize(read_tags(f));
            ++read;
        }
    }
    state.counters["files_per_s"] = benchmark::Counter(double(read), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadTags)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    world();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
