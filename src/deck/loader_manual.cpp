// Songs dragged out of the search window by hand, and what the loader learns from them: the
// window steps aside once the cursor leaves it, so the decks under it can take the drop, and a
// drop on a Traktor deck the screen look had not found becomes an offer to load that deck at
// that spot from now on (for this session, and for this window size in the settings).
#include "deck/deck_loader.h"

#include "core/djsoft.h"
#include "core/settings.h"
#include "deck/messages.h"
#include "deck/spots.h"
#include "look/screen_look.h"
#include "os/winutil.h"
#include "ui/search_popup.h"
#include "ui/ui_log.h"
#include "util/log.h"

#include <QCursor>
#include <QScopeGuard>
#include <QTimer>
#include <QUrl>

namespace quarlo {

// Runs one hand drag from start to finish on the UI thread: exec returns only when the drag has
// ended, and meanwhile the timer's ticks call step_aside. The window's position is saved before
// that, since step_aside may move it. A drop then goes to _offer_spot with the cursor's end point.
void DeckLoader::manual_drag(const std::vector<TrackPtr>& songs) {
    // 1.
    if (busy || songs.empty()) return;
    // A drag by hand offers the files too: a gone one must not reach the DJ program either.
    if (!files_present(songs)) return;
    // 2.
    std::optional<LookResult> view;
    // Copied before the drag because the look is marked invalid after it, while _offer_spot still
    // needs what was found when the drag began. With no valid look the view stays empty and
    // deck_at measures the window itself.
    if (popup.screen_look && popup.screen_look->valid) view = popup.screen_look->result();
    // 3.
    const QPoint back = popup.pos();
    popup.dragging = true;
    // 4.
    if (!aside_) {
        // Created at the first drag and reused, so timeout is connected just once. It repeats
        // until stopped, as the cursor may leave the window at any moment of the drag.
        aside_ = new QTimer(this);
        connect(aside_, &QTimer::timeout, this, &DeckLoader::step_aside);
    }
    aside_->setInterval(timing.step_aside);
    // Starting from "ignored" makes a failure count as no drop: the window comes back and no spot
    // is offered.
    Qt::DropAction result = Qt::IgnoreAction;
    // 5.
    try {
        auto* mime = new QMimeData;
        QList<QUrl> urls;
        for (const TrackPtr& t : songs) urls << QUrl::fromLocalFile(t->path);
        mime->setUrls(urls);
        aside_->start();
        qCInfo(lcUi, "manual drag start %d file(s), first %s", int(songs.size()), qUtf8Printable(songs.front()->path));
        result = drag_runner->exec(popup, mime, Qt::CopyAction | Qt::LinkAction, Qt::CopyAction);
    } catch (...) {
        log::error_current(lcUi(), QStringLiteral("manual drag"));
        result = Qt::IgnoreAction;
    }
    // 6.
    aside_->stop();
    // Read before the window is moved or hidden, because this point stands for the drop point and
    // the user's hand may already be moving on.
    const QPoint end = os.cursor_pos();
    popup.dragging = false;
    if (popup.screen_look) popup.screen_look->valid = false;
    // 7.-8.
    const bool dropped = result != Qt::IgnoreAction;
    qCInfo(lcUi, "manual drag result %s at %s", qUtf8Printable(deck::action_name(result)), qUtf8Printable(point_text(end)));
    count(QStringLiteral("drag_manual"));
    // 9.
    if (!dropped || popup.pinned()) {
        popup.move(back);
        popup.focus_popup();
    } else {
        popup.hide_popup(true);
    }
    // 10.
    if (dropped) _offer_spot(end, view, songs);
}

// The first test keeps a parked window from being moved at each tick. With a parking spot at x =
// -10000, a window at x = 200 passes (200 > -5000), and once parked it fails (-10000 > -5000).
void DeckLoader::step_aside() {
    const QPoint spot = parking_spot(popup);
    if (popup.x() > spot.x() / 2 && !popup.frameGeometry().contains(QCursor::pos())) popup.move(spot);
}

// Gives no deck outside Traktor, with auto_positions off, without a window rectangle, or for a
// point outside it. The right and bottom edges count as outside.
std::optional<QString> DeckLoader::deck_at(QPoint pt, const std::optional<LookResult>& view) {
    if (&djsoft::current() != &djsoft::TRAKTOR || !settings.flag("auto_positions")) return std::nullopt;
    std::optional<WindowRect> rect;
    if (view) {
        rect = view->rect;
    } else if (const WindowId window = os.traktor_window()) {
        if (const auto visible = os.visible_rect(window)) rect = deck::window_rect(*visible);
    }
    if (!rect) return std::nullopt;
    if (!(rect->l <= pt.x() && pt.x() < rect->r && rect->t <= pt.y() && pt.y() < rect->b)) return std::nullopt;
    // The preparation list and a 15 pixel band above it are no deck: with the list at y = 700, a
    // drop at 685 or lower on the screen is left out.
    if (view && view->prep && pt.y() >= view->prep->y() - 15) return std::nullopt;
    // Left or right half; the exact middle is the right half.
    return 2 * pt.x() < rect->l + rect->r ? QStringLiteral("A") : QStringLiteral("B");
}

void DeckLoader::_offer_spot(QPoint end, const std::optional<LookResult>& view, const std::vector<TrackPtr>& songs) {
    const std::optional<QString> found = deck_at(end, view);
    if (!found) return;
    const QString& letter = *found;
    // Set before the early returns below, so the song is named even when there is nothing to ask.
    popup.set_last_loaded(songs.front());
    if (view && view->decks.contains(letter) && !bad_auto.contains(letter)) return;
    if (session_spots.contains(letter) || asked.contains(letter)) return;
    const std::optional<WindowRect> rect = _rect(view);
    // A spot already learned for this window size moves to the new drop point without a question.
    // A deck in bad_auto goes on to the offer instead.
    if (learned(letter, rect) && !bad_auto.contains(letter)) {
        learn(letter, end, rect);
        return;
    }
    pending = std::make_pair(letter, end);
    popup.pending_spot_text = deck::msg::offer(letter, _arrow(letter));
    if (popup.isVisible()) popup.show_spot_offer();
}

// Deck A points left and B right; swap reverses both.
QString DeckLoader::_arrow(const QString& letter) const {
    return (letter == QLatin1String("A")) != settings.flag("swap") ? QStringLiteral("←") : QStringLiteral("→");
}

void DeckLoader::answer_spot(bool yes) {
    // Emptying pending first means a second answer finds no offer and stores nothing.
    const std::optional<std::pair<QString, QPoint>> offer = std::exchange(pending, std::nullopt);
    popup.pending_spot_text.clear();
    popup.show_spot_offer();
    if (offer) {
        const auto& [letter, end] = *offer;
        // Noted for a no as well, so the deck is not offered again until _check_drop clears it
        // after a missed load.
        asked.insert(letter);
        if (yes) {
            session_spots[letter] = end;
            learn(letter, end, _rect());
            qCInfo(lcUi, "deck %s: session spot from the user's drag %s", qUtf8Printable(letter), qUtf8Printable(point_text(end)));
            count(QStringLiteral("session_spot"));
            popup.show_message(deck::msg::spot_kept(letter, _arrow(letter)));
        }
    }
    popup.focus_popup();
}

// --- spots learned per window size ---

QString DeckLoader::_size_key(const WindowRect& rect) { return spots::size_key(rect); }

std::optional<QPoint> DeckLoader::learned(const QString& letter, const std::optional<WindowRect>& rect) const {
    if (!rect) return std::nullopt;
    return spots::learned(settings.value("learned_spots"), letter, *rect);
}

void DeckLoader::learn(const QString& letter, QPoint pt, const std::optional<WindowRect>& rect) {
    if (!rect) return;
    const spots::Json stored = spots::with_spot(settings.value("learned_spots"), letter, pt, *rect);
    // The fractions serve the log line only; with_spot gets the point itself.
    const auto [fx, fy] = spots::fractions(pt, *rect);
    settings.set("learned_spots", stored);
    qCInfo(lcUi, "deck %s: spot learned for window %s: [%s, %s]", qUtf8Printable(letter), qUtf8Printable(_size_key(*rect)),
           qUtf8Printable(QString::number(fx)), qUtf8Printable(QString::number(fy)));
}

// No letter means all decks, as the log text shows.
void DeckLoader::forget(const std::optional<QString>& letter, const std::optional<WindowRect>& rect) {
    settings.set("learned_spots", spots::without_spot(settings.value("learned_spots"), letter, rect));
    qCInfo(lcUi, "learned deck spots forgotten: %s", qUtf8Printable(letter.value_or(QStringLiteral("all"))));
}

bool DeckLoader::has_learned() const { return spots::any(settings.value("learned_spots")); }

}  // namespace quarlo
