// Songs named from outside the library (DJ-set neighbours, online playlist songs) matched to the
// DJ's files, the Telegram list or a new idea row.
#include "search/hay_index.h"
#include "ui/outside_match.h"

#include <gtest/gtest.h>

namespace quarlo::ui {
namespace {

QString u8(const char* s) { return QString::fromUtf8(s); }

TrackPtr song(const char* artist, const char* title, const char* source = "local", std::int64_t plays = 0) {
    Track t{.path = u8(artist) + u8(" - ") + u8(title) + u8(".mp3"), .title = u8(title), .artist = u8(artist),
            .playcount = plays, .source = u8(source)};
    if (t.source == QLatin1String("telegram")) t.tg_msg = 1;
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
    const TrackPtr own = song("Artist", "Song");
    const TrackPtr lovely = song("Lover", "Lovely Day");
    const TrackPtr collection = song("Artist", "Song", "traktor");
    const TrackPtr tg1 = song("Other", "Tune Two", "telegram");
    const TrackPtr tg2 = song("Other", "Tune Two Remix", "telegram");
    const TrackPtr tg_same = song("Artist", "Song", "telegram");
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
    const TrackPtr rare = song("First Second", "Song", "local", 1);
    const TrackPtr often = song("First Second Fourth", "Song", "local", 9);
    use({rare, often});
    EXPECT_EQ(match_world(u8("First Second Third - Song"), lists), often);  // "third" is not searched
}

TEST_F(OutsideMatch, TitleAloneWhenThePlaylistSpellsTheArtistOtherwise) {
    const TrackPtr own = song(u8("להקה").toUtf8().constData(), "Song Title");
    const TrackPtr post = song("Somebody", "Other Tune", "telegram");
    const TrackPtr live = song("Band", "Live Version");
    const TrackPtr abcd = song("Band", "ab cd");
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

}  // namespace
}  // namespace quarlo::ui
