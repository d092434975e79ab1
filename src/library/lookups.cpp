// Finding a song of the current snapshot by a kept record, a path, or the names a broadcast
// announces.
#include "library/library.h"

#include "text/textutil.h"

#include <tuple>

namespace quarlo {

using namespace library;

// Looks the path up in the current snapshot; a record that has no local track there comes back
// unchanged.
TrackPtr Library::fresh(const TrackPtr& track) {
    if (!track) return nullptr;
    const TrackPtr found = by_path(track->path);
    return found ? found : track;
}

TrackPtr Library::by_path(const QString& path) {
    const auto snap = snapshot();
    // The map is rebuilt only when the snapshot's version differs from the one it was made from.
    // No lock guards it, so calls must stay on one thread.
    if (!_by_path_version || *_by_path_version != snap->version) {
        std::unordered_map<QString, TrackPtr> map;
        map.reserve(snap->tracks.size());
        // emplace keeps the first track when two share a path_key.
        for (const TrackPtr& t : snap->tracks)
            if (t->source == QLatin1String("local")) map.emplace(path_key(t->path), t);
        _by_path = std::move(map);
        _by_path_version = snap->version;
    }
    const auto it = _by_path.find(path_key(path));
    return it == _by_path.end() ? nullptr : it->second;
}

TrackPtr Library::find_playing(const QString& artist, const QString& title) const {
    const auto list = tracks();
    std::vector<TrackPtr> matches;
    for (const TrackPtr& t : *list)
        if (t->source == QLatin1String("local") && t->title == title && (artist.isEmpty() || t->artist == artist))
            matches.push_back(t);
    if (matches.empty()) {
        const QStringList words =
            textutil::normalize(textutil::fix_visual(artist) + QLatin1Char(' ') + textutil::fix_visual(title))
                .split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Without this, an empty word list would match every local track.
        if (words.isEmpty()) return nullptr;
        for (const TrackPtr& t : *list) {
            if (t->source != QLatin1String("local")) continue;
            bool all = true;
            // Each word must occur somewhere in hay, in any order and also inside a longer word:
            // "art" is met by "party".
            for (const QString& w : words)
                if (!t->hay.contains(w)) {
                    all = false;
                    break;
                }
            if (all) matches.push_back(t);
        }
    }
    TrackPtr best;
    // Compared from left to right: a track in a DJ program with 0 plays beats one in none with 50,
    // and quality decides only between equal play counts.
    auto rank = [](const Track& t) {
        return std::make_tuple(t.in_traktor || t.in_rekordbox || t.in_serato || t.in_virtualdj, t.playcount, t.quality);
    };
    // Only a strictly higher rank replaces best, so the earlier track wins a tie; without matches
    // the result is null.
    for (const TrackPtr& t : matches)
        if (!best || rank(*t) > rank(*best)) best = t;
    return best;
}

}  // namespace quarlo
