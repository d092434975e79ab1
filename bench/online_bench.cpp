// Online sources on generated data, without the network.
// Goals: reading and counting the answers of 150 wiki set pages 100 ms or less; the DJ-set store's
// part of a world lookup with its library index built (20,000 shipped pairs, 100,000 library and
// 100,000 Telegram songs) 50 ms or less; a 1,000-song playlist answer read into songs 20 ms or
// less (YouTube's titles cleaned, Spotify's and Deezer's pages).
#include "core/settings.h"
#include "online/deezer.h"
#include "online/spotify.h"
#include "online/world.h"
#include "online/youtube.h"

#include "support/song_library.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <random>

namespace {

using namespace quarlo;
using Json = nlohmann::json;

// Each entry is artist, " - ", title. The benchmarks below cut it again at the first " - ", so a
// title may hold that separator but an artist may not.
QStringList song_names(std::size_t n, unsigned seed) {
    QStringList out;
    for (const TrackPtr& t : test::generated_library(n, seed)) out << t->artist + QStringLiteral(" - ") + t->title;
    return out;
}

// Three page-text answers of 50 set pages each: tracklists of 40 songs in wiki markup with cues
// and labels, the reference song "Alpha - Sunrise" in each once to three times.
std::vector<std::string> wiki_answers() {
    const QStringList songs = song_names(5000, 5);
    // Fixed seeds give the same picks on each run with the same standard library, so timings of
    // two builds can be compared.
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> pick(0, int(songs.size()) - 1);
    std::vector<std::string> answers;
    for (int chunk = 0; chunk < 3; ++chunk) {
        Json pages = Json::array();
        for (int p = 0; p < 50; ++p) {
            QString text = QStringLiteral("'''Set %1''' recorded live\n\n== Tracklist ==\n").arg(chunk * 50 + p);
            for (int i = 0; i < 40; ++i) {
                // True for i = 5, 22 and 39, so a page holds the reference song three times; the
                // other 37 rows are random picks.
                const QString name = i % 17 == 5 ? QStringLiteral("Alpha - Sunrise (Original Mix)") : songs[pick(rng)];
                // For i = 22 on page 7 the row starts "# [66:22]" and ends "[Label 22 - CAT7]".
                // The chained arg() calls fill the lowest marker left, so a song name must not
                // hold text like "%1" itself.
                text += QStringLiteral("# [%1:%2] %3 [Label %4 - CAT%5]\n").arg(i * 3).arg(i % 60, 2, 10, QLatin1Char('0')).arg(name).arg(i).arg(p);
                if (i % 13 == 12) text += QStringLiteral("# ?\n");
            }
            text += QStringLiteral("\n== Notes ==\nRecorded at the club.\n");
            // Page ids run on through the three answers, 0 to 149. The list of pages is a
            // Json::array from the start, because nlohmann turns a braced list of string-and-value
            // pairs into an object.
            pages.push_back({{"pageid", chunk * 50 + p},
                             {"title", QStringLiteral("2024-%1 - DJ - Club").arg(p).toStdString()},
                             {"revisions", Json::array({{{"slots", {{"main", {{"content", text.toStdString()}}}}}}})}});
        }
        answers.push_back(Json{{"query", {{"pages", pages}}}}.dump());
    }
    return answers;
}

// The answers are built before the loop; parsing their text and counting the neighbours are both
// timed.
void BM_CountWikiNeighbours(benchmark::State& state) {
    const std::vector<std::string> answers = wiki_answers();
    std::size_t found = 0;
    for (auto _ : state) {
        std::vector<Json> lists;
        // The parsed document is a temporary, so its pages are copied into the list before it dies
        // at the end of the statement. That copy is part of the measured time.
        for (const std::string& a : answers) lists.push_back(Json::parse(a)["query"]["pages"]);
        found = world::count_neighbours(lists, QStringLiteral("Sunrise"), QStringLiteral("Alpha")).size();
    }
    state.counters["neighbours"] = double(found);
}
BENCHMARK(BM_CountWikiNeighbours)->Unit(benchmark::kMillisecond);

// Data shared by the store benchmark, built once on the first get() and kept until the program
// ends. Member order matters: dir must exist before settings takes its path, and settings must
// outlive source, which is given a pointer to it.
class StoreWorld {
public:
    static StoreWorld& get() {
        static StoreWorld w;
        return w;
    }
    QTemporaryDir dir;
    QStringList songs = song_names(10000, 7);
    Settings settings{dir.path() + QStringLiteral("/settings.json")};
    std::unique_ptr<WorldSource> source;
    // Held through shared pointers, so the tracks provider can hand out both lists on a call
    // without copying 200,000 songs.
    djsets::TrackList library = std::make_shared<const std::vector<TrackPtr>>(test::generated_library(100000, 1));
    djsets::TrackList telegram = std::make_shared<const std::vector<TrackPtr>>(test::generated_library(100000, 2));

private:
    StoreWorld() {
        std::mt19937 rng(11);
        std::uniform_int_distribution<int> pick(0, int(songs.size()) - 1);
        Json pairs = {{"songs", Json::array()}, {"yt", Json::array()}, {"paste", Json::array()}};
        for (const QString& s : songs) pairs["songs"].push_back(s.toStdString());
        // The first two numbers are positions in the "songs" array, so that array must keep the
        // order of the songs member. With 20,000 pairs over 10,000 songs, a song is in about four
        // pairs on average.
        for (int i = 0; i < 20000; ++i) pairs["yt"].push_back({pick(rng), pick(rng), 1 + i % 4, i % 300});
        QFile f(dir.path() + QStringLiteral("/world_sets.json"));
        if (f.open(QIODevice::WriteOnly)) f.write(QByteArray::fromStdString(pairs.dump()));
        // Closing flushes the buffered text to disk, so the bundle is complete before the source
        // is given its path.
        f.close();
        WorldSource::Options o;
        o.data_dir = dir.path();
        o.tester = true;
        o.sets.bundle = f.fileName();
        source = std::make_unique<WorldSource>(&settings, o);
        // Capturing this is sound because the only instance is the static one in get(), which
        // stays at one address.
        source->set_tracks_provider([this] { return std::vector<djsets::TrackList>{library, telegram}; });
    }
};

void BM_WorldStoreRows(benchmark::State& state) {
    StoreWorld& w = StoreWorld::get();
    std::size_t i = 0, rows = 0, marked = 0;
    w.source->_store_rows(QStringLiteral("x"), QStringLiteral("y"));  // loads the pairs
    // 7919 shares no factor with 10,000, so the steps scatter over the list and repeat no song
    // within 10,000 lookups: k = 1 gives 7919, k = 2 gives 5838.
    const auto name = [&](std::size_t k) { return w.songs[int(k * 7919 % std::size_t(w.songs.size()))]; };
    {
        const QString s = name(0);
        w.source->_store_rows(s.section(QStringLiteral(" - "), 0, 0), s.section(QStringLiteral(" - "), 1));  // builds the index
    }
    for (auto _ : state) {
        // Starts at k = 0, the song that built the index above; the later lookups ask for songs
        // not asked before.
        const QString s = name(i++);
        const WorldRows r = w.source->_store_rows(s.section(QStringLiteral(" - "), 0, 0), s.section(QStringLiteral(" - "), 1));
        rows += r.size();
        for (const WorldRow& row : r) marked += row.track ? 1 : 0;
    }
    // Both totals are divided by the iterations, so the counters are averages per lookup.
    state.counters["rows"] = double(rows) / double(state.iterations());
    state.counters["with_song"] = double(marked) / double(state.iterations());
}
// The fixed count makes each run look up the same 50 songs, which keeps the row averages
// comparable.
BENCHMARK(BM_WorldStoreRows)->Unit(benchmark::kMillisecond)->Iterations(50);

// 1,000 songs as the service sends them: pages of JSON text.
std::vector<std::string> playlist_pages(int kind) {
    const QStringList songs = song_names(1000, 9);
    // Gives 10 pages for kind 2 and 20 for the others. The size must divide 1,000, or the inner
    // loop would read past the last song.
    const int per_page = kind == 2 ? 100 : 50;
    std::vector<std::string> pages;
    for (int start = 0; start < 1000; start += per_page) {
        Json items = Json::array();
        for (int i = start; i < start + per_page; ++i) {
            const QString artist = songs[i].section(QStringLiteral(" - "), 0, 0), title = songs[i].section(QStringLiteral(" - "), 1);
            // Kind 0 puts the artist into a decorated title and a channel name, so the reader has
            // text to clean; kinds 1 and 2 carry artist and title in fields of their own.
            if (kind == 0)
                items.push_back({{"snippet", {{"title", (artist + QStringLiteral(" - ") + title + QStringLiteral(" (Official Music Video) [HD]")).toStdString()},
                                              {"videoOwnerChannelTitle", (artist + QStringLiteral("VEVO")).toStdString()}}}});
            else if (kind == 1)
                items.push_back({{"item", {{"type", "track"}, {"name", title.toStdString()},
                                           {"artists", Json::array({{{"name", artist.toStdString()}}, {{"name", "Guest"}}})}}}});
            else
                items.push_back({{"title", title.toStdString()}, {"artist", {{"name", artist.toStdString()}}}});
        }
        pages.push_back(Json{{kind == 2 ? "data" : "items", items}}.dump());
    }
    return pages;
}

// One songs object collects all pages of an iteration and a new one starts the next, so the
// counter shows one playlist's size. Parsing the JSON is timed along with reading it.
void BM_PlaylistAnswer(benchmark::State& state) {
    const int kind = int(state.range(0));
    const std::vector<std::string> pages = playlist_pages(kind);
    std::size_t n = 0;
    for (auto _ : state) {
        PlaylistSongs songs;
        for (const std::string& p : pages) {
            const Json page = Json::parse(p);
            if (kind == 0)
                YouTubeSource::_read_page(page, songs);
            else if (kind == 1)
                SpotifySource::_read_page(page, songs);
            else
                DeezerSource::_read_page(page, songs);
        }
        n = songs.size();
    }
    state.SetLabel(kind == 0 ? "youtube" : kind == 1 ? "spotify" : "deezer");
    state.counters["songs"] = double(n);
}
BENCHMARK(BM_PlaylistAnswer)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

// Stands outside the unnamed namespace because it defines main, which must be global to be the
// program's entry.
BENCHMARK_MAIN();
