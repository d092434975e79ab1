// Playlists that hold a song: the service's playlist search only gives candidates, so the songs
// of every candidate are read (four playlists at a time) and only those that really hold the song
// are kept; when none does, the artist's playlists are offered instead.
#include "online/names.h"
#include "online/playlists.h"
#include "online/playlists_log.h"
#include "text/chars.h"
#include "util/worker.h"

#include <algorithm>

namespace quarlo {

// Searches by artist with title and by artist alone, reads the songs of the merged candidates and
// answers once. A failed search ends the request with an error, while a failed song reading only
// drops that candidate.
void PlaylistSource::_run_song(int no, const TrackPtr& track) {
    try {
        if (!track) throw std::invalid_argument("no song given");
        auto [artist, title] = world::split_song(*track);
        artist = world::main_artist(artist);
        title = world::core_title(title);
        const QStringList title_words = world::_words(title);
        // At most the first two words of the artist are required, so a longer name may be written
        // differently after them.
        const QStringList artist_words = world::_words(artist).mid(0, 2);
        // Without title words same_song would accept any song by the artist, so the request ends
        // here, before anything is sent.
        if (title_words.isEmpty()) {
            Q_EMIT playlistsDone(no, PlaylistEntries{}, QStringLiteral("אין לשיר הזה שם שאפשר לחפש"), QString());
            return;
        }
        const PlaylistEntries by_song =
            _search_playlists(chars::trimmed(artist + QLatin1Char(' ') + title), verify_count());
        const PlaylistEntries by_artist = artist.isEmpty() ? PlaylistEntries{} : _search_playlists(artist, verify_count());

        PlaylistEntries candidates = by_song;
        for (const PlaylistEntry& e : by_artist) {
            // Results A, B by song and B, C by artist give A, B, C, so B is read once.
            const bool known = std::any_of(by_song.begin(), by_song.end(), [&](const PlaylistEntry& s) { return s.id == e.id; });
            if (!known) candidates.push_back(e);
        }
        std::vector<PlaylistSongs> songs(candidates.size());
        // The vector has its full size beforehand and each job writes only its own slot, so no
        // lock is needed. The loop below relies on all jobs having finished.
        worker::run_bounded(playlists::VERIFY_POOL, candidates.size(), [&](std::size_t i) {
            songs[i] = _safe_tracks(candidates[i].id, playlists::VERIFY_TRACKS);
        });

        PlaylistEntries found;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const bool holds = std::any_of(songs[i].begin(), songs[i].end(), [&](const PlaylistSong& s) {
                return playlists::same_song(s, title_words, artist_words);
            });
            if (holds) found.push_back(candidates[i]);
        }
        QString note = QStringLiteral("song");
        // These playlists were read and did not show the song; the note "artist" tells the
        // receiver so.
        if (found.empty() && !by_artist.empty()) {
            found = by_artist;
            note = QStringLiteral("artist");
        }
        // Follower counts are asked for only after the filtering, for the playlists that are
        // shown, and before _sort, which orders by them.
        _add_followers(found);
        _sort(found);
        qCInfo(lcPlaylists, "%s: playlists with %s - %s -> %d (%s)", qUtf8Printable(key()), qUtf8Printable(artist),
               qUtf8Printable(title), int(found.size()), qUtf8Printable(note));
        Q_EMIT playlistsDone(no, found, QString(), note);
    } catch (...) {
        Q_EMIT playlistsDone(no, PlaylistEntries{}, _error_text(std::current_exception()), QString());
    }
}

}  // namespace quarlo
