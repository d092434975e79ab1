// The word search, its fallbacks, the shared order and the Telegram rows.
#include "search/search.h"
#include "support/song_library.h"

#include <gtest/gtest.h>

#include <random>

namespace quarlo::test {
namespace {

QStringList displays(const std::vector<TrackPtr>& rows) {
    QStringList out;
    for (const TrackPtr& t : rows) out << t->display;
    return out;
}

TrackPtr song(const QString& title, const QString& artist = {}, Track facts = {}) {
    static int n = 0;
    const QString name = artist.isEmpty() ? title : artist + QStringLiteral(" - ") + title;
    return make_song(QStringLiteral("C:\\Music\\%1\\%2.mp3").arg(++n).arg(name), title, artist, std::move(facts));
}

TrackPtr post(const QString& file_name, Track facts = {}) {
    Track t = std::move(facts);
    t.path = file_name;
    t.source = QStringLiteral("telegram");
    t.finalize();
    return std::make_shared<const Track>(std::move(t));
}

struct Fixture {
    std::shared_ptr<const library::Snapshot> snap = snapshot_of({});
    std::shared_ptr<const std::vector<TrackPtr>> posts;
    Searcher searcher{[this] { return snap; }, [this] { return posts; }};

    void set(std::vector<TrackPtr> tracks) { snap = snapshot_of(std::move(tracks), snap->version + 1); }
};

TEST(WordSearch, EmptyOrSeparatorsOnlyFindNothing) {
    Fixture f;
    f.set({song("Love"), song("Night"), song("Dream")});
    f.posts = std::make_shared<const std::vector<TrackPtr>>(std::vector<TrackPtr>{post("Love.mp3")});
    for (const char* q : {"", "   ", " - _ ", "--", "()"}) EXPECT_TRUE(f.searcher.search_all(QString::fromUtf8(q)).empty()) << q;
}

TEST(WordSearch, EveryWordAnywhereInAnyOrder) {
    Fixture f;
    f.set({song("Summer Night", "Avicii"), song("Night Summer Love"), song("Summer"), song("Midnight Sun")});
    const struct {
        const char* query;
        QStringList found;
    } cases[] = {
        {"night summer", {"Avicii - Summer Night", "Night Summer Love"}},
        {"NIGHT", {"Avicii - Summer Night", "Midnight Sun", "Night Summer Love"}},  // inside a word too
        {"ight ummer ight", {"Avicii - Summer Night", "Night Summer Love"}},      // a word twice needs one
        {"summer-night", {"Avicii - Summer Night", "Night Summer Love"}},
        {"avicii night", {"Avicii - Summer Night"}},
    };
    for (const auto& c : cases) {
        QStringList got = displays(f.searcher.search(QString::fromUtf8(c.query)));
        got.sort();
        EXPECT_EQ(got, c.found) << c.query;
    }
}

TEST(WordSearch, LayoutFallbackOnlyBelowThreeHits) {
    Fixture f;
    // "akuo" is "שלום" typed with the keyboard left in English.
    f.set({song(u8"שלום"), song(u8"שלום עולם"), song(u8"שלום לך"), song("akuo"), song("akuo 2")});
    EXPECT_EQ(f.searcher.search("akuo").size(), 5u);  // 2 plain hits, then 3 more, none twice
    f.set({song(u8"שלום"), song(u8"שלום עולם"), song("akuo"), song("akuo 2"), song("akuo 3")});
    EXPECT_EQ(f.searcher.search("akuo").size(), 3u);  // 3 plain hits: no fallback
}

TEST(WordSearch, TypoFallback) {
    Fixture f;
    std::vector<TrackPtr> tracks;
    for (int i = 0; i < 30; ++i) tracks.push_back(song(QStringLiteral("Paradise City %1").arg(i)));
    tracks.push_back(song("Paradox"));
    tracks.push_back(song("Pa"));
    f.set(tracks);

    // 30 songs score 87.5: the fuzzy list keeps 20 of them, the first in library order.
    QStringList got = displays(f.searcher.search("paradice"));
    QStringList first20;
    for (int i = 0; i < 20; ++i) first20 << QStringLiteral("Paradise City %1").arg(i);
    got.sort();
    first20.sort();
    EXPECT_EQ(got, first20);

    // Three plain hits: no fallback.
    f.set({song("Paradise"), song("Paradise City"), song("Paradise Lost"), song("Parade")});
    const auto more = f.searcher.search("paradis");
    EXPECT_EQ(more.size(), 3u);
    f.set({song("Paradise"), song("Paradise City"), song("Parade")});
    // Two plain hits, which the fuzzy match finds again; "parade" scores below 82.
    EXPECT_EQ(displays(f.searcher.search("paradise")), QStringList({"Paradise", "Paradise City"}));
}

TEST(WordSearch, SharedOrder) {
    Fixture f;
    Track played;
    played.playcount = 50;
    f.set({song("Love", "Zed", played), song("Love (Remix)", "Zed"), song("love b"), song("Love a"), song("Love C")});
    // The remix never played comes before the regular version played 50 times, then by name:
    // "Love a" before "love b" before "Love C" (lower-cased).
    EXPECT_EQ(displays(f.searcher.search("love")),
              QStringList({"Zed - Love (Remix)", "Zed - Love", "Love a", "love b", "Love C"}));

    // Code points, not UTF-16 units: a character outside the Basic Multilingual Plane sorts
    // after U+FFxx.
    const search::SortKey low = search::sort_key(*song(QString::fromUtf8("x\xef\xbd\x81")));       // U+FF41
    const search::SortKey high = search::sort_key(*song(QString::fromUtf8("x\xf0\x9f\x94\xa5")));  // U+1F525
    EXPECT_TRUE(low < high);
    EXPECT_FALSE(high < low);
}

TEST(WordSearch, LimitKeepsTheFirstBySortKey) {
    Fixture f;
    std::vector<TrackPtr> tracks;
    for (int i = 0; i < 150; ++i) {
        Track t;
        t.playcount = i;
        tracks.push_back(song(QStringLiteral("Song %1").arg(i), {}, t));
    }
    f.set(tracks);
    const auto rows = f.searcher.search("song", 10);
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows.front()->playcount, 149);
    EXPECT_EQ(rows.back()->playcount, 140);
    EXPECT_EQ(f.searcher.search_all("song").size(), 100u);
}

// The prepared scan finds exactly the tracks the plain substring test finds.
TEST(WordSearch, PreparedScanEqualsPlainTest) {
    std::vector<TrackPtr> tracks = generated_library(3000, 4);
    tracks.push_back(song(u8"Белая ночь"));
    tracks.push_back(song(u8"Fire 🔥 Night"));
    const auto snap = snapshot_of(tracks);
    const HayIndex index(snap);
    std::mt19937 rng(8);
    QStringList queries = {u8"ночь", u8"🔥", u8"🔥 night", "zzz", u8"עומר אדמ", "a", "e n", "ight love", u8"ל"};
    for (int k = 0; k < 200; ++k) {
        const QString hay = tracks[std::uniform_int_distribution<std::size_t>(0, tracks.size() - 1)(rng)]->hay;
        const int at = std::uniform_int_distribution<int>(0, int(hay.size()) - 2)(rng);
        queries << hay.mid(at, std::uniform_int_distribution<int>(1, 8)(rng));
    }
    for (const QString& q : queries) {
        const QStringList words = search::words_of(q);
        std::vector<TrackPtr> expected = Searcher::_match(tracks, words);
        std::vector<TrackPtr> got;
        for (std::uint32_t i : index.match(words)) got.push_back(tracks[i]);
        EXPECT_EQ(got, expected) << q.toStdString();
    }
}

TEST(WordSearch, MatchIsAPlainSubstringTest) {
    const std::vector<TrackPtr> tracks = {song("Summer Night"), song("Night")};
    EXPECT_EQ(Searcher::_match(tracks, {}).size(), 2u);
    EXPECT_EQ(Searcher::_match(tracks, {"umm", "nig"}), std::vector<TrackPtr>{tracks[0]});
    EXPECT_EQ(Searcher::_match(tracks, {"night", "night"}).size(), 2u);
}

TEST(TelegramRows, AfterLocalRowsWithoutSongsHeldHere) {
    Fixture f;
    f.set({song("Love Song", "Adele"), song("Other")});
    std::vector<TrackPtr> posts;
    posts.push_back(post("Adele - Love Song.mp3"));    // held here by its name key
    posts.push_back(post("Love Story.mp3"));
    posts.push_back(post("love_story.mp3"));            // same normalised name: only the first
    posts.push_back(post("Love Me (Remix).mp3"));       // a remix comes first among posts
    posts.push_back(post("Nothing.mp3"));
    f.posts = std::make_shared<const std::vector<TrackPtr>>(posts);
    EXPECT_EQ(displays(f.searcher.search_all("love")),
              QStringList({"Adele - Love Song", "Love Me (Remix)", "Love Story"}));

    // A post held by a song that was not among the local rows is still left out.
    EXPECT_EQ(displays(f.searcher.search_all("adele")), QStringList({"Adele - Love Song"}));
    // No Telegram source, or an empty list: the local rows alone.
    f.posts = std::make_shared<const std::vector<TrackPtr>>();
    EXPECT_EQ(f.searcher.search_all("love").size(), 1u);
    Searcher alone([&] { return f.snap; });
    EXPECT_EQ(alone.search_all("love").size(), 1u);
}

TEST(TelegramRows, AtMostTgLimit) {
    Fixture f;
    f.set({song("Local Love")});
    std::vector<TrackPtr> posts;
    for (int i = 0; i < 40; ++i) posts.push_back(post(QStringLiteral("Love %1.mp3").arg(i, 2, 10, QLatin1Char('0'))));
    f.posts = std::make_shared<const std::vector<TrackPtr>>(posts);
    const auto rows = f.searcher.search_all("love");
    ASSERT_EQ(rows.size(), 31u);
    EXPECT_EQ(rows[0]->display, "Local Love");
    EXPECT_EQ(rows[1]->display, "Love 00");
    EXPECT_EQ(f.searcher.search_all("love", 100, 5).size(), 6u);
}

TEST(TelegramRows, StyleQueryTakesPostsNamingIt) {
    Fixture f;
    Track tagged;
    tagged.tags = {{QStringLiteral("ז'אנר"), QStringLiteral("Techno")}};
    tagged.bpm = 128;
    f.set({song("Warehouse", "DJ", tagged)});
    f.posts = std::make_shared<const std::vector<TrackPtr>>(
        std::vector<TrackPtr>{post("Techno Bunker.mp3"), post("Warehouse Mix.mp3")});
    const auto rows = f.searcher.search_all("techno");
    EXPECT_EQ(displays(rows), QStringList({"DJ - Warehouse", "Techno Bunker"}));
    EXPECT_EQ(f.searcher.last_reasons.size(), 1u);
    // A word search afterwards leaves no reasons.
    f.searcher.search_all("warehouse");
    EXPECT_TRUE(f.searcher.last_reasons.empty());
}

TEST(WordSearch, WarmPreparesAndFollowsNewSnapshots) {
    Fixture f;
    f.set({song("Love")});
    f.searcher.warm();
    EXPECT_TRUE(f.searcher._have_locally(*post("Love.mp3"), f.snap->version, f.snap->tracks));
    EXPECT_EQ(f.searcher.search("love").size(), 1u);
    f.set({song("Hate")});
    EXPECT_TRUE(f.searcher.search("love").empty());
    EXPECT_EQ(f.searcher.search("hate").size(), 1u);
}

}  // namespace
}  // namespace quarlo::test
