// Songs named from outside the library (DJ-set neighbours, online playlist songs) matched to the
// DJ's files, the Telegram list or a new idea row.
#include "search/hay_index.h"
#include "search/word_index.h"
#include "support/song_library.h"
#include "ui/outside_index.h"
#include "ui/outside_match.h"

#include "u8_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

namespace quarlo::ui {
namespace {

using test::u8;

TrackPtr named_song(const char* artist, const char* title, const char* source = "local", std::int64_t plays = 0) {
    Track t{.path = u8(artist) + u8(" - ") + u8(title) + u8(".mp3"), .title = u8(title), .artist = u8(artist),
            .playcount = plays, .source = u8(source)};
    if (t.source == QLatin1String("telegram")) t.tg = telegram_post({.msg = 1});
    t.finalize();
    return std::make_shared<const Track>(std::move(t));
}

class OutsideMatch : public ::testing::Test {
protected:
    void use(std::vector<TrackPtr> lib, std::vector<TrackPtr> tg = {}) {
        auto snap = std::make_shared<library::Snapshot>();
        snap->version = 1;
        snap->tracks = std::move(lib);
        index = std::make_unique<HayIndex>(snap);
        lists = {index.get(), std::make_shared<const std::vector<TrackPtr>>(std::move(tg))};
    }
    std::unique_ptr<HayIndex> index;
    OutsideLists lists;
};

TEST_F(OutsideMatch, OwnFileThenTelegramThenIdea) {
    const TrackPtr own = named_song("Artist", "Song");
    const TrackPtr lovely = named_song("Lover", "Lovely Day");
    const TrackPtr collection = named_song("Artist", "Song", "traktor");
    const TrackPtr tg1 = named_song("Other", "Tune Two", "telegram");
    const TrackPtr tg2 = named_song("Other", "Tune Two Remix", "telegram");
    const TrackPtr tg_same = named_song("Artist", "Song", "telegram");
    use({collection, own, lovely}, {tg1, tg2, tg_same});

    EXPECT_EQ(match_world(u8("Artist - Song"), lists), own);  // the very object; before the Telegram post
    EXPECT_EQ(match_world(u8("Artist A & Artist B - Song (Extended Mix)"), lists), own);
    EXPECT_EQ(match_world(u8("Love - Day"), lists), lovely);  // substring of "lovely"
    EXPECT_EQ(match_world(u8("Other - Tune Two"), lists), tg1);  // first in the Telegram list's order

    // Nothing matches: a new idea row each time, parts stripped, the name kept as given.
    const TrackPtr a = match_world(u8("Nobody  -  Nothing"), lists);
    const TrackPtr b = match_world(u8("Nobody  -  Nothing"), lists);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->source, u8("world"));
    EXPECT_EQ(a->path, u8("Nobody  -  Nothing"));
    EXPECT_EQ(a->artist, u8("Nobody"));
    EXPECT_EQ(a->title, u8("Nothing"));
    // One-letter words search nothing; a name without a separator is all artist.
    EXPECT_EQ(match_world(u8("A - B"), lists)->source, u8("world"));
    const TrackPtr bare = match_world(u8("Song Nowhere"), lists);
    EXPECT_EQ(bare->artist, u8("Song Nowhere"));
    EXPECT_EQ(bare->title, QString());
}

TEST_F(OutsideMatch, FirstInTheSharedSongOrderWinsAndOnlyTwoArtistWords) {
    const TrackPtr rare = named_song("First Second", "Song", "local", 1);
    const TrackPtr often = named_song("First Second Fourth", "Song", "local", 9);
    use({rare, often});
    EXPECT_EQ(match_world(u8("First Second Third - Song"), lists), often);  // "third" is not searched
}

TEST_F(OutsideMatch, TitleAloneWhenThePlaylistSpellsTheArtistOtherwise) {
    const TrackPtr own = named_song(u8("להקה").toUtf8().constData(), "Song Title");
    const TrackPtr post = named_song("Somebody", "Other Tune", "telegram");
    const TrackPtr live = named_song("Band", "Live Version");
    const TrackPtr abcd = named_song("Band", "ab cd");
    use({own, live, abcd}, {post});

    struct Case {
        const char* artist;
        const char* title;
        TrackPtr row;  // null: an idea row
        bool approximate;
    };
    const Case cases[] = {
        {"Band Name", "Song Title", own, true},
        {"Band Name", "Other Tune", post, true},
        {"", "Song Title", own, false},          // no artist: never approximate
        {"Band Name", "Remix", nullptr, false},  // generic words only
        {"Band Name", "Live Version", nullptr, false},
        {"Band Name", "סט", nullptr, false},
        {"Band Name", "ab c", nullptr, false},   // fewer than 4 characters of title words
        {"Band Name", "Missing Song", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.artist) + " / " + c.title);
        const auto [row, approximate] = match_song(u8(c.artist), u8(c.title), lists);
        if (c.row) EXPECT_EQ(row, c.row);
        else EXPECT_EQ(row->source, u8("world"));
        EXPECT_EQ(approximate, c.approximate);
    }
    // "ab" and "cd" make 4 characters: the title-only try runs and finds the file.
    EXPECT_EQ(match_song(u8("Nobody Here"), u8("ab cd"), lists), std::make_pair(abcd, true));
    const auto [idea, approx] = match_song(u8("Band Name"), u8("Missing Song"), lists);
    EXPECT_EQ(idea->path, u8("Band Name - Missing Song"));
}

