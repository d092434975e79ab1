// The style search: its three tiers, their reasons and its bounds.
#include "search/history.h"
#include "search/search.h"
#include "support/song_library.h"

#include <gtest/gtest.h>

namespace quarlo::test {
namespace {

// The kind is the first half of a tag. When a tag makes a song match, its kind and text are both
// quoted in the reason.
const QString PLAYLIST = QStringLiteral("פלייליסט");
const QString GENRE = QStringLiteral("ז'אנר");

// The running number gives each song its own folder, so songs of the same name never share a path,
// even across tests. Tempo and tags overwrite those in the passed facts.
TrackPtr styled_song(const QString& name, double bpm, StyleTags tags = {}, Track facts = {}) {
    static int n = 0;
    Track t = std::move(facts);
    t.bpm = bpm;
    t.tags = std::move(tags);
    return make_song(QStringLiteral("C:\\Styles\\%1\\%2.mp3").arg(++n).arg(name), name, {}, std::move(t));
}

// The callbacks capture this and read snap and sets when called, so a test can fill in sets after
// construction. For the same reason a fixture must not be copied or moved, as the callbacks would
// still point at the old object. The history is not connected to the searcher here; a test that
// wants it sets the pointer itself.
struct StyleFixture {
    std::shared_ptr<const library::Snapshot> snap;
    Searcher searcher{[this] { return snap; }};
    std::vector<library::HistorySet> sets;
    History history{[this] { return sets; }, [] { return false; }};

