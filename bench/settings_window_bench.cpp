// Opening the settings window (every page built, the first page refreshed) over a library of
// 100,000 songs and 10,000 files waiting in a duplicates review folder, and the two collection
// rereads its library page runs on the UI thread. Goal: opening in 300 ms or less. The figures
// are printed, never enforced.
//
// The window is opened with all nine pages, each over the objects the program hands it: the
// Telegram source, the whole-library Hebrew runs, the song-now receiver, the duplicates menu and
// the online sources' entry. No one build shows all nine (the privacy page is the tester's, the
// online sources' page the full build's), so the profile is the tester's with the full build's
// online sources: the most the window ever builds.
#include "core/edition.h"
#include "core/settings.h"
#include "duplicates/dup_dialog.h"
#include "duplicates/duplicates.h"
#include "hebrew/hebrew_library.h"
#include "library/library.h"
#include "nowplaying/nowplaying.h"
#include "os/sysutil.h"
#include "os/winutil.h"
#include "settings_window/settings_dialog.h"
#include "support/song_library.h"
#include "telegram/telegram_source.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

using namespace quarlo;

constexpr int SONGS = 100000;
constexpr int WAITING = 10000;

struct World {
    QTemporaryDir dir;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<Library> lib;
    std::unique_ptr<DuplicatesMenu> dups;
    std::unique_ptr<TelegramSource> telegram;
    std::unique_ptr<HebrewLibrary> heb_lib;
    std::unique_ptr<NowPlaying> now;

    World() {
        const QString home = dir.path() + QStringLiteral("/home");
        qputenv("HOME", home.toUtf8());
        qputenv("LOCALAPPDATA", (dir.path() + QStringLiteral("/local")).toUtf8());
        qputenv("APPDATA", (dir.path() + QStringLiteral("/roaming")).toUtf8());
        install_sysutil(make_platform_sysutil());
        settings = std::make_unique<Settings>(dir.path() + QStringLiteral("/settings.json"));
        lib = std::make_unique<Library>();
        lib->settings = settings.get();
        lib->db_path = dir.path() + QStringLiteral("/index.db");
        write_collection(home + QStringLiteral("/Documents/Native Instruments/Traktor 3.11.0"));

        // The Rekordbox export's songs, which the library page counts.
        library::TrackMap songs;
        for (const TrackPtr& t : test::generated_library(SONGS)) songs.insert_or_assign(library::path_key(t->path), test::record_of(*t));
        lib->others[library::Dj::rekordbox].songs.set(std::move(songs));
        lib->others[library::Dj::rekordbox].location.set(QStringList{home + QStringLiteral("/rekordbox.xml")});

        // 10,000 small files moved into a review folder, the way the duplicates window moves them.
        QStringList paths;
        for (int i = 0; i < WAITING; ++i) {
            const QString folder = home + QStringLiteral("/Music/%1").arg(i / 500);
            if (i % 500 == 0) QDir().mkpath(folder);
            const QString p = folder + QStringLiteral("/copy %1.mp3").arg(i);
            QFile f(p);
            f.open(QIODevice::WriteOnly);
            f.write(QByteArray(64, 'x'));
            paths << p;
        }
        duplicates::move(paths);
        dups = std::make_unique<DuplicatesMenu>(*lib, [](const QString&) {}, settings.get());
        // As the program makes them at start: nothing is loaded or connected yet.
        telegram = std::make_unique<TelegramSource>(*settings);
        heb_lib = std::make_unique<HebrewLibrary>(*lib, [](const QString&) {});
        now = std::make_unique<NowPlaying>(0);
    }

