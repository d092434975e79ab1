// The physical half of an automatic load. A worker thread plays a fixed mouse script with
// synthetic input (press on the search window, glide to the drop point, a small nudge, release)
// while the UI thread holds a real file drag of the songs, which the system's drag-and-drop loop
// moves with that mouse: the DJ program receives an ordinary file drop. Afterwards the window and
// the cursor go back, a preparation-list load is told, and the drag's result is judged. A
// watchdog cancels a drag that stays open.
#include "deck/deck_loader.h"

#include "core/djsoft.h"
#include "deck/messages.h"
#include "look/screen_look.h"
#include "os/winutil.h"
#include "ui/palette.h"
#include "ui/search_popup.h"
#include "ui/ui_log.h"
#include "util/log.h"

#include <QDrag>
#include <QScopeGuard>
#include <QTimer>
#include <QUrl>

namespace quarlo {

using ui::PREP;

namespace {

class QDragRunner : public DragRunner {
public:
    Qt::DropAction exec(QWidget& source, QMimeData* data, Qt::DropActions supported, Qt::DropAction preferred) override {
        // Never deleted here: Qt ends its life once the drop target has read the data.
        auto* drag = new QDrag(&source);
        drag->setMimeData(data);
        return drag->exec(supported, preferred);
    }
    void cancel() override { QDrag::cancel(); }
};

QMimeData* file_urls(const std::vector<TrackPtr>& songs) {
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const TrackPtr& t : songs) urls << QUrl::fromLocalFile(t->path);
    mime->setUrls(urls);
    return mime;
}

}  // namespace

std::unique_ptr<DragRunner> make_qdrag_runner() { return std::make_unique<QDragRunner>(); }

void DeckLoader::start_drag(int deck_req, std::vector<TrackPtr> songs, QPoint point) {
    popup.auto_loading = true;
    deck = deck_req;
    tracks = std::move(songs);
    target = point;
    home = popup.pos();
    orig = os.cursor_pos();
    src = os.drag_source(popup);
    started = std::make_shared<deck::OneShot>();
    serato_base_.reset();
    if (deck != PREP && &djsoft::current() == &djsoft::SERATO) {
        // What Serato says the deck holds before the drop, read beside the drag: the verdict
        // counts only a record this drag made.
        serato_base_ = std::make_shared<SeratoBaseline>();
        serato_base_->drag_start = wall_clock();
        if (serato.ready())
            start_worker(QStringLiteral("serato before load"), [reader = serato, base = serato_base_, deck_no = deck + 1] {
                try {
                    const deck::SeratoDecks now = reader.loaded_now_any(reader.dirs());
                    const auto it = now.find(deck_no);
                    std::lock_guard lock(base->mutex);
                    base->before = it == now.end() ? std::nullopt : std::optional<deck::SeratoDeck>(it->second);
                } catch (...) {
                    log::error_current(lcUi(), QStringLiteral("serato load check"));
                }
            });
    }
    start_worker(QStringLiteral("mouse script"),
                 [this, guard = guard_, started = started, s = src, t = target, sleep = sleep_ms,
                  timing = timing] { mouse_script(this, guard, started, s, t, sleep, timing); });
}

void DeckLoader::mouse_script(DeckLoader* self, QPointer<DeckLoader> guard, std::shared_ptr<deck::OneShot> started,
                              QPoint s, QPoint t, std::function<void(int)> sleep, deck::Timing timing) {
    SysUtil& os = self->os;
    bool begun = false;
    try {
        os.move_mouse(s);
        sleep(timing.at_source);
        os.left_down();
        sleep(timing.after_press);
        begun = true;
        Q_EMIT self->_begin();
        if (!started->wait_for(std::chrono::milliseconds(timing.start_wait))) {
            qCWarning(lcUi, "drag did not start in time; releasing the mouse");
        } else {
            sleep(timing.after_start);
            for (const QPoint& p : deck::glide(s, t)) {
                os.move_mouse(p);
                sleep(timing.glide_step);
            }
            for (const QPoint& p : deck::nudge(t)) {
                os.move_mouse(p);
                sleep(timing.nudge_step);
            }
            sleep(timing.before_release);
        }
    } catch (...) {
        log::error_current(lcUi(), QStringLiteral("mouse script"));
        if (!begun) {
            // No drag will start: the UI thread still has to give the window and `busy` back.
            post(guard, [](DeckLoader& loader) {
                loader.close_run(std::nullopt);
                Q_EMIT loader.message(deck::msg::failed());
            });
        }
    }
    try {
        os.left_up();
    } catch (...) {
        log::error_current(lcUi(), QStringLiteral("mouse script"));
    }
}

