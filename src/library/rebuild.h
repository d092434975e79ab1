#pragma once
// Pieces of the snapshot rebuild shared by the full merge and by the update that merges and
// completes only the songs whose sources changed since the last rebuild.
#include "library/library.h"
#include "library/services.h"
#include "text/textutil.h"

#include <QHash>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace quarlo::library {

// The collections in the order of their precedence.
enum class Program { Traktor, Rekordbox, Serato, VirtualDJ };
inline constexpr int PROGRAMS = 4;
using Collections4 = std::array<std::shared_ptr<const TrackMap>, PROGRAMS>;

// Where a song stands in the merge: index rows by rowid, then the songs only a DJ program
// knows, by program and by place in its collection.
using Order = std::uint64_t;
inline constexpr int ORDER_SHIFT = 56;
inline Order collection_order(int program, std::size_t place) {
    return (Order(program + 1) << ORDER_SHIFT) | Order(place);
}

// The status asked for a song that only a DJ program knows, and what it told.
struct Probe {
    int program = 0;
    QString path;  // as that program spells it
    bool found = false;
    double added = 0.0;
};

struct IndexEntry {
    std::int64_t rowid = 0;
    QString path;
};

// What the songs of the published snapshot were finalized with, so that the next rebuild can
// keep each song whose sources did not change instead of finalizing it again.
struct RebuildMemo {
    std::int64_t version = 0;  // of the snapshot the songs went into
    textutil::VocabHandle vocab;
    const ReversedTags* registry = nullptr;
    std::shared_ptr<const PlaylistMap> lists;
    // Per song: shown with the names this program wrote into its file; never kept by the full
    // merge, since the register may have changed what it tells.
    std::vector<char> own_names;

    // What lets a rebuild read and merge only what changed; `seq` < 0 when it cannot.
    std::int64_t seq = -1;  // the last logged index change that was read
    QString db_path;
    int generation = 0;
    std::shared_ptr<const void> register_state;
    Collections4 songs;
    std::vector<Order> order;  // per song, rising
    // By the hash of the path key (the key itself is path_key(path)), so that the keys of a
    // whole library are not held twice; one row per key.
    QHash<std::size_t, IndexEntry> index;
    QHash<QString, std::vector<Probe>> probes;  // by path key, for keys without an index row
    // Moved on from memo to memo: it holds the tallies of the vocabulary in effect.
    std::shared_ptr<textutil::VocabLearner> learner;
};

inline std::size_t key_hash(const QString& key) { return qHash(key, 0); }
// The index entry of a key; null when there is none. `clash` is set when another key has its
// hash.
const IndexEntry* index_entry(const RebuildMemo& memo, const QString& key, bool& clash);
// The path key of the song at `place` of the snapshot the memo describes.
QString key_at(const RebuildMemo& memo, const Snapshot& snap, std::size_t place);

Collections4 collections_of(const Library& lib);
// Traktor's playlists, joined with the other programs' playlists and crates when they have any.
std::shared_ptr<const PlaylistMap> style_playlists(const Library& lib);

// A track from a row of MERGE_ROWS, with its rowid.
Track index_track(const sqlite::Statement& q, std::int64_t& rowid);
// A collection record updates the track that an earlier source put under its key.
void update(Track& t, const Track& r, Program p);
// The fields a song is merged from: everything but what finalize and the style tags derive.
bool same_inputs(const Track& a, const Track& b);
bool same_lists(const QStringList* a, const QStringList* b);
QString tag_hay_of(const std::vector<StyleTag>& tags);
// The log of index changes is cut back once the rebuilds have read far past its start.
void prune_read_changes(sqlite::Db& db, std::int64_t seq);

}  // namespace quarlo::library
