// The two re-reads the library page runs on the window's thread, behind a wait cursor, on
// collections of 100,000 songs: choosing another Rekordbox export ("rb_reload") and switching a
// DJ program on or off as a source ("sources_reload": the collections, then the play history).
// Printed for the record; the window freezes for the caller's share ("caller_ms"), the rest runs
// on the library's reload job before the new songs show.
#include "core/settings.h"
#include "library/library.h"
#include "os/sysutil.h"
#include "os/winutil.h"
#include "search/history.h"
#include "support/dj_collections.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QUrl>
#include <benchmark/benchmark.h>

namespace {

using namespace quarlo;
using namespace quarlo::test::djfiles;

constexpr int SONGS = 100000;

QString song_rel(int i) { return QStringLiteral("Music/Set %1/Song %2.mp3").arg(i / 300).arg(i); }

// A home folder standing for drive C:, with a Traktor collection and two Rekordbox exports of
// the same 100,000 songs, and a history of 365 sets in each program.
struct World {
    QTemporaryDir dir;
    QString home, rb_a, rb_b;
    std::unique_ptr<Settings> settings;

    World() {
        home = dir.path() + QStringLiteral("/home");
        QDir().mkpath(home);
        qputenv("HOME", home.toUtf8());
        qputenv("LOCALAPPDATA", (dir.path() + QStringLiteral("/local")).toUtf8());
        qputenv("APPDATA", (dir.path() + QStringLiteral("/roaming")).toUtf8());
        install_sysutil(make_platform_sysutil());
        write_traktor();
        rb_a = home + QStringLiteral("/Documents/rekordbox a.xml");
        rb_b = home + QStringLiteral("/Documents/rekordbox b.xml");
        write_rekordbox(rb_a);
        QFile::copy(rb_a, rb_b);
        settings = std::make_unique<Settings>(dir.path() + QStringLiteral("/settings.json"));
    }

    void write_traktor() const {
        const QString folder = home + QStringLiteral("/Documents/Native Instruments/Traktor 3.11.0");
        QDir().mkpath(folder);
        QFile f(folder + QStringLiteral("/collection.nml"));
        f.open(QIODevice::WriteOnly);
        f.write("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<NML VERSION=\"19\"><HEAD COMPANY=\"x\" "
                "PROGRAM=\"Traktor\"></HEAD>\n<COLLECTION ENTRIES=\"100000\">\n");
        for (int i = 0; i < SONGS; ++i) {
            const QString dir = QStringLiteral("/:Music/:Set %1/:").arg(i / 300);
            f.write(QStringLiteral("<ENTRY TITLE=\"Song %1\" ARTIST=\"Artist %2\"><LOCATION DIR=\"%3\" FILE=\"Song %1.mp3\" "
                                   "VOLUME=\"C:\"></LOCATION><INFO PLAYCOUNT=\"%4\"></INFO><TEMPO BPM=\"124.0\"></TEMPO>"
                                   "<MUSICAL_KEY VALUE=\"%5\"></MUSICAL_KEY></ENTRY>\n")
                        .arg(i)
                        .arg(i % 700)
                        .arg(dir)
                        .arg(i % 13)
                        .arg(i % 24)
                        .toUtf8());
        }
        f.write("</COLLECTION>\n<PLAYLISTS><NODE TYPE=\"FOLDER\" NAME=\"$ROOT\"></NODE></PLAYLISTS></NML>\n");
    }

