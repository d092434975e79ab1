// The search window's lists over a generated 100,000-song library, half Hebrew: handing rows to
// the result table's model, the header sort, the new-songs view and the matches view.
// Goals: filling the new-songs view with 50,000 rows (list, labels, model) 50 ms or less; a model
// refill of 130 search rows well under 1 ms; the matches view a few milliseconds. Outside songs:
// a 55-row world answer matched in 50 ms or less; a 1,000-song shopping list matched in 1 s or
// less in total, each step of 25 songs under 30 ms (with the word indexes; the "Scan" figures
// are the same work without them, as before they were built). The word indexes are built on a
// worker; their build is measured too.
#include "search/hay_index.h"
#include "search/word_index.h"
#include "ui/outside_match.h"
#include "ui/palette.h"
#include "ui/result_model.h"
#include "ui/view_rules.h"

#include <QDateTime>
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

using namespace quarlo;

const char* const WORDS[] = {"אהבה", "שלום", "לילה", "חלום", "קיץ", "ים", "summer", "night", "love",
                             "dance", "remix", "dream", "fire", "אור", "לב", "city"};
const char* const KEYS[] = {"Am", "Em", "C", "G", "Dm", "F", "Bm", "D", "F#m", "A", "Ebm", ""};

struct Library100k {
    double now = double(QDateTime::currentSecsSinceEpoch());
    std::vector<TrackPtr> tracks;
    std::vector<TrackPtr> fresh;  // 50,000 songs that arrived in the last 30 days

    Library100k() {
        std::mt19937 rng(7);
        const auto word = [&] { return QString::fromUtf8(WORDS[rng() % std::size(WORDS)]); };
        tracks.reserve(100'000);
        for (int i = 0; i < 100'000; ++i) {
            Track t{.path = QStringLiteral("C:\\Music\\%1.mp3").arg(i),
                    .title = word() + QLatin1Char(' ') + word(),
                    .artist = word(),
                    .bpm = 80.0 + double(rng() % 900) / 10.0,
                    .key = QString::fromUtf8(KEYS[rng() % std::size(KEYS)]),
                    .playcount = std::int64_t(rng() % 20),
                    .bitrate = 320,
                    .in_traktor = (i % 3) != 0,
                    .size = 8'000'000};
            // Every second song arrived within the last 30 days (a freshly copied library).
            t.added = (i % 2 == 0) ? now - double(rng() % (29 * 86400)) : now - 400.0 * 86400;
            t.finalize();
            tracks.push_back(std::make_shared<const Track>(std::move(t)));
            if (i % 2 == 0) fresh.push_back(tracks.back());
        }
    }
};

const Library100k& lib() {
    static const Library100k l;
    return l;
}

FillContext context() {
    FillContext ctx;
    ctx.dim = QColor(ui::CHAMP);
    ctx.play_key = QStringLiteral("Am");
    return ctx;
}

// The whole of a new-songs refill without widgets: the list with its day labels, then the model.
void BM_NewSongsView50k(benchmark::State& state) {
    const auto& l = lib();
    ResultModel model;
    const QDate today = QDateTime::fromSecsSinceEpoch(qint64(l.now)).date();
    for (auto _ : state) {
        ui::NewSongs n = ui::new_songs(l.tracks, QString(), l.now, today);
        auto reasons = std::make_shared<const Reasons>(std::move(n.reasons));
        model.set_rows(std::move(n.rows), reasons, nullptr, context());
        benchmark::DoNotOptimize(model.rowCount());
    }
    state.counters["rows"] = double(model.rowCount());
}
BENCHMARK(BM_NewSongsView50k)->Unit(benchmark::kMillisecond);

void BM_ModelRefill50k(benchmark::State& state) {
    const auto& l = lib();
    ResultModel model;
    auto reasons = std::make_shared<const Reasons>();
    for (auto _ : state) {
        model.set_rows(l.fresh, reasons, nullptr, context());
        benchmark::DoNotOptimize(model.rowCount());
    }
}
BENCHMARK(BM_ModelRefill50k)->Unit(benchmark::kMillisecond);

void BM_ModelRefillSearch130(benchmark::State& state) {
    const auto& l = lib();
    const std::vector<TrackPtr> rows(l.tracks.begin(), l.tracks.begin() + 130);
    ResultModel model;
    auto reasons = std::make_shared<const Reasons>();
    for (auto _ : state) {
        model.set_rows(rows, reasons, nullptr, context());
        benchmark::DoNotOptimize(model.rowCount());
    }
}
BENCHMARK(BM_ModelRefillSearch130)->Unit(benchmark::kMicrosecond);

// What the table asks for one screen of rows: every role of six cells for 16 rows.
void BM_PaintOneScreen(benchmark::State& state) {
    const auto& l = lib();
    ResultModel model;
    model.set_rows(l.fresh, std::make_shared<const Reasons>(), nullptr, context());
    const int roles[] = {Qt::DisplayRole, Qt::ForegroundRole, Qt::TextAlignmentRole, ui::KEY_MATCH_ROLE};
    for (auto _ : state) {
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < ui::COL_COUNT; ++c)
                for (int role : roles) benchmark::DoNotOptimize(model.data(model.index(r, c), role));
    }
}
BENCHMARK(BM_PaintOneScreen)->Unit(benchmark::kMicrosecond);

