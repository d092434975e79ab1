// The rebuild after a small change: only the songs whose sources changed since the last rebuild
// are merged and completed again; every other song of the previous snapshot is kept as it is.
// It gives the snapshot the full merge would give, or hands the rebuild to the full merge.
#include "library/disk_index.h"
#include "library/rebuild.h"
#include "library/style_tags.h"

#include <QSet>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <optional>

namespace quarlo {

using namespace library;

namespace {

// One song merged again: its track (none when it is no longer in the library) and place.
struct Remerged {
    QString key;
    std::optional<Track> track;
    Order order = 0;
    std::vector<Probe> probes;  // asked for a song without an index row
};

// The index rows written or deleted since the memo's seq, by path: the row now, or none.
struct IndexChanges {
    std::int64_t seq = 0;
    QHash<QString, std::optional<std::pair<Track, std::int64_t>>> rows;
};

// False when the log no longer reaches back to `since` (pruned, or a new index file).
bool read_changes(sqlite::Db& db, std::int64_t since, IndexChanges& out) {
    out.seq = index::last_change(db);
    auto pruned = db.prepare(index::LAST_PRUNED);
    if (out.seq < since || (pruned.step() && pruned.integer(0) > since)) return false;
    auto log = db.prepare(index::CHANGES_AFTER);
    log.bind_all(since);
    QSet<std::int64_t> rowids;
    QSet<QString> paths;
    while (log.step()) {
        if (!log.is_null(0)) rowids.insert(log.integer(0));
        if (!log.is_null(1)) paths.insert(log.text(1));
    }
    auto at = db.prepare(index::MERGE_ROW_AT);
    std::int64_t rowid = 0;
    for (const std::int64_t r : rowids) {
        at.bind_all(r);
        if (at.step()) {
            Track t = index_track(at, rowid);
            const QString path = t.path;
            out.rows.insert(path, std::pair{std::move(t), rowid});
        }
        at.reset();
    }
    auto of = db.prepare(index::MERGE_ROW_OF);
    for (const QString& p : paths) {
        if (out.rows.contains(p)) continue;
        of.bind_all(p);
        if (of.step()) {
            Track t = index_track(of, rowid);
            out.rows.insert(p, std::pair{std::move(t), rowid});
        } else {
            out.rows.insert(p, std::nullopt);
        }
        of.reset();
    }
    return true;
}

// The song under `key` merged from its index row (if any) and the four collections, exactly
// as the full merge does it.
Remerged merge_one(const QString& key, std::optional<std::pair<Track, std::int64_t>> row, const Collections4& songs) {
    Remerged out{key, std::nullopt, 0, {}};
    if (row) {
        out.track = std::move(row->first);
        out.order = Order(row->second);
    }
    Drives& d = drives();
    for (int p = 0; p < PROGRAMS; ++p) {
        const TrackMap& map = *songs[std::size_t(p)];
        const CollectionPtr* record = map.find(key);
        if (!record) continue;
        if (out.track) {
            update(*out.track, **record, Program(p));
            continue;
        }
        const std::optional<FileStatus> st = d.status((*record)->path);
        const double added = st ? added_time(*st) : 0.0;
        out.probes.push_back(Probe{p, (*record)->path, bool(st), added});
        if (!st) continue;
        out.track = collection_song(**record, Program(p));
        out.track->added = added;
        out.order = collection_order(p, std::size_t(map.place(key)));
    }
    return out;
}

// Where the song stood in the previous snapshot under the memo; -1 when it was not in it.
std::ptrdiff_t previous_place(const RebuildMemo& memo, const Snapshot& snap, const QString& key) {
    std::optional<Order> was;
    bool clash = false;
    if (const std::optional<IndexEntry> entry = index_entry(memo, snap, key, clash)) {
        was = Order(entry->rowid);
    } else if (clash) {
        return -2;
    } else if (const auto pr = memo.probes.constFind(key); pr != memo.probes.constEnd()) {
        for (const Probe& p : *pr) {
            if (!p.found) continue;
            was = collection_order(p.program, std::size_t(memo.songs[std::size_t(p.program)]->place(key)));
            break;
        }
    }
    if (!was) return -1;
    const std::ptrdiff_t place = place_of(memo, *was);
    return place < 0 ? -2 : place;
}

}  // namespace

Library::Update Library::update_changed(const std::shared_ptr<const Snapshot>& previous,
                                        std::shared_ptr<Snapshot>& snap) {
    RebuildMemo* memo = memo_.get();
    const ReversedTags* registry = &reversed_tags();
    if (!memo || memo->seq < 0 || memo->version != previous->version || memo->db_path != db_path ||
        memo->generation != index_generation_ || memo->registry != registry || !memo->learner ||
        !memo->learner->adopt())
        return Update::Full;
    const Collections4 songs = collections_of(*this);
    if (songs != memo->songs) return Update::Full;
    const auto lists = style_playlists(*this);
    if (lists != memo->lists) return Update::Full;
    const std::shared_ptr<const ReversedTags> frozen = registry->frozen();
    const ReversedTags& reversed = frozen ? *frozen : *registry;
    if (!memo->register_state || reversed.state() != memo->register_state) return Update::Full;

    const std::size_t n = previous->tracks.size();
    // Beyond this many songs the full merge, shared out across the cores, is as quick.
    const std::size_t most = n / 16 + 64;
    const std::int64_t since = memo->seq;
    IndexChanges changes;
    std::vector<Remerged> merged;
    bool small = true;
    const bool read = read_index_rows([&](sqlite::Db& db) {
        if (!read_changes(db, since, changes)) {
            small = false;
            return;
        }
        prune_read_changes(db, changes.seq);
        small = std::size_t(changes.rows.size()) <= most;
        if (!small) return;
        // The keys to merge again: those of changed rows; those of songs only a DJ program knows
        // whose file came, went or changed; and those shown with names this program wrote.
        QHash<QString, std::optional<std::pair<Track, std::int64_t>>> dirty;
        for (auto it = changes.rows.begin(); it != changes.rows.end() && small; ++it) {
            const QString key = path_key(it.key());
            bool clash = false;
            const std::optional<IndexEntry> entry = index_entry(*memo, *previous, key, clash);
            // Two spellings of one key in the index: the full merge tells which one wins.
            if (clash || (it.value() && entry && entry->path != it.key())) small = false;
            if (it.value() && it.value()->second >= (std::int64_t(1) << ORDER_SHIFT)) small = false;
            auto& slot = dirty[key];
            if (it.value()) slot = it.value();
        }
        if (!small) return;
        std::vector<std::pair<const QString*, const std::vector<Probe>*>> probes;
        probes.reserve(std::size_t(memo->probes.size()));
        for (auto it = memo->probes.cbegin(); it != memo->probes.cend(); ++it) probes.emplace_back(&it.key(), &it.value());
        FolderPresence folders(drives());
        for (const auto& item : probes)
            for (const Probe& p : *item.second) folders.ask(p.path);
        std::vector<char> moved(probes.size(), 0);
        QtConcurrent::blockingMap(probes, [&](const auto& item) {
            for (const Probe& p : *item.second) {
                const std::optional<FileStatus> st = folders.status(p.path);
                if (bool(st) != p.found || (st && added_time(*st) != p.added)) {
                    moved[std::size_t(&item - probes.data())] = 1;
                    return;
                }
            }
        });
        for (std::size_t i = 0; i < probes.size(); ++i)
            if (moved[i]) dirty[*probes[i].first];
        for (std::size_t i = 0; i < memo->own_names.size(); ++i)
            if (memo->own_names[i]) dirty[key_at(*memo, *previous, i)];
        if (std::size_t(dirty.size()) > most) {
            small = false;
            return;
        }
        // A key whose row did not change but must be merged again is merged from its row now.
        auto of = db.prepare(index::MERGE_ROW_OF);
        for (auto it = dirty.begin(); it != dirty.end(); ++it) {
            auto row = it.value();
            bool clash = false;
            const std::optional<IndexEntry> entry = index_entry(*memo, *previous, it.key(), clash);
            if (clash) {
                small = false;
                return;
            }
            if (!row && entry && !changes.rows.contains(entry->path)) {
                of.bind_all(entry->path);
                std::int64_t rowid = 0;
                if (of.step()) row = std::pair{index_track(of, rowid), rowid};
                of.reset();
            }
            merged.push_back(merge_one(it.key(), std::move(row), songs));
        }
    });
    if (!read) return Update::Busy;
    if (!small) return Update::Full;

    // Each changed song's old place, found by its old order; a song out of place means the memo
    // does not describe the snapshot: the full merge then.
    std::vector<std::ptrdiff_t> was(merged.size());
    for (std::size_t i = 0; i < merged.size(); ++i) {
        was[i] = previous_place(*memo, *previous, merged[i].key);
        if (was[i] == -2) return Update::Full;
    }

    // The vocabulary learned from the names that went and came alone.
    QStringList gone, came;
    for (std::size_t i = 0; i < merged.size(); ++i) {
        if (was[i] >= 0) {
            const Track& t = *previous->tracks[std::size_t(was[i])];
            gone << t.title << t.artist << t.filename();
        }
        if (const auto& t = merged[i].track) came << t->title << t->artist << t->filename();
    }
    if (memo->learner->update(gone, came) != textutil::VocabLearner::Update::Same) {
        // Other names may be judged differently now: the full merge finds which.
        memo->seq = -1;
        return Update::Full;
    }

    // The changed songs completed, kept when they came out as they were.
    std::vector<std::pair<Order, std::size_t>> placed;  // order, index into merged
    std::vector<TrackPtr> done(merged.size());
    std::vector<char> own(merged.size(), 0);
    for (std::size_t i = 0; i < merged.size(); ++i) {
        if (!merged[i].track) continue;
        Track& t = *merged[i].track;
        const QString& key = merged[i].key;
        own[i] = t.source == QLatin1String("local") && reversed.was_reversed_key(t.path, key);
        placed.emplace_back(merged[i].order, i);
        const Track* earlier = nullptr;
        if (!own[i] && was[i] >= 0 && !memo->own_names[std::size_t(was[i])]) {
            const TrackPtr& before = previous->tracks[std::size_t(was[i])];
            if (same_inputs(t, *before)) {
                done[i] = before;
                continue;
            }
            earlier = before.get();
        }
        FolderTagger folders;
        if (!earlier || !take_finalized(t, *earlier)) t.finalize(reversed, key);
        t.tags = style_tags(t, *lists, folders, key);
        if (!earlier || !share_tags(t, *earlier)) t.tag_hay = tag_hay_of(t.tags);
        done[i] = std::make_shared<const Track>(std::move(t));
    }
    std::sort(placed.begin(), placed.end());
    for (std::size_t k = 1; k < placed.size(); ++k)
        if (placed[k].first == placed[k - 1].first) return Update::Full;

    // The snapshot: the previous songs that stay, with the changed ones in their places.
    std::vector<char> out(n, 0);
    for (const std::ptrdiff_t w : was)
        if (w >= 0) out[std::size_t(w)] = 1;
    auto next = std::make_shared<RebuildMemo>();
    snap = std::make_shared<Snapshot>();
    const std::size_t size = n + placed.size() - std::size_t(std::count(out.begin(), out.end(), 1));
    snap->tracks.reserve(size);
    next->order.reserve(size);
    next->own_names.reserve(size);
    std::size_t k = 0;
    auto put_changed = [&](std::size_t i) {
        snap->tracks.push_back(done[i]);
        next->order.push_back(merged[i].order);
        next->own_names.push_back(own[i]);
    };
    for (std::size_t j = 0; j < n; ++j) {
        if (out[j]) continue;
        for (; k < placed.size() && placed[k].first < memo->order[j]; ++k) put_changed(placed[k].second);
        if (k < placed.size() && placed[k].first == memo->order[j]) return Update::Full;
        snap->tracks.push_back(previous->tracks[j]);
        next->order.push_back(memo->order[j]);
        next->own_names.push_back(memo->own_names[j]);
    }
    for (; k < placed.size(); ++k) put_changed(placed[k].second);

    // The index and the probes follow the changed keys.
    bool clash = false;
    std::vector<IndexSlot> put;
    std::vector<std::size_t> taken;  // hashes whose slot goes or is put anew
    for (auto it = changes.rows.cbegin(); it != changes.rows.cend(); ++it) {
        const QString key = path_key(it.key());
        const std::optional<IndexEntry> entry = index_entry(*memo, *previous, key, clash);
        if (it.value()) {
            put.push_back(IndexSlot{key_hash(key), it.value()->second});
            taken.push_back(key_hash(key));
        } else if (entry && entry->path == it.key()) {
            taken.push_back(key_hash(key));
        }
    }
    std::sort(put.begin(), put.end());
    std::sort(taken.begin(), taken.end());
    // Two new keys of one hash: the next rebuild merges in full.
    put.erase(std::unique(put.begin(), put.end(), [&](const IndexSlot& a, const IndexSlot& b) {
                  return a.hash == b.hash && (clash = true);
              }),
              put.end());
    std::vector<IndexSlot> index;
    if (taken.empty()) {
        index = std::move(memo->index);
    } else {
        index.reserve(memo->index.size() + put.size());
        auto from_put = put.cbegin();
        auto gone = taken.cbegin();
        for (const IndexSlot& slot : memo->index) {
            for (; from_put != put.cend() && from_put->hash < slot.hash; ++from_put) index.push_back(*from_put);
            while (gone != taken.cend() && *gone < slot.hash) ++gone;
            if (gone == taken.cend() || *gone != slot.hash) index.push_back(slot);
        }
        index.insert(index.end(), from_put, put.cend());
    }
    for (Remerged& r : merged) {
        if (r.probes.empty()) memo->probes.remove(r.key);
        else memo->probes.insert(r.key, std::move(r.probes));
    }

    snap->version = previous->version + 1;
    next->version = snap->version;
    next->vocab = textutil::vocab_in_effect();
    next->registry = registry;
    next->lists = lists;
    next->learner = memo->learner;
    // A new key whose hash another key has: the next rebuild merges in full.
    next->seq = clash ? -1 : changes.seq;
    next->db_path = db_path;
    next->generation = memo->generation;
    next->register_state = memo->register_state;
    next->songs = songs;
    next->index = std::move(index);
    next->probes = std::move(memo->probes);
    memo_ = std::move(next);
    ++_partial_rebuilds;
    return Update::Done;
}

}  // namespace quarlo