    void write_rekordbox(const QString& path) const {
        QFile f(path);
        QDir().mkpath(QFileInfo(path).path());
        f.open(QIODevice::WriteOnly);
        f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DJ_PLAYLISTS Version=\"1.0.0\">\n"
                "<PRODUCT Name=\"rekordbox\" Version=\"6.8.2\"/>\n<COLLECTION Entries=\"100000\">\n");
        for (int i = 0; i < SONGS; ++i) {
            RbTrack t{.id = QString::number(i + 1),
                      .location = QStringLiteral("file://localhost/") +
                                  QString::fromUtf8(QUrl::toPercentEncoding(QStringLiteral("C:/") + song_rel(i), "/:")),
                      .name = QStringLiteral("Song %1").arg(i), .artist = QStringLiteral("Artist %1").arg(i % 700),
                      .album = QStringLiteral("Album"), .genre = QStringLiteral("House"), .plays = QString::number(i % 9)};
            f.write(rb_track(t).toUtf8());
        }
        f.write("</COLLECTION>\n<PLAYLISTS>\n<NODE Type=\"0\" Name=\"ROOT\">\n");
        QString history;
        for (int d = 0; d < 365; ++d) {
            QStringList keys;
            for (int k = 0; k < 30; ++k) keys << QString::number((d * 31 + k * 13) % SONGS + 1);
            history += rb_list(QStringLiteral("2024-%1").arg(d), keys);
        }
        f.write(rb_folder(QStringLiteral("HISTORY"), history).toUtf8());
        f.write("</NODE>\n</PLAYLISTS>\n</DJ_PLAYLISTS>\n");
    }
};

World& world() {
    static World w;
    return w;
}

struct Loaded {
    Library lib;
    History history{[this] { return lib.other_history(); }, [this] { return lib.use(QStringLiteral("traktor")); }};
    explicit Loaded(World& w) {
        lib.db_path = w.dir.path() + QStringLiteral("/index.db");
        lib.settings = w.settings.get();
        lib.readers = library::collection_readers();
        w.settings->set("sources_off", nlohmann::ordered_json::array());
        w.settings->set("rb_xml", w.rb_a.toStdString());
        lib.reload_nml_if_changed();
        lib.wait_reloads();
        history.reload_if_changed();
    }
};

// Times one re-read: what the caller waits for, and the whole of it until the reload job ended.
template <class Change, class Reload>
void measure(benchmark::State& state, Change change, Reload reload, Library& lib) {
    double caller_ms = 0, total_ms = 0;
    QElapsedTimer t;
    int i = 0;
    for (auto _ : state) {
        change(i++);
        t.start();
        reload();
        caller_ms += double(t.nsecsElapsed()) / 1e6;
        lib.wait_reloads();
        total_ms += double(t.nsecsElapsed()) / 1e6;
    }
    state.counters["caller_ms"] = caller_ms / double(state.iterations());
    state.counters["total_ms"] = total_ms / double(state.iterations());
    state.counters["songs"] = double(lib.tracks()->size());
}

// Another export chosen: the library reads it in full.
void BM_RbReload(benchmark::State& state) {
    World& w = world();
    Loaded l(w);
    measure(
        state, [&](int i) { w.settings->set("rb_xml", (i % 2 ? w.rb_a : w.rb_b).toStdString()); },
        [&] { l.lib.reload_nml_if_changed(); }, l.lib);
}
BENCHMARK(BM_RbReload)->Unit(benchmark::kMillisecond)->Iterations(6)->UseRealTime();

// One program switched off, then on again (0: Traktor, 1: Rekordbox): the collections and the
// play history read again.
void BM_SourcesReload(benchmark::State& state) {
    World& w = world();
    Loaded l(w);
    const std::string key = state.range(0) == 0 ? "traktor" : "rekordbox";
    measure(
        state,
        [&](int i) {
            w.settings->set("sources_off", i % 2 ? nlohmann::ordered_json::array() : nlohmann::ordered_json::array({key}));
        },
        [&] {
            l.lib.reload_nml_if_changed();
            l.history.reload_if_changed();
        },
        l.lib);
}
BENCHMARK(BM_SourcesReload)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(6)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("quarlo.*.info=false"));
    benchmark::Initialize(&argc, argv);
    QElapsedTimer t;
    t.start();
    world();
    std::printf("generated the collections in %.1f s\n", double(t.elapsed()) / 1000.0);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
