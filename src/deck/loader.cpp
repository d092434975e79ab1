// The request that starts every automatic load, from the key press to the start of the mouse
// script: which songs, which drop point (the screen look, a taught spot or a calibrated point),
// and what the DJ is told when there is none. Also the DJ session's end and the loader's shared
// steps: a look at the DJ program's window now, the window rectangle spots are measured against,
// and the deck-miss record of the session report.
#include "deck/deck_loader.h"

#include "core/djsoft.h"
#include "core/settings.h"
#include "library/library.h"
#include "deck/messages.h"
#include "look/ocr.h"
#include "look/screen_look.h"
#include "os/sysutil.h"
#include "os/winutil.h"
#include "ui/formats.h"
#include "ui/palette.h"
#include "ui/search_popup.h"
#include "ui/ui_log.h"
#include "util/log.h"
#include "util/worker.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFileInfo>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QThread>
#include <QWindow>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <thread>

namespace quarlo {

using ui::PREP;

namespace {

const char* yes_no(bool v) { return v ? "True" : "False"; }

std::optional<QPoint> deck_point(const LookResult& view, const QString& letter) { return view.decks.find(letter); }

}  // namespace

QPoint parking_spot(const QWidget& window) {
    const qreal ratio = std::max<qreal>(1.0, window.devicePixelRatioF());
    const int far = int(-30000 / ratio);
    return {far, far};
}

namespace {

// Waits, at most `ms`, until `done` holds, letting the window system's news in meanwhile.
template <class Done>
void wait_for_window(int ms, Done done) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) {
        QThread::msleep(2);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

// Keeps the shown window at its parking spot for its lifetime, and brings it back where it was.
class WindowParking {
public:
    WindowParking(QWidget& window, SysUtil& os);
    ~WindowParking();
    WindowParking(const WindowParking&) = delete;
    WindowParking& operator=(const WindowParking&) = delete;

private:
    QWidget& window;
    SysUtil& os;
    const QPoint was;
    WindowId own{};
    QRect home;
};

// A window manager places a moved window a moment later (and may keep a strip of it on the
// screen). The search window is moved out for the look's picture and straight back: without
// waiting for the window system's word on each move, the picture may still show the window, and
// the late news of the first move lands after the second, leaving the window parked.
WindowParking::WindowParking(QWidget& window_, SysUtil& os_) : window(window_), os(os_), was(window_.pos()) {
    own = window.isVisible() ? WindowId(window.winId()) : WindowId{};
    home = own ? os.content_rect(own) : QRect();
    const QPoint spot = parking_spot(window);
    window.move(spot);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (home.isEmpty()) return;
    wait_for_window(300, [&] { return os.content_rect(own).topLeft() != home.topLeft(); });
}

WindowParking::~WindowParking() {
    try {
        window.move(was);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (home.isEmpty()) return;
        // Back where it was on the screen, and Qt agrees: news of the parking that came late
        // would otherwise have Qt take the window for parked.
        QElapsedTimer steady;
        steady.start();
        wait_for_window(500, [&] {
            if (window.pos() != was) {
                window.move(was);
                steady.restart();
            }
            return os.content_rect(own).topLeft() == home.topLeft() && steady.elapsed() >= 30;
        });
    } catch (...) {
        log::error_current(lcUi(), QStringLiteral("look"));
    }
}

}  // namespace

DeckLoader::DeckLoader(SearchPopup& popup_, Settings& settings_, QObject* parent)
    : QObject(parent), popup(popup_), settings(settings_), os(sysutil()), guard_(this) {
    look.ocr_missing = [] { return traktor_view::_ocr().missing(); };
    sleep_ms = [](int ms) {
        if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    };
    wall_clock = [] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; };
    connect(this, &DeckLoader::_begin, this, &DeckLoader::_do_drag, Qt::QueuedConnection);
}

DeckLoader::~DeckLoader() = default;

