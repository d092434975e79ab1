// The text rules as a library rebuild and a search use them, on 100,000 generated songs: half
// Hebrew and half Latin, some stored backwards, some carrying downloader marks.
// Goals: normalize about 1 us per name or less (median); one full pass of the repair
// (fix_visual of the file name, orient_like of title, artist and album, learn_vocab of title,
// artist and file name) 300 ms or less on one core.
#include "text/keys.h"
#include "text/styles.h"
#include "text/textutil.h"
#include "util/codepoints.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

using namespace quarlo;

// file_name is "artist - title" without folder or extension, possibly reversed or with a mark at
// its end.
struct Song {
    QString title;
    QString artist;
    QString album;
    QString file_name;
};

const char* const HEBREW_WORDS[] = {
    "אהבה", "שלום", "לילה", "חלום", "ירושלים", "עולם", "שמחה", "נשמה", "מלך", "ים", "אביב", "בית",
    "שיר", "דרך", "לב", "טובה", "כוכב", "סהרה", "ספר", "ירח", "חתונה", "מחרוזת", "רמיקס", "גשם",
    "שמש", "זמן", "אור", "רחוק", "קרוב", "ילדה", "יפה", "מאמי", "עוד", "רק", "איתך", "בלעדייך"};
const char* const HEBREW_ARTISTS[] = {"עומר אדם", "נועה קירל", "אייל גולן", "עדן בן זקן", "סטטיק", "אושר כהן",
                                      "משה פרץ", "שרית חדד", "ששון איפרם", "אגם בוחבוט"};
// Some entries hold several words, so a title of four picks can be longer than four words.
const char* const LATIN_WORDS[] = {"Love", "Night", "Dream", "Fire", "Dance", "Heart", "Summer", "Light",
                                   "Tonight", "Forever", "Gold", "Rain", "Paradise", "Sky", "Wild", "Home",
                                   "Original Mix", "Extended Mix", "Remix", "feat. Someone", "2024", "Vol. 2"};
const char* const LATIN_ARTISTS[] = {"Avicii", "Daft Punk", "Armin van Buuren", "Infected Mushroom",
                                     "Martin Garrix", "Tiesto", "Calvin Harris", "David Guetta"};
// Each mark starts with a space because it is appended straight to the file name.
const char* const MARKS[] = {" [y2mate.com]", " (320kbps)", " [YT2mp3]", " 128kbps", " (savefrom_hq)"};

// N comes from the array itself, so a pool can grow without a change here. The distribution
// includes both ends, hence N - 1.
template <size_t N>
QString pick(const char* const (&pool)[N], std::mt19937& rng) {
    return QString::fromUtf8(pool[std::uniform_int_distribution<size_t>(0, N - 1)(rng)]);
}

// Joins low to high picks, both ends included; the same entry can be drawn twice.
template <size_t N>
QString words(const char* const (&pool)[N], std::mt19937& rng, int low, int high) {
    const int n = std::uniform_int_distribution<int>(low, high)(rng);
    QStringList out;
    for (int i = 0; i < n; ++i) out << pick(pool, rng);
    return out.join(u' ');
}

// The fixed seed makes runs with the same standard library work on the same songs. Every draw
// advances the one generator, so adding, removing or reordering a draw changes the songs after it
// and makes figures hard to compare with earlier ones. Even positions are Hebrew and odd ones
// Latin, which BM_NormalizeName relies on.
std::vector<Song> make_library(size_t count) {
    std::mt19937 rng(20240601);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    std::vector<Song> songs;
    songs.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        Song s;
        if (i % 2 == 0) {
            s.artist = pick(HEBREW_ARTISTS, rng);
            s.title = words(HEBREW_WORDS, rng, 1, 4);
            s.album = words(HEBREW_WORDS, rng, 1, 2);
            s.file_name = s.artist + QStringLiteral(" - ") + s.title;
            const double r = chance(rng);
            // One draw decides both cases: below 0.2 is about 10,000 of the 50,000 Hebrew songs,
            // 0.2 to 0.3 about 5,000 more, and the rest stay as they are. The album is never
            // reversed.
            if (r < 0.2) {  // the whole name and the tags stored backwards
                // The name was joined before the tags are turned, so the reversal also swaps the
                // parts: the backwards title now comes first and the artist last.
                s.file_name = cp::reversed(s.file_name);
                s.title = cp::reversed(s.title);
                s.artist = cp::reversed(s.artist);
            } else if (r < 0.3) {  // only the title stored backwards
                // Must run before the title itself is reversed; the other way round, the name
                // would get the title turned twice, readable again.
                s.file_name = s.artist + QStringLiteral(" - ") + cp::reversed(s.title);
                s.title = cp::reversed(s.title);
            }
        } else {
            s.artist = pick(LATIN_ARTISTS, rng);
            s.title = words(LATIN_WORDS, rng, 1, 4);
            s.album = words(LATIN_WORDS, rng, 1, 2);
            s.file_name = s.artist + QStringLiteral(" - ") + s.title;
        }
        // Added after any reversal, so the mark reads forwards at the end even of a backwards
        // name. About 15% of both halves get one.
        if (chance(rng) < 0.15) s.file_name += pick(MARKS, rng);
        songs.push_back(std::move(s));
    }
    return songs;
}

