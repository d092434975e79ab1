// Whether the DJ program really took the song after an automatic load onto deck A or B: counted
// for the session report, and on a miss told at once. Traktor, Rekordbox and VirtualDJ are judged
// by the drag's result; Serato by its own record of what its decks hold, read a few times since
// Serato writes it within about a second. A Traktor miss also teaches: a refused screen point is
// distrusted for the session, a refused spot is dropped, and the DJ may teach the spot again.
#include "deck/deck_loader.h"

#include "core/djsoft.h"
#include "deck/messages.h"
#include "ui/search_popup.h"
#include "ui/ui_log.h"
#include "util/log.h"

#include <QElapsedTimer>
#include <QTimer>
#include <limits>

namespace quarlo {

namespace {

QString origin(const std::optional<QString>& via) { return via.value_or(QStringLiteral("x")); }

QString serato_text(const std::optional<deck::SeratoDeck>& d) {
    return d ? QStringLiteral("(%1, %2)").arg(d->loaded, 0, 'f', 3).arg(d->path) : QStringLiteral("None");
}

qint64 monotonic_ms() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

}  // namespace

void DeckLoader::_check_drop(Qt::DropAction result, int deck_no, QPoint at, const std::optional<QString>& via_,
                             TrackPtr song) {
    const QString name = deck_no == 1 ? QStringLiteral("B") : QStringLiteral("A");
    const DJApp& app = djsoft::current();
    const deck::DropVerdict verdict = deck::judge_drop(result, &app == &djsoft::VIRTUALDJ);
    if (verdict.taken) {
        count(QStringLiteral("load_ok_") + origin(via_));
        // The song-now line names a song only once a deck holds it.
        if (song) popup.set_last_loaded(std::move(song));
        return;
    }
    count(QStringLiteral("load_miss_") + origin(via_) + QLatin1Char('_') + verdict.kind);
    qCWarning(lcUi, "deck %s did not take the drop at %s (%s, target by %s)", qUtf8Printable(name),
              qUtf8Printable(point_text(at)), qUtf8Printable(deck::action_name(result)),
              qUtf8Printable(via_.value_or(QStringLiteral("None"))));
    look.forget();
    const bool on_list = verdict.kind == QLatin1String("list");
    _report_miss(name, on_list ? QStringLiteral("list") : QStringLiteral("refused"), std::nullopt, via_);
    if (&app != &djsoft::TRAKTOR) {
        Q_EMIT message(deck::msg::not_taken(djsoft::deck_name(deck_no != 0)));
        return;
    }
    if (via_ == QLatin1String("screen")) bad_auto.insert(name);
    if (via_ == QLatin1String("spot")) {
        session_spots.erase(name);
        forget(name, _rect());
    }
    asked.erase(name);
    Q_EMIT message(deck::msg::traktor_missed(name, on_list));
}

void DeckLoader::_check_serato(int deck_no, const QString& path, QPoint at, const std::optional<QString>& via_, int tries,
                               TrackPtr song) {
    check_serato_with(SeratoCheck{deck_no, path, at, via_, std::move(song), nullptr}, tries);
}

void DeckLoader::check_serato_with(SeratoCheck check, int tries) {
    if (!serato.ready()) {
        qCInfo(lcUi, "serato load check: Serato's files are not read here; no verdict");
        return;
    }
    // Serato's database may be busy for seconds: the UI thread never waits for it.
    const qint64 asked_at = monotonic_ms();
    const std::int64_t deck_no = check.deck + 1;
    start_worker(QStringLiteral("serato load check"), [guard = guard_, reader = serato, deck_no, check, tries, asked_at] {
        std::optional<std::optional<deck::SeratoDeck>> got;
        try {
            const QStringList dirs = reader.dirs();
            const deck::SeratoDecks now = reader.loaded_now_any(dirs);
            if (!now.empty() || reader.live_session(dirs)) {
                const auto it = now.find(deck_no);
                got = it == now.end() ? std::nullopt : std::optional<deck::SeratoDeck>(it->second);
            }
        } catch (...) {
            log::error_current(lcUi(), QStringLiteral("serato load check"));
        }
        post(guard, [check, tries, got, asked_at](DeckLoader& loader) { loader.serato_verdict(check, tries, got, asked_at); });
    });
}

void DeckLoader::serato_verdict(const SeratoCheck& check, int tries, std::optional<std::optional<deck::SeratoDeck>> got,
                                qint64 asked_at) {
    if (!got) return;  // Serato is not live, or its files could not be read: no verdict
    const QString name = check.deck == 1 ? QStringLiteral("B") : QStringLiteral("A");
    double drag_start = -std::numeric_limits<double>::infinity();
    std::optional<std::optional<deck::SeratoDeck>> before;
    if (check.base) {
        std::lock_guard lock(check.base->mutex);
        drag_start = check.base->drag_start;
        before = check.base->before;
    }
    if (deck::serato_took(*got, check.path, drag_start, before)) {
        count(QStringLiteral("load_ok_") + origin(check.via));
        qCInfo(lcUi, "serato: deck %s has the song (Serato's live record)", qUtf8Printable(name));
        if (check.song) popup.set_last_loaded(check.song);
        return;
    }
    if (tries > 1) {
        const int wait = int(std::max<qint64>(0, timing.serato_next - (monotonic_ms() - asked_at)));
        QTimer::singleShot(wait, this, [this, check, tries] { check_serato_with(check, tries - 1); });
        return;
    }
    count(QStringLiteral("load_miss_") + origin(check.via) + QStringLiteral("_serato"));
    qCWarning(lcUi, "serato: deck %s did not get the drop at %s (target by %s; session says %s)", qUtf8Printable(name),
              qUtf8Printable(point_text(check.target)), qUtf8Printable(check.via.value_or(QStringLiteral("None"))),
              qUtf8Printable(serato_text(*got)));
    Q_EMIT message(deck::msg::not_taken(djsoft::deck_name(check.deck != 0)));
}

}  // namespace quarlo
