// The shared order and the flat text table behind the search's per-library tables.
#include "search/hay_index.h"
#include "search/order.h"
#include "search/text_table.h"
#include "support/song_library.h"

#include <gtest/gtest.h>

#include <numeric>

namespace quarlo::test {
namespace {

// Every odd name is added three times under a different folder number, so 14 names give 42 tracks.
// Copies of a name are alike but for the path, and spellings differing only in case sit close
// together. Copies with equal sort keys must then come out in list order.
std::vector<TrackPtr> varied_names() {
    std::vector<TrackPtr> tracks = generated_library(2000, 21);
    const char* names[] = {"Élan Vital", "élan vital", "ÉLAN", "İstanbul", "Straße", "STRASSE", "Белая ночь",
                           "белая НОЧЬ", "x\xef\xbd\x81", "x\xf0\x9f\x94\xa5", "Ab", "aB", "", "  "};
    for (int k = 0; k < 3; ++k)
        for (const char* n : names)
            tracks.push_back(make_song(QStringLiteral("C:\\Odd\\%1\\%2.mp3").arg(k).arg(QString::fromUtf8(n)), QString::fromUtf8(n), {}));
    return tracks;
}

// The prepared order of a snapshot is sort_key's order, ties kept in list order.
TEST(SharedOrder, PreparedOrderIsSortKey) {
    const std::vector<TrackPtr> tracks = varied_names();
    std::vector<TrackPtr> by_key = tracks;
    search::sort_tracks(by_key);

    const HayIndex index(snapshot_of(tracks));
    std::vector<std::uint32_t> at(tracks.size());
    std::iota(at.begin(), at.end(), 0u);
    // The sort has to be stable: before() is false both ways for equal tracks, and an unstable
    // sort could swap them. The final comparison is by pointer, so it would notice even two songs
    // of the same name changing places.
    std::stable_sort(at.begin(), at.end(), [&](std::uint32_t a, std::uint32_t b) { return index.before(a, b); });
    std::vector<TrackPtr> by_index;
    for (std::uint32_t i : at) by_index.push_back(tracks[i]);
    EXPECT_EQ(by_index, by_key);
}

TEST(TextTable, NumbersTextsInTheOrderFirstAdded) {
    TextTable table;
    // The second round adds the same 1000 texts again. Each must return its first number with
    // fresh false, and the size must stay 1000.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 1000; ++i) {
            const auto [number, fresh] = table.add(QStringLiteral("text %1").arg(i));
            EXPECT_EQ(number, std::uint32_t(i));
            EXPECT_EQ(fresh, round == 0);
        }
    }
    EXPECT_EQ(table.size(), 1000u);
    EXPECT_EQ(table.text(7), "text 7");
    EXPECT_EQ(table.find(u"text 999"), 999u);
    EXPECT_FALSE(table.contains(u"text 1000"));
    EXPECT_FALSE(TextTable().contains(u""));
}

}  // namespace
}  // namespace quarlo::test
