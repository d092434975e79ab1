// The word index of outside-song matching answers as a substring test of every hay does.
#include "search/order.h"
#include "search/word_index.h"
#include "support/song_library.h"

#include <gtest/gtest.h>

#include <random>

namespace quarlo::test {
namespace {

QString u8(const char* s) { return QString::fromUtf8(s); }

std::vector<std::uint32_t> scan(const std::vector<TrackPtr>& tracks, const QStringList& words) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t i = 0; i < tracks.size(); ++i)
        if (std::all_of(words.begin(), words.end(), [&](const QString& w) { return tracks[i]->hay.contains(w); }))
            out.push_back(i);
    return out;
}

std::vector<TrackPtr> odd_library() {
    std::vector<TrackPtr> tracks = generated_library(3000, 26);
    const char* names[][2] = {
        {"שלום עליכם", "אמן"},  {"לילך", "להקה"},   {"Élan Vital", "Ёлка"}, {"x\xf0\x9f\x94\xa5y fire", "Emoji"},
        {"love love love", "Lover"}, {"Lovely Day", "Bill"}, {"ab cd", "Band"},  {"", ""},
    };
    int k = 0;
    for (const auto& n : names)
        tracks.push_back(make_song(QStringLiteral("C:\\Odd\\%1.mp3").arg(k++), u8(n[0]), u8(n[1])));
    tracks.push_back(make_song(QStringLiteral("C:\\Odd\\long.mp3"), QString(2000, QLatin1Char('z')), u8("Long")));
    return tracks;
}

TEST(WordIndex, AnswersAsTheScanDoes) {
    const auto snap = snapshot_of(odd_library());
    const std::vector<TrackPtr>& tracks = snap->tracks;
    const WordIndex index(snap, tracks);
    ASSERT_EQ(index.size(), tracks.size());

    // Chosen words: whole words, parts of words, final letters, two adjacent units only, one
    // unit, a surrogate pair, a word with a blank (spans two words of a hay), nothing anywhere.
    const std::vector<QStringList> chosen = {
        {u8("love")}, {u8("ove")}, {u8("lovely"), u8("day")}, {u8("love"), u8("love")}, {u8("שלום")},
        {u8("לילך")}, {u8("ליל")}, {u8("לילכ")}, {u8("ab")}, {u8("ab"), u8("cd")}, {u8("a")},
        {u8("\xf0\x9f\x94\xa5")}, {u8("y fi")}, {u8("day bill")}, {u8("zzzz")}, {u8("nowhere")}, {u8("qx")},
        {}, {QString()}, {u8("mp3")}, {u8("odd"), u8("c")},
    };
    for (const QStringList& words : chosen) {
        SCOPED_TRACE(words.join(u'|').toStdString());
        EXPECT_EQ(index.match(words), scan(tracks, words));
    }

    // Random pieces of the hays, one to three per question: the common, the rare and the absent.
    std::mt19937 rng(5);
    for (int q = 0; q < 400; ++q) {
        QStringList words;
        const int n = 1 + int(rng() % 3);
        for (int k = 0; k < n; ++k) {
            const QString& hay = tracks[rng() % tracks.size()]->hay;
            const qsizetype len = 1 + qsizetype(rng() % 6);
            const qsizetype at = qsizetype(rng() % std::size_t(std::max<qsizetype>(1, hay.size() - len)));
            words << hay.mid(at, len);
        }
        if (q % 7 == 0) words << u8("ק") + QString::number(q);
        SCOPED_TRACE(words.join(u'|').toStdString());
        ASSERT_EQ(index.match(words), scan(tracks, words));
    }
}

TEST(WordIndex, RanksFollowTheSharedOrder) {
    const auto snap = snapshot_of(odd_library());
    const WordIndex index(snap, snap->tracks, true);
    std::vector<TrackPtr> by_key = snap->tracks;
    search::sort_tracks(by_key);
    std::vector<TrackPtr> by_rank(snap->tracks.size());
    for (std::uint32_t i = 0; i < snap->tracks.size(); ++i) by_rank[index.rank(i)] = snap->tracks[i];
    EXPECT_EQ(by_rank, by_key);
}

TEST(WordIndex, EmptyList) {
    auto none = std::make_shared<const std::vector<TrackPtr>>();
    const WordIndex index(none, *none, true);
    EXPECT_TRUE(index.match({u8("love")}).empty());
    EXPECT_TRUE(index.match({}).empty());
}

}  // namespace
}  // namespace quarlo::test
