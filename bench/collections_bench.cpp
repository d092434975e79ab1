// Other DJ programs' collections at the size DJs have them: 100,000 songs each.
// Goals: a full load to CollectionData of Rekordbox's export in 0.6 s or less; of Serato's
// folders (database V2, 200 crates, 1,000 session files) in 0.6 s or less; of master.sqlite
// (100,000 assets, 200,000 history entries) in 0.6 s or less; of VirtualDJ (a database of about
// 120 MB and 365 day lists) in 0.8 s or less; the peak memory each load adds is printed. Serato's
// change check with 1,000 session files in 10 ms or less; the history-only refresh after one
// session file grew in 30 ms or less; the search window's opening adds nothing for these
// programs. The figures are printed, never enforced.
#include "library/library.h"
#include "library/rekordbox_xml.h"
#include "library/serato_db.h"
#include "library/virtualdj_db.h"
#include "os/sysutil.h"
#include "os/winutil.h"
#include "support/dj_collections.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QUrl>
#include <benchmark/benchmark.h>
#include <cstring>
#include <map>
#include <random>
#include <time.h>

namespace {

using namespace quarlo;
using namespace quarlo::library;
using namespace quarlo::test::djfiles;

constexpr int SONGS = 100000;
constexpr int CRATES = 200;
constexpr int SESSIONS = 1000;
constexpr int DAYS = 365;
constexpr std::int64_t MAY17 = 1715947200;

const char* const WORDS[] = {"Love", "Night", "Dream", "Fire", "Dance", "אהבה", "לילה", "חלום", "שמחה", "Summer",
                             "Light", "Gold", "Rain", "ירח", "Sky", "Original Mix", "Remix", "Extended", "Vol 2"};
const char* const FOLDERS[] = {"Techno", "Afro House", "Mizrahi", "Hip Hop", "Trance", "Weddings", "Reggaeton"};

struct Song {
    QString rel;  // below the drive's root, with "/"
    QString title;
    QString artist;
};

QString words(std::mt19937& rng, int n) {
    QStringList out;
    for (int i = 0; i < n; ++i) out << QString::fromUtf8(WORDS[rng() % std::size(WORDS)]);
    return out.join(QLatin1Char(' '));
}

QString win(const Song& s) { return QStringLiteral("C:\\") + QString(s.rel).replace(QLatin1Char('/'), QLatin1Char('\\')); }

// A home folder standing for drive C: with every program's files in their usual places.
struct World {
    QTemporaryDir dir;
    QString home, serato, sqlite, vdj, rb_xml;
    std::vector<Song> songs;

    World() {
        home = dir.path() + QStringLiteral("/home");
        QDir().mkpath(home);
        qputenv("HOME", home.toUtf8());
        qputenv("LOCALAPPDATA", (home + QStringLiteral("/AppData/Local")).toUtf8());
        install_sysutil(make_platform_sysutil());
        std::mt19937 rng(11);
        for (int i = 0; i < SONGS; ++i) {
            Song s{QStringLiteral("Users/dj/Music/%1/%2/Song %3.mp3").arg(QString::fromUtf8(FOLDERS[i % 7])).arg(i / 300).arg(i),
                   words(rng, 2), words(rng, 1)};
            songs.push_back(std::move(s));
        }
        serato = home + QStringLiteral("/Music/_Serato_");
        sqlite = home + QStringLiteral("/AppData/Local/Serato/Library/master.sqlite");
        vdj = home + QStringLiteral("/Documents/VirtualDJ");
        rb_xml = home + QStringLiteral("/Documents/rekordbox.xml");
        write_rekordbox();
        write_serato();
        write_master_sqlite();
        write_virtualdj();
    }

