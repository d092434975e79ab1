#pragma once
// Pieces of the snapshot rebuild shared by the full merge and by the update that merges and
// completes only the songs whose sources changed since the last rebuild.
#include "library/library.h"
#include "library/services.h"
#include "os/drives.h"
#include "text/textutil.h"

#include <QHash>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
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

// The index row of a key, by the key's hash: the path is the one the snapshot's song holds.
struct IndexSlot {
    std::size_t hash = 0;
    std::int64_t rowid = 0;
    bool operator<(const IndexSlot& o) const { return hash < o.hash; }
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
    // Sorted by the hash of the path key, one row per hash: neither the keys nor the paths of
    // a whole library are held a second time.
    std::vector<IndexSlot> index;
    QHash<QString, std::vector<Probe>> probes;  // by path key, for keys without an index row
    // Moved on from memo to memo: it holds the tallies of the vocabulary in effect.
    std::shared_ptr<textutil::VocabLearner> learner;
};

inline std::size_t key_hash(const QString& key) { return qHash(key, 0); }
// The index entry of a key, its path taken from `snap`, the snapshot the memo describes; none
// when there is none. `clash` is set when another key has its hash, or the row is not where
// the memo says.
std::optional<IndexEntry> index_entry(const RebuildMemo& memo, const Snapshot& snap, const QString& key, bool& clash);
// Where the song merged in place `order` stands in the memo's snapshot; -1 when none does.
std::ptrdiff_t place_of(const RebuildMemo& memo, Order order);
// The path key of the song at `place` of the snapshot the memo describes.
QString key_at(const RebuildMemo& memo, const Snapshot& snap, std::size_t place);

// The status of files that may be gone, their folders asked first, each once: a file cannot be
// in a folder that is not there (a drive unplugged, a folder deleted), and the missing songs of a
// library mostly share a few such folders.
class FolderPresence {
public:
    explicit FolderPresence(Drives& drives) : drives_(drives) {}
    // Asks for the folder of `path` unless it was asked; the path's text must outlive this.
    void ask(const QString& path);
    // The status of a file whose folder was asked: none, not asked, when the folder is not
    // there. Safe on several threads once every folder is asked.
    std::optional<FileStatus> status(const QString& path) const;

private:
    Drives& drives_;
    QHash<QStringView, bool> there_;
};

// The search text of songs' tags: songs with the same tag names share one text.
class TagHays {
public:
    QString operator()(const StyleTags& tags);

private:
    // The names of a song's tags, looked up without being copied into a list of their own.
    struct Names {
        const StyleTags& tags;
    };
    struct NamesHash {
        using is_transparent = void;
        std::size_t operator()(const QStringList& names) const noexcept;
        std::size_t operator()(Names names) const noexcept;
    };
    struct NamesEq {
        using is_transparent = void;
        bool operator()(const QStringList& a, const QStringList& b) const noexcept { return a == b; }
        bool operator()(Names a, const QStringList& b) const noexcept;
        bool operator()(const QStringList& a, Names b) const noexcept { return (*this)(b, a); }
    };
    std::unordered_map<QStringList, QString, NamesHash, NamesEq> seen_;
    // The songs of a folder mostly come one after another: the last entry asked, in seen_.
    const std::pair<const QStringList, QString>* last_ = nullptr;
};

// One list for all the songs with the same style tags, as they are finalized one by one: a
// library's tags repeat from song to song, and each list kept once is memory the snapshot saves.
class TagLists {
public:
    StyleTags operator()(StyleTags&& tags);

private:
    struct Hash {
        std::size_t operator()(const StyleTags& tags) const noexcept;
    };
    std::unordered_set<StyleTags, Hash> seen_;
    // The songs of a folder mostly come one after another: the last list handed out, in seen_.
    const StyleTags* last_ = nullptr;
};

Collections4 collections_of(const Library& lib);
// Traktor's playlists, joined with the other programs' playlists and crates when they have any.
std::shared_ptr<const PlaylistMap> style_playlists(const Library& lib);

// A track from a row of MERGE_ROWS, with its rowid.
Track index_track(const sqlite::Statement& q, std::int64_t& rowid);
// A collection record updates the track that an earlier source put under its key.
void update(Track& t, const CollectionTrack& r, Program p);
// The track of a song that only DJ programs know, from the record of the first that has it.
Track collection_song(const CollectionTrack& r, Program p);
// The fields a song is merged from: everything but what finalize and the style tags derive.
bool same_inputs(const Track& a, const Track& b);
// What finalize derives, taken from `was` instead of made again when `was` was finalized from
// the same fields finalize reads (path, names, bitrate, source). Only for a song not shown with
// names this program wrote, under the register and vocabulary `was` was finalized with: a
// song's record is made anew when its file's size or time changes, as on a first scan, and
// its texts are then the same ones. True when taken.
bool take_finalized(Track& t, const Track& was);
// The style tags made for `t` and their search text taken from `was` when they came out the
// same; false when they did not.
bool share_tags(Track& t, const Track& was);
bool same_lists(const QStringList* a, const QStringList* b);
QString tag_hay_of(const StyleTags& tags);
// The log of index changes is cut back once the rebuilds have read far past its start.
void prune_read_changes(sqlite::Db& db, std::int64_t seq);

}  // namespace quarlo::library