    // Traktor's collection of 100,000 songs, where the library looks for it.
    static void write_collection(const QString& folder) {
        QDir().mkpath(folder);
        QFile f(folder + QStringLiteral("/collection.nml"));
        f.open(QIODevice::WriteOnly);
        f.write("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<NML VERSION=\"19\"><HEAD COMPANY=\"x\" "
                "PROGRAM=\"Traktor\"></HEAD>\n<COLLECTION ENTRIES=\"100000\">\n");
        for (int i = 0; i < SONGS; ++i)
            f.write("<ENTRY TITLE=\"Song " + QByteArray::number(i) + "\" ARTIST=\"Artist " + QByteArray::number(i % 977) +
                    "\"><LOCATION DIR=\"/:Music/:" + QByteArray::number(i / 500) + "/:\" FILE=\"song " + QByteArray::number(i) +
                    ".mp3\" VOLUME=\"C:\"></LOCATION><INFO PLAYCOUNT=\"" + QByteArray::number(i % 13) +
                    "\" PLAYTIME=\"215\"></INFO><TEMPO BPM=\"124.000000\"></TEMPO><MUSICAL_KEY VALUE=\"" +
                    QByteArray::number(i % 24) + "\"></MUSICAL_KEY></ENTRY>\n");
        f.write("</COLLECTION>\n<PLAYLISTS></PLAYLISTS></NML>\n");
    }

    SettingsHooks hooks() {
        SettingsHooks h;
        h.auto_ok = true;
        h.update_hint = [] {};
        h.nowplaying = [n = now.get()] { return n; };
        h.refresh_now = [] {};
        h.forget_spots = [] {};
        h.has_spots = [] { return true; };
        h.install_ocr = [] {};
        h.ocr_missing = [] { return false; };
        h.calibrate = [](int) {};
        h.open_telegram = [] {};
        h.telegram_sync = [](bool) {};
        h.telegram = telegram.get();
        h.terms = [] {};
        h.heb_lib = heb_lib.get();
        h.dups = dups.get();
        h.rescan = [] {};
        h.reset_position = [] {};
        h.open_source = [](const QString&) {};
        h.selfcheck = [] {};
        h.bug = [] {};
        h.privacy = [] {};
        h.help = [] {};
        h.quit = [] {};
        h.check_update = [](std::function<void(const QString&)>) {};
        h.hotkey_label = [] { return QStringLiteral("Ctrl+Space"); };
        h.set_hotkey = [](const QString&) { return true; };
        h.hotkey_pause = [](bool) {};
        h.hotkey_conflict = [](const QString&) { return false; };
        h.set_hotkey_on = [](bool) {};
        h.dj_key_label = [] { return QStringLiteral("Tab"); };
        h.set_dj_key = [](const QString&) { return true; };
        h.set_dj_key_on = [](bool) {};
        Library* l = lib.get();
        h.rb_status = [l] {
            const library::Collection& rb = l->others[library::Dj::rekordbox];
            RbStatus st;
            if (const auto where = rb.location.get(); !where->isEmpty()) st.path = where->first();
            st.songs = static_cast<long long>(rb.songs.get()->size());
            st.sets = static_cast<long long>(rb.history.get()->size());
            return st;
        };
        h.rb_reload = [l] { l->reload_nml_if_changed(); };
        h.sources_reload = [l] { l->reload_nml_if_changed(); };
        return h;
    }
};

World& world() {
    static World w;
    return w;
}

const edition::Profile ALL_PAGES = edition::derive("tester", false);

void BM_OpenSettingsWindow(benchmark::State& state) {
    World& w = world();
    const SettingsHooks h = w.hooks();
    for (auto _ : state) {
        SettingsDialog d(*w.settings, h, 0, ALL_PAGES);
        benchmark::DoNotOptimize(d.pages.size());
    }
    state.counters["pages"] = double(SettingsDialog(*w.settings, h, 0, ALL_PAGES).pages.size());
    state.counters["waiting_files"] = double(w.dups->waiting().first);
}
BENCHMARK(BM_OpenSettingsWindow)->Unit(benchmark::kMillisecond)->Iterations(10);

// What the library page's source switches and Rekordbox choice run on the UI thread, each time
// as after Traktor saved its collection again.
void BM_RereadCollections(benchmark::State& state) {
    World& w = world();
    const SettingsHooks h = w.hooks();
    for (auto _ : state) {
        w.lib->nml_mtime = -1;
        h.sources_reload();
    }
    state.counters["songs"] = double(w.lib->nml.get()->size());
}
BENCHMARK(BM_RereadCollections)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
