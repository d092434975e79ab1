// The music library at the size DJs have it: 100,000 songs, half with Hebrew names.
// Goals: Traktor collection of 100,000 entries (about 130 MB) parsed to tracks in 0.6 s or less;
// snapshot rebuild of 100,000 songs (finalize, merge, style tags, vocabulary) in 0.5 s or less,
// and 50 ms or less after one song changed;
// a first scan of 100,000 small tagged MP3 files with its rebuilds every 3,000 rows that does not
// grow quadratically; a rescan of an unchanged library at 50,000 files/s or more, opening no audio
// file, with its closing rebuild. The figures are printed, never enforced (the program's memory
// with this library is measured on the program itself, in app_bench). A collection whose playlists nest 20,000 deep, a song key in each
// (2.5 MB, a hostile file), has its playlists read in 0.2 s or less: linear, at most 32 names per
// key, never the square of the depth.
#include "os/sysutil.h"
#include "traktor_world.h"
#include "library/audio_maker.h"
#include "library/disk_index.h"
#include "library/services.h"
#include "library/library.h"
#include "library/scan_roots.h"
#include "library/style_tags.h"
#include "library/tags.h"
#include "library/traktor_nml.h"
#include "os/winutil.h"
#include "search/search.h"
#include "text/keys.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QXmlStreamReader>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <pugixml.hpp>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <sys/resource.h>

namespace {

using namespace quarlo;
using namespace quarlo::library;
using namespace Qt::StringLiterals;

constexpr int SONGS = 100000;

using Song = bench::WorldSong;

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
        songs = bench::world_songs(SONGS);
        nml = bench::world_collection_path(home);
        bench::write_world_collection(nml, songs);
    }

    QString path_of(const Song& s) const { return bench::world_path(home, s); }
};

World& world() {
    static World w;
    return w;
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

// Page faults of the whole process so far (every thread's).
long minor_faults() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_minflt;
}

// Processor time of the whole process so far (every thread's, user and system), in ms: what a
// rebuild costs the machine, which the wall time on a shared machine shows with much noise.
double process_cpu_ms() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
}

// The same songs as load_nml takes, read with Qt's plain streaming reader: the measure the
// collection reader is held against, and a second reading to compare its result with.
TrackMap qt_reader_songs(const QString& path, const VolumeMap& labels) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot open the collection");
    QXmlStreamReader x(&f);
    TrackMap out;
    struct Entry {
        library::CollectionTrack t;
        bool location = false, album = false, info = false, tempo = false, musical_key = false;
        QString file, dir, volume, key_text;
    };
    std::optional<Entry> e;
    int depth = -1, entry_depth = -1;
    enum { before, inside, after } collection = before;
    while (!x.atEnd()) {
        const QXmlStreamReader::TokenType token = x.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            const QStringView name = x.name();
            const QXmlStreamAttributes a = x.attributes();
            const auto text = [&](QLatin1StringView n) { return a.hasAttribute(n) ? a.value(n).toString() : QString(); };
            if (depth == 1 && name == u"COLLECTION" && collection == before) collection = inside;
            if (collection != inside || depth < 2) continue;
            if (name == u"ENTRY" && !e) {
                e.emplace();
                entry_depth = depth;
                e->t.title = text("TITLE"_L1);
                e->t.artist = text("ARTIST"_L1);
            } else if (e && depth == entry_depth + 1) {
                if (name == u"LOCATION" && !e->location) {
                    e->location = true;
                    e->file = text("FILE"_L1);
                    e->dir = text("DIR"_L1);
                    e->volume = text("VOLUME"_L1);
                } else if (name == u"ALBUM" && !e->album) {
                    e->album = true;
                    e->t.album = text("TITLE"_L1);
                } else if (name == u"INFO" && !e->info) {
                    e->info = true;
                    bool ok = false;
                    const qint64 plays = a.value("PLAYCOUNT"_L1).trimmed().toLongLong(&ok);
                    e->t.playcount = ok ? plays : 0;
                    const QStringView bitrate = a.value("BITRATE"_L1);
                    const qint64 b = bitrate.toLongLong(&ok);
                    if (ok && !bitrate.isEmpty() && bitrate[0].isDigit()) e->t.bitrate = b / 1000;
                    const qint64 kb = a.value("FILESIZE"_L1).toLongLong(&ok);
                    if (ok && kb >= 0) e->t.size = kb * 1024;
                    e->key_text = text("KEY"_L1);
                    e->t.genre = text("GENRE"_L1).trimmed();
                } else if (name == u"TEMPO" && !e->tempo) {
                    e->tempo = true;
                    bool ok = false;
                    const double bpm = a.value("BPM"_L1).trimmed().toDouble(&ok);
                    e->t.bpm = ok ? bpm : 0.0;
                } else if (name == u"MUSICAL_KEY" && !e->musical_key) {
                    e->musical_key = true;
                    e->t.key = keys::traktor_key_name(text("VALUE"_L1));
                }
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (depth == 1 && collection == inside && x.name() == u"COLLECTION") collection = after;
            if (e && depth == entry_depth) {
                Entry done = std::move(*e);
                e.reset();
                if (done.location && !done.file.isEmpty() && song_file(done.file)) {
                    if (const auto drive = nml_volume_root(done.volume, labels)) {
                        done.t.path = nml_native_path(*drive, done.dir, done.file, labels);
                        if (done.t.key.isEmpty() && !done.key_text.isEmpty()) done.t.key = keys::normalize_key_text(done.key_text);
                        const QString key = path_key(done.t.path);
                        out.insert_or_assign(key, std::make_shared<const library::CollectionTrack>(std::move(done.t)));
                    }
                }
            }
            --depth;
        }
    }
    if (x.hasError()) throw std::runtime_error(x.errorString().toStdString());
    return out;
}