void DeckLoader::_do_drag() {
    std::optional<Qt::DropAction> result;
    const std::shared_ptr<deck::OneShot> run_started = started;
    try {
        popup.dragging = true;
        cancelled_ = false;
        popup.move(parking_spot(popup));
        QMimeData* mime = file_urls(tracks);
        if (run_started) run_started->set();
        qCInfo(lcUi, "drag start %d file(s), first %s -> %s", int(tracks.size()), qUtf8Printable(tracks.front()->path),
               qUtf8Printable(point_text(target)));
        watchdog_ = new QTimer(this);
        watchdog_->setSingleShot(true);
        connect(watchdog_, &QTimer::timeout, this, &DeckLoader::_cancel_stuck_drag);
        watchdog_->start(timing.watchdog);
        const auto stop_watchdog = qScopeGuard([this] {
            watchdog_->stop();
            watchdog_->deleteLater();
            watchdog_ = nullptr;
        });
        // Copy or Link only: a drop target must never be offered to move the DJ's file away.
        result = drag_runner->exec(popup, mime, Qt::CopyAction | Qt::LinkAction, Qt::CopyAction);
    } catch (...) {
        log::error_current(lcUi(), QStringLiteral("drag"));
        if (run_started) run_started->set();
        result.reset();
    }
    if (result) {
        qCInfo(lcUi, "drag result %s (target by %s)", qUtf8Printable(deck::action_name(*result)),
               qUtf8Printable(via.value_or(QStringLiteral("None"))));
        if (deck != PREP) {
            const TrackPtr song = tracks.front();
            if (&djsoft::current() == &djsoft::SERATO) {
                QTimer::singleShot(timing.serato_first, this,
                                   [this, check = SeratoCheck{deck, song->path, target, via, song, serato_base_}] {
                                       check_serato_with(check, 4);
                                   });
            } else {
                QTimer::singleShot(0, this, [this, r = *result, d = deck, t = target, v = via, song] { _check_drop(r, d, t, v, song); });
            }
        }
    }
    close_run(result);
    if (!result) Q_EMIT message(deck::msg::failed());
}

void DeckLoader::close_run(std::optional<Qt::DropAction> result) {
    // 1.
    popup.auto_loading = false;
    popup.dragging = false;
    // 2.
    const DJApp& app = djsoft::current();
    QString text;
    // A cancelled drag dropped nothing: the DJ hears only that it got stuck.
    if (deck == PREP && result && !cancelled_) {
        if (&app == &djsoft::REKORDBOX && *result == Qt::IgnoreAction) {
            text = deck::msg::prep_refused(app.prep);
        } else {
            popup.mark_prep_added(tracks);
            text = deck::msg::prep_added(int(tracks.size()), app.prep);
        }
    }
    // 3. A run that failed before its drag brings the window back for another try.
    if (popup.pinned() || !result) {
        popup.move(home);
        popup.focus_popup();
    } else {
        popup.hide_popup(true);
    }
    // 4.
    if (!text.isEmpty()) Q_EMIT message(text);
    // 5.
    QTimer::singleShot(timing.cursor_back, this, [this, back = orig] {
        try {
            os.move_mouse(back);
        } catch (...) {
            log::error_current(lcUi(), QStringLiteral("drag"));
        }
    });
    // 6.
    if (popup.screen_look) popup.screen_look->valid = false;
    // 7.
    busy = false;
}

void DeckLoader::_cancel_stuck_drag() {
    qCWarning(lcUi, "drag still open after 4 s — cancelling it");
    cancelled_ = true;
    try {
        os.left_up();
    } catch (...) {
        log::error_current(lcUi(), QStringLiteral("drag"));
    }
    drag_runner->cancel();
    Q_EMIT message(deck::msg::stuck());
}

}  // namespace quarlo