    void write_rekordbox() const {
        QFile f(rb_xml);
        QDir().mkpath(QFileInfo(rb_xml).path());
        f.open(QIODevice::WriteOnly);
        f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DJ_PLAYLISTS Version=\"1.0.0\">\n"
                "<PRODUCT Name=\"rekordbox\" Version=\"6.8.2\" Company=\"AlphaTheta\"/>\n<COLLECTION Entries=\"100000\">\n");
        for (int i = 0; i < SONGS; ++i) {
            const Song& s = songs[std::size_t(i)];
            RbTrack t{.id = QString::number(i + 1),
                      .location = QStringLiteral("file://localhost/") +
                                  QString::fromUtf8(QUrl::toPercentEncoding(QStringLiteral("C:/") + s.rel, "/:")),
                      .name = s.title, .artist = s.artist, .album = QStringLiteral("Album"), .genre = QStringLiteral("House"),
                      .plays = QString::number(i % 9)};
            f.write(rb_track(t).toUtf8());
        }
        f.write("</COLLECTION>\n<PLAYLISTS>\n<NODE Type=\"0\" Name=\"ROOT\">\n");
        QString lists;
        for (int p = 0; p < CRATES; ++p) {
            QStringList keys;
            for (int k = 0; k < 500; ++k) keys << QString::number((p * 499 + k * 7) % SONGS + 1);
            lists += rb_list(QStringLiteral("List %1").arg(p), keys);
        }
        QString history;
        for (int d = 0; d < DAYS; ++d) {
            QStringList keys;
            for (int k = 0; k < 30; ++k) keys << QString::number((d * 31 + k * 13) % SONGS + 1);
            history += rb_list(QStringLiteral("2024-%1").arg(d), keys);
        }
        f.write((lists + rb_folder(QStringLiteral("HISTORY"), history)).toUtf8());
        f.write("</NODE>\n</PLAYLISTS>\n</DJ_PLAYLISTS>\n");
    }

    void write_serato() const {
        QFile f(serato + QStringLiteral("/database V2"));
        QDir().mkpath(serato);
        f.open(QIODevice::WriteOnly);
        f.write(text_rec("vrsn", QStringLiteral("2.0/Serato Scratch LIVE Database")));
        // The fields Serato writes besides the ones read, so a record is about the real size.
        const QByteArray extra = text_rec("tlen", QStringLiteral("03:35.12")) + text_rec("tsiz", QStringLiteral("8.4MB")) +
                                 text_rec("tsmp", QStringLiteral("44.1k")) + text_rec("tcom", QStringLiteral("a comment")) +
                                 text_rec("tgrp", QStringLiteral("")) + text_rec("tlbl", QStringLiteral("Label")) +
                                 text_rec("ttyr", QStringLiteral("2020")) + text_rec("tadd", QStringLiteral("1700000000")) +
                                 rec("uadd", be_uint(1700000000, 4)) + rec("utme", be_uint(1700000000, 4)) +
                                 rec("bhrt", QByteArray(1, '\1')) + rec("bmis", QByteArray(1, '\0')) +
                                 rec("bply", QByteArray(1, '\1')) + rec("blop", QByteArray(1, '\0')) +
                                 rec("bitu", QByteArray(1, '\0')) + rec("bovc", QByteArray(1, '\0')) +
                                 rec("bcrt", QByteArray(1, '\0')) + rec("biro", QByteArray(1, '\0')) +
                                 rec("bwlb", QByteArray(1, '\0')) + rec("bwll", QByteArray(1, '\0')) +
                                 rec("buns", QByteArray(1, '\0')) + rec("bbgl", QByteArray(1, '\0')) +
                                 rec("bkrk", QByteArray(1, '\0'));
        for (const Song& s : songs) {
            const QByteArray one = serato_song({.path = s.rel, .title = s.title, .artist = s.artist, .album = QStringLiteral("Album"),
                                                .genre = QStringLiteral("House"), .key = QStringLiteral("Am"), .size = 8800000});
            // The song's own record with the extra fields inside it.
            const QByteArray payload = one.mid(8) + extra;
            f.write(rec("otrk", payload));
        }
        for (int p = 0; p < CRATES; ++p) {
            QStringList paths;
            for (int k = 0; k < 500; ++k) paths << songs[std::size_t((p * 499 + k * 7) % SONGS)].rel;
            write_file(serato + QStringLiteral("/Subcrates/Parent%%Crate %1.crate").arg(p), serato_crate(paths));
        }
        for (int n = 0; n < SESSIONS; ++n) {
            std::vector<SessionEntry> entries;
            for (int k = 0; k < 30; ++k) {
                const std::uint64_t start = std::uint64_t(MAY17 - (SESSIONS - n) * 86400 + k * 240);
                entries.push_back({.path = win(songs[std::size_t((n * 37 + k * 11) % SONGS)]), .start = start,
                                   .seconds = 200, .deck = std::uint64_t(1 + k % 2), .ended = true});
            }
            write_file(session_path(n), serato_session(entries));
        }
    }
    QString session_path(int n) const { return serato + QStringLiteral("/History/Sessions/%1.session").arg(n); }

