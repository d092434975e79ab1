// The search as the DJ feels it, on a generated 100,000-song library (half Hebrew):
//   - a keystroke whose words find 3 songs or more: goal 3 ms median or less;
//   - a text that falls through to the layout and typo fallbacks: goal 15 ms median or less
//     (BM_TypoBruteForce shows what scoring every hay with RapidFuzz costs);
//   - warm after a new snapshot: goal 50 ms or less (of the same records, and of new records for
//     every song, as after a rescan that read the tags again);
//   - a style search (600 rows) with 200 history sets: goal 20 ms or less;
//   - recommend with 200 history sets: goal 20 ms or less.
// Each benchmark prints its median per call as the counter median_ms. The walks over the whole
// library run in parts on all cores; "taskset -c 0" shows the figures of one core.
#include "support/song_library.h"
#include "search/fuzzy.h"
#include "search/history.h"
#include "search/search.h"
#include "util/codepoints.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <rapidfuzz/fuzz.hpp>

#include <algorithm>
#include <chrono>
#include <random>

namespace {

using namespace quarlo;
using Clock = std::chrono::steady_clock;

constexpr std::size_t SONGS = 100000;

const std::vector<TrackPtr>& library_tracks() {
    static const std::vector<TrackPtr> tracks = test::generated_library(SONGS);
    return tracks;
}

std::shared_ptr<const library::Snapshot> library_snapshot() {
    static const auto snap = test::snapshot_of(library_tracks(), 1);
    return snap;
}

// 200 sets of 25 songs each from the library.
std::vector<library::HistorySet> history_sets() {
    std::mt19937 rng(7);
    std::vector<library::HistorySet> sets;
    const auto& tracks = library_tracks();
    for (int s = 0; s < 200; ++s) {
        library::HistorySet set{QStringLiteral("Serato 2024-01-%1").arg(s % 28 + 1, 2, 10, QLatin1Char('0')), {}};
        // Sets lean on a few thousand songs, as a DJ's sets do.
        for (int k = 0; k < 25; ++k) set.paths << tracks[std::uniform_int_distribution<std::size_t>(0, 4999)(rng) * 7]->path;
        sets.push_back(std::move(set));
    }
    return sets;
}

History& bench_history() {
    static History h([] { return history_sets(); }, [] { return false; });
    static bool loaded = (h.reload_if_changed(), true);
    (void)loaded;
    return h;
}

void report_median(benchmark::State& state, std::vector<double>& ms) {
    if (ms.empty()) return;
    std::nth_element(ms.begin(), ms.begin() + std::ptrdiff_t(ms.size() / 2), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
}

template <class F>
void timed(benchmark::State& state, F&& f) {
    std::vector<double> ms;
    std::size_t k = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        f(k++);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    report_median(state, ms);
}

// Every prefix of these texts is one keystroke.
QStringList keystrokes() {
    const QStringList typed = {QStringLiteral("עומר אדם שמש"), QStringLiteral("armin van buuren dream"),
                               QStringLiteral("נועה קירל לילה"), QStringLiteral("daft punk fire"),
                               QStringLiteral("infected mushroom")};
    QStringList out;
    for (const QString& t : typed)
        for (qsizetype n = 1; n <= t.size(); ++n) out << t.left(n);
    return out;
}

void BM_Keystroke(benchmark::State& state) {
    Searcher s(library_snapshot);
    s.warm();
    const QStringList texts = keystrokes();
    std::size_t rows = 0;
    timed(state, [&](std::size_t k) { rows += s.search_all(texts[qsizetype(k % std::size_t(texts.size()))]).size(); });
    benchmark::DoNotOptimize(rows);
}
BENCHMARK(BM_Keystroke)->Unit(benchmark::kMillisecond);

// Texts with fewer than 3 plain hits in either layout: the typo fallback runs.
const QStringList FALLBACK = {QStringLiteral("infectd mushrom"), QStringLiteral("charlote de wite"),
                              QStringLiteral("נועה קירך"), QStringLiteral("אייל גולו חלומ"),
                              QStringLiteral("midnihgt storm"), QStringLiteral("keinemusic"),
                              QStringLiteral("ששון איפרס בית"), QStringLiteral("vini vivi parad")};

void BM_LayoutAndTypoFallback(benchmark::State& state) {
    Searcher s(library_snapshot);
    s.warm();
    std::size_t rows = 0;
    timed(state, [&](std::size_t k) { rows += s.search_all(FALLBACK[qsizetype(k % std::size_t(FALLBACK.size()))]).size(); });
    benchmark::DoNotOptimize(rows);
}
BENCHMARK(BM_LayoutAndTypoFallback)->Unit(benchmark::kMillisecond);

// For comparison: RapidFuzz's partial ratio of every hay, as a plain scan would do it.
void BM_TypoBruteForce(benchmark::State& state) {
    const auto& tracks = library_tracks();
    std::vector<std::u32string> hays;
    for (const TrackPtr& t : tracks) hays.push_back(cp::to_u32(t->hay));
    std::size_t hits = 0;
    timed(state, [&](std::size_t k) {
        const std::u32string q = cp::to_u32(FALLBACK[qsizetype(k % std::size_t(FALLBACK.size()))]);
        const rapidfuzz::fuzz::CachedPartialRatio<char32_t> scorer(q);
        for (const auto& h : hays) hits += scorer.similarity(h, 82) >= 82;
    });
    benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_TypoBruteForce)->Unit(benchmark::kMillisecond)->Iterations(8);

// The typo fallback alone over the prepared hays.
void BM_TypoFallbackOnly(benchmark::State& state) {
    const HayIndex index(library_snapshot());
    std::size_t hits = 0;
    timed(state, [&](std::size_t k) {
        hits += fuzzy::extract(FALLBACK[qsizetype(k % std::size_t(FALLBACK.size()))], index, 20, 82).size();
    });
    benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_TypoFallbackOnly)->Unit(benchmark::kMillisecond);

// Warms a searcher after each new snapshot that next() makes (outside the measure).
template <class Next>
void warm_after_each(benchmark::State& state, std::shared_ptr<const library::Snapshot> current, Next&& next) {
    Searcher s(library_snapshot);
    s.lib = [&] { return current; };
    if (current) s.warm();
    std::vector<double> ms;
    for (auto _ : state) {
        state.PauseTiming();
        current = next();
        state.ResumeTiming();
        const auto t0 = Clock::now();
        s.warm();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    report_median(state, ms);
}

// A new snapshot of the very same records (a rebuild that found nothing changed): what the
// searcher keeps of each record is reused.
void BM_WarmAfterNewSnapshotSameRecords(benchmark::State& state) {
    std::int64_t version = 1;
    warm_after_each(state, nullptr, [&] { return test::snapshot_of(library_tracks(), ++version); });
}
BENCHMARK(BM_WarmAfterNewSnapshotSameRecords)->Unit(benchmark::kMillisecond);

// A new snapshot of new records for every song, as after a rescan that read every file's tags
// again: the same fields, texts of their own, nothing attached, finalized anew.
void BM_WarmAfterNewSnapshotNewRecords(benchmark::State& state) {
    std::int64_t version = 1;
    warm_after_each(state, nullptr, [&] {
        std::vector<TrackPtr> tracks;
        tracks.reserve(library_tracks().size());
        for (const TrackPtr& t : library_tracks()) {
            Track c = t->copied();
            for (QString* text : {&c.path, &c.title, &c.artist, &c.album, &c.key, &c.genre}) text->detach();
            c.finalize();
            tracks.push_back(std::make_shared<const Track>(std::move(c)));
        }
        return test::snapshot_of(tracks, ++version);
    });
}
BENCHMARK(BM_WarmAfterNewSnapshotNewRecords)->Unit(benchmark::kMillisecond);

// The snapshot after one song was retagged: one new record, the others shared.
void BM_WarmAfterOneSongChanged(benchmark::State& state) {
    std::int64_t version = 1;
    std::vector<TrackPtr> tracks = library_tracks();
    std::size_t k = 0;
    warm_after_each(state, test::snapshot_of(tracks, version), [&] {
        const std::size_t i = (k++ * 7919) % tracks.size();
        tracks[i] = std::make_shared<const Track>(*tracks[i]);
        return test::snapshot_of(tracks, ++version);
    });
}
BENCHMARK(BM_WarmAfterOneSongChanged)->Unit(benchmark::kMillisecond);

void BM_StyleSearch(benchmark::State& state) {
    Searcher s(library_snapshot);
    s.history = &bench_history();
    s.warm();
    const QStringList styles = {QStringLiteral("techno"), QStringLiteral("אפרו האוס"), QStringLiteral("psy"),
                                QStringLiteral("hip hop")};
    std::size_t rows = 0;
    timed(state, [&](std::size_t k) { rows += s.search_all(styles[qsizetype(k % std::size_t(styles.size()))]).size(); });
    benchmark::DoNotOptimize(rows);
}
BENCHMARK(BM_StyleSearch)->Unit(benchmark::kMillisecond);

// The first style search after a new snapshot also lays out the songs' path keys.
void BM_StyleSearchAfterNewSnapshot(benchmark::State& state) {
    std::int64_t version = 1;
    std::shared_ptr<const library::Snapshot> current = test::snapshot_of(library_tracks(), version);
    Searcher s([&] { return current; });
    s.history = &bench_history();
    std::vector<double> ms;
    for (auto _ : state) {
        state.PauseTiming();
        current = test::snapshot_of(library_tracks(), ++version);
        s.warm();
        state.ResumeTiming();
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(s.search_all(QStringLiteral("techno")).size());
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    report_median(state, ms);
}
BENCHMARK(BM_StyleSearchAfterNewSnapshot)->Unit(benchmark::kMillisecond);

void BM_Recommend(benchmark::State& state) {
    History& h = bench_history();
    const auto& tracks = library_tracks();
    std::size_t rows = 0;
    const auto snapshot = library_snapshot();
    timed(state, [&](std::size_t k) { rows += h.recommend(*tracks[(k * 7 * 131) % 35000], snapshot).size(); });
    benchmark::DoNotOptimize(rows);
}
BENCHMARK(BM_Recommend)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
