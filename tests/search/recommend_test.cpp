// What to play next: history candidates, the top-up, scores, reasons and what is never proposed.
#include "search/history.h"
#include "support/song_library.h"

#include <gtest/gtest.h>

namespace quarlo::test {
namespace {

// The path is built from the name alone, so two songs given the same name share one path key and
// count as the same song. Key, tempo and plays overwrite whatever the passed facts hold, so a play
// count must come through its own argument.
TrackPtr keyed_song(const char* name, const char* key, double bpm, std::int64_t plays = 0, Track facts = {}) {
    facts.key = QString::fromUtf8(key);
    facts.bpm = bpm;
    facts.playcount = plays;
    return make_song(QStringLiteral("C:\\Music\\%1.mp3").arg(QString::fromUtf8(name)), QString::fromUtf8(name), {},
                     std::move(facts));
}

QString key_of(const TrackPtr& t) { return library::path_key(t->path); }

History::Set set_of(std::initializer_list<TrackPtr> songs) {
    History::Set out;
    for (const TrackPtr& t : songs) out.push_back(key_of(t));
    return out;
}

// Rows carry no score, so a test can check the ranking only through the order of these lines.
QStringList shown(const std::vector<std::pair<TrackPtr, QString>>& rows) {
    QStringList out;
    for (const auto& [t, reason] : rows) out << t->display + " | " + reason;
    return out;
}

TEST(Recommend, ScoresAndReasons) {
    const TrackPtr ref = keyed_song("Ref", "Am", 126);
    const TrackPtr after3 = keyed_song("After", "Am", 126);       // played right after it three times
    const TrackPtr once = keyed_song("Once", "", 0);               // once right after: base 12
    const TrackPtr near = keyed_song("Near", "F#", 100);           // two places away, tempo far off
    // Its tempo of 124.6 is shown rounded in the reason, as 125.
    const TrackPtr topup = keyed_song("Topup", "Am", 124.6, 50);   // not in the history
    // Key and tempo equal the reference's, but with no plays the top-up leaves it out. The next
    // two have 9 plays each and fail on one point only: the first on its key, the second on its
    // tempo of 100.
    const TrackPtr unplayed = keyed_song("Unplayed", "Am", 126, 0);
    const TrackPtr clash = keyed_song("Clash", "F#", 126, 9);
    const TrackPtr slow = keyed_song("Slow", "Am", 100, 9);
    History h;
    // Order within a set matters. The first three sets put After directly behind Ref, which gives
    // the 3× of its reason, while Near stands two places behind Ref and gets only the weaker
    // reason of shared sets.
    h._build({set_of({ref, after3}), set_of({ref, after3}), set_of({ref, after3}), set_of({ref, once, near})});
    const auto rows = h.recommend(*ref, {ref, after3, once, near, topup, unplayed, clash, slow});
    EXPECT_EQ(shown(rows), QStringList({
                               "After | ניגנת אחריו 3× · Am · 126",
                               "Once | ניגנת אחריו 1×",
                               "Topup | מתאים בסולם ובקצב · Am · 125",
                               "Near | מאותם סטים",  // negative, yet returned
                           }));
}

TEST(Recommend, NeverProposed) {
    const TrackPtr ref = keyed_song("Ref", "Am", 126, 5);
    const TrackPtr excluded = keyed_song("Excluded", "Am", 126, 5);
    const TrackPtr tonight = keyed_song("Tonight", "Am", 126, 5);
    const TrackPtr fine = keyed_song("Fine", "Am", 126, 5);
    Track online;
    online.source = QStringLiteral("world");
    const TrackPtr elsewhere = keyed_song("Elsewhere", "Am", 126, 5, online);
    const TrackPtr missing = keyed_song("Missing", "Am", 126, 5);  // in the history, not in the library
    History h;
    // All six songs share one set, so each of the five beside Ref has a link to it through the
    // history. Four are then dropped, each by a different rule: the excluded keys, the songs of
    // today, a source other than the local one, and absence from the library. Ref itself is in the
    // library too and is not proposed.
    h._build({set_of({ref, excluded, tonight, elsewhere, missing, fine})});
    // Songs of today are given as path keys, like the sets and the excluded songs; raw paths would
    // not be the same values.
    h.today = {key_of(tonight)};
    const auto rows = h.recommend(*ref, {ref, excluded, tonight, elsewhere, fine}, {key_of(excluded)});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].first, fine);
}

TEST(Recommend, TopUpNeedsTempoAndKey) {
    // Each song passes against Am at 126 in its own way. The first is identical, the second has
    // the relative major and exactly half the tempo (63 × 2 = 126), and the third is a fifth away
    // and 2 BPM faster.
    const std::vector<TrackPtr> library = {keyed_song("One", "Am", 126, 3), keyed_song("Two", "C", 63, 1), keyed_song("Three", "Em", 128, 2)};
    History h;
    EXPECT_EQ(h.recommend(*keyed_song("Ref", "Am", 126), library).size(), 3u);
    EXPECT_TRUE(h.recommend(*keyed_song("No Tempo", "Am", 0), library).empty());
    EXPECT_TRUE(h.recommend(*keyed_song("No Key", "", 126), library).empty());
    // A key name that cannot be read stops the top-up just as a tempo of 0 does, instead of
    // matching on tempo alone.
    EXPECT_TRUE(h.recommend(*keyed_song("Odd Key", "H", 126), library).empty());
}

