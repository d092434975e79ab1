// Deck loading's own costs on the UI thread: marking songs sent to the preparation list in a
// shown window of 600 rows (a redraw that keeps the current and selected rows), and the glide's
// arithmetic. Goal: the marking 10 ms or less on 600 rows.
#include "deck/deck_rules.h"
#include "os/sysutil.h"
#include "os/winutil.h"
#include "ui/popup_fixture.h"

#include "offscreen_home.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace quarlo;

TrackPtr song(int i) {
    Track t{.path = QStringLiteral("C:\\Music\\song %1.mp3").arg(i), .title = QStringLiteral("song %1").arg(i),
            .artist = QStringLiteral("artist %1").arg(i % 40), .source = QStringLiteral("local")};
    t.finalize();
    return std::make_shared<const Track>(std::move(t));
}

void BM_MarkPrepAdded600(benchmark::State& state) {
    test::PopupWorld world;
    SearchPopup& popup = world.make_popup();
    std::vector<TrackPtr> rows;
    for (int i = 0; i < 600; ++i) rows.push_back(song(i));
    popup.show();
    popup.fill(rows);
    const std::vector<TrackPtr> sent{rows[3], rows[250], rows[599]};
    for (auto _ : state) {
        popup.prep_added.clear();
        popup.mark_prep_added(sent);
        benchmark::DoNotOptimize(popup.prep_added.size());
    }
    state.counters["rows"] = double(popup.results.size());
}
BENCHMARK(BM_MarkPrepAdded600)->Unit(benchmark::kMillisecond);

void BM_GlideAndNudge(benchmark::State& state) {
    for (auto _ : state) {
        auto g = deck::glide(QPoint(1700, 900), QPoint(-13, 77));
        auto n = deck::nudge(QPoint(-13, 77));
        benchmark::DoNotOptimize(g.size() + n.size());
    }
}
BENCHMARK(BM_GlideAndNudge);

}  // namespace

int main(int argc, char** argv) {
    const quarlo::bench::OffscreenHome home;
    QApplication app(argc, argv);
    install_sysutil(make_platform_sysutil());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
