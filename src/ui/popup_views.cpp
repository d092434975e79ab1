// The views that replace the plain search: switching between them and the Tab cycle, the
// recommendations after the song now (★), the songs that mix with it (🎯) and the new songs (🆕).
#include "library/library.h"
#include "search/history.h"
#include "ui/formats.h"
#include "ui/palette.h"
#include "ui/search_popup.h"
#include "ui/ui_log.h"
#include "ui/view_rules.h"
#include "util/log.h"

#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>

namespace quarlo {

using namespace ui;

namespace {

// Moves the popup between the plain search and the views that replace it, in this order for the
// cycle. show_recommendations and show_matches take their song from reference_track and hand their
// rows to open_view, while show_new fills through fill_new. These paths enter by _leave_search,
// which saves the typed query before the edit is cleared. A view with nothing to show returns
// before _mode changes, and cycle_mode relies on that to move on to the next one.
const QStringList CYCLE = {QStringLiteral("search"), QStringLiteral("star"), QStringLiteral("world"),
                           QStringLiteral("match"), QStringLiteral("new")};

// Sets a dynamic property that the style sheet selects on, re-polishing only when it changes.
void set_look(QWidget* w, const char* name, bool on) {
    if (!w || w->property(name) == QVariant(on)) return;
    w->setProperty(name, on);
    // Qt does not re-evaluate property selectors when a property changes, so the style has to be
    // applied anew.
    w->style()->unpolish(w);
    w->style()->polish(w);
}

void clear_quietly(QLineEdit* edit) {
    // Blocked signals keep this clearing from being handled as typed text.
    const QSignalBlocker block(edit);
    edit->clear();
}

QString path_or_none(const TrackPtr& t) { return t ? t->path : QStringLiteral("None"); }

}  // namespace

void SearchPopup::set_mode(const QString& value) {
    // Counts only a real change into a view; setting the same mode again or going back to search
    // is not counted.
    if (value != _mode && value != QStringLiteral("search") && count) count(QStringLiteral("mode_") + value);
    _mode = value;
    const std::pair<QPushButton*, const char*> buttons[] = {
        {star, "star"}, {globe, "world"}, {match_btn, "match"}, {new_btn, "new"}};
    for (const auto& [button, key] : buttons) set_look(button, "active", value == QLatin1String(key));
    set_look(edit, "dim", value != QStringLiteral("search"));
}

void SearchPopup::cycle_mode(bool backwards) {
    // A mode that is not in the cycle gives -1, which becomes 0 and is treated as search.
    long long i = std::max<qsizetype>(0, CYCLE.indexOf(_mode));
    const QString was = CYCLE[i];
    for (int step = 0; step < CYCLE.size(); ++step) {
        // The index wraps both ways: forwards from "new" 4 + 1 becomes 0, and backwards from
        // "search" 0 - 1 becomes 4.
        i = floor_mod(i + (backwards ? -1 : 1), CYCLE.size());
        const QString& next = CYCLE[i];
        if (next == QStringLiteral("search")) {
            set_mode(QStringLiteral("search"));
            edit->setText(_saved_query);
            run_search();
            // Coming back from a view also closes the popup. If every view declined, the round
            // started and ended in search and the popup stays open.
            if (was != QStringLiteral("search")) hide_popup();
            return;
        }
        if (next == QStringLiteral("star")) show_recommendations();
        else if (next == QStringLiteral("world")) show_world();
        else if (next == QStringLiteral("match")) show_matches();
        else show_new();
        // An unchanged _mode means the view declined, so the loop tries the next. The steps equal
        // the size of the cycle, so it ends after one full round.
        if (_mode == next) return;
    }
}

bool SearchPopup::broadcast_counts() {
    if (!nowplaying) return false;
    return !nowplaying().title.isEmpty() && !_load_wins();
}

TrackPtr SearchPopup::playing_track() {
    // The order matters: a song on air that the library knows, then a broadcast without a match,
    // which gives null, and only then the last load.
    if (const TrackPtr song = _on_air()) return library.fresh(song);
    // A broadcast song that is not in the library is the song now all the same: the last load is
    // not playing, so its key must not mark the table.
    if (broadcast_counts()) return nullptr;
    return last_loaded();
}

std::pair<TrackPtr, QString> SearchPopup::reference_track() {
    if (const TrackPtr song = _on_air()) return {library.fresh(song), QStringLiteral("מתנגן עכשיו")};
    if (TrackPtr last = last_loaded()) return {std::move(last), QStringLiteral("השיר האחרון שטענת")};
    // The picked row is the last resort and counts only when it is a local file; otherwise the
    // result is null with an empty label.
    if (TrackPtr picked = selected_track(); picked && picked->source == QLatin1String("local"))
        return {std::move(picked), QStringLiteral("השיר המסומן")};
    return {nullptr, QString()};
}

void SearchPopup::_leave_search(const QString& mode) {
    // Saved only when leaving search. The views clear the edit, so saving on a move from star to
    // match would replace the query with empty text.
    if (_mode == QStringLiteral("search")) _saved_query = edit->text();
    set_mode(mode);
}

void SearchPopup::show_recommendations() {
    if (!history) return;
    const auto [ref, where] = reference_track();
    if (nowplaying) {
        // One reading serves both logged values, so they belong to the same moment.
        const OnAir np = nowplaying();
        qCInfo(lcUi, "★ pressed: now playing='%s' connected=%s -> ref=%s (%s)", qUtf8Printable(np.title),
               np.connected ? "True" : "False", qUtf8Printable(path_or_none(ref)), qUtf8Printable(where));
    } else {
        qCInfo(lcUi, "★ pressed: now playing=None connected=None -> ref=%s (%s)", qUtf8Printable(path_or_none(ref)),
               qUtf8Printable(where));
    }
    if (!ref) {
        show_message(QStringLiteral("אין שיר להמליץ אחריו — חפש ובחר שיר, או הפעל Broadcast ב-Traktor."));
        return;
    }
    std::vector<std::pair<TrackPtr, QString>> recs;
    try {
        // The history is refreshed before it is asked. If either call throws, the current view
        // stays as it is.
        history->reload_if_changed();
        recs = history->recommend(*ref, library.snapshot());
    } catch (...) {
        log::error_current(lcUi(), QStringLiteral("recommend"));
        return;
    }
    if (recs.empty()) {
        show_message(QStringLiteral("אין עדיין המלצות אחרי ") + ref->display);
        return;
    }
    for (auto& rec : recs) rec.second = QStringLiteral("⭐ ") + rec.second;
    open_view(QStringLiteral("star"), recs);
    status->setText(QStringLiteral("★ המלצות אחרי (") + where + QStringLiteral("): ") + ref->display);
    qCInfo(lcUi, "recommendations after %s: %d", qUtf8Printable(ref->path), int(recs.size()));
}

void SearchPopup::open_view(const QString& mode, const std::vector<std::pair<TrackPtr, QString>>& rows) {
    // Must come before the edit is cleared, because it reads the typed text.
    _leave_search(mode);
    clear_quietly(edit);
    auto why = std::make_shared<Reasons>();
    why->reserve(rows.size());
    std::vector<TrackPtr> songs;
    songs.reserve(rows.size());
    for (const auto& [song, reason] : rows) {
        why->set(song, reason);
        songs.push_back(song);
    }
    // Set before fill, which passes the current reasons to the table model along with the rows.
    reasons = std::move(why);
    fill(std::move(songs));
}

std::pair<TrackPtr, QString> SearchPopup::match_reference() {
    // The same song and label as the recommendations start from.
    return reference_track();
}

void SearchPopup::show_matches() {
    const auto [ref, where] = match_reference();
    if (!ref) {
        show_message(QStringLiteral("אין שיר להתאים אליו — טען שיר לדק, הפעל Broadcast ב-Traktor, או בחר שיר."));
        return;
    }
    // A BPM of 0 or an empty key means the song lacks that value, and there is nothing to match
    // on.
    if (ref->bpm == 0.0 || ref->key.isEmpty()) {
        show_message(QStringLiteral("🎯 לשיר ") + ref->display + QStringLiteral(" אין BPM או סולם בספרייה — אי אפשר להתאים"));
        return;
    }
    const std::vector<Match> recs = find_matches(*ref, *library.tracks());
    qCInfo(lcUi, "🎯 matches for %s (%s): %d", qUtf8Printable(ref->path), qUtf8Printable(where), int(recs.size()));
    if (recs.empty()) {
        show_message(QStringLiteral("🎯 אין במחשב שירים בסולם מתאים וב-BPM ±") + QString::number(MATCH_BPM) +
                     QStringLiteral(" ל-") + ref->display);
        return;
    }
    open_view(QStringLiteral("match"), recs);
    status->setText(QStringLiteral("🎯 מתאימים ל(") + where + QStringLiteral("): ") + ref->display +
                    QStringLiteral("  ·  \u2066") + whole(ref->bpm) + QStringLiteral(" BPM\u2069 ") + ref->key);
}

void SearchPopup::show_new() {
    // An open playlist view keeps its place; _mode stays unchanged.
    if (sp_mode) return;
    _leave_search(QStringLiteral("new"));
    clear_quietly(edit);
    fill_new();
}

void SearchPopup::fill_new(std::optional<QString> select_path) {
    // One clock reading gives both the time and the date, so they cannot fall on different sides
    // of midnight. It is in seconds, hence the factor of 1000.
    const double now = wall_clock();
    const QDate today = QDateTime::fromMSecsSinceEpoch(qint64(now * 1000.0)).date();
    NewSongs n = new_songs(*library.tracks(), edit->text(), now, today);
    reasons = std::make_shared<const Reasons>(std::move(n.reasons));
    // The reasons were moved out above; this gives the member a definite empty value before n is
    // read again.
    n.reasons = {};
    // Built before the rows are moved out of n, since the text is made from n.
    const QString text = new_songs_status(n, library.scanning.load());
    fill(std::move(n.rows));
    // Without a match the selection stays on the first row, which fill picked. Paths are compared
    // without regard to case.
    if (select_path) {
        const QString wanted = select_path->toLower();
        for (std::size_t r = 0; r < results.size(); ++r) {
            if (results[r]->path.toLower() == wanted) {
                _select_row(int(r));
                break;
            }
        }
    }
    status->setText(text);
}

}  // namespace quarlo