void BM_HeaderSortBpm50k(benchmark::State& state) {
    const auto& l = lib();
    for (auto _ : state) benchmark::DoNotOptimize(sorted_rows(l.fresh, ui::COL_BPM, true));
}
BENCHMARK(BM_HeaderSortBpm50k)->Unit(benchmark::kMillisecond);

void BM_MatchesView100k(benchmark::State& state) {
    const auto& l = lib();
    Track ref{.path = QStringLiteral("C:\\ref.mp3"), .title = QStringLiteral("ref"), .bpm = 126, .key = QStringLiteral("Am")};
    ref.finalize();
    std::size_t n = 0;
    for (auto _ : state) {
        const auto m = ui::find_matches(ref, l.tracks);
        n = m.size();
        benchmark::DoNotOptimize(m.data());
    }
    state.counters["matches"] = double(n);
}
BENCHMARK(BM_MatchesView100k)->Unit(benchmark::kMillisecond);

// --- outside songs ---

// The library's prepared hays and a 20,000-post Telegram list, built once.
std::shared_ptr<const library::Snapshot> snapshot100k() {
    static const auto snap = [] {
        auto s = std::make_shared<library::Snapshot>();
        s->version = 1;
        s->tracks = lib().tracks;
        return std::shared_ptr<const library::Snapshot>(std::move(s));
    }();
    return snap;
}

std::shared_ptr<const std::vector<TrackPtr>> posts20k() {
    static const auto posts = [] {
        std::mt19937 rng(11);
        auto out = std::make_shared<std::vector<TrackPtr>>();
        for (int i = 0; i < 20'000; ++i) {
            Track t{.path = QStringLiteral("post %1.mp3").arg(i),
                    .title = QString::fromUtf8(WORDS[rng() % std::size(WORDS)]) + QStringLiteral(" tg%1").arg(i % 500),
                    .artist = QStringLiteral("poster"),
                    .source = QStringLiteral("telegram"),
                    .tg = telegram_post({.msg = i})};
            t.finalize();
            out->push_back(std::make_shared<const Track>(std::move(t)));
        }
        return std::shared_ptr<const std::vector<TrackPtr>>(std::move(out));
    }();
    return posts;
}

// Without word indexes: every name scans the prepared hays and the Telegram list.
const ui::OutsideLists& outside_scan() {
    static const HayIndex index(snapshot100k());
    static const ui::OutsideLists lists{&index, posts20k(), nullptr, nullptr};
    return lists;
}

const ui::OutsideLists& outside() {
    static const ui::OutsideLists lists{
        nullptr, posts20k(), std::make_shared<const WordIndex>(snapshot100k(), snapshot100k()->tracks, true),
        std::make_shared<const WordIndex>(posts20k(), *posts20k())};
    return lists;
}

void BM_OutsideIndexLibrary100k(benchmark::State& state) {
    const auto snap = snapshot100k();
    std::size_t words = 0;
    for (auto _ : state) {
        const WordIndex index(snap, snap->tracks, state.range(0) != 0);
        words = index.word_count();
    }
    state.counters["words"] = double(words);
}
BENCHMARK(BM_OutsideIndexLibrary100k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_OutsideIndexTelegram20k(benchmark::State& state) {
    const auto posts = posts20k();
    for (auto _ : state) benchmark::DoNotOptimize(WordIndex(posts, *posts).word_count());
}
BENCHMARK(BM_OutsideIndexTelegram20k)->Unit(benchmark::kMillisecond);

// Names as outside sources write them: a third the DJ has, a third only on Telegram, a third
// nowhere.
std::vector<std::pair<QString, QString>> outside_songs(int n) {
    std::mt19937 rng(5);
    const auto word = [&] { return QString::fromUtf8(WORDS[rng() % std::size(WORDS)]); };
    std::vector<std::pair<QString, QString>> out;
    for (int i = 0; i < n; ++i) {
        if (i % 3 == 0) out.emplace_back(word(), word() + QLatin1Char(' ') + word());
        else if (i % 3 == 1) out.emplace_back(QStringLiteral("Other Spelling"), word() + QStringLiteral(" tg%1").arg(i % 500));
        else out.emplace_back(QStringLiteral("Nobody %1").arg(i), QStringLiteral("Unknown Song %1").arg(i));
    }
    return out;
}

void match_world55(benchmark::State& state, const ui::OutsideLists& lists) {
    const auto songs = outside_songs(55);
    for (auto _ : state)
        for (const auto& [artist, title] : songs) benchmark::DoNotOptimize(ui::match_world(artist + QStringLiteral(" - ") + title, lists));
}
void BM_MatchWorld55(benchmark::State& state) { match_world55(state, outside()); }
void BM_MatchWorld55Scan(benchmark::State& state) { match_world55(state, outside_scan()); }
BENCHMARK(BM_MatchWorld55)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchWorld55Scan)->Unit(benchmark::kMillisecond);

// One step of a shopping list (25 songs) and a whole list of 1,000 songs.
void shopping_list(benchmark::State& state, const ui::OutsideLists& lists) {
    const auto songs = outside_songs(int(state.range(0)));
    for (auto _ : state)
        for (const auto& [artist, title] : songs) benchmark::DoNotOptimize(ui::match_song(artist, title, lists));
}
void BM_ShoppingList(benchmark::State& state) { shopping_list(state, outside()); }
void BM_ShoppingListScan(benchmark::State& state) { shopping_list(state, outside_scan()); }
BENCHMARK(BM_ShoppingList)->Arg(25)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShoppingListScan)->Arg(25)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