    void write_master_sqlite() const {
        QDir().mkpath(QFileInfo(sqlite).path());
        MasterSqlite m(sqlite);
        m.db().exec(QStringLiteral("BEGIN"));
        m.location(2);
        for (int i = 0; i < SONGS; ++i) {
            const Song& s = songs[std::size_t(i)];
            m.asset({.id = i + 1, .location = 2, .portable_id = s.rel, .name = s.title, .artist = s.artist,
                     .album = QStringLiteral("Album"), .genre = QStringLiteral("House"), .plays = std::int64_t(i % 9)});
        }
        for (int p = 0; p < CRATES; ++p) {
            std::vector<std::int64_t> assets;
            for (int k = 0; k < 500; ++k) assets.push_back((p * 499 + k * 7) % SONGS + 1);
            m.container(p + 1, QStringLiteral("Parent%%Crate %1").arg(p), 1, assets);
        }
        for (int n = 0; n < SESSIONS; ++n) {
            m.session(n + 1, MAY17 - (SESSIONS - n) * 86400 + 20000);
            for (int k = 0; k < 200; ++k) {
                const std::int64_t start = MAY17 - (SESSIONS - n) * 86400 + k * 90;
                m.entry({.session = n + 1, .deck = std::int64_t(1 + k % 2), .start = start, .end = start + (k % 5 ? 200 : 10),
                         .played = k % 7 ? 1 : 0, .portable_id = songs[std::size_t((n * 41 + k * 3) % SONGS)].rel});
            }
        }
        m.db().exec(QStringLiteral("COMMIT"));
    }

    void write_virtualdj() const {
        QDir().mkpath(vdj);
        QFile f(vdj + QStringLiteral("/database.xml"));
        f.open(QIODevice::WriteOnly);
        f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VirtualDJ_Database Version=\"2024\">\n");
        for (int i = 0; i < SONGS; ++i) {
            const Song& s = songs[std::size_t(i)];
            QString x = vdj_song({.path = win(s), .size = QStringLiteral("8812345"), .tags_bpm = QStringLiteral("0.468750"),
                                  .title = s.title, .artist = s.artist, .album = QStringLiteral("Album"),
                                  .genre = QStringLiteral("House"), .key = QStringLiteral("Am"), .plays = QString::number(i % 9),
                                  .scan_bpm = QStringLiteral("0.468750"), .scan_key = QStringLiteral("Am")});
            // Cue points, automix marks and a comment, as a played library has them.
            x.insert(x.lastIndexOf(QStringLiteral(" </Song>")),
                     QStringLiteral("  <Comment>Played at the wedding of a friend, great opener for the second set</Comment>\n"
                                    "  <Poi Name=\"Cue 1\" Pos=\"12.345678\" Num=\"1\" Color=\"4294901760\" />\n"
                                    "  <Poi Name=\"Drop\" Pos=\"64.123456\" Num=\"2\" Color=\"4278255360\" />\n"
                                    "  <Poi Name=\"Break\" Pos=\"128.987654\" Num=\"3\" Color=\"4278190335\" />\n"
                                    "  <Poi Pos=\"30.500000\" Type=\"automix\" Point=\"realStart\" />\n"
                                    "  <Poi Pos=\"210.100000\" Type=\"automix\" Point=\"realEnd\" />\n"
                                    "  <Poi Pos=\"200.000000\" Type=\"automix\" Point=\"fadeStart\" />\n"
                                    "  <Poi Pos=\"212.000000\" Type=\"automix\" Point=\"cutEnd\" />\n"));
            f.write(x.toUtf8());
        }
        f.write("</VirtualDJ_Database>\n");
        for (int d = 0; d < DAYS; ++d) {
            QStringList paths;
            for (int k = 0; k < 30; ++k) paths << win(songs[std::size_t((d * 29 + k * 17) % SONGS)]);
            write_file(vdj + QStringLiteral("/History/%1.m3u").arg(QDate(2023, 1, 1).addDays(d).toString(Qt::ISODate)), m3u(paths));
        }
        for (int p = 0; p < 20; ++p) {
            QStringList paths;
            for (int k = 0; k < 200; ++k) paths << win(songs[std::size_t((p * 997 + k) % SONGS)]);
            write_file(vdj + QStringLiteral("/Playlists/List %1.m3u").arg(p), m3u(paths));
        }
    }
};

