// The world view: what DJs play right before and after the song now, from the DJ-set store and
// the public tracklists, each neighbour shown as the DJ's own file, a Telegram post or an idea
// row, ranked by how often it was played there and how well it mixes with the song.
#include "library/library.h"
#include "search/search.h"
#include "text/keys.h"
#include "ui/outside_match.h"
#include "ui/search_popup.h"
#include "ui/ui_log.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTimer>
#include <algorithm>
#include <unordered_set>

namespace quarlo {

namespace {

constexpr double BEFORE_WEIGHT = 0.7;
constexpr double KEY_BONUS = 1.5;
// How long a waiting reference waits, in steps of WAIT_STEP_MS, for the running lookup to let go.
constexpr int WAIT_TRIES = 40;
constexpr int WAIT_STEP_MS = 25;

QString side_of(std::int64_t after, std::int64_t before) {
    if (after != 0 && before != 0) return QStringLiteral("לפני ואחרי");
    if (after != 0) return QStringLiteral("אחרי");
    return QStringLiteral("לפני");
}

struct Scored {
    int group;
    double total;
    std::size_t position;
    TrackPtr row;
    QString reason;
};

}  // namespace

ui::OutsideLists SearchPopup::_outside_lists() {
    const auto snapshot = searcher.lib ? searcher.lib() : nullptr;
    const auto posts = telegram && searcher.tg ? searcher.tg() : nullptr;
    _outside.prepare(snapshot, posts);
    ui::OutsideLists lists = _outside.lists(snapshot, posts);
    if (!lists.library_words) lists.library = &searcher.current_index();
    return lists;
}

void SearchPopup::_prepare_outside() {
    _outside.prepare(searcher.lib ? searcher.lib() : nullptr, telegram && searcher.tg ? searcher.tg() : nullptr);
}

TrackPtr SearchPopup::match_world(const QString& name) { return ui::match_world(name, _outside_lists()); }

std::pair<TrackPtr, bool> SearchPopup::match_song(const QString& artist, const QString& title) {
    return ui::match_song(artist, title, _outside_lists());
}

void SearchPopup::show_world() {
    if (!world) return;
    auto [ref, where] = reference_track();
    if (!ref) {
        show_message(QStringLiteral("אין שיר לחפש אחריו — חפש ובחר שיר, או הפעל Broadcast ב-Traktor."));
        return;
    }
    _world_ref = ref;
    _world_where = where;
    // Built while the lookup runs, so that its answer is matched by words, not by scans.
    _prepare_outside();
    if (_start_world_lookup()) {
        _world_waiting.reset();
        return;
    }
    // A lookup still runs: its answer belongs to the earlier song and is dropped; this song is
    // looked up as soon as it ends, so the press is not lost.
    _world_waiting = _mode;
}

bool SearchPopup::_start_world_lookup() {
    if (!world->lookup(_world_ref)) return false;
    _leave_search(QStringLiteral("world"));
    // The rows shown belong to the view whose button is lit: the earlier view's rows go now, and
    // the neighbours come with the answer (a failed lookup leaves the view empty).
    reasons = std::make_shared<Reasons>();
    fill({});
    _set_fitted_status(QStringLiteral("🌍 מחפש בסטים של דיג'יים בארץ ובעולם: "), _world_ref->display,
                       QStringLiteral("…"));
    return true;
}

void SearchPopup::_run_waiting_world(int tries) {
    // Only while the DJ is still where 🌍 was pressed; another view or a hidden window drops it.
    if (!world || !_world_ref || !_world_waiting || *_world_waiting != _mode || !isVisible()) {
        _world_waiting.reset();
        return;
    }
    if (_start_world_lookup()) {
        _world_waiting.reset();
        return;
    }
    if (tries > 0) QTimer::singleShot(WAIT_STEP_MS, this, [this, tries] { _run_waiting_world(tries - 1); });
    else _world_waiting.reset();
}

void SearchPopup::on_world_done(const TrackPtr& ref, const WorldRows& results, const QString& error, bool final) {
    if (ref.get() != _world_ref.get() || !isVisible() || _mode != QStringLiteral("world")) {
        if (final && _world_waiting && ref.get() != _world_ref.get()) _run_waiting_world(WAIT_TRIES);
        return;
    }
    if (!final && results.empty()) return;
    if (!error.isEmpty()) {
        show_message(QStringLiteral("🌍 ") + error);
        return;
    }
    if (results.empty()) {
        const QString note = world && world->il && world->il->syncing
                                 ? QStringLiteral("  (הסטים של הדיג'יים הישראלים עוד נאספים מיוטיוב…)")
                                 : QString();
        show_message(QStringLiteral("🌍 אף דיג'יי (בארץ או בעולם) לא תיעד מה ניגן ליד ") + ref->display +
                     QStringLiteral(" — נסה ★") + note);
        return;
    }

    std::vector<Scored> scored;
    std::unordered_set<const Track*> seen;
    int store_count = 0, fit_count = 0;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const WorldRow& r = results[i];
        TrackPtr row = match_world(r.name);
        if (row->source == QLatin1String("world") && r.track) row = r.track;
        if (!seen.insert(row.get()).second) continue;
        QString reason;
        double score = 0;
        const bool store = r.src == QLatin1String("il");
        if (store) {
            ++store_count;
            const std::int64_t n = r.count != 0 ? r.count : 1;
            reason = QStringLiteral("🇮🇱 ") +
                     (n == 1 ? QStringLiteral("בסט אחד") : QStringLiteral("ב-") + QString::number(n) + QStringLiteral(" סטים")) +
                     QStringLiteral(" · ") + side_of(r.after, r.before);
            score = double(r.after) + BEFORE_WEIGHT * double(r.before);
        } else {
            const std::int64_t n = r.count;
            reason = n == 1 ? QStringLiteral("🌍 בסט אחד") : QStringLiteral("🌍 ב-") + QString::number(n) + QStringLiteral(" סטים");
            // Wiki rows always carry their sides here; a row without any side counts as "after" its count.
            const bool sides = r.after != 0 || r.before != 0;
            if (sides) reason += QStringLiteral(" · ") + side_of(r.after, r.before);
            score = double(sides ? r.after : n) + BEFORE_WEIGHT * double(r.before);
        }
        const bool key_fit = !ref->key.isEmpty() && !row->key.isEmpty() && keys::harmonic_match(ref->key, row->key);
        const double tempo_fit = keys::bpm_fit(ref->bpm, row->bpm);
        if (key_fit || tempo_fit > 0) {
            ++fit_count;
            reason += QStringLiteral(" · ") + (key_fit && tempo_fit > 0 ? QStringLiteral("מתאים בסולם ובקצב")
                                               : key_fit                 ? QStringLiteral("מתאים בסולם")
                                                                         : QStringLiteral("מתאים בקצב"));
        }
        scored.push_back({store ? 0 : 1, score + (key_fit ? KEY_BONUS : 0.0) + tempo_fit, i, std::move(row),
                          std::move(reason)});
    }
    std::sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
        if (a.group != b.group) return a.group < b.group;
        if (a.total != b.total) return a.total > b.total;
        return a.position < b.position;
    });

    std::vector<TrackPtr> rows;
    auto why = std::make_shared<Reasons>();
    for (Scored& s : scored) {
        why->set(s.row, s.reason);
        rows.push_back(s.row);
    }
    const TrackPtr kept = final && !results.empty() && !this->results.empty() ? selected_track() : nullptr;
    {
        const QSignalBlocker block(edit);
        edit->clear();
    }
    reasons = std::move(why);
    fill(rows);
    if (kept)
        for (std::size_t r = 0; r < this->results.size(); ++r)
            if (this->results[r].get() == kept.get()) {
                _select_row(int(r));
                break;
            }

    const auto mine = std::count_if(rows.begin(), rows.end(), [](const TrackPtr& t) { return t->source == QLatin1String("local"); });
    const auto on_tg = std::count_if(rows.begin(), rows.end(), [](const TrackPtr& t) { return t->source == QLatin1String("telegram"); });
    QStringList parts = {QStringLiteral("🇮🇱 ") + QString::number(store_count) + QStringLiteral(" מדיג'יים ישראלים"),
                         QString::number(fit_count) + QStringLiteral(" מתאימים בסולם/קצב"),
                         QStringLiteral("יש לך ") + QString::number(mine) + QStringLiteral(", בטלגרם ") +
                             QString::number(on_tg)};
    if (!final) parts << QStringLiteral("🌍 עוד מחפש בסטים בעולם…");
    _set_fitted_status(QStringLiteral("🌍 מה מנגנים ליד (") + _world_where.value_or(QString()) + QStringLiteral("): "),
                       ref->display, QString(), parts);
}

