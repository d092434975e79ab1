#pragma once
// The lists of the search window's views as pure functions of the library's songs: the songs that
// mix with a reference song (🎯) and the songs that arrived lately (🆕).
#include "library/track.h"
#include "ui/result_model.h"

#include <QDate>
#include <QString>
#include <utility>
#include <vector>

namespace quarlo::ui {

// A listed song and the reason shown after its name.
using Match = std::pair<TrackPtr, QString>;
// Every local song with a BPM and a key that mixes with `ref`: a harmonic key and a tempo within
// MATCH_BPM of the reference's BPM, its double or its half. The same key first, then the closest
// tempo, then the most played; equals keep the library's order. `ref` has a BPM and a key.
std::vector<Match> find_matches(const Track& ref, const std::vector<TrackPtr>& tracks);

struct NewSongs {
    std::vector<TrackPtr> rows;  // newest first
    Reasons reasons;             // each row's day label
    std::size_t total = 0;       // new songs before the typed words filtered them
    bool words = false;          // the typed text has words
};
// The local songs that arrived at `now` (Unix seconds) or within NEW_DAYS days before it, filtered
// by the typed words, each labelled by its calendar day of arrival against `today` (local dates).
NewSongs new_songs(const std::vector<TrackPtr>& tracks, const QString& typed, double now, QDate today);
// The status line of the new-songs view.
QString new_songs_status(const NewSongs& n, bool scanning);

}  // namespace quarlo::ui
