#include "app/nowplaying_wiring.h"

#include <QCoreApplication>
#include <QPointer>

#include "core/djsoft.h"
#include "core/settings.h"
#include "library/library.h"
#include "library/serato_db.h"
#include "ui/search_popup.h"
#include "util/log.h"
#include "util/log_repeated.h"
#include "util/worker.h"

namespace quarlo::app {

namespace {
QUARLO_LOGGER(lc, "quarlo")
}

NowPlayingParts::NowPlayingParts(SearchPopup& popup, Library& library, Settings& settings)
    : np(settings.integer("broadcast_port")), library_(library), settings_(settings) {
    // One clock for `since` and the window's own load stamps, which it compares.
    np.clock = popup.clock;
    popup.nowplaying = [this] {
        const NowPlaying::Snapshot s = np.snapshot();
        return OnAir{s.artist, s.title, s.path, s.since, s.connected};
    };
    QObject::connect(&np, &NowPlaying::changed, &popup, &SearchPopup::on_now_playing, Qt::QueuedConnection);
    serato_timer_.setInterval(2000);
    QObject::connect(&serato_timer_, &QTimer::timeout, this, [this] { serato_tick(); });
}

void NowPlayingParts::set_active(bool active) {
    if (active) {
        np.start();
        if (&djsoft::current() == &djsoft::SERATO) serato_timer_.start();
    } else {
        serato_timer_.stop();
        np.stop();
    }
}

void NowPlayingParts::serato_tick() {
    // Serato's database may be busy for seconds: it is read on a worker, one tick at a time.
    if (serato_busy_.exchange(true)) return;
    const Settings* settings = &settings_;
    QPointer<NowPlayingParts> self(this);
    worker::start_worker(QStringLiteral("serato now"), [this, self, settings] {
        // Every 2 s while Serato is followed: a failure that stays is logged once.
        static log::Repeated tick_failure(lc(), QStringLiteral("serato now playing"));
        std::optional<QString> path;
        try {
            path = serato_db::on_air(serato_db::find_dirs(settings));
            tick_failure.ok();
        } catch (...) {
            tick_failure.failed_current();
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [this, self, path] {
                if (!self) return;
                serato_busy_ = false;
                if (!path || path->isEmpty()) return;
                try {
                    const TrackPtr t = library_.by_path(*path);
                    np.set_from_file(*path, t ? t->artist : QString(), t ? t->title : QString());
                } catch (...) {
                    log::error_current(lc(), QStringLiteral("serato now playing"));
                }
            },
            Qt::QueuedConnection);
    });
}

}  // namespace quarlo::app