void DeckLoader::start_worker(const QString& name, std::function<void()> job) {
    ++*workers_;
    worker::start_worker(name, [running = workers_, job = std::move(job)] {
        const auto done = qScopeGuard([&] { --*running; });
        job();
    });
}

void DeckLoader::post(QPointer<DeckLoader> guard, std::function<void(DeckLoader&)> fn) {
    // The guard is read on the UI thread only, where the loader lives and dies.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard = std::move(guard), fn = std::move(fn)] {
            if (guard) fn(*guard);
        },
        Qt::QueuedConnection);
}

// --- the request -----------------------------------------------------------------------------

void DeckLoader::load(int deck_req) {
    if (deck_req != 0 && deck_req != 1 && deck_req != PREP) {
        qCWarning(lcUi, "load: unknown request %d", deck_req);
        return;
    }
    // 1. The songs.
    std::vector<TrackPtr> songs;
    if (deck_req == PREP) {
        for (const TrackPtr& t : popup.selected_tracks())
            if (t && t->source == QLatin1String("local")) songs.push_back(t);
    } else if (TrackPtr t = popup.selected_track()) {
        songs.push_back(std::move(t));
    }
    // 2.
    qCInfo(lcUi, "load %s tracks=%d first=%s busy=%s app=%s",
           qUtf8Printable(deck_req == PREP ? QStringLiteral("prep") : QStringLiteral("deck %1").arg(deck_req)), int(songs.size()),
           qUtf8Printable(songs.empty() ? QStringLiteral("[]") : songs.front()->path), yes_no(busy),
           qUtf8Printable(djsoft::current().key));
    // 3. Taking `busy` here keeps a second request out while this one looks at the screen (the
    // look lets Qt process events).
    if (songs.empty() || busy.exchange(true)) return;
    bool handed_over = false;
    const auto release = qScopeGuard([&] {
        if (!handed_over) busy = false;
    });
    if (!files_present(songs)) return;
    handed_over = load_steps(deck_req, songs);
}

bool DeckLoader::files_present(const std::vector<TrackPtr>& songs) {
    std::vector<TrackPtr> gone;
    QStringList names, paths;
    for (const TrackPtr& t : songs) {
        if (file_ok(t->path)) continue;
        gone.push_back(t);
        names << (t->display.isEmpty() ? QFileInfo(t->path).fileName() : t->display);
        if (!paths.contains(t->path)) paths << t->path;
    }
    if (gone.empty()) return true;
    qCWarning(lcUi, "load: file gone, nothing dragged: %s", qUtf8Printable(paths.join(QStringLiteral(", "))));
    const int row = popup.current_row();
    // What the next scan would do, done now: the song must not come back in the next search.
    try {
        popup.library.remove_files(paths);
    } catch (...) {
        log::error_current(lcUi(), QStringLiteral("forget gone files"));
    }
    popup.drop_rows(gone, row);
    Q_EMIT message(deck::msg::files_gone(names));
    return false;
}

