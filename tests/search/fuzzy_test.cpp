// The typo fallback gives exactly what RapidFuzz gives when every hay is scored: the same hays,
// the same scores, the same order, ties included.
#include "search/fuzzy.h"
#include "support/song_library.h"
#include "util/codepoints.h"

#include <gtest/gtest.h>
#include <rapidfuzz/fuzz.hpp>

#include <algorithm>
#include <random>

namespace quarlo::test {
namespace {

// Every hay scored: those at or above the cut-off, best first, the earlier first among equals.
std::vector<fuzzy::Match> brute_force(const QString& query, const std::vector<TrackPtr>& tracks, std::size_t limit,
                                      double cutoff) {
    const std::u32string q = cp::to_u32(query);
    std::vector<fuzzy::Match> all;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const double score = rapidfuzz::fuzz::partial_ratio(q, cp::to_u32(tracks[i]->hay), cutoff);
        if (score >= cutoff) all.push_back({i, score});
    }
    std::stable_sort(all.begin(), all.end(), [](const fuzzy::Match& a, const fuzzy::Match& b) { return a.score > b.score; });
    if (all.size() > limit) all.resize(limit);
    return all;
}

// A text of the library with one letter changed, dropped, doubled or swapped with the next.
QString typo(const QString& text, std::mt19937& rng) {
    std::u32string s = cp::to_u32(text);
    if (s.size() < 2) return text;
    const std::size_t at = std::uniform_int_distribution<std::size_t>(0, s.size() - 2)(rng);
    switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
    case 0: s[at] = s[at] == U'x' ? U'q' : U'x'; break;
    case 1: s.erase(at, 1); break;
    case 2: s.insert(at, 1, s[at]); break;
    default: std::swap(s[at], s[at + 1]); break;
    }
    return cp::from_u32(s);
}

// A piece of a hay (without its padding) from a random place, of about the given length.
QString piece(const QString& hay, std::size_t length, std::mt19937& rng) {
    const std::u32string s = cp::to_u32(hay.trimmed());
    if (s.size() <= length) return cp::from_u32(s);
    const std::size_t at = std::uniform_int_distribution<std::size_t>(0, s.size() - length)(rng);
    return cp::from_u32(s.substr(at, length));
}

// Songs whose hays stress the coding: equal names (ties), characters outside the usual
// alphabets and outside the Basic Multilingual Plane, empty and one-letter names.
std::vector<TrackPtr> odd_songs() {
    std::vector<TrackPtr> out;
    for (int i = 0; i < 30; ++i)
        out.push_back(make_song(QStringLiteral("C:\\odd\\tie%1\\Night Rain.mp3").arg(i), QStringLiteral("Night Rain"), QStringLiteral("Avicii")));
    out.push_back(make_song(QStringLiteral("C:\\odd\\ночь.mp3"), QStringLiteral("Белая ночь"), QStringLiteral("Ночные снайперы")));
    out.push_back(make_song(QStringLiteral("C:\\odd\\emoji.mp3"), QStringLiteral("Fire 🔥🔥 Night"), QStringLiteral("Ῥόδος Band")));
    out.push_back(make_song(QStringLiteral("C:\\odd\\cjk.mp3"), QStringLiteral("夜の雨 Night"), QStringLiteral("東京")));
    out.push_back(make_song(QStringLiteral("C:\\odd\\x.mp3"), QString(), QString()));
    out.push_back(make_song(QStringLiteral("C:\\odd\\--.mp3"), QString(), QString()));
    return out;
}

struct Case {
    QString query;
    double cutoff;
    std::size_t limit;
};

