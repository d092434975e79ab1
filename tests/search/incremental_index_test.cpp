// The search's prepared tables taken over from the previous snapshot answer exactly as tables
// built afresh, over rounds of songs added, removed, replaced and moved.
#include "search/fuzzy.h"
#include "search/search.h"
#include "support/song_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

namespace quarlo::test {
namespace {

// Songs whose names hold characters outside the fixed codes: Cyrillic, accents, emoji and,
// with `wide`, enough distinct CJK characters to use up the codes left.
std::vector<TrackPtr> unusual_songs(int first, int count, bool wide) {
    std::vector<TrackPtr> out;
    const QStringList names = {u8"Белая ночь", u8"Café Olé", u8"Fire 🔥 Night", u8"Ωmega Σound", u8"Ñandú"};
    for (int i = 0; i < count; ++i) {
        QString title = names[i % names.size()];
        if (wide) {
            for (int k = 0; k < 3; ++k) title += QChar(char16_t(0x4E00 + (first + i) * 3 + k));
        }
        out.push_back(make_song(QStringLiteral("C:\\Odd\\%1\\%2.mp3").arg(first + i).arg(title), title, {}));
    }
    return out;
}

QStringList queries_for(const std::vector<TrackPtr>& tracks, std::mt19937& rng) {
    QStringList queries = {u8"ночь", u8"🔥", "cafe", u8"Σ", u8"一", "love", u8"עומר", "a", "zzz", "original mix"};
    for (int k = 0; k < 60 && !tracks.empty(); ++k) {
        const TrackPtr& t = tracks[std::uniform_int_distribution<std::size_t>(0, tracks.size() - 1)(rng)];
        const QString& text = k % 4 == 0 ? t->tag_hay : t->hay;
        if (text.size() < 3) continue;
        const int at = std::uniform_int_distribution<int>(0, int(text.size()) - 2)(rng);
        queries << text.mid(at, std::uniform_int_distribution<int>(1, 7)(rng));
    }
    return queries;
}

// Everything a search reads from an index, compared between the two.
void expect_same_answers(const HayIndex& kept, const HayIndex& fresh, std::mt19937& rng, int round) {
    ASSERT_EQ(kept.size(), fresh.size());
    const std::vector<TrackPtr>& tracks = fresh.tracks();
    for (const QString& q : queries_for(tracks, rng)) {
        const QStringList words = search::words_of(q);
        for (auto text : {HayIndex::Text::Hay, HayIndex::Text::Tags}) {
            EXPECT_EQ(kept.match(words, text), fresh.match(words, text)) << "round " << round << ": " << q.toStdString();
        }
        // And both as the plain substring test finds.
        std::vector<TrackPtr> got;
        for (std::uint32_t i : kept.match(words)) got.push_back(tracks[i]);
        EXPECT_EQ(got, Searcher::_match(tracks, words)) << "round " << round << ": " << q.toStdString();
    }
    std::vector<std::uint32_t> a(tracks.size()), b(tracks.size());
    std::iota(a.begin(), a.end(), 0u);
    std::iota(b.begin(), b.end(), 0u);
    std::stable_sort(a.begin(), a.end(), [&](std::uint32_t x, std::uint32_t y) { return kept.before(x, y); });
    std::stable_sort(b.begin(), b.end(), [&](std::uint32_t x, std::uint32_t y) { return fresh.before(x, y); });
    EXPECT_EQ(a, b) << "round " << round;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        ASSERT_EQ(kept.local(i), fresh.local(i)) << "round " << round;
        ASSERT_EQ(kept.bpm(i), fresh.bpm(i)) << "round " << round;
        ASSERT_EQ(kept.compare_names(std::uint32_t(i), std::uint32_t(tracks.size() - 1 - i)),
                  fresh.compare_names(std::uint32_t(i), std::uint32_t(tracks.size() - 1 - i)))
            << "round " << round;
    }
}

// One round's change to the songs: some removed, some added (unusual ones among them), some
// replaced by equal copies, a stretch moved; every tenth round a wide set of new characters.
std::vector<TrackPtr> changed(std::vector<TrackPtr> tracks, std::mt19937& rng, int round,
                              const std::vector<TrackPtr>& pool) {
    auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    switch (round % 5) {
    case 0:
        break;  // nothing changed
    case 1:
        for (int k = 0; k < 20 && tracks.size() > 1; ++k) tracks.erase(tracks.begin() + std::ptrdiff_t(below(tracks.size())));
        break;
    case 2:
        for (int k = 0; k < 25; ++k) tracks.insert(tracks.begin() + std::ptrdiff_t(below(tracks.size() + 1)), pool[below(pool.size())]);
        for (const TrackPtr& t : unusual_songs(round * 10, 3, round % 10 == 7)) tracks.push_back(t);
        break;
    case 3:
        for (int k = 0; k < 15; ++k) {
            const std::size_t i = below(tracks.size());
            tracks[i] = std::make_shared<const Track>(*tracks[i]);
        }
        break;
    case 4: {
        const std::size_t from = below(tracks.size() / 2);
        std::rotate(tracks.begin() + std::ptrdiff_t(from), tracks.begin() + std::ptrdiff_t(from + 40),
                    tracks.begin() + std::ptrdiff_t(from + 120));
        break;
    }
    }
    if (round % 10 == 7) {
        for (const TrackPtr& t : unusual_songs(1000 + round * 100, 40, true)) tracks.push_back(t);
    }
    return tracks;
}

TEST(IncrementalIndex, TakenOverEqualsBuiltAfresh) {
    const std::vector<TrackPtr> pool = generated_library(800, 31);
    std::vector<TrackPtr> tracks(pool.begin(), pool.begin() + 500);
    for (const TrackPtr& t : unusual_songs(0, 10, false)) tracks.push_back(t);
    std::mt19937 rng(5);
    auto previous = std::make_unique<HayIndex>(snapshot_of(tracks, 1));
    for (int round = 1; round <= 24; ++round) {
        tracks = changed(std::move(tracks), rng, round, pool);
        const auto snap = snapshot_of(tracks, round + 1);
        // Given the previous index to read, or to take its tables when nothing changed.
        auto kept = round % 2 ? std::make_unique<HayIndex>(snap, previous.get())
                              : std::make_unique<HayIndex>(snap, std::move(previous));
        const HayIndex fresh(snap);
        expect_same_answers(*kept, fresh, rng, round);
        if (HasFatalFailure()) return;
        previous = std::move(kept);
    }
}

// Small chunks, so that the rounds keep some chunks, remake others and split or join runs: the
// index that shares them answers as one built afresh in one piece, typo matches included, and
// does share the storage of the chunks it kept.
TEST(IncrementalIndex, SharedChunksEqualBuiltAfresh) {
    const std::vector<TrackPtr> pool = generated_library(800, 33);
    std::vector<TrackPtr> tracks(pool.begin(), pool.begin() + 500);
    for (const TrackPtr& t : unusual_songs(0, 10, false)) tracks.push_back(t);
    std::mt19937 rng(8);
    constexpr std::size_t chunk = 16;
    auto previous = std::make_unique<HayIndex>(snapshot_of(tracks, 1), nullptr, chunk);
    for (int round = 1; round <= 30; ++round) {
        const std::vector<TrackPtr> before = tracks;
        tracks = changed(std::move(tracks), rng, round, pool);
        const auto snap = snapshot_of(tracks, round + 1);
        std::unique_ptr<HayIndex> kept;
        if (round % 2) {
            kept = std::make_unique<HayIndex>(snap, previous.get());
            // Songs whose codes lie where the previous index keeps them.
            const std::vector<std::uint32_t> from = search::shared_positions(before, tracks);
            std::size_t in_place = 0, shared = 0;
            for (std::size_t i = 0; i < from.size(); ++i) {
                if (from[i] == search::NOT_SHARED) continue;
                ++shared;
                in_place += kept->codes(i) == previous->codes(from[i]);
            }
            // From round 17 on, the CJK songs have used up the codes, and each index is built
            // afresh.
            if (round % 5 == 0 && round < 17) {
                EXPECT_EQ(in_place, tracks.size()) << "round " << round;
            }
            // A few songs retagged: the chunks around them are made anew, the rest kept.
            if (round % 5 == 3 && round < 17) {
                EXPECT_GT(in_place, shared / 3) << "round " << round;
                EXPECT_LT(in_place, shared) << "round " << round;
            }
        } else {
            kept = std::make_unique<HayIndex>(snap, std::move(previous));
        }
        const HayIndex fresh(snap);
        expect_same_answers(*kept, fresh, rng, round);
        for (int q = 0; q < 6; ++q) {
            const TrackPtr& t = tracks[std::uniform_int_distribution<std::size_t>(0, tracks.size() - 1)(rng)];
            QString text = t->hay.left(14);
            if (text.size() > 4) text.remove(2, 1);
            EXPECT_EQ(fuzzy::extract(text, *kept, 20, 70), fuzzy::extract(text, fresh, 20, 70))
                << "round " << round << ": " << text.toStdString();
        }
        if (HasFatalFailure()) return;
        previous = std::move(kept);
    }
}

TEST(IncrementalIndex, LocalNamesFollowTheSongs) {
    const std::vector<TrackPtr> pool = generated_library(600, 32);
    std::vector<TrackPtr> tracks(pool.begin(), pool.begin() + 300);
    std::shared_ptr<const library::Snapshot> snap = snapshot_of(tracks, 1);
    Searcher kept([&] { return snap; });
    std::mt19937 rng(6);
    // Probes: every song of the pool (some in the library, some not) and one name no song has.
    std::vector<TrackPtr> probes = pool;
    probes.push_back(make_song(QStringLiteral("C:\\Elsewhere\\Nobody Has This.mp3"), QStringLiteral("x"), {}));
    int held = 0;
    for (int round = 1; round <= 20; ++round) {
        tracks = changed(std::move(tracks), rng, round, pool);
        snap = snapshot_of(tracks, round + 1);
        Searcher fresh([&] { return snap; });
        kept.warm();
        for (const TrackPtr& t : probes) {
            const bool expected = fresh._have_locally(*t, snap->version, snap->tracks);
            ASSERT_EQ(kept._have_locally(*t, snap->version, snap->tracks), expected)
                << "round " << round << ": " << t->path.toStdString();
            held += expected ? 1 : 0;
        }
    }
    // Both answers were met.
    EXPECT_GT(held, 0);
    EXPECT_LT(held, 20 * int(probes.size()));
}

}  // namespace
}  // namespace quarlo::test