// Built on the first call and then shared. The benchmarks call it ahead of their timed loops, so
// generating the songs is not measured.
const std::vector<Song>& library() {
    static const std::vector<Song> songs = make_library(100000);
    return songs;
}

// One name per iteration, cycling through the library's file names; the time shown is per name.
void BM_NormalizeName(benchmark::State& state) {
    const auto& songs = library();
    // Argument 0 takes the even positions, which are Hebrew, and 1 the odd ones, which are Latin:
    // 50,000 names each.
    const bool hebrew = state.range(0) == 0;
    std::vector<QString> names;
    for (size_t i = hebrew ? 0 : 1; i < songs.size(); i += 2) names.push_back(songs[i].file_name);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(textutil::normalize(names[i]));
        // Wraps by comparison, which keeps a division out of a loop whose body is expected to take
        // about a microsecond.
        if (++i == names.size()) i = 0;
    }
    state.SetLabel(hebrew ? "Hebrew names" : "Latin names (ASCII path)");
}
BENCHMARK(BM_NormalizeName)->Arg(0)->Arg(1)->Repetitions(5)->ReportAggregatesOnly(true);

// What a library rebuild does with the text rules, over the whole library.
void BM_RepairPass(benchmark::State& state) {
    const auto& songs = library();
    QStringList teach;
    teach.reserve(qsizetype(songs.size() * 3));
    // Three texts per song, 300,000 in all, matching the reserve above. The album is left out of
    // the teaching, though it is oriented below.
    for (const Song& s : songs) teach << s.title << s.artist << s.file_name;
    for (auto _ : state) {
        // Learning is repeated in every iteration, so its cost is part of the pass; BM_LearnVocab
        // times it alone.
        textutil::learn_vocab(teach);
        for (const Song& s : songs) {
            // Repaired once per song, then used as the reference for all three tags.
            const QString ref = textutil::fix_visual(s.file_name);
            benchmark::DoNotOptimize(textutil::orient_like(s.title, ref));
            benchmark::DoNotOptimize(textutil::orient_like(s.artist, ref));
            benchmark::DoNotOptimize(textutil::orient_like(s.album, ref));
        }
    }
    state.SetLabel("100,000 songs per iteration");
    // Counts songs rather than passes, so the report also gives songs per second.
    state.SetItemsProcessed(state.iterations() * int64_t(songs.size()));
}
BENCHMARK(BM_RepairPass)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_LearnVocab(benchmark::State& state) {
    const auto& songs = library();
    QStringList teach;
    for (const Song& s : songs) teach << s.title << s.artist << s.file_name;
    for (auto _ : state) textutil::learn_vocab(teach);
}
BENCHMARK(BM_LearnVocab)->Unit(benchmark::kMillisecond)->Iterations(5);

// Walks the whole library in order, so Hebrew and Latin names alternate and the time is an average
// over both, for the two calls together.
void BM_CleanDisplay(benchmark::State& state) {
    const auto& songs = library();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(textutil::clean_display(songs[i].file_name));
        benchmark::DoNotOptimize(textutil::is_regular(songs[i].file_name));
        if (++i == songs.size()) i = 0;
    }
    state.SetLabel("clean_display + is_regular per name");
}
BENCHMARK(BM_CleanDisplay);

// Every text goes through both functions, whether or not it is a key or a style, so the time
// averages hits and misses over the eight texts.
void BM_KeysAndStyles(benchmark::State& state) {
    const QString texts[] = {"8A", "A minor", "F#", "1m", "Amaj7", "techno", "yfbu", "afro house 2024"};
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(keys::normalize_key_text(texts[i]));
        benchmark::DoNotOptimize(styles::detect_style(texts[i]));
        if (++i == std::size(texts)) i = 0;
    }
}
BENCHMARK(BM_KeysAndStyles);

}  // namespace

// The generated main creates no Qt application object, so benchmarks added here can't rely on one.
BENCHMARK_MAIN();