bool DeckLoader::load_steps(int deck_req, const std::vector<TrackPtr>& songs) {
    const QString tray = os.tray_place();
    const QString letter = deck::letter_of(deck_req);
    // 1. The calibrated point and the message for a load without a drop point.
    std::optional<QPoint> calibrated =
        ui::stored_pair(settings.value(deck_req == PREP ? "prep_pos" : deck_req == 0 ? "deck_a" : "deck_b"));
    QString missing = deck_req == PREP ? deck::msg::prep_not_set(tray) : deck::msg::deck_not_set(letter, tray);

    // 4.
    count(deck_req == PREP ? QStringLiteral("load_prep") : QStringLiteral("load_") + letter);
    // 5.
    const DJApp& app = djsoft::current();
    const bool traktor = &app == &djsoft::TRAKTOR;
    // 6.
    if (deck_req == PREP && &app == &djsoft::REKORDBOX) return _rb_tag_start(songs);
    // 7.
    if (!traktor) {
        calibrated.reset();
        missing = deck::msg::screen_unread(app.name);
    }
    // 8.
    std::optional<LookResult> view;
    const bool looked = settings.flag("auto_positions") || !traktor;
    if (looked) view = _look();
    // 9.
    std::optional<QPoint> spot;
    if (traktor && !letter.isEmpty()) {
        if (const auto it = session_spots.find(letter); it != session_spots.end())
            spot = it->second;
        else
            spot = learned(letter, _rect(view));
    }
    // 10.
    std::optional<QPoint> point = calibrated;
    via = calibrated ? std::optional<QString>(QStringLiteral("manual")) : std::nullopt;
    const auto from_screen = [&](const std::optional<QPoint>& p) {
        point = p;
        via = p ? std::optional<QString>(QStringLiteral("screen")) : std::nullopt;
    };
    // 11.
    if (view) {
        if (deck_req == PREP) {
            from_screen(view->prep);
            missing = &app == &djsoft::SERATO      ? deck::msg::serato_prepare_closed()
                      : &app == &djsoft::VIRTUALDJ ? deck::msg::vdj_automix_closed()
                                                   : deck::msg::prep_not_shown(app.prep, app.name);
        } else {
            from_screen(deck_point(*view, letter));
            if (spot && (!point || bad_auto.contains(letter))) {
                qCInfo(lcUi, "deck %s %s: the user's taught spot %s", qUtf8Printable(letter),
                       point ? "rejected by Traktor before" : "not seen", qUtf8Printable(point_text(spot)));
                point = spot;
                via = QStringLiteral("spot");
            }
            if (!point && !view->decks.empty()) {
                // The look saw other decks but not this one: the layout may have changed since.
                if (popup.screen_look) popup.screen_look->valid = false;
                look.forget();
                sleep_ms(timing.retry_look);
                if (std::optional<LookResult> again = _look()) {
                    view = std::move(again);
                    from_screen(deck_point(*view, letter));
                }
            }
            missing = deck::msg::deck_not_shown(djsoft::deck_name(deck_req != 0), app.name);
            if (traktor && !asked.contains(letter)) missing += deck::msg::deck_not_shown_drag(letter);
        }
    }
    // 12.
    if (!point && spot) {
        point = spot;
        via = QStringLiteral("spot");
    }
    // 13.
    const bool no_ocr = !point && !view && look.ocr_missing && !look.ocr_missing().isEmpty();
    if (no_ocr) {
        count(QStringLiteral("ocr_missing"));
        missing = deck::msg::no_ocr(tray, letter);
    }
    const QString what = deck_req == PREP ? app.prep : QStringLiteral("דק ") + djsoft::deck_name(deck_req != 0);
    // 14.
    if (!point) {
        if (!letter.isEmpty()) _report_miss(letter, QStringLiteral("not found"), view);
        // A list or deck in the part off the screen is there all the same: telling the DJ to open
        // it would send them looking for something they see.
        if (looked && !no_ocr && _off_screen()) missing = deck::msg::off_screen(what, app.name);
        Q_EMIT message(missing);
        return false;
    }
    // A point that is not on the followed program's window would drop the song on whatever lies
    // there (another program, the desktop): refuse before anything moves.
    const WindowId window = os.traktor_window();
    const std::optional<QRect> visible = window ? os.visible_rect(window) : std::nullopt;
    if (!visible || !deck::on_window(deck::window_rect(*visible), *point)) {
        qCWarning(lcUi, "load: drop point %s (target by %s) is not on %s's window %s; nothing moved",
                  qUtf8Printable(point_text(point)), qUtf8Printable(via.value_or(QStringLiteral("None"))),
                  qUtf8Printable(app.name),
                  qUtf8Printable(visible ? deck::window_rect(*visible).text() : QStringLiteral("None")));
        Q_EMIT message(deck::msg::outside_window(what, app.name));
        return false;
    }
    // 15.
    start_drag(deck_req, songs, *point);
    return true;
}

