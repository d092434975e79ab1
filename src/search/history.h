#pragma once
// The DJ's own play history, condensed into what the recommendations and the style search need:
// which song was played directly after which, which songs stood close together in one set, how
// often each song was played, and which songs were played today. Read from Traktor's history
// files and from the other DJ programs' history sets; read again only when those changed.
#include "library/collections.h"
#include "library/ordered_map.h"
#include "library/track.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace quarlo::history {

// The shortest play, in seconds, that counts for a Traktor history entry.
inline constexpr double MIN_SECONDS = 30;
// How many places before and after a song in one set count as its neighbourhood.
inline constexpr int WINDOW = 4;

// The folder "History" beside the Traktor collection the library reads; none when there is no
// collection.
std::optional<QString> history_dir();

}  // namespace quarlo::history

namespace quarlo::search {
class LocalSongs;
}

namespace quarlo {

class History {
public:
    // Path keys of songs in play order, no two neighbours equal.
    using Set = std::vector<QString>;
    template <class V>
    using KeyMap = library::OrderedMap<V>;
    using ExtraSets = std::function<std::vector<library::HistorySet>()>;

    // What a read saw: the number of Traktor history files, the newest modification time among
    // them (0 without files), the number of other-program sets and of paths in them.
    struct Stamp {
        std::size_t files = 0;
        double newest = 0.0;
        std::size_t extra_sets = 0;
        std::size_t extra_paths = 0;
        bool operator==(const Stamp&) const = default;
    };

    // extra_sets gives the other DJ programs' history sets (none: no such sets); use_traktor
    // tells whether Traktor's history files are read (none: always). Reads nothing yet.
    explicit History(ExtraSets extra_sets = {}, std::function<bool()> use_traktor = {});

    ExtraSets extra_sets;
    std::function<bool()> use_traktor;

    std::optional<Stamp> stamp;
    std::vector<Set> sets;
    KeyMap<KeyMap<int>> after;     // a -> b -> how many times b was played directly after a
    KeyMap<KeyMap<double>> near;   // a -> b -> sum of 1/distance over places at most WINDOW apart
    KeyMap<int> plays;             // how many times each song occurs in all sets
    QSet<QString> today;           // songs of today's sets

    // Reads the history again when its stamp changed. A Traktor file that is not well-formed is
    // skipped; one that cannot be read is skipped and logged (once), and the read is then tried
    // again at the next call. Throws what reading the folder throws.
    void reload_if_changed();
    // Replaces sets and recomputes after, near and plays from them.
    void _build(std::vector<Set> new_sets);

    // Lookups with an empty default; they never add an entry.
    const KeyMap<int>& after_of(const QString& key) const;
    const KeyMap<double>& near_of(const QString& key) const;
    int plays_of(const QString& key) const;

    // What to play after ref: songs of tracks (files of this computer), best first, each with a
    // short reason; never a song of exclude (path keys), of today, or ref itself.
    std::vector<std::pair<TrackPtr, QString>> recommend(const Track& ref, const std::vector<TrackPtr>& tracks,
                                                        const QSet<QString>& exclude = {},
                                                        std::size_t limit = 40) const;
    // The same over a snapshot's songs, whose path keys are worked out once per snapshot.
    std::vector<std::pair<TrackPtr, QString>> recommend(const Track& ref,
                                                        const std::shared_ptr<const library::Snapshot>& snapshot,
                                                        const QSet<QString>& exclude = {},
                                                        std::size_t limit = 40) const;

private:
    void reset();
    std::vector<std::pair<TrackPtr, QString>> recommend_in(const Track& ref, const std::vector<TrackPtr>& tracks,
                                                           const search::LocalSongs& local,
                                                           const QSet<QString>& exclude, std::size_t limit) const;

    // Set after a read that had to skip an unreadable file: the next call reads again.
    bool incomplete_ = false;
    // Unreadable files already logged, so that retries do not repeat the message.
    QSet<QString> unreadable_logged_;
};

}  // namespace quarlo
