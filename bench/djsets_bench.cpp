// DJ-set neighbours on generated data: a store of 5,000 sets of 25 songs plus 20,000 shipped
// pairs, and a library of 100,000 songs with 100,000 Telegram songs.
// Goals: a lookup 30 ms or less; building the library index 3 s or less on one core (it runs on
// a worker); building the set list from 5,000 stored sets 1 s or less; parsing a description of
// 5,000 characters 1 ms or less.
#include "core/settings.h"
#include "djsets/djsets.h"
#include "djsets/tracklist.h"
#include "util/sqlite.h"

#include "support/song_library.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <random>

namespace {

using namespace quarlo;
using namespace quarlo::djsets;

constexpr int SETS = 5000;
constexpr int SET_SIZE = 25;
constexpr int PAIRS = 20000;

// The set list is normally built once per store; the benchmark builds it again and again.
struct BenchSets : IsraeliSets {
    using IsraeliSets::IsraeliSets;
    void reset() { _index.store(nullptr); }
};

// "Artist - Title" names of generated songs.
QStringList song_names(std::size_t n, unsigned seed) {
    QStringList out;
    for (const TrackPtr& t : test::generated_library(n, seed)) out << t->artist + QStringLiteral(" - ") + t->title;
    return out;
}

class World {
public:
    static World& get() {
        static World w;
        return w;
    }
    QTemporaryDir dir;
    QStringList songs = song_names(30000, 7);
    std::unique_ptr<Settings> settings;
    std::unique_ptr<BenchSets> store;        // stored sets and the shipped pairs
    std::unique_ptr<BenchSets> stored_only;  // the same sets, no shipped pairs

private:
    World() {
        std::mt19937 rng(11);
        std::uniform_int_distribution<int> pick(0, int(songs.size()) - 1);
        settings = std::make_unique<Settings>(dir.path() + QStringLiteral("/settings.json"));
        nlohmann::json pairs = {{"songs", nlohmann::json::array()}, {"yt", nlohmann::json::array()}, {"paste", nlohmann::json::array()}};
        for (int i = 0; i < 10000; ++i) pairs["songs"].push_back(songs[i].toStdString());
        for (int i = 0; i < PAIRS; ++i) pairs["paste"].push_back({pick(rng) % 10000, pick(rng) % 10000, 1 + i % 4, i % 300});
        write(dir.path() + QStringLiteral("/world_sets.json"), QByteArray::fromStdString(pairs.dump()));
        write(dir.path() + QStringLiteral("/none.json"), R"({"songs": [], "yt": [], "paste": []})");

        IsraeliSets::Options o;
        o.bundle = dir.path() + QStringLiteral("/world_sets.json");
        store = std::make_unique<BenchSets>(dir.path(), settings.get(), o);
        {
            sqlite::Db db(dir.path() + QStringLiteral("/djsets.db"));
            sqlite::Transaction tx(db);
            auto insert = db.prepare(QStringLiteral(
                "INSERT INTO videos (vid, channel, dj, title, published, seconds, tracks, src, fetched) VALUES (?,?,?,?,?,?,?,?,?)"));
            for (int s = 0; s < SETS; ++s) {
                QStringList lines;
                for (int j = 0; j < SET_SIZE; ++j) lines << QStringLiteral("%1:00 ").arg(j * 3) + songs[pick(rng)];
                insert.bind_all(QStringLiteral("v%1").arg(s), QStringLiteral("UC%1").arg(s % 10), QStringLiteral("DJ %1").arg(s % 10),
                                QStringLiteral("Set %1").arg(s), QStringLiteral("2024-%1").arg(s, 5, 10, QLatin1Char('0')),
                                std::int64_t(3600), tracks_json(lines), QStringLiteral("description"), 1.7e9);
                insert.run();
            }
            tx.commit();
        }
        o.bundle = dir.path() + QStringLiteral("/none.json");
        stored_only = std::make_unique<BenchSets>(dir.path(), settings.get(), o);
    }
    static void write(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) f.write(bytes);
    }
};

void BM_LoadStoredSets(benchmark::State& state) {
    BenchSets& sets = state.range(0) ? *World::get().store : *World::get().stored_only;
    for (auto _ : state) {
        sets.reset();
        benchmark::DoNotOptimize(sets._load());
    }
    state.counters["rows"] = double(sets._load()->size());
}
BENCHMARK(BM_LoadStoredSets)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Lookup(benchmark::State& state) {
    World& w = World::get();
    w.store->_load();
    std::size_t i = 0, found = 0;
    for (auto _ : state) {
        const auto [artist, title] = split_line(w.songs[int(i++ * 7919 % 10000)]);
        found += w.store->lookup(artist, title).size();
    }
    state.counters["neighbours"] = double(found) / double(state.iterations());
}
BENCHMARK(BM_Lookup)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_IndexLibrary(benchmark::State& state) {
    World& w = World::get();
    const TrackList library = std::make_shared<const std::vector<TrackPtr>>(test::generated_library(100000, 1));
    const TrackList telegram = std::make_shared<const std::vector<TrackPtr>>(test::generated_library(100000, 2));
    const SplitSong split = [](const Track& t) { return std::pair{t.artist, t.title}; };
    for (auto _ : state) {
        w.store->forget_library();
        w.store->index_library({library, telegram}, split);
    }
    state.counters["keys"] = double(w.store->library_index()->map->size());
}
BENCHMARK(BM_IndexLibrary)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ParseDescription(benchmark::State& state) {
    QStringList lines{QString::fromUtf8("The new set is here \xF0\x9F\x94\xA5 recorded live"),
                      QStringLiteral("Bookings: 050-1234567 | instagram.com/dj"), QString()};
    const QStringList songs = song_names(200, 3);
    int i = 0;
    for (; lines.join(QLatin1Char('\n')).size() < 5000; ++i)
        lines << QStringLiteral("%1:%2 ").arg(i / 20).arg(i * 3 % 60, 2, 10, QLatin1Char('0')) + songs[i];
    const QString description = lines.join(QLatin1Char('\n')).left(5000);
    for (auto _ : state) benchmark::DoNotOptimize(parse_tracklist(description));
    state.counters["tracks"] = double(parse_tracklist(description).size());
}
BENCHMARK(BM_ParseDescription)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
