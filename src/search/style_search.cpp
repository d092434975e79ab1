// Searcher::style_search: the songs of a music style in three tiers: 1) the DJ's folders,
// playlists, genres and names that say the style; 2) songs the DJ plays together with them, in
// the style's BPM range; 3) the rest of the BPM range, most played first.
#include "search/history.h"
#include "search/local_songs.h"
#include "search/search.h"
#include "text/textutil.h"

#include <algorithm>

namespace quarlo {
namespace {

QString padded(const QString& text) { return QLatin1Char(' ') + text + QLatin1Char(' '); }

// The reason of a song found through its tags: the first tag that says the style, else the
// style itself (a two-word match word may span two neighbouring tags).
QString tag_reason(const StyleRow& style, const Track& t) {
    for (const StyleTag& tag : t.tags) {
        if (styles::tag_matches(style, padded(textutil::normalize(tag.name))))
            return QStringLiteral("🏷 ") + tag.kind + QStringLiteral(": ") + tag.name;
    }
    return QStringLiteral("🏷 תגית: ") + style.name;
}

}  // namespace

std::vector<TrackPtr> Searcher::style_search(const StyleRow& style, const QString& query, std::size_t limit) {
    const HayIndex& index = index_for(snapshot());
    const std::vector<TrackPtr>& tracks = index.tracks();
    const std::size_t n = tracks.size();

    // Only texts holding a match word somewhere can hold it at the start of a word.
    std::vector<char> name_hit(n, 0), tag_hit(n, 0);
    for (const QString& m : style.match) {
        for (std::uint32_t i : index.match({m})) name_hit[i] = 1;
        for (std::uint32_t i : index.match({m}, HayIndex::Text::Tags)) tag_hit[i] = 1;
    }
    std::vector<char> listed(n, 0), by_tag(n, 0);
    std::vector<std::uint32_t> tier1;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (!index.local(i) || !(tag_hit[i] || name_hit[i])) continue;
        const Track& t = *tracks[i];
        if (tag_hit[i] && styles::tag_matches(style, t.tag_hay)) {
            by_tag[i] = 1;
            tier1.push_back(i);
        } else if (name_hit[i] && styles::tag_matches(style, t.hay)) {
            tier1.push_back(i);
        }
    }
    std::stable_sort(tier1.begin(), tier1.end(), [&](std::uint32_t a, std::uint32_t b) { return index.before(a, b); });
    for (std::uint32_t i : tier1) listed[i] = 1;

    const double lo = style.bpm ? style.bpm->low : 0;
    const double hi = style.bpm ? style.bpm->high : 0;
    auto in_range = [&](double v) { return !style.bpm || (lo <= v && v <= hi + 0.49); };

    // Tier 2: the neighbours of tier 1 in the DJ's sets, scored by their summed weights.
    std::vector<std::uint32_t> tier2;
    const QString reason2 = QStringLiteral("🎧 מנוגן אצלך עם ") + style.name;
    bool have_history = history != nullptr;
    if (have_history) {
        try {
            history->reload_if_changed();
        } catch (...) {
            have_history = false;
        }
    }
    if (have_history && !history->near.empty()) {
        const auto paths = search::local_songs(index.snapshot());
        History::KeyMap<double> scores;
        for (std::uint32_t i : tier1)
            for (const auto& [k, weight] : history->near_of(paths->key(paths->key_of(i), tracks))) scores[k] += weight;
        std::vector<std::pair<const QString*, double>> ranked;
        for (const auto& [k, score] : scores) ranked.emplace_back(&k, score);
        std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        for (const auto& [k, score] : ranked) {
            const std::optional<std::uint32_t> number = paths->find(*k, tracks);
            if (!number || score < 1) continue;
            const std::uint32_t i = paths->last(*number);
            if (listed[i] || index.bpm(i) == 0 || !in_range(index.bpm(i))) continue;
            tier2.push_back(i);
            listed[i] = 1;
        }
    }

    // Tier 3: most played first, then remixes, quality and name; only as many as fit.
    std::vector<std::uint32_t> tier3;
    if (style.bpm) {
        for (std::uint32_t i = 0; i < n; ++i)
            if (index.local(i) && !listed[i] && index.bpm(i) != 0 && in_range(index.bpm(i))) tier3.push_back(i);
        auto first = [&](std::uint32_t a, std::uint32_t b) {
            const HayIndex::Order &x = index.order(a), &y = index.order(b);
            if (x.playcount != y.playcount) return x.playcount > y.playcount;
            if (x.regular != y.regular) return !x.regular;
            if (x.quality != y.quality) return x.quality > y.quality;
            if (const int c = index.compare_names(a, b); c != 0) return c < 0;
            return a < b;
        };
        const std::size_t room = limit - std::min(limit, tier1.size() + tier2.size());
        const std::size_t keep = std::min(room, tier3.size());
        std::partial_sort(tier3.begin(), tier3.begin() + std::ptrdiff_t(keep), tier3.end(), first);
        tier3.resize(keep);
    }

    // The rows returned, each with its reason (none for songs found by their names alone).
    std::vector<TrackPtr> out;
    Reasons reasons;
    const QString reason3 = style.bpm ? QStringLiteral("⏱ BPM %1–%2").arg(style.bpm->low).arg(style.bpm->high) : QString();
    for (const auto* tier : {&tier1, &tier2, &tier3}) {
        for (std::uint32_t i : *tier) {
            if (out.size() >= limit) break;
            const Track* t = tracks[i].get();
            out.push_back(tracks[i]);
            if (tier == &tier1 && by_tag[i]) reasons[t] = tag_reason(style, *t);
            else if (tier == &tier2) reasons[t] = reason2;
            else if (tier == &tier3) reasons[t] = reason3;
        }
    }
    last_reasons = std::move(reasons);
    return out;
}

}  // namespace quarlo