// Both readings hold the same songs, in the same order, with the same fields.
bool same_songs(const TrackMap& a, const TrackMap& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a.key_at(i) != b.key_at(i) || !(*a.value_at(i) == *b.value_at(i))) return false;
    return true;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// load_nml side by side with Qt's streaming reader doing the same extraction and with pugixml's
// bare load of the same file (a document tree, nothing taken from it), each round in turn, in one
// process and allocator. Goals: at least 3 times Qt's reader (qt_over_project) and within 1.2
// times pugixml's load (project_over_pugixml), the medians of the rounds.
void BM_LoadSideBySide(benchmark::State& state) {
    World& w = world();
    const VolumeMap labels = drive_labels();
    {
        const TrackMap ours = load_nml(w.nml);
        if (ours.size() != std::size_t(SONGS) || !same_songs(ours, qt_reader_songs(w.nml, labels))) {
            state.SkipWithError("load_nml and the plain reader disagree on the generated collection");
            return;
        }
    }
    std::vector<double> project, qt, pugixml;
    long project_faults = 0, qt_faults = 0, pugixml_faults = 0;
    const auto timed = [](std::vector<double>& into, long& faults, auto&& run) {
        const long before = minor_faults();
        QElapsedTimer t;
        t.start();
        run();
        into.push_back(double(t.nsecsElapsed()) / 1e6);
        faults += minor_faults() - before;
    };
    for (auto _ : state) {
        timed(project, project_faults, [&] { benchmark::DoNotOptimize(load_nml(w.nml)); });
        timed(qt, qt_faults, [&] { benchmark::DoNotOptimize(qt_reader_songs(w.nml, labels)); });
        timed(pugixml, pugixml_faults, [&] {
            pugi::xml_document doc;
            benchmark::DoNotOptimize(doc.load_file(w.nml.toLocal8Bit().constData()));
        });
    }
    const double rounds = double(state.iterations());
    state.counters["project_ms"] = median(project);
    state.counters["qt_reader_ms"] = median(qt);
    state.counters["pugixml_bare_ms"] = median(pugixml);
    state.counters["qt_over_project"] = median(qt) / median(project);
    state.counters["project_over_pugixml"] = median(project) / median(pugixml);
    state.counters["project_faults"] = double(project_faults) / rounds;
    state.counters["qt_faults"] = double(qt_faults) / rounds;
    state.counters["pugixml_faults"] = double(pugixml_faults) / rounds;
}
BENCHMARK(BM_LoadSideBySide)->Unit(benchmark::kMillisecond)->Iterations(9);