World& world() {
    static World w;
    return w;
}

// The loads by the name a child process is given, each from the file or folder of its program.
using Loader = CollectionData (*)(const QString&);
const std::map<std::string, Loader>& loaders() {
    static const std::map<std::string, Loader> m{
        {"rekordbox", [](const QString& p) { return rekordbox_xml::load(p); }},
        {"serato", [](const QString& p) { return serato_db::load(QStringList{p}); }},
        {"serato_sqlite", [](const QString& p) { return serato_db::load_sqlite(p); }},
        {"virtualdj", [](const QString& p) { return virtualdj_db::load(p); }},
    };
    return m;
}

long status_kb(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(QByteArray(field) + ':')) return line.mid(qsizetype(std::strlen(field)) + 1).trimmed().split(' ').value(0).toLong();
    return -1;
}

// In a fresh process of this program: one load, and the highest resident memory it reached
// above what the process held before it (the system's own peak, reset right before), in MB.
// A fresh process has no freed pages of an earlier load that this one could reuse, so the
// figure is what the load adds on its own, whatever ran before it.
int load_peak_child(const std::string& kind, const QString& path) {
    install_sysutil(make_platform_sysutil());
    const auto it = loaders().find(kind);
    if (it == loaders().end()) return 2;
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1) return 3;
    clear.close();
    const long before = status_kb("VmRSS");
    const CollectionData d = it->second(path);
    const long peak = status_kb("VmHWM");
    if (before < 0 || peak < 0 || d.songs.empty()) return 4;
    std::printf("%.1f\n", double(peak - before) / 1024.0);
    return 0;
}

// The peak a load of `kind` adds, measured in a child (load_peak_child); negative when the child
// gave no figure.
double load_peak_mb(const char* kind, const QString& path) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--load-peak"), QString::fromLatin1(kind), path});
    if (!child.waitForFinished(120000) || child.exitCode() != 0) return -1;
    bool ok = false;
    const double mb = child.readAllStandardOutput().trimmed().toDouble(&ok);
    return ok ? mb : -1;
}

// Runs a load per iteration and reports its size, and the peak memory one load adds on its own.
void measure_load(benchmark::State& state, const char* kind, const QString& path) {
    const Loader load = loaders().at(kind);
    CollectionData d;
    for (auto _ : state) {
        state.PauseTiming();
        d = CollectionData{};
        state.ResumeTiming();
        d = load(path);
    }
    state.counters["songs"] = double(d.songs.size());
    state.counters["in_lists"] = double(d.playlists.size());
    state.counters["sets"] = double(d.history.size());
    const double peak = load_peak_mb(kind, path);
    if (peak < 0) state.SkipWithError("the load in a process of its own gave no figure");
    state.counters["peak_extra_MB"] = peak;
}

// Two readings hold the same songs, playlists and history, in the same order.
bool same_collection(const CollectionData& a, const CollectionData& b) {
    if (a.songs.size() != b.songs.size() || a.playlists.size() != b.playlists.size() || !(a.history == b.history)) return false;
    for (std::size_t i = 0; i < a.songs.size(); ++i)
        if (a.songs.key_at(i) != b.songs.key_at(i) || !(*a.songs.value_at(i) == *b.songs.value_at(i))) return false;
    for (std::size_t i = 0; i < a.playlists.size(); ++i)
        if (a.playlists.key_at(i) != b.playlists.key_at(i) || a.playlists.value_at(i) != b.playlists.value_at(i)) return false;
    return true;
}