std::vector<Case> cases_for(const std::vector<TrackPtr>& tracks, unsigned seed) {
    std::mt19937 rng(seed);
    auto any_hay = [&] { return tracks[std::uniform_int_distribution<std::size_t>(0, tracks.size() - 1)(rng)]->hay; };
    std::vector<Case> out;
    for (int k = 0; k < 12; ++k) out.push_back({typo(piece(any_hay(), 4, rng), rng), 82, 20});    // short
    for (int k = 0; k < 12; ++k) out.push_back({typo(piece(any_hay(), 14, rng), rng), 82, 20});   // a name or two
    for (int k = 0; k < 6; ++k) out.push_back({typo(piece(any_hay(), 40, rng), rng), 82, 20});    // long
    for (int k = 0; k < 4; ++k) {
        // Longer than 64 characters and than most hays: the hay becomes the needle.
        out.push_back({typo(any_hay().trimmed() + u' ' + any_hay().trimmed(), rng), 82, 20});
    }
    // Lower cut-offs let many more hays through every bound; a large limit compares whole lists.
    for (int k = 0; k < 6; ++k) out.push_back({typo(piece(any_hay(), 3 + std::size_t(k) * 3, rng), rng), 60, 100000});
    for (const char* q : {"night rain", "nigth rian", "avici", "ночь", "🔥 night", "夜の", "fire 🔥", "xyz", "   ",
                          "ῥοδος", "abc", "אהבה", "אהבע"})
        out.push_back({QString::fromUtf8(q), 82, 20});
    out.push_back({QStringLiteral("night"), 82, 20});  // more than 20 full scores: ties at the edge
    return out;
}

void expect_same_as_brute_force(const std::vector<TrackPtr>& tracks, unsigned seed) {
    const HayIndex index(snapshot_of(tracks));
    const std::vector<Case> cases = cases_for(tracks, seed);
    std::size_t found = 0, full = 0;
    for (const Case& c : cases) {
        const auto fast = fuzzy::extract(c.query, index, c.limit, c.cutoff);
        const auto slow = brute_force(c.query, tracks, c.limit, c.cutoff);
        ASSERT_EQ(fast, slow) << "query \"" << c.query.toStdString() << "\" cut-off " << c.cutoff;
        found += !slow.empty();
        full += slow.size() == c.limit;
    }
    // The cases are worth their name: most find something, some fill the limit.
    EXPECT_GT(found, cases.size() * 2 / 3);
    EXPECT_GT(full, 3u);
}

TEST(Fuzzy, SameAsScoringEveryHay) {
    std::vector<TrackPtr> tracks = generated_library(21000, 11);
    for (const TrackPtr& t : odd_songs()) tracks.insert(tracks.begin() + std::ptrdiff_t(tracks.size() / 2), t);
    expect_same_as_brute_force(tracks, 3);
}

TEST(Fuzzy, SameWhenCharactersShareTheSpareCode) {
    // More distinct characters than codes: the rare ones share one code, and every bound must
    // still hold.
    std::vector<TrackPtr> tracks = generated_library(1500, 5);
    for (int k = 0; k < 300; ++k) {
        QString title;
        for (int j = 0; j < 6; ++j) title += QChar(char16_t(0x4E00 + (k * 7 + j * 13) % 400));
        tracks.push_back(make_song(QStringLiteral("C:\\cjk\\%1.mp3").arg(k), title + QStringLiteral(" night"), QStringLiteral("東京")));
    }
    for (const TrackPtr& t : odd_songs()) tracks.push_back(t);
    const HayIndex index(snapshot_of(tracks));
    ASSERT_TRUE(index.has_other());
    expect_same_as_brute_force(tracks, 9);
    for (const char* q : {"\xe4\xb8\x80\xe4\xb8\x8d night", "\xe4\xb8\x83\xe4\xb8\x8a\xe4\xb8\x8b"})
        EXPECT_EQ(fuzzy::extract(QString::fromUtf8(q), index, 20, 82), brute_force(QString::fromUtf8(q), tracks, 20, 82));
}

TEST(Fuzzy, EmptyLibrary) {
    const HayIndex index(snapshot_of({}));
    EXPECT_TRUE(fuzzy::extract(QStringLiteral("night"), index, 20, 82).empty());
}

}  // namespace
}  // namespace quarlo::test
