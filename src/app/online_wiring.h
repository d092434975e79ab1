#pragma once
// The world view's source with the DJ-set store's timers, and, in the full profile, the playlist
// sources with their setup windows: built once at start-up and kept until the process ends.
#include "online/deezer.h"
#include "online/spotify.h"
#include "online/world.h"
#include "online/youtube.h"

#include <QTimer>
#include <functional>
#include <memory>

namespace quarlo {
class Library;
class SearchPopup;
class Settings;
class Shell;
}  // namespace quarlo

namespace quarlo::app {

class OnlineParts {
public:
    // Gives the search window its world source and its playlist sources, and arms the DJ-set
    // synchronisation (only where the store can synchronise) and the library index.
    OnlineParts(SearchPopup& popup, Library& library, Settings& settings);
    // The tray entries of the setup windows and the Telegram unload's hook.
    void attach(Shell& shell);

    // The Telegram song list for the set lookups; empty until the Telegram source provides it.
    std::function<djsets::TrackList()> telegram_tracks;

    WorldSource world;
    std::unique_ptr<YouTubeSource> youtube;
    std::unique_ptr<DeezerSource> deezer;
    std::unique_ptr<SpotifySource> spotify;
    QTimer il_sync;

private:
    void open_source(const QString& key);
    // Builds the store's library index on a worker (taken here, on the UI thread).
    void index_library();

    SearchPopup& popup_;
    Settings& settings_;
};

}  // namespace quarlo::app