// The export is read in two halves; the one pass it stands for reads the same first.
void BM_RekordboxExport(benchmark::State& state) {
    const World& w = world();
    if (!same_collection(rekordbox_xml::load(w.rb_xml), rekordbox_xml::load(w.rb_xml, rekordbox_xml::Network::allowed, 0))) {
        state.SkipWithError("the two halves and the one pass disagree on the generated export");
        return;
    }
    measure_load(state, "rekordbox", w.rb_xml);
    state.counters["file_MB"] = double(QFileInfo(w.rb_xml).size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_RekordboxExport)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SeratoFolders(benchmark::State& state) {
    const World& w = world();
    measure_load(state, "serato", w.serato);
    state.counters["database_MB"] = double(QFileInfo(w.serato + QStringLiteral("/database V2")).size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_SeratoFolders)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SeratoSqlite(benchmark::State& state) {
    const World& w = world();
    measure_load(state, "serato_sqlite", w.sqlite);
}
BENCHMARK(BM_SeratoSqlite)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_VirtualDj(benchmark::State& state) {
    const World& w = world();
    measure_load(state, "virtualdj", w.vdj);
    state.counters["database_MB"] = double(QFileInfo(w.vdj + QStringLiteral("/database.xml")).size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_VirtualDj)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SeratoChangeCheck(benchmark::State& state) {
    const World& w = world();
    std::size_t files = 0;
    for (auto _ : state) files = serato_db::stamp({w.serato}).size();
    state.counters["files"] = double(files);
}
BENCHMARK(BM_SeratoChangeCheck)->Unit(benchmark::kMillisecond)->Iterations(20);

// A session file grows by one played song; the check finds it, and only the history is read.
void BM_SeratoHistoryRefresh(benchmark::State& state) {
    const World& w = world();
    serato_db::SessionCache cache;
    const CollectionData first = serato_db::load({w.serato}, {}, &cache);
    const Stamp before = serato_db::stamp({w.serato});
    std::uint64_t start = MAY17 + 100000;
    bool counts_changed = false;
    for (auto _ : state) {
        state.PauseTiming();
        QFile f(w.session_path(SESSIONS - 1));
        f.open(QIODevice::Append);
        f.write(rec("oent", adat({.path = win(w.songs[std::size_t(start % SONGS)]), .start = start, .seconds = 120})));
        f.close();
        start += 240;
        state.ResumeTiming();
        const Stamp now = serato_db::stamp({w.serato});
        benchmark::DoNotOptimize(now == before);
        const serato_db::HistoryRefresh r = serato_db::refresh_history({w.serato}, first.songs, &cache);
        counts_changed = r.songs.has_value();
    }
    state.counters["counts_changed"] = counts_changed;
}
BENCHMARK(BM_SeratoHistoryRefresh)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_VirtualDjChangeCheck(benchmark::State& state) {
    const World& w = world();
    std::size_t files = 0;
    for (auto _ : state) files = virtualdj_db::stamp(w.vdj).size();
    state.counters["files"] = double(files);
}
BENCHMARK(BM_VirtualDjChangeCheck)->Unit(benchmark::kMillisecond)->Iterations(20);

// What the search window's opening pays, with the three programs loaded (1) and without their
// readers (0): Traktor's check runs there, theirs is handed to the reload job.
void BM_OpeningPath(benchmark::State& state) {
    const World& w = world();
    Library lib;
    lib.db_path = w.dir.path() + QStringLiteral("/opening.db");
    if (state.range(0)) lib.readers = collection_readers();
    lib.reload_others();
    // The calling thread's own processor time: what the window's thread pays, whatever the
    // reload job does meanwhile on another core.
    const auto thread_cpu = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
    };
    double cpu_us = 0;
    for (auto _ : state) {
        const double before = thread_cpu();
        lib.reload_nml_if_changed();
        cpu_us += thread_cpu() - before;
        state.PauseTiming();
        lib.wait_reloads();
        state.ResumeTiming();
    }
    state.counters["caller_cpu_us"] = cpu_us / double(state.iterations());
}
BENCHMARK(BM_OpeningPath)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("quarlo.*.info=false"));
    if (argc == 4 && std::strcmp(argv[1], "--load-peak") == 0) return load_peak_child(argv[2], QString::fromLocal8Bit(argv[3]));
    benchmark::Initialize(&argc, argv);
    QElapsedTimer t;
    t.start();
    world();
    std::printf("generated the collections in %.1f s\n", double(t.elapsed()) / 1000.0);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