void SearchPopup::_set_fitted_status(const QString& head, const QString& name, const QString& tail,
                                     const QStringList& parts) {
    _fitted_status = FittedStatus{head, name, tail, parts, QString()};
    _refit_status();
}

void SearchPopup::_refit_status() {
    if (!_fitted_status) return;
    FittedStatus& f = *_fitted_status;
    // Another text took the line since: it is not this one's to change.
    if (!f.shown.isNull() && status->text() != f.shown) {
        _fitted_status.reset();
        return;
    }
    const QString sep = QStringLiteral("   ·   ");
    QString rest;
    for (const QString& p : f.parts) rest += sep + p;
    QString text = f.head + f.name + f.tail + rest;
    const QFontMetrics metrics = status->fontMetrics();
    const int width = status->contentsRect().width() - 2 * status->margin();
    if (width > 0 && metrics.horizontalAdvance(text) > width) {
        // The counts matter more than the whole name: the name gives way, and the counts get a
        // line of their own rather than being cut.
        const int room = width - metrics.horizontalAdvance(f.head + f.tail);
        text = f.head + metrics.elidedText(f.name, Qt::ElideMiddle, std::max(room, 0)) + f.tail;
        QString line;
        for (const QString& p : f.parts) {
            if (!line.isEmpty() && metrics.horizontalAdvance(line + sep + p) > width) {
                text += QLatin1Char('\n') + line;
                line.clear();
            }
            line += (line.isEmpty() ? QString() : sep) + p;
        }
        if (!line.isEmpty()) text += QLatin1Char('\n') + line;
    }
    f.shown = text;
    if (status->text() != text) status->setText(text);
}

}  // namespace quarlo