void BM_NestedPlaylists(benchmark::State& state) {
    const int depth = int(state.range(0));
    std::string xml = "<NML><PLAYLISTS><NODE TYPE=\"FOLDER\" NAME=\"$ROOT\"><SUBNODES>";
    for (int i = 0; i < depth; ++i)
        xml += "<NODE TYPE=\"PLAYLIST\" NAME=\"list " + std::to_string(i) +
               "\"><PLAYLIST><ENTRY><PRIMARYKEY TYPE=\"TRACK\" KEY=\"C:/:Music/:a.mp3\"/></ENTRY></PLAYLIST>";
    for (int i = 0; i < depth; ++i) xml += "</NODE>";
    xml += "</SUBNODES></NODE></PLAYLISTS></NML>";
    pugi::xml_document doc;
    doc.load_string(xml.c_str());
    VolumeMap labels;
    labels.roots.insert(QStringLiteral("C:"), QStringLiteral("C:\\"));
    std::size_t names = 0;
    for (auto _ : state) names = load_playlists(doc, labels).begin()->second.size();
    state.counters["file_MB"] = double(xml.size()) / (1024.0 * 1024.0);
    state.counters["names"] = double(names);
}
BENCHMARK(BM_NestedPlaylists)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The sources of a rebuild as the program holds them after reading Traktor's collection: the
// disk index (filled once), the songs and one playlist holding every fifth song.
struct Sources {
    QString db;
    std::shared_ptr<const TrackMap> songs;
    std::shared_ptr<const PlaylistMap> lists;
};

const Sources& sources() {
    static const Sources s = [] {
        World& w = world();
        Sources out;
        out.db = w.dir.path() + QStringLiteral("/rebuild.db");
        Library lib;
        lib.db_path = out.db;
        fill_index(lib, w);
        out.songs = std::make_shared<const TrackMap>(load_nml(w.nml));
        PlaylistMap lists;
        for (int i = 0; i < SONGS; i += 5) lists[path_key(w.path_of(w.songs[size_t(i)]))] << QStringLiteral("Peak Time");
        out.lists = std::make_shared<const PlaylistMap>(std::move(lists));
        return out;
    }();
    return s;
}

std::unique_ptr<Library> library_of(const Sources& s) {
    auto lib = std::make_unique<Library>();
    lib->db_path = s.db;
    lib->nml.set(s.songs);
    lib->playlists.set(s.lists);
    return lib;
}

// A rebuild with nothing to keep: every song finalized, as at the program's start.
// Also counts the pages the rebuild touched for the first time (page faults), a cost that grows
// with the memory it writes and that wall times on a busy machine hide.
void BM_Rebuild(benchmark::State& state) {
    std::size_t songs = 0;
    long faults = 0;
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto lib = library_of(sources());
        const long before = minor_faults();
        const double cpu_before = process_cpu_ms();
        state.ResumeTiming();
        lib->rebuild();
        state.PauseTiming();
        faults += minor_faults() - before;
        cpu += process_cpu_ms() - cpu_before;
        songs = lib->tracks()->size();
        lib.reset();
        state.ResumeTiming();
    }
    state.counters["songs"] = double(songs);
    state.counters["page_faults"] = benchmark::Counter(double(faults), benchmark::Counter::kAvgIterations);
    state.counters["all_threads_cpu_ms"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Rebuild)->Unit(benchmark::kMillisecond)->Iterations(3);

// A rebuild after nothing changed (the closing rebuild of a scan that found no change).
void BM_RebuildUnchanged(benchmark::State& state) {
    auto lib = library_of(sources());
    lib->rebuild();
    for (auto _ : state) lib->rebuild();
}
BENCHMARK(BM_RebuildUnchanged)->Unit(benchmark::kMillisecond)->Iterations(5);

// A rebuild after one song's tags were read again from its file.
void BM_RebuildOneSongChanged(benchmark::State& state) {
    World& w = world();
    auto lib = library_of(sources());
    lib->rebuild();
    int k = 0;
    for (auto _ : state) {
        state.PauseTiming();
        index::Row row{w.path_of(w.songs[size_t(k * 7919 % SONGS / 10 * 10)]), FileStatus{}, TagRecord{}, true};
        row.status.size = 8400 * 1024;
        row.tags.title = QStringLiteral("Retagged %1").arg(++k);
        auto db = lib->_db();
        auto insert = db->prepare(index::INSERT);
        index::write_row(insert, row);
        state.ResumeTiming();
        lib->rebuild();
    }
}
BENCHMARK(BM_RebuildOneSongChanged)->Unit(benchmark::kMillisecond)->Iterations(5);