void DeckLoader::end_session() {
    if (!session_spots.empty()) {
        QStringList letters;
        for (const auto& [letter, p] : session_spots) letters << letter;
        qCInfo(lcUi, "session deck spots cleared: %s", qUtf8Printable(QLatin1Char('[') + letters.join(QStringLiteral(", ")) + QLatin1Char(']')));
    }
    session_spots.clear();
    asked.clear();
    look.forget();
    bad_auto.clear();
    pending.reset();
    popup.pending_spot_text.clear();
    popup.show_spot_offer();
}

void DeckLoader::answer_tag(bool yes) {
    popup.tag_row->hide();
    if (!yes) return;
    settings.set("rb_tag_ready", true);
    qCInfo(lcUi, "rekordbox tag list: the user confirmed the key %s", qUtf8Printable(_rb_tag_key()));
    load(PREP);
}

// --- shared steps ----------------------------------------------------------------------------

std::optional<LookResult> DeckLoader::_look() {
    if (popup.screen_look && popup.screen_look->valid) return popup.screen_look->result();
    // A fresh picture, with the search window out of it for the time of the capture. Input stays
    // queued meanwhile, so no second request starts inside this one.
    popup.auto_loading = true;
    std::optional<ScreenShot> shot;
    {
        const auto done = qScopeGuard([&] {
            popup.auto_loading = false;
            if (popup.screen_look) popup.screen_look->valid = false;
        });
        const WindowParking parked(popup, os);
        sleep_ms(timing.look_settle);
        shot = look.capture(os);
    }
    if (!shot) return std::nullopt;
    try {
        return look.analysis(*shot, true);
    } catch (...) {
        log::error_current(lcUi(), QStringLiteral("traktor view"));
        return std::nullopt;
    }
}

bool DeckLoader::_off_screen() {
    const WindowId window = os.traktor_window();
    if (!window) return false;
    const QRect content = os.content_rect(window);
    if (content.isEmpty()) return false;
    // The visible part is the content clipped to its monitor, and none when hardly any is left.
    const std::optional<QRect> visible = os.visible_rect(window);
    return !visible || *visible != content;
}

std::optional<WindowRect> DeckLoader::_rect(const std::optional<LookResult>& view) {
    if (view && view->rect != WindowRect{}) return view->rect;
    const WindowId window = os.traktor_window();
    if (!window) return std::nullopt;
    const std::optional<QRect> visible = os.visible_rect(window);
    if (!visible) return std::nullopt;
    return deck::window_rect(*visible);
}

void DeckLoader::_report_miss(const QString& name, const QString& why, const std::optional<LookResult>& view,
                              const std::optional<QString>& via_) {
    try {
        const std::optional<WindowRect> rect = _rect(view);
        const WindowId window = os.traktor_window();
        count(QStringLiteral("deck_miss"));
        const DJApp& app = djsoft::current();
        QString version;
        // Only Traktor's own file version is known; another program's record must not carry it.
        if (&app == &djsoft::TRAKTOR)
            if (const auto v = os.traktor_version()) version = v->toString();
        const QString size = rect ? QStringLiteral("%1x%2").arg(rect->r - rect->l).arg(rect->b - rect->t) : QString();
        const double scale = window ? std::nearbyint(os.ui_scale(window, 1.0) * 100.0) / 100.0 : 0.0;
        QVariant seen;
        if (view) {
            QStringList letters;
            for (const auto& [letter, p] : view->decks) letters << letter;
            letters.sort();
            seen = letters;
        }
        deck_miss({{QStringLiteral("deck"), name},
                   {QStringLiteral("why"), why},
                   {QStringLiteral("via"), via_.value_or(QString())},
                   {QStringLiteral("software"), app.key},
                   {QStringLiteral("version"), version},
                   {QStringLiteral("window"), size},
                   {QStringLiteral("scale"), scale},
                   {QStringLiteral("seen"), seen},
                   {QStringLiteral("browser"), bool(view && view->prep)}});
    } catch (...) {
        log::error_current(lcUi(), QStringLiteral("deck miss report"));
    }
}

}  // namespace quarlo
