// The search window's row menu opened on 50 selected songs of this computer with Hebrew tags:
// each song's file is checked and its Hebrew state read before the menu shows, through the
// Hebrew-tag module as the program binds it. Goal: 150 ms or less, warm.
#include "core/folders.h"
#include "library/audio_maker.h"
#include "os/sysutil.h"
#include "os/winutil.h"
#include "shell/download_wiring.h"
#include "ui/popup_fixture.h"

#include "offscreen_home.h"

#include <QApplication>
#include <QMenu>
#include <QTableView>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace quarlo;

void BM_RowMenu50LocalSongs(benchmark::State& state) {
    QTemporaryDir music;
    std::vector<TrackPtr> rows;
    for (int i = 0; i < 50; ++i) {
        const QString path = music.filePath(QStringLiteral("song %1.mp3").arg(i));
        test::audio::write_mp3(path);
        test::audio::tag_id3(path, {{QStringLiteral("TIT2"), {QStringLiteral("שיר %1").arg(i)}}, {QStringLiteral("TPE1"), {QStringLiteral("זמר")}}}, 3);
        Track t{.path = path, .title = QStringLiteral("שיר %1").arg(i), .artist = QStringLiteral("זמר"), .source = QStringLiteral("local")};
        t.finalize();
        rows.push_back(std::make_shared<const Track>(std::move(t)));
    }
    test::PopupWorld world;
    SearchPopup& popup = world.make_popup();
    popup.hebrew = shell::hebrew_port();
    int items = 0;
    popup.run_menu = [&items](QMenu& menu, const QPoint&) -> QAction* {
        items = int(menu.actions().size());
        return nullptr;
    };
    popup.show();
    popup.fill(rows);
    popup.table->selectAll();
    const QPoint at = popup.table->visualRect(popup.model->index(0, 0)).center();
    popup.on_context_menu(at);  // warm
    for (auto _ : state) popup.on_context_menu(at);
    state.counters["menu_items"] = items;
    state.counters["songs"] = double(popup.selected_tracks().size());
}
BENCHMARK(BM_RowMenu50LocalSongs)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const quarlo::bench::OffscreenHome home;
    QApplication app(argc, argv);
    install_sysutil(make_platform_sysutil());
    // The Hebrew registry in the same home.
    const QString h = home.home.path();
    folders::install({[h] { return h; }, [h] { return h + QStringLiteral("/local"); }, [h] { return h + QStringLiteral("/roaming"); }});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