// The word indexes change how fast, never what: every name finds the same row with them as by
// scanning, the very object for own files and Telegram posts, an equal idea row otherwise.
TEST(OutsideMatchIndexed, SameRowsAsTheScan) {
    std::vector<TrackPtr> lib = test::generated_library(2500, 26);
    for (const TrackPtr& t : {named_song("להקה", "שיר אהבה"), named_song("Band", "ab cd"), named_song("First Second", "Song", "local", 1),
                              named_song("First Second Fourth", "Song", "local", 9), named_song("Artist", "Song", "traktor"),
                              named_song("Lover", "Lovely Day"), named_song("Band", "Live Version")})
        lib.push_back(t);
    const auto snap = test::snapshot_of(lib);
    auto tg = std::make_shared<std::vector<TrackPtr>>();
    for (const TrackPtr& t : {named_song("Other", "Tune Two", "telegram"), named_song("Other", "Tune Two Remix", "telegram"),
                              named_song("זמר", "שיר חדש", "telegram"), named_song("Artist", "Song", "telegram")})
        tg->push_back(t);
    const std::shared_ptr<const std::vector<TrackPtr>> posts = tg;
    const HayIndex hays(snap);
    const OutsideLists scan{&hays, posts, nullptr, nullptr};
    const OutsideLists indexed{nullptr, posts, std::make_shared<const WordIndex>(snap, snap->tracks, true),
                               std::make_shared<const WordIndex>(posts, *posts)};

    const auto same = [](const TrackPtr& a, const TrackPtr& b) {
        if (a->source != u8("world")) return a == b;
        return b->source == u8("world") && a->path == b->path && a->artist == b->artist && a->title == b->title;
    };
    // Artist and title as a playlist gives them; match_world gets "artist - title".
    std::vector<std::pair<QString, QString>> songs = {
        {u8("להקה"), u8("שיר אהבה")},        {u8("Other Band"), u8("שיר אהבה")},  // Hebrew; title alone
        {u8("זמר"), u8("שיר חדש")},          {u8("Someone"), u8("Tune Two")},      // Telegram, by title alone
        {u8("First Second Third"), u8("Song")},                                   // two artist words
        {u8("Artist A & Artist B"), u8("Song (Extended Mix)")},
        {u8("Love"), u8("Day")},             {u8("Band Name"), u8("Remix")},       // substrings; generic only
        {u8("Band Name"), u8("Live Version")}, {u8("Band Name"), u8("סט")},
        {u8("Band Name"), u8("ab cd")},      {u8("Band Name"), u8("ab c")},        // the 4-character rule
        {u8("Nobody Here"), u8("Missing Song")}, {QString(), u8("Song")}, {QString(), u8("Artist - Song")},
        {u8("A"), u8("B")},                  {u8("  "), u8("")},
    };
    // Names of the generated library as playlists write them, and with the artist misspelled.
    for (std::size_t i = 0; i < lib.size(); i += 97) {
        songs.emplace_back(lib[i]->artist, lib[i]->title);
        songs.emplace_back(lib[i]->artist + u8("x"), lib[i]->title);
    }
    std::map<QString, int> kinds;  // what the table reaches, so that it covers every answer
    for (const auto& [artist, title] : songs) {
        SCOPED_TRACE((artist + u8(" / ") + title).toStdString());
        const QString name = artist.isEmpty() ? title : artist + u8(" - ") + title;
        EXPECT_TRUE(same(match_world(name, scan), match_world(name, indexed)));
        const auto [row, approximate] = match_song(artist, title, scan);
        const auto [irow, iapproximate] = match_song(artist, title, indexed);
        EXPECT_TRUE(same(row, irow));
        EXPECT_EQ(approximate, iapproximate);
        ++kinds[row->source + (approximate ? u8(" approximate") : QString())];
    }
    for (const char* kind : {"local", "local approximate", "telegram", "telegram approximate", "world"})
        EXPECT_GT(kinds[u8(kind)], 0) << kind;
}

// The indexes are built on a worker for the lists asked for last, and handed out only for
// exactly those lists.
TEST(OutsideIndexes, BuiltOnAWorkerForTheNewestLists) {
    const auto first = test::snapshot_of(test::generated_library(300, 1), 1);
    const auto second = test::snapshot_of(test::generated_library(300, 2), 2);
    const std::shared_ptr<const std::vector<TrackPtr>> posts =
        std::make_shared<const std::vector<TrackPtr>>(std::vector<TrackPtr>{named_song("Other", "Tune", "telegram")});
    OutsideIndexes indexes;
    EXPECT_FALSE(indexes.used());
    const auto ready = [&](const auto& snap) {
        for (int i = 0; i < 500; ++i) {
            const OutsideLists l = indexes.lists(snap, posts);
            if (l.library_words && l.telegram_words) return l;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return OutsideLists{};
    };
    indexes.prepare(first, posts);
    indexes.prepare(second, posts);  // while the first may still be built
    EXPECT_TRUE(indexes.used());
    const OutsideLists lists = ready(second);
    ASSERT_TRUE(lists.library_words);
    EXPECT_EQ(lists.library_words->owner(), second.get());
    EXPECT_EQ(lists.telegram_words->owner(), posts.get());
    EXPECT_TRUE(lists.library_words->ranked());
    // Another snapshot is never answered with this one's index.
    EXPECT_FALSE(indexes.lists(first, posts).library_words);
    EXPECT_EQ(match_world(lists.library_words->tracks()[0]->display, lists)->source, u8("local"));
}

}  // namespace
}  // namespace quarlo::ui
