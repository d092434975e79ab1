#include "app/online_wiring.h"

#include "core/edition.h"
#include "library/library.h"
#include "online/names.h"
#include "shell/shell.h"
#include "ui/search_popup.h"
#include "util/log.h"
#include "util/worker.h"

namespace quarlo::app {
namespace {

constexpr int SYNC_EVERY_MS = 6 * 60 * 60 * 1000;
constexpr int FIRST_SYNC_MS = 60 * 1000;
constexpr int INDEX_AFTER_MS = 90 * 1000;

// One empty list for "no Telegram songs", so the store's index, which follows list identity, is
// not rebuilt for a new empty list each time.
const djsets::TrackList& no_tracks() {
    static const djsets::TrackList empty = std::make_shared<const std::vector<TrackPtr>>();
    return empty;
}

}  // namespace

OnlineParts::OnlineParts(SearchPopup& popup, Library& library, Settings& settings)
    : world(&settings), popup_(popup), settings_(settings) {
    popup.world = &world;
    // Answers come from worker threads: queued onto the window's thread.
    QObject::connect(&world, &WorldSource::done, &popup, &SearchPopup::on_world_done, Qt::QueuedConnection);
    world.set_tracks_provider([this, &library] {
        djsets::TrackList telegram = telegram_tracks ? telegram_tracks() : nullptr;
        return std::vector<djsets::TrackList>{library.tracks(), telegram ? telegram : no_tracks()};
    });

    if (world.il && world.il->can_sync()) {
        il_sync.setInterval(SYNC_EVERY_MS);
        QObject::connect(&il_sync, &QTimer::timeout, &il_sync, [this] { world.il->sync_from_timer(); });
        il_sync.start();
        QTimer::singleShot(FIRST_SYNC_MS, &il_sync, [this] { world.il->sync_from_timer(); });
    }
    if (world.il) QTimer::singleShot(INDEX_AFTER_MS, &il_sync, [this] { index_library(); });

    if (!edition::TESTER) {
        youtube = std::make_unique<YouTubeSource>(&settings);
        deezer = std::make_unique<DeezerSource>(&settings);
        spotify = std::make_unique<SpotifySource>(&settings);
        popup.sources = {{QStringLiteral("youtube"), youtube.get()},
                         {QStringLiteral("deezer"), deezer.get()},
                         {QStringLiteral("spotify"), spotify.get()}};
        for (const auto& [key, source] : popup.sources) {
            QObject::connect(source, &PlaylistSource::playlistsDone, &popup, &SearchPopup::on_sp_playlists,
                             Qt::QueuedConnection);
            QObject::connect(source, &PlaylistSource::tracksDone, &popup, &SearchPopup::on_sp_tracks,
                             Qt::QueuedConnection);
        }
    }
    // The window asks for a source's setup and waits for the window to close: a direct call.
    QObject::connect(&popup, &SearchPopup::sourceSetupRequested, &popup, [this](const QString& key) { open_source(key); },
                     Qt::DirectConnection);
}

void OnlineParts::attach(Shell& shell) {
    if (!popup_.sources.empty()) shell.add_source_entries([this](const QString& key) { open_source(key); });
    shell.telegram_unloaded = [this] {
        if (world.il) world.il->forget_library();
    };
}

void OnlineParts::open_source(const QString& key) {
    open_source_dialog(key, popup_.sources, settings_, [this] { popup_.hide_popup(false); });
}

void OnlineParts::index_library() {
    try {
        const TracksProvider provider = world.tracks_provider();
        if (!provider || !world.il) return;
        std::vector<djsets::TrackList> lists = provider();
        djsets::IsraeliSets* il = world.il.get();
        worker::start_worker(QStringLiteral("il sets index"), [il, lists = std::move(lists)] {
            try {
                il->index_library(lists, [](const Track& t) { return world::split_song(t); });
            } catch (...) {
                log::error_current(lcQuarlo(), QStringLiteral("il sets index"));
            }
        });
    } catch (...) {
        log::error_current(lcQuarlo(), QStringLiteral("il sets index"));
    }
}

}  // namespace quarlo::app
