#pragma once
// The song on air for the search window: the broadcast receiver, and Serato's song polled every
// 2 s while Serato is the DJ program followed.
#include <QObject>
#include <QTimer>
#include <atomic>

#include "nowplaying/nowplaying.h"

namespace quarlo {
class Library;
class SearchPopup;
class Settings;
}  // namespace quarlo

namespace quarlo::app {

class NowPlayingParts : public QObject {
public:
    NowPlayingParts(SearchPopup& popup, Library& library, Settings& settings);
    // Activation starts listening (and the Serato poll when Serato runs); standby stops both.
    void set_active(bool active);

    NowPlaying np;

private:
    void serato_tick();

    Library& library_;
    Settings& settings_;
    QTimer serato_timer_;
    std::atomic<bool> serato_busy_{false};
};

}  // namespace quarlo::app
