#pragma once
// What the DJ has of a song named from outside the library (a neighbour in DJ sets, a song of
// an online playlist): an own file, a Telegram post to download, or a new idea row that stands
// for the missing song. Pure functions of the library's prepared hays and the Telegram list.
#include "library/track.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <utility>
#include <vector>

namespace quarlo {
class HayIndex;
class WordIndex;
}

namespace quarlo::ui {

// The lists an outside song is looked for in. `library` is the current snapshot's prepared hays;
// `telegram` the Telegram search list, null when the window has no Telegram source. Where a word
// index of the same list is given, it is used in place of a scan (same answers, much faster):
// `library_words` must be a ranked index of the snapshot `library` holds, `telegram_words` one
// of `telegram`; `library` may then be null.
struct OutsideLists {
    const HayIndex* library = nullptr;
    std::shared_ptr<const std::vector<TrackPtr>> telegram;
    std::shared_ptr<const WordIndex> library_words;
    std::shared_ptr<const WordIndex> telegram_words;
};

// The comparison words of an artist: the first two of its first artist's words.
QStringList artist_words(const QString& artist);
// The comparison words of a title without its bracketed parts.
QStringList title_words(const QString& title);

// A new row of source "world" for a song the DJ lacks: `name` kept as its path.
TrackPtr idea_row(const QString& name, const QString& artist, const QString& title);

// "Artist - Title" split at its first " - ": the own file first in the shared song order whose
// search text holds the words, else the first such Telegram post, else a new idea row.
TrackPtr match_world(const QString& name, const OutsideLists& lists);
// A playlist song: as match_world, then once more by the title's words alone when the playlist
// names an artist the library spells differently; true when the row was found that way.
std::pair<TrackPtr, bool> match_song(const QString& artist, const QString& title, const OutsideLists& lists);

}  // namespace quarlo::ui
