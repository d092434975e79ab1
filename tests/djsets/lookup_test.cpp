/*
 * Checks which songs a set store names as played right before or after a given song, and which
 * library tracks it finds by sound. A test makes the store, which creates the table, then writes
 * sets straight into the database; the first lookup reads them, so sets have to be added between
 * those two steps. Sightings add to a neighbour's after or before count, like-sounding spellings
 * are merged, and the result is ranked. The library tests use a counting splitter and a clock they
 * move, so a rebuild shows up as extra calls.
 */
#include "djsets/djsets.h"
#include "djsets/tracklist.h"

#include "sets_fixture.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace quarlo;
using namespace quarlo::djsets;
using quarlo::test::u8;

namespace {

// R and R2 are the song looked up, in Latin letters and in Hebrew with a remix tag. Both reduce to
// the title key "sms", so a set holding either one counts.
const char* R = "Omer Adam - Shemesh";
const char* R2 = "עומר אדם - שמש (רמיקס)";
const char* X = "Noa Kirel - Million Dollar";
const char* Y = "Eden Ben Zaken - Malka";
const char* Y2 = "עדן בן זקן ושות - מלכה";  // a sound-alike of Y under another artist key
const char* Z = "Static - Tudo Bom";
const char* W = "Anna Zak - Money";

QStringList songs(std::initializer_list<const char*> names) {
    QStringList out;
    for (const char* n : names) out << u8(n);
    return out;
}

QStringList names(const std::vector<Neighbour>& ns) {
    QStringList out;
    for (const auto& n : ns) out << n.name;
    return out;
}

class Lookup : public test::SetsFixture {
protected:
    // Starts from a pair file without pairs, so the counts come from the test's own sets alone. A
    // test that needs shipped pairs overwrites the file before it calls store().
    void SetUp() override { write_bundle(R"({"songs": [], "yt": [], "paste": []})"); }
    std::vector<Neighbour> shemesh(IsraeliSets& sets) { return sets.lookup(u8("Omer Adam"), u8("Shemesh")); }
};

TEST_F(Lookup, TheWorkedExampleRanksYThenWThenX) {
    // The row reads: song 0 is followed by song 1, with weight 3, under the DJ name "#7". So Y
    // gets 3 "after" sightings from this file alone.
    write_bundle(QStringLiteral(R"({"songs": ["%1", "%2"], "yt": [], "paste": [[0, 1, 3, 7]]})")
                     .arg(u8(R), u8(Y))
                     .toUtf8());
    auto sets = store();
    add_set(u8("Set A"), u8("DJ1"), u8("2024-05-01T00:00:00Z"), songs({X, R, Y, Z}));
    add_set(u8("Set B"), u8("DJ2"), u8("2024-01-01T00:00:00Z"), songs({Y2, R2, W}));
    const auto found = shemesh(*sets);
    ASSERT_EQ(found.size(), 3u);
    // Y counts 1 after from Set A and 3 from the pair, Y2 counts 1 before from Set B: 4 + 1 = 5.
    // "#7" stands ahead of DJ2 because sightings under one key pair are gathered first and the
    // sound-alike Y2 is merged in afterwards. The Hebrew name replaces the Latin one, and the pair
    // brings no set title.
    EXPECT_EQ(found[0], (Neighbour{u8(Y2), 5, 4, 1, {u8("DJ1"), u8("#7"), u8("DJ2")}, {u8("Set A"), u8("Set B")}}));
    EXPECT_EQ(found[1], (Neighbour{u8(W), 1, 1, 0, {u8("DJ2")}, {u8("Set B")}}));
    // X ranks below W although both were seen once, since a play before the song weighs less than
    // one after it. Z is missing because it is two places away from R.
    EXPECT_EQ(found[2], (Neighbour{u8(X), 1, 0, 1, {u8("DJ1")}, {u8("Set A")}}));
}

TEST_F(Lookup, ATitleWithoutKeyAnswersNothingWithoutTouchingTheStore) {
    auto sets = store();
    // The row has to be there before the first lookup, as an index that was built once is used
    // again without reading the file.
    sqlite::Db(db_path).exec(QStringLiteral("INSERT INTO videos (vid, tracks) VALUES ('bad', 'not json')"));
    EXPECT_ANY_THROW(shemesh(*sets));  // the store is unreadable ...
    EXPECT_TRUE(sets->lookup(u8("Omer Adam"), u8("Live")).empty());  // ... and not read
    EXPECT_TRUE(sets->lookup(QString(), u8("Intro (Remix)")).empty());
}

// The dates are plain digits, because the stored text is only compared for order: "3" is the
// newest set and "0" the oldest.
TEST_F(Lookup, SightingsFollowTheirPlaceInTheSet) {
    auto sets = store();
    add_set(u8("Opener"), u8("DJ1"), u8("3"), songs({R, X}));    // nothing before R
    add_set(u8("Closer"), u8("DJ1"), u8("2"), songs({W, R}));    // nothing after R
    add_set(u8("Twice"), u8("DJ2"), u8("1"), songs({R, Z, R}));  // Z after the first R, before the second
    // A line without title key, one whose artist part is only generic words, the song itself in
    // other spellings (never its own neighbour), and a title-only line, which counts.
    add_set(u8("Noise"), u8("DJ3"), u8("0"),
            songs({"Live", R, "Intro - Chalom", R2, "Just A Title", R, "Omer Adam - Shemesh (Club Mix)"}));
    const auto found = shemesh(*sets);
    ASSERT_EQ(names(found), (QStringList{u8(Z), u8("Just A Title"), u8(X), u8(W)}));
    // One set gives two sightings here, so its title is listed twice while its DJ is listed once.
    // Z ties with "Just A Title", which also has one play after and one before, and comes first
    // because its set is newer.
    EXPECT_EQ(found[0], (Neighbour{u8(Z), 2, 1, 1, {u8("DJ2")}, {u8("Twice"), u8("Twice")}}));
    EXPECT_EQ(found[1], (Neighbour{u8("Just A Title"), 2, 1, 1, {u8("DJ3")}, {u8("Noise"), u8("Noise")}}));
    EXPECT_EQ(found[2], (Neighbour{u8(X), 1, 1, 0, {u8("DJ1")}, {u8("Opener")}}));
    EXPECT_EQ(found[3], (Neighbour{u8(W), 1, 0, 1, {u8("DJ1")}, {u8("Closer")}}));
}

// One row has to serve both directions: seen from R, X comes after with weight 4; seen from X, R
// comes before with the same weight. The last value may be text as well as a number and turns into
// "#mix".
TEST_F(Lookup, AShippedPairCountsItsWeightBothWays) {
    write_bundle(QStringLiteral(R"({"songs": ["%1", "%2"], "yt": [], "paste": [[0, 1, 4, "mix"]]})").arg(u8(R), u8(X)).toUtf8());
    auto sets = store();
    EXPECT_EQ(shemesh(*sets), (std::vector<Neighbour>{{u8(X), 4, 4, 0, {u8("#mix")}, {}}}));
    EXPECT_EQ(sets->lookup(u8("Noa Kirel"), u8("Million Dollar")), (std::vector<Neighbour>{{u8(R), 4, 0, 4, {u8("#mix")}, {}}}));
}

TEST_F(Lookup, RanksByAfterBeforeAndDjsKeepingFirstSightingOnTies) {
    auto sets = store();
    // X: three times before = 2.4; Y: twice after = 2.3; W and Z: once after = 1.3 each.
    add_set(u8("s1"), u8("DJ1"), u8("9"), songs({R, Y}));
    add_set(u8("s2"), u8("DJ1"), u8("8"), songs({X, R, Y}));
    add_set(u8("s3"), u8("DJ1"), u8("7"), songs({X, R, W}));
    add_set(u8("s4"), u8("DJ1"), u8("6"), songs({X, R, Z}));
    const auto found = shemesh(*sets);
    // The sums in the comment above fit 1 per play after, 0.7 per play before and 0.3 per DJ: X
    // has 3 × 0.7 + 0.3 = 2.4, Y has 2 + 0.3 = 2.3. W and Z tie at 1.3, and W was met first, in
    // the newer set s3.
    EXPECT_EQ(names(found), (QStringList{u8(X), u8(Y), u8(W), u8(Z)}));
    EXPECT_EQ(found[0], (Neighbour{u8(X), 3, 0, 3, {u8("DJ1")}, {u8("s2"), u8("s3"), u8("s4")}}));
    EXPECT_EQ(found[1], (Neighbour{u8(Y), 2, 2, 0, {u8("DJ1")}, {u8("s1"), u8("s2")}}));
}

TEST_F(Lookup, MergingKeepsTheFirstNameUnlessALaterOneIsHebrew) {
    auto sets = store();
    // The same key pair written in Hebrew later keeps the Latin name; a sound-alike under another
    // key pair brings its Hebrew name; a Latin sound-alike never replaces a Hebrew name.
    const char* anna = "Anna Zak - Money Money";
    const char* anna_he = "אנה זק ושות - מאני מאני";
    add_set(u8("a"), u8("DJ1"), u8("9"), songs({R, Y}));
    // Without the extra word in the artist part this spelling has the same key pair as Y, so the
    // Latin name seen first stays.
    add_set(u8("b"), u8("DJ2"), u8("8"), songs({R, "עדן בן זקן - מלכה"}));
    add_set(u8("c"), u8("DJ3"), u8("7"), songs({R, anna}));
    add_set(u8("d"), u8("DJ4"), u8("6"), songs({R, anna_he}));
    add_set(u8("e"), u8("DJ5"), u8("5"), songs({R, "Anna Zak feat. Someone - Money Money"}));
    add_set(u8("f"), u8("DJ6"), u8("4"), songs({R, anna}));
    const auto found = shemesh(*sets);
    ASSERT_EQ(found.size(), 2u) << names(found).join(u'|').toStdString();
    // DJ6 comes ahead of DJ4 because sets c and f share one key pair and are gathered before the
    // other spellings join. Four sets count, yet only three titles are listed; the DJ list holds
    // all four.
    EXPECT_EQ(found[0], (Neighbour{u8(anna_he), 4, 4, 0, {u8("DJ3"), u8("DJ6"), u8("DJ4"), u8("DJ5")},
                                   {u8("c"), u8("f"), u8("d")}}));
    EXPECT_EQ(found[1], (Neighbour{u8(Y), 2, 2, 0, {u8("DJ1"), u8("DJ2")}, {u8("a"), u8("b")}}));
}

TEST_F(Lookup, AtMostTwentyFiveComeBack) {
    auto sets = store();
    const QString consonants = QStringLiteral("bdgklmnprstz");
    // The second consonant moves on by one after every twelve titles, which keeps the pairs apart:
    // 0 gives "bodok", 12 gives "bogok".
    for (int i = 0; i < 30; ++i) {
        // Thirty titles with distinct keys, none a sound-alike of another, none generic.
        const QString title = QString(consonants[i % 12]) + QLatin1Char('o') + consonants[(i % 12 + 1 + i / 12) % 12] +
                              QStringLiteral("ok");
        // Padding to three digits keeps the text order equal to the number order: "100" sorts
        // above "099", while a bare "99" would sort above "100" and set 0 would no longer be the
        // newest.
        add_set(QStringLiteral("set %1").arg(i), QStringLiteral("DJ%1").arg(i), QStringLiteral("%1").arg(100 - i, 3, 10, QLatin1Char('0')),
                QStringList{u8(R), QStringLiteral("Artist - ") + title});
    }
    const auto found = shemesh(*sets);
    ASSERT_EQ(found.size(), 25u);
    EXPECT_EQ(found.front().name, u8("Artist - bodok"));
    // All thirty neighbours score the same, so the order is that of the sets, newest first. The
    // 25th is set 24, and sets 25 to 29 are cut off.
    EXPECT_EQ(found.back().sets, QStringList{u8("set 24")});
}

// --- the library index ---

TrackPtr track(const char* artist, const char* title) {
    return std::make_shared<const Track>(Track{.path = u8(title), .title = u8(title), .artist = u8(artist)});
}

// Makes a list object of its own on every call, even for the same tracks, so a test that means
// "the same lists" has to pass the same pointer again.
TrackList list(std::vector<TrackPtr> tracks) { return std::make_shared<const std::vector<TrackPtr>>(std::move(tracks)); }

// Counts how often the index asks for a track's artist and title, which is how the tests tell a
// rebuild from a kept index. The function from fn() holds a pointer to this object, so the object
// has to outlive it.
struct Splitter {
    int calls = 0;
    SplitSong fn() {
        return [this](const Track& t) {
            // Counted before the throw, so a track that cannot be split still shows in the total.
            ++calls;
            if (t.artist == QStringLiteral("!")) throw std::runtime_error("unreadable");
            return std::pair{t.artist, t.title};
        };
    }
};

TEST_F(Lookup, TheLibraryIndexFindsOwnTracksBySound) {
    auto sets = store();
    const TrackPtr shemesh_he = track("עומר אדם", "שמש");
    const TrackPtr shemesh_other = track("Someone Else", "Shemesh");
    const TrackPtr yam = track("Artist", "Yam");
    const TrackPtr live = track("Artist", "Live (Remix)");
    const TrackPtr broken = track("!", "Shemesh");
    const TrackPtr long_title = track("", "Chalom Rega");
    const TrackList library = list({shemesh_he, shemesh_other, yam, live, broken, long_title});
    const TrackList telegram = list({shemesh_he});
    Splitter split;
    EXPECT_TRUE(sets->find_in_library(u8(R)).empty());  // nothing before the first build
    sets->index_library({library, telegram}, split.fn());
    // Six library tracks and one from the second list. The track that throws is among them: it is
    // left out and the rest are still indexed.
    EXPECT_EQ(split.calls, 7);
    // The Hebrew track answers the Latin query because both give the same keys; the other
    // "Shemesh" is refused for its artist.
    EXPECT_EQ(sets->find_in_library(u8(R)), (std::vector<TrackPtr>{shemesh_he, shemesh_he}));  // once per list
    EXPECT_TRUE(sets->find_in_library(u8("Yam")).empty());                 // one-letter keys are not indexed
    EXPECT_TRUE(sets->find_in_library(u8("Someone - Live")).empty());      // neither are generic titles
    // "Chalom Rega" has the key "klm rg", five letters without the space, enough to match on the
    // title alone. "Shemesh" has only the three of "sms" and needs an artist.
    EXPECT_EQ(sets->find_in_library(u8("Chalom Rega")), (std::vector<TrackPtr>{long_title}));  // no artist, 5 letters
    EXPECT_TRUE(sets->find_in_library(u8("Shemesh")).empty());             // no artist, 3 letters
    EXPECT_TRUE(sets->find_in_library(u8("Omer Adam - Shemesh Tov")).empty());  // only that exact title key
    sets->forget_library();
    EXPECT_TRUE(sets->find_in_library(u8(R)).empty());
}

TEST_F(Lookup, TheLibraryIndexIsRebuiltOnlyForOtherListsAfterHalfAnHour) {
    auto sets = store();
    const TrackPtr a = track("Omer Adam", "Shemesh");
    const TrackPtr b = track("Noa Kirel", "Million Dollar");
    const TrackList first = list({a});
    const TrackList telegram = list({});
    Splitter split;
    sets->index_library({first, telegram}, split.fn());
    EXPECT_EQ(split.calls, 1);

    clock = clock + 10 * 86400.0;  // the same lists, days later: kept
    sets->index_library({first, telegram}, split.fn());
    EXPECT_EQ(split.calls, 1);

    const TrackList second = list({a, b});
    // The call ten days later kept the index and did not restart the waiting time, which runs from
    // the last real build. Otherwise these 1799 seconds would be too short for the rebuild
    // expected next.
    clock = clock + 1799.0;
    sets->index_library({second, telegram}, split.fn());  // other lists, last build long ago: rebuilt
    // One call from the first build and two for the tracks of the new list.
    EXPECT_EQ(split.calls, 3);
    EXPECT_EQ(sets->find_in_library(u8(X)), (std::vector<TrackPtr>{b}));

    const TrackList third = list({b});
    clock = clock + 1799.0;
    sets->index_library({third, list({})}, split.fn());  // within 1800 s of the last build: kept
    EXPECT_EQ(split.calls, 3);
    // The old index still answers, although the third list no longer holds this track.
    EXPECT_EQ(sets->find_in_library(u8(R)), (std::vector<TrackPtr>{a}));
    clock = clock + 1.0;
    sets->index_library({third, list({})}, split.fn());  // 1800 s: rebuilt
    EXPECT_EQ(split.calls, 4);
    EXPECT_TRUE(sets->find_in_library(u8(R)).empty());

    // An index that came out empty is not kept for lists that have tracks.
    sets->forget_library();
    // A null list is accepted and counts as one without tracks.
    sets->index_library({list({}), nullptr}, split.fn());
    ASSERT_TRUE(sets->library_index()->map->empty());
    // The clock has not moved since the empty build, so this rebuild happens inside the 1800
    // seconds.
    sets->index_library({list({a}), nullptr}, split.fn());
    EXPECT_EQ(sets->find_in_library(u8(R)), (std::vector<TrackPtr>{a}));
}

}  // namespace
