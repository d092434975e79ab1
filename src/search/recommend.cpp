// History::recommend: what to play after a song, from the DJ's own habits, tempo and key.
#include "search/history.h"

#include "search/local_songs.h"
#include "text/keys.h"

#include <algorithm>
#include <cmath>

namespace quarlo {
namespace {

// With fewer history candidates than this, songs that suit the reference are added.
constexpr std::size_t TOP_UP_BELOW = 15;

// after and near are kept beside base because they also decide which reason text is shown.
struct Candidate {
    TrackPtr track;
    double base = 0.0;
    int after = 0;
    double near = 0.0;
};

}  // namespace

std::vector<std::pair<TrackPtr, QString>> History::recommend(const Track& ref, const std::vector<TrackPtr>& tracks,
                                                             const QSet<QString>& exclude, std::size_t limit) const {
    // Works out the path keys of the whole list on each call; the temporary table lives until
    // recommend_in returns.
    return recommend_in(ref, tracks, search::LocalSongs(tracks), exclude, limit);
}

std::vector<std::pair<TrackPtr, QString>> History::recommend(const Track& ref,
                                                             const std::shared_ptr<const library::Snapshot>& snapshot,
                                                             const QSet<QString>& exclude, std::size_t limit) const {
    // A null snapshot counts as an empty library. It is one static object so that repeated calls
    // can find the table already made for it.
    static const auto empty = std::make_shared<const library::Snapshot>();
    const auto& snap = snapshot ? snapshot : empty;
    // The shared pointer returned here lives until the call ends, so the table stays valid even if
    // another thread has local_songs replace it meanwhile.
    return recommend_in(ref, snap->tracks, *search::local_songs(snap), exclude, limit);
}

// Gathers candidates from the history first, tops them up with suitable songs when they are few,
// then scores both kinds together. History candidates need not match in key or tempo; a match only
// raises their score.
std::vector<std::pair<TrackPtr, QString>> History::recommend_in(const Track& ref, const std::vector<TrackPtr>& tracks,
                                                                const search::LocalSongs& local,
                                                                const QSet<QString>& exclude, std::size_t limit) const {
    const QString ref_key = library::path_key(ref.path);
    auto fit = [&](const Track& t) { return keys::bpm_fit(ref.bpm, t.bpm); };
    // Songs of this computer by path key, in the order their keys first came; the later record
    // of a key wins only when a DJ program holds it.
    auto local_track = [&](const QString& k) -> const TrackPtr* {
        const std::optional<std::uint32_t> at = local.find(k, tracks);
        return at ? &tracks[local.chosen(*at)] : nullptr;
    };

    auto skipped = [&](const QString& k) { return k == ref_key || exclude.contains(k) || today.contains(k); };

    const KeyMap<int>& played_after = after_of(ref_key);
    const KeyMap<double>& played_near = near_of(ref_key);
    KeyMap<Candidate> table;
    // A key from the history without a local song is dropped. A key already in the table is passed
    // over, so a song found in both maps is entered once, with both its numbers.
    auto consider = [&](const QString& k) {
        const TrackPtr* t = local_track(k);
        if (!t || skipped(k) || table.contains(k)) return;
        const int* a = played_after.find(k);
        const double* n = played_near.find(k);
        Candidate c{*t, 0.0, a ? *a : 0, n ? *n : 0.0};
        // One direct succession outweighs much closeness: after 2 and near 2.5 give 20 + 5 = 25.
        c.base = 10.0 * c.after + 2.0 * c.near;
        table.insert_or_assign(k, std::move(c));
    };
    for (const auto& [k, weight] : played_near) consider(k);
    for (const auto& [k, count] : played_after) consider(k);

    if (table.size() < TOP_UP_BELOW) {
        // What the top-up asks of a song itself: plays, a key that mixes, a tempo that fits.
        const std::optional<CamelotCode> ref_code = keys::camelot(ref.key);
        // Without a readable key for ref nothing is added.
        for (std::uint32_t at = 0; ref_code && at < local.size(); ++at) {
            const search::LocalSongs::Facts& f = local.facts(at);
            // The stored facts are tested first because local.key has to work the path key out
            // again.
            if (!f.played || !f.key || !keys::harmonic_match(*ref_code, *f.key) || keys::bpm_fit(ref.bpm, f.bpm) <= 0)
                continue;
            const QString k = local.key(at, tracks);
            if (table.contains(k) || skipped(k)) continue;
            const TrackPtr& t = tracks[local.chosen(at)];
            // The play count is capped at 20, so base is at most 4 and stays below the 10 of a
            // single direct succession; 7 plays give 1.4. The zeros for after and near lead to the
            // last of the three reasons below.
            table.insert_or_assign(k, Candidate{t, 0.2 * double(std::min<std::int64_t>(t->playcount, 20)), 0, 0.0});
        }
    }

    struct Scored {
        double score;
        TrackPtr track;
        QString reason;
    };
    std::vector<Scored> scored;
    scored.reserve(table.size());
    for (const auto& [k, c] : table) {
        const Track& t = *c.track;
        const double f = fit(t);
        const bool harm = keys::harmonic_match(ref.key, t.key);
        // plays_of counts plays in the history sets, not the track's own playcount. A base of 25
        // with matching keys and 30 such plays gives 26.8 plus the tempo fit.
        const double score = c.base + (f + (harm ? 1.5 : 0.0) + 0.01 * plays_of(k));
        QString reason;
        if (c.after != 0) reason = QStringLiteral("ניגנת אחריו ") + QString::number(c.after) + QStringLiteral("×");
        else if (c.near != 0) reason = QStringLiteral("מאותם סטים");
        else reason = QStringLiteral("מתאים בסולם ובקצב");
        // Key and tempo are shown only when they count in the song's favour; a tempo of 127.6
        // appears as 128.
        QStringList details;
        if (harm && !t.key.isEmpty()) details << t.key;
        if (f > 0 && t.bpm != 0) details << QString::number(std::nearbyint(t.bpm), 'f', 0);
        if (!details.isEmpty()) reason += QStringLiteral(" · ") + details.join(QStringLiteral(" · "));
        scored.push_back({score, c.track, std::move(reason)});
    }
    // Songs of equal score stay in table order.
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });

    std::vector<std::pair<TrackPtr, QString>> out;
    for (std::size_t i = 0; i < scored.size() && i < limit; ++i) out.emplace_back(scored[i].track, std::move(scored[i].reason));
    return out;
}

}  // namespace quarlo
