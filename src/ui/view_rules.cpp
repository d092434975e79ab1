/*
 * Picks the songs for two views out of a track list: those that fit a reference song by key and
 * tempo, and those that arrived in the last NEW_DAYS days. Both passes keep local songs only, sort
 * light rows with a stable sort and pair the chosen songs with a short reason text. new_songs also
 * counts the totals from which new_songs_status words its line.
 */
#include "ui/view_rules.h"

#include "text/keys.h"
#include "text/textutil.h"
#include "ui/formats.h"
#include "ui/palette.h"

#include <QDateTime>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <tuple>

namespace quarlo::ui {

std::vector<Match> find_matches(const Track& ref, const std::vector<TrackPtr>& tracks) {
    struct Target {
        double bpm;
        QString suffix;
    };
    // A reference at 120 BPM is compared at 120, 240 and 60, and the suffix of the target that
    // fits ends up in the reason.
    const Target targets[] = {{ref.bpm, QString()},
                              {ref.bpm * 2, QStringLiteral(" · BPM כפול")},
                              {ref.bpm / 2, QStringLiteral(" · חצי BPM")}};
    const QString ref_key = library::path_key(ref.path);
    struct Row {
        // Same key comes first, then the rounded BPM distance, then the play count. Rounding lets
        // play counts decide between close tempos: distances 0.1 and 0.4 both count as 0.
        std::tuple<int, double, std::int64_t> order;
        Match match;
    };
    std::vector<Row> rows;
    for (const TrackPtr& t : tracks) {
        if (t->source != QLatin1String("local") || t->bpm == 0.0 || t->key.isEmpty()) continue;
        if (!keys::harmonic_match(ref.key, t->key)) continue;
        const Target* hit = nullptr;
        double best = 0;
        for (const Target& target : targets) {
            const double d = std::abs(t->bpm - target.bpm);
            // The nearest target within MATCH_BPM wins, and on equal distance the earlier one
            // stays. For a reference at 100 and a song at 50 the distances are 50, 150 and 0, so
            // the half-BPM target is taken.
            if (d <= MATCH_BPM && (!hit || d < best)) {
                hit = &target;
                best = d;
            }
        }
        // The reference song itself, tested last since its path key is the costly test.
        if (!hit || library::path_key(t->path) == ref_key) continue;
        const bool same = t->key == ref.key;
        const QString why = (same ? QStringLiteral("🎯 אותו סולם") : QStringLiteral("🎯 סולם קרוב")) + hit->suffix;
        // ~n orders play counts from most to least like -n, and cannot overflow.
        rows.push_back(Row{{same ? 0 : 1, std::nearbyint(best), ~t->playcount}, Match(t, why)});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.order < b.order; });
    std::vector<Match> out;
    out.reserve(rows.size());
    for (Row& r : rows) out.push_back(std::move(r.match));
    return out;
}

NewSongs new_songs(const std::vector<TrackPtr>& tracks, const QString& typed, double now, QDate today) {
    NewSongs n;
    const double since = now - double(NEW_DAYS) * 86400.0;
    const QStringList words = textutil::normalize(typed).split(QRegularExpression(QStringLiteral("\\s+")),
                                                               Qt::SkipEmptyParts);
    n.words = !words.isEmpty();
    // (arrival, place in the snapshot) of the rows, sorted as plain numbers.
    std::vector<std::pair<double, std::uint32_t>> order;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const Track& t = *tracks[i];
        // The negated test also drops a NaN arrival time. total is counted before the word filter,
        // so the status can say how many of the new songs match.
        if (t.source != QLatin1String("local") || !(t.added >= since)) continue;
        ++n.total;
        if (n.words && !std::all_of(words.begin(), words.end(), [&](const QString& w) { return t.hay.contains(w); }))
            continue;
        order.emplace_back(t.added, std::uint32_t(i));
    }
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });

    // Local midnights of today and the days before it, so that a row's calendar day is found by
    // comparing seconds instead of converting each arrival time to a local date.
    std::vector<double> midnights;
    // Steps back by calendar date, because a day with a clock change isn't 86400 seconds long.
    const auto midnight_of = [&](long long days_back) {
        return double(QDateTime(today.addDays(-days_back), QTime(0, 0)).toSecsSinceEpoch());
    };
    // Finds the latest midnight at or before the arrival: yesterday at 23:00 lies before
    // midnights[0] but after midnights[1], which gives 1. Midnights are computed when first needed
    // and reused for later rows. A time after today also gives 0.
    const auto day_of = [&](double added) -> long long {
        for (long long k = 0;; ++k) {
            if (std::size_t(k) == midnights.size()) midnights.push_back(midnight_of(k));
            if (added >= midnights[std::size_t(k)]) return k;
            if (k > NEW_DAYS + 2) break;  // only an arrival time from a badly set clock gets here
        }
        return today.toJulianDay() - QDateTime::fromSecsSinceEpoch(qint64(std::floor(added))).date().toJulianDay();
    };
    // The loop in day_of returns at most NEW_DAYS + 3, the last slot here. Its fallback can give
    // other numbers, whose labels are made one by one.
    QString labels[NEW_DAYS + 4];
    n.rows.reserve(order.size());
    n.reasons.reserve(order.size());
    for (const auto& [added, i] : order) {
        const TrackPtr& t = tracks[i];
        n.rows.push_back(t);
        const long long d = day_of(added);
        if (d >= 0 && d < NEW_DAYS + 4) {
            QString& label = labels[d];
            if (label.isNull()) label = day_label(d);
            n.reasons.set(t, label);
        } else {
            n.reasons.set(t, day_label(d));
        }
    }
    return n;
}

QString new_songs_status(const NewSongs& n, bool scanning) {
    // total ignores the typed words, so a search without hits goes on to the next branch and
    // reports 0 of the total.
    if (n.total == 0) {
        QString s = QStringLiteral("🆕 לא נכנסו שירים חדשים למחשב ב-") + QString::number(NEW_DAYS) +
                    QStringLiteral(" הימים האחרונים");
        if (scanning) s += QStringLiteral("  (הסריקה עדיין רצה…)");
        return s;
    }
    if (n.words)
        return QStringLiteral("🆕 ") + QString::number(n.rows.size()) + QStringLiteral(" מתוך ") +
               QString::number(n.total) + QStringLiteral(" השירים החדשים מתאימים לחיפוש");
    return QStringLiteral("🆕 ") +
           (n.total == 1 ? QStringLiteral("שיר אחד נכנס") : QString::number(n.total) + QStringLiteral(" שירים נכנסו")) +
           QStringLiteral(" למחשב ב-") +
           QString::number(NEW_DAYS) + QStringLiteral(" הימים האחרונים · הקלד כדי לסנן");
}

}  // namespace quarlo::ui