// A rebuild after Traktor's collection was read again (one parse's new records, same songs).
void BM_RebuildAfterCollectionReload(benchmark::State& state) {
    auto lib = library_of(sources());
    lib->rebuild();
    for (auto _ : state) {
        state.PauseTiming();
        lib->nml.set(load_nml(world().nml));
        state.ResumeTiming();
        lib->rebuild();
    }
}
BENCHMARK(BM_RebuildAfterCollectionReload)->Unit(benchmark::kMillisecond)->Iterations(3);

// Completing every song's derived fields on one thread, with the vocabulary the rebuild learned:
// the part of a full rebuild that grows with the library and is shared out across the cores.
void BM_FinalizeOneThread(benchmark::State& state) {
    auto lib = library_of(sources());
    lib->rebuild();
    const auto snap = lib->tracks();
    std::vector<Track> songs;
    songs.reserve(snap->size());
    for (const TrackPtr& t : *snap) songs.push_back(t->copied());
    const ReversedTags& registry = reversed_tags();
    for (auto _ : state) {
        for (Track& t : songs) t.finalize(registry);
    }
    state.counters["songs"] = double(songs.size());
}
BENCHMARK(BM_FinalizeOneThread)->Unit(benchmark::kMillisecond)->Iterations(3);

// Files for the scans: the collection's songs as small tagged MP3 files, each of which a first
// scan opens and reads as it would a DJ's.
struct ScanWorld {
    std::unique_ptr<Library> lib;
    int rebuilds = 0;
    int made = 0;
    ScanWorld() {
        World& w = world();
        bench::write_world_files(w.home, w.songs);
    }

    // A library over an index of its own that no scan has filled yet.
    void fresh() {
        if (lib) {
            const QString old = lib->db_path;
            lib.reset();
            for (const char* end : {"", "-wal", "-shm", "-journal"}) QFile::remove(old + QLatin1String(end));
        }
        rebuilds = 0;
        lib = std::make_unique<Library>([this] { ++rebuilds; });
        lib->db_path = world().dir.path() + QStringLiteral("/scan%1.db").arg(++made);
    }

    // The library after one first scan, for the rescans.
    Library& scanned() {
        if (!lib) {
            fresh();
            lib->_scan();
        }
        return *lib;
    }
};

ScanWorld& scan_world() {
    static ScanWorld s;
    return s;
}

// Every iteration (and every repetition) scans into an empty index, as the program's first
// start does; the library and its index are made and dropped outside the measure.
void BM_FirstScan(benchmark::State& state) {
    ScanWorld& s = scan_world();
    double files = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.fresh();
        state.ResumeTiming();
        s.lib->_scan();
        state.PauseTiming();
        files += double(s.lib->scan_count);
        state.ResumeTiming();
    }
    state.counters["files"] = double(s.lib->scan_count);
    state.counters["songs"] = double(s.lib->tracks()->size());
    state.counters["rebuilds"] = double(s.rebuilds - 1);
    state.counters["files_per_s"] = benchmark::Counter(files, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FirstScan)->Unit(benchmark::kMillisecond)->Iterations(1);

// A scan of an unchanged library, with the rebuild every scan ends with (files_per_s); the stat
// work alone is the scan's time less that of one more rebuild of the same library.
void BM_RescanUnchanged(benchmark::State& state) {
    Library& lib = scan_world().scanned();
    double scan_seconds = 0, stat_seconds = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        lib._scan();
        const qint64 scan_ns = timer.nsecsElapsed();
        state.PauseTiming();
        timer.restart();
        lib.rebuild();
        scan_seconds += double(scan_ns) / 1e9;
        stat_seconds += double(scan_ns - timer.nsecsElapsed()) / 1e9;
        state.ResumeTiming();
    }
    const double files = double(lib.scan_count) * double(state.iterations());
    state.counters["files"] = double(lib.scan_count);
    state.counters["files_per_s"] = files / std::max(scan_seconds, 1e-9);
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