TEST(Recommend, FifteenHistoryCandidatesStopTheTopUp) {
    const TrackPtr ref = keyed_song("Ref", "Am", 126);
    std::vector<TrackPtr> library{ref};
    std::vector<History::Set> sets;
    for (int i = 0; i < 15; ++i) {
        // Another key, a tempo of 90 and no plays keep these songs out of the top-up, so they can
        // only be returned through the history.
        library.push_back(keyed_song(QStringLiteral("H%1").arg(i).toUtf8().constData(), "F#", 90));
        sets.push_back(set_of({ref, library.back()}));
    }
    library.push_back(keyed_song("Suits", "Am", 126, 20));
    History h;
    h._build(sets);
    const auto rows = h.recommend(*ref, library);
    EXPECT_EQ(rows.size(), 15u);
    for (const auto& [t, reason] : rows) EXPECT_NE(t->display, "Suits");
    sets.pop_back();
    // Building again replaces the earlier table. If it added to it, H14 would still be a
    // candidate, the count would stay at 15 and the top-up would not run.
    h._build(sets);
    const auto topped = h.recommend(*ref, library);  // 14 candidates: the top-up runs
    // Again 15 rows, but made of 14 from the history and one from the top-up. H14 is still in the
    // library, yet has no link to Ref and does not suit it. The last row scores 4 + 1 + 1.5 = 6.5
    // against 12 - 1.5 = 10.5 for the others.
    ASSERT_EQ(topped.size(), 15u);
    EXPECT_EQ(topped.back().first->display, "Suits");  // 0.2 * 20 + 1 + 1.5 below 12 - 1.5

}

TEST(Recommend, LaterRecordWinsOnlyFromACollection) {
    Track in_traktor;
    in_traktor.in_traktor = true;
    const TrackPtr ref = keyed_song("Ref", "Am", 126);
    // The three records share a name and therefore a path key, so the library lists one song
    // several times and only one record can stand for it. A later record replaces an earlier one
    // if it is in the collection; otherwise the earlier one stays.
    const TrackPtr first = keyed_song("Same", "Am", 126, 1);
    const TrackPtr collected = keyed_song("Same", "Am", 126, 1, in_traktor);
    const TrackPtr plain = keyed_song("Same", "Am", 126, 1);
    History h;
    EXPECT_EQ(h.recommend(*ref, {first, collected}).at(0).first, collected);
    EXPECT_EQ(h.recommend(*ref, {collected, plain}).at(0).first, collected);
    EXPECT_EQ(h.recommend(*ref, {first, plain}).at(0).first, first);
}

TEST(Recommend, LimitAndTies) {
    const TrackPtr ref = keyed_song("Ref", "Am", 126);
    std::vector<TrackPtr> library;
    for (int i = 0; i < 50; ++i) library.push_back(keyed_song(QStringLiteral("S%1").arg(i).toUtf8().constData(), "Am", 126, 5));
    History h;
    const auto rows = h.recommend(*ref, library);
    // Without a limit argument 40 rows are returned. All 50 songs score the same, so cutting the
    // list must not disturb library order: S0 to S39 remain.
    ASSERT_EQ(rows.size(), 40u);
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].first, library[i]);  // equal scores: library order
    EXPECT_EQ(h.recommend(*ref, library, {}, 7).size(), 7u);
}

// Over a snapshot the path keys are kept between calls: the rows are those of the plain list, and
// a new snapshot is read anew, never answered from the keys of the one before.
TEST(Recommend, OverASnapshotAsOverItsList) {
    const std::vector<TrackPtr> library = generated_library(2000, 5);
    History h;
    History::Set set;
    // Every 37th song goes into one set. The references below advance by 111 = 3 × 37, so each of
    // them is in that set and the history takes part in the comparison.
    for (std::size_t i = 0; i < library.size(); i += 37) set.push_back(key_of(library[i]));
    h._build({set});
    const auto snap = snapshot_of(library, 1);
    for (std::size_t r = 0; r < library.size(); r += 111) {
        EXPECT_EQ(h.recommend(*library[r], snap), h.recommend(*library[r], library)) << r;
    }
    // Dropping the first 1000 songs shifts every position: the song at 1000 is now at 0. Keys or
    // positions kept from the first snapshot would therefore point at wrong songs, and the same
    // History object must notice the new version.
    std::vector<TrackPtr> fewer(library.begin() + 1000, library.end());
    const auto next = snapshot_of(fewer, 2);
    for (std::size_t r = 1000; r < library.size(); r += 111) {
        const auto rows = h.recommend(*library[r], next);
        EXPECT_EQ(rows, h.recommend(*library[r], fewer)) << r;
        for (const auto& [t, reason] : rows) EXPECT_NE(std::find(fewer.begin(), fewer.end(), t), fewer.end());
    }
}

}  // namespace
}  // namespace quarlo::test