    explicit StyleFixture(std::vector<TrackPtr> tracks) : snap(snapshot_of(std::move(tracks))) {}
    QStringList rows(const QString& query) {
        QStringList out;
        for (const TrackPtr& t : searcher.search_all(query)) out << t->display;
        return out;
    }
    // Reasons belong to the latest search, so call rows() first. The placeholder is returned both
    // for a song found without a reason and for one not found at all.
    QString reason(const QString& display) const {
        for (const auto& [t, text] : searcher.last_reasons)
            if (t->display == display) return text;
        return QStringLiteral("(none)");
    }
};

TEST(StyleSearch, ThreeTiersWithReasons) {
    StyleFixture f({
        styled_song("Slow Techno", 90),                                               // 1: by its name, any tempo
        styled_song("Bunker", 140, {{PLAYLIST, "Techno Set 2024"}}),                  // 1: by a playlist
        styled_song("Beside", 128),                                                   // 2: played right after
        styled_song("Two Away", 126),                                                 // 3: two places away only
        styled_song("Far Off", 100),                                                  // co-played often, out of range
        styled_song("Range Top", 133.4),                                              // 3
        styled_song("Too Fast", 133.5),
        styled_song("Too Slow", 123.9),
        styled_song("No Tempo", 0),
        styled_song("Tagged Other", 0, {{GENRE, "Techno"}}),                          // 1: tag, tempo 0 is fine
    });
    // Folder numbers depend on how many songs were made before, so paths are looked up by display
    // name rather than written out.
    auto path = [&](const char* name) {
        for (const TrackPtr& t : f.snap->tracks)
            if (t->display == QString::fromUtf8(name)) return t->path;
        return QString();
    };
    // Beside directly follows Bunker, which puts it in tier two. Two Away is one place further and
    // gets in by tempo alone. Far Off is next to Bunker in the second set, but its tempo of 100
    // keeps it out.
    f.sets = {{"Serato 2020-01-01", {path("Bunker"), path("Beside"), path("Two Away"), path("Far Off")}},
              {"Serato 2020-01-02", {path("Far Off"), path("Bunker")}}};
    f.searcher.history = &f.history;

    // Tiers are joined in order and each is sorted by name here, since no song has plays: three
    // that name the style, one played beside it, two by tempo.
    EXPECT_EQ(f.rows("techno"), QStringList({"Bunker", "Slow Techno", "Tagged Other", "Beside", "Range Top", "Two Away"}));
    EXPECT_EQ(f.reason("Bunker"), QStringLiteral("🏷 פלייליסט: Techno Set 2024"));
    // A match by the song's own name gets no reason, whereas a match by tag says which tag it was.
    EXPECT_EQ(f.reason("Slow Techno"), "(none)");
    EXPECT_EQ(f.reason("Tagged Other"), QStringLiteral("🏷 ז'אנר: Techno"));
    EXPECT_EQ(f.reason("Beside"), QStringLiteral("🎧 מנוגן אצלך עם טכנו"));
    EXPECT_EQ(f.reason("Two Away"), QStringLiteral("⏱ BPM 124–133"));
    // The range is printed in whole numbers, but 133.4 is still inside while 133.5 and 123.9 are
    // not.
    EXPECT_EQ(f.reason("Range Top"), QStringLiteral("⏱ BPM 124–133"));

    // The same rows in Hebrew and in Hebrew typed with the keyboard left in English.
    const QStringList english = f.rows("techno");
    EXPECT_EQ(f.rows(QStringLiteral("טכנו")), english);
    EXPECT_EQ(f.rows("yfbu"), english);
}

TEST(StyleSearch, WithoutUsableHistoryTierOneThenTierThree) {
    const std::vector<TrackPtr> tracks = {styled_song("Techno One", 128), styled_song("Partner", 128), styled_song("Other", 130)};
    // Other before Partner is the order of tier three, by name. Had co-play counted, Partner would
    // have moved up to tier two and come first of the two.
    const QStringList expected{"Techno One", "Other", "Partner"};
    StyleFixture none(tracks);
    EXPECT_EQ(none.rows("techno"), expected);

    StyleFixture failing(tracks);
    // The second callback throws when called. The search must still answer with the same rows and
    // not let the exception through.
    History broken({}, [] () -> bool { throw std::runtime_error("unreadable"); });
    failing.searcher.history = &broken;
    EXPECT_EQ(failing.rows("techno"), expected);

    StyleFixture empty(tracks);  // a history whose near table is empty
    // A song alone in its set has no neighbours, so no song counts as played beside another.
    empty.sets = {{"Serato 2020-01-01", {tracks[1]->path}}};
    empty.searcher.history = &empty.history;
    EXPECT_EQ(empty.rows("techno"), expected);
}

TEST(StyleSearch, StyleWithoutTempoRange) {
    StyleFixture f({styled_song("מזרחית שמחה", 0), styled_song("Partner", 95), styled_song("Partner No Tempo", 0), styled_song("Stranger", 100)});
    // Each partner directly follows the style's song in a set of its own, so only tempo tells them
    // apart: 95 is accepted, 0 is not. Stranger has a tempo but no link, and without a range there
    // is no third tier to bring it in.
    f.sets = {{"Serato 2020-01-01", {f.snap->tracks[0]->path, f.snap->tracks[1]->path}},
              {"Serato 2020-01-02", {f.snap->tracks[0]->path, f.snap->tracks[2]->path}}};
    f.searcher.history = &f.history;
    EXPECT_EQ(f.rows("mizrahi"), QStringList({"מזרחית שמחה", "Partner"}));
}

TEST(StyleSearch, TwoWordMatchAcrossTags) {
    // "tech house" spans the tags "Tech" and "House": no single tag says it.
    StyleFixture f({styled_song("Groove", 126, {{PLAYLIST, "Tech"}, {GENRE, "House"}})});
    EXPECT_EQ(f.rows("tech house"), QStringList({"Groove"}));
    // With no single tag to quote, the reason gives a general tag label and the style's Hebrew
    // name.
    EXPECT_EQ(f.reason("Groove"), QStringLiteral("🏷 תגית: טק האוס"));
}

TEST(StyleSearch, OnlyLocalSongsAndAtMost600) {
    std::vector<TrackPtr> tracks;
    for (int i = 0; i < 700; ++i) {
        Track t;
        t.playcount = i;
        tracks.push_back(styled_song(QStringLiteral("Techno %1").arg(i), 128, {}, t));
    }
    Track online;
    online.source = QStringLiteral("world");
    // With 1000 plays this song would head the list if it were let in, so a first row of 699 plays
    // shows that it was left out.
    online.playcount = 1000;
    tracks.push_back(styled_song("Techno Elsewhere", 128, {{GENRE, "Techno"}}, online));
    StyleFixture f(tracks);
    const auto rows = f.searcher.search_all("techno", 10);
    ASSERT_EQ(rows.size(), 600u);  // whatever the caller's limit
    EXPECT_EQ(rows.front()->playcount, 699);
    // Plays run from 0 to 699, and keeping the 600 most played leaves 699 down to 100.
    EXPECT_EQ(rows.back()->playcount, 100);
}

TEST(StyleSearch, TierThreeMostPlayedThenRemixes) {
    Track played;
    played.playcount = 3;
    StyleFixture f({styled_song("A Regular", 125), styled_song("B Remix", 125), styled_song("C Played", 125, {}, played), styled_song("D Bootleg", 126)});
    // Plays decide first, then remixes, and Bootleg in a name counts as one. This differs from the
    // shared order of the word search, where an unplayed remix precedes a regular song played 50
    // times.
    EXPECT_EQ(f.rows("afro"), QStringList({"C Played", "B Remix", "D Bootleg", "A Regular"}));
}

}  // namespace
}  // namespace quarlo::test
