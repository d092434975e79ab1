// Library::rebuild: the merge of the disk index with the four DJ collections into one new
// snapshot.
#include "library/rebuild.h"

#include "library/disk_index.h"
#include "library/ordered_map.h"
#include "library/scan_roots.h"
#include "library/slot_table.h"
#include "library/services.h"
#include "library/style_tags.h"
#include "library/tags.h"
#include "library/winpath.h"
#include "text/hebrew.h"
#include "text/textutil.h"
#include "util/join_on_exit.h"
#include "util/memory.h"
#include "util/worker.h"

#include <QRandomGenerator>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

namespace quarlo::library {

std::ptrdiff_t place_of(const RebuildMemo& memo, Order order) {
    const auto it = std::lower_bound(memo.order.begin(), memo.order.end(), order);
    return it == memo.order.end() || *it != order ? -1 : it - memo.order.begin();
}

std::optional<IndexEntry> index_entry(const RebuildMemo& memo, const Snapshot& snap, const QString& key, bool& clash) {
    const std::size_t h = key_hash(key);
    const auto it = std::lower_bound(memo.index.begin(), memo.index.end(), IndexSlot{h, 0});
    if (it == memo.index.end() || it->hash != h) return std::nullopt;
    const std::ptrdiff_t place = place_of(memo, Order(it->rowid));
    if (place >= 0 && std::size_t(place) < snap.tracks.size()) {
        const QString& path = snap.tracks[std::size_t(place)]->path;
        if (path_key(path) == key) return IndexEntry{it->rowid, path};
    }
    clash = true;
    return std::nullopt;
}

QString key_at(const RebuildMemo& memo, const Snapshot& snap, std::size_t place) {
    const Order o = memo.order[place];
    if (o < (Order(1) << ORDER_SHIFT)) return path_key(snap.tracks[place]->path);
    const std::size_t program = std::size_t(o >> ORDER_SHIFT) - 1;
    return memo.songs[program]->key_at(std::size_t(o & ((Order(1) << ORDER_SHIFT) - 1)));
}

namespace {

// The folder holding a file, by either separator; empty for a bare name or a root.
QStringView parent_of(const QString& path) {
    const qsizetype at = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    if (at <= 0) return {};
    const QStringView folder = QStringView(path).left(at);
    // "C:" alone names the drive's current folder, not its root.
    return folder.endsWith(QLatin1Char(':')) ? QStringView() : folder;
}

}  // namespace

void FolderPresence::ask(const QString& path) {
    const QStringView folder = parent_of(path);
    if (!folder.isEmpty() && !there_.contains(folder)) there_.insert(folder, bool(drives_.status(folder.toString())));
}

std::optional<FileStatus> FolderPresence::status(const QString& path) const {
    const QStringView folder = parent_of(path);
    if (!folder.isEmpty() && !there_.value(folder)) return std::nullopt;
    return drives_.status(path);
}

Collections4 collections_of(const Library& lib) {
    return {lib.nml.get(), lib.others[Dj::rekordbox].songs.get(), lib.others[Dj::serato].songs.get(),
            lib.others[Dj::virtualdj].songs.get()};
}

std::shared_ptr<const PlaylistMap> style_playlists(const Library& lib) {
    auto own = lib.playlists.get();
    std::vector<std::shared_ptr<const PlaylistMap>> more;
    for (const Dj dj : OTHER_DJS)
        if (auto lists = lib.others[dj].playlists.get(); !lists->empty()) more.push_back(std::move(lists));
    if (more.empty()) return own;
    auto joined = std::make_shared<PlaylistMap>(*own);
    for (const auto& other : more)
        for (const auto& [key, names] : *other) (*joined)[key] += names;
    return joined;
}

Track index_track(const sqlite::Statement& q, std::int64_t& rowid) {
    rowid = q.integer(9);
    return Track{.path = q.text(0),
                 .title = q.text(1),
                 .artist = q.text(2),
                 .album = q.text(3),
                 .bpm = q.real(4),
                 .key = q.text(5),
                 .bitrate = q.integer(6),
                 .size = q.integer(7),
                 .added = q.real(8)};
}

namespace {

bool empty_value(const QString& v) { return v.isEmpty(); }
bool empty_value(double v) { return v == 0.0; }
bool empty_value(std::int64_t v) { return v == 0; }

template <class T>
void take(T& field, const T& value) {
    if (!empty_value(value)) field = value;
}
template <class T>
void fill(T& field, const T& value) {
    if (empty_value(field)) field = value;
}

// Equal texts; the same shared text (the usual case for names a collection gave) is not read.
bool same_text(const QString& a, const QString& b) {
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

// Each program's flag on a track, in the programs' order.
constexpr std::array<bool Track::*, PROGRAMS> IN_PROGRAM = {&Track::in_traktor, &Track::in_rekordbox,
                                                            &Track::in_serato, &Track::in_virtualdj};

}  // namespace

Track collection_song(const CollectionTrack& r, Program p) {
    Track t = r.track();
    t.*IN_PROGRAM[std::size_t(p)] = true;
    return t;
}

void update(Track& t, const CollectionTrack& r, Program p) {
    // The names come from the first program, in their order, that has the song.
    const auto first = IN_PROGRAM.begin(), own = first + std::ptrdiff_t(p);
    const bool names_taken = std::none_of(first, own, [&](bool Track::*in) { return t.*in; });
    t.**own = true;
    t.playcount = p == Program::Traktor ? r.playcount : std::max(t.playcount, r.playcount);
    if (names_taken) {
        take(t.title, r.title);
        take(t.artist, r.artist);
        take(t.album, r.album);
        take(t.bpm, r.bpm);
        take(t.key, r.key);
    }
    if (p == Program::Traktor) {
        t.genre = r.genre;
    } else {
        fill(t.bpm, r.bpm);
        fill(t.key, r.key);
        fill(t.genre, r.genre);
    }
    fill(t.bitrate, r.bitrate);
    // The same spelling twice is kept once in memory.
    if (t.path == r.path) t.path = r.path;
}

QString tag_hay_of(const StyleTags& tags) {
    static const QString none = QStringLiteral("  ");
    if (tags.empty()) return none;
    QStringList names;
    names.reserve(qsizetype(tags.size()));
    for (const StyleTag& t : tags) names << t.name;
    return QLatin1Char(' ') + textutil::normalize(names.join(QLatin1Char(' '))) + QLatin1Char(' ');
}

namespace {

// One hash for a list of names however it is held, so that either form finds the other.
template <class Range, class Name>
std::size_t hash_names(const Range& range, Name&& name) {
    std::size_t h = 0;
    for (const auto& item : range) h = qHashMulti(h, name(item));
    return h;
}

}  // namespace

std::size_t TagHays::NamesHash::operator()(const QStringList& names) const noexcept {
    return hash_names(names, [](const QString& n) -> const QString& { return n; });
}

std::size_t TagHays::NamesHash::operator()(Names names) const noexcept {
    return hash_names(names.tags, [](const StyleTag& t) -> const QString& { return t.name; });
}

bool TagHays::NamesEq::operator()(Names a, const QStringList& b) const noexcept {
    if (a.tags.size() != b.size()) return false;
    for (qsizetype i = 0; i < b.size(); ++i) {
        if (a.tags[i].name != b[i]) return false;
    }
    return true;
}

std::size_t TagLists::Hash::operator()(const StyleTags& tags) const noexcept {
    std::size_t h = 0;
    for (const StyleTag& t : tags) h = qHashMulti(h, t.kind, t.name);
    return h;
}

StyleTags TagLists::operator()(StyleTags&& tags) {
    if (last_ && *last_ == tags) return *last_;
    last_ = &*seen_.insert(std::move(tags)).first;
    return *last_;
}

QString TagHays::operator()(const StyleTags& tags) {
    const Names names{tags};
    if (last_ && NamesEq()(names, last_->first)) return last_->second;
    auto it = seen_.find(names);
    if (it == seen_.end()) {
        QStringList list;
        list.reserve(qsizetype(tags.size()));
        for (const StyleTag& t : tags) list << t.name;
        it = seen_.emplace(std::move(list), tag_hay_of(tags)).first;
    }
    last_ = &*it;
    return it->second;
}

bool same_inputs(const Track& a, const Track& b) {
    return same_text(a.path, b.path) && same_text(a.title, b.title) && same_text(a.artist, b.artist) &&
           same_text(a.album, b.album) && a.bpm == b.bpm && same_text(a.key, b.key) && a.playcount == b.playcount &&
           a.bitrate == b.bitrate && a.in_traktor == b.in_traktor && a.in_rekordbox == b.in_rekordbox &&
           a.in_serato == b.in_serato && a.in_virtualdj == b.in_virtualdj && same_text(a.source, b.source) &&
           a.tg_post().msg == b.tg_post().msg && a.tg_post().chat == b.tg_post().chat &&
           same_text(a.tg_post().group, b.tg_post().group) && a.size == b.size &&
           a.added == b.added && same_text(a.genre, b.genre);
}

bool take_finalized(Track& t, const Track& was) {
    if (!was.name_key || !same_text(t.path, was.path) || !same_text(t.title, was.title) ||
        !same_text(t.artist, was.artist) || !same_text(t.album, was.album) || t.bitrate != was.bitrate ||
        !same_text(t.source, was.source))
        return false;
    t.display = was.display;
    t.regular = was.regular;
    t.quality = was.quality;
    t.hay = was.hay;
    t.name_key = was.name_key;
    t.junk_tags = was.junk_tags;
    return true;
}

bool share_tags(Track& t, const Track& was) {
    if (t.tags != was.tags) return false;
    t.tags = was.tags;
    t.tag_hay = was.tag_hay;
    return true;
}

void prune_read_changes(sqlite::Db& db, std::int64_t seq) {
    auto q = db.prepare(index::LAST_PRUNED);
    const std::int64_t pruned = q.step() ? q.integer(0) : 0;
    if (seq - pruned > index::PRUNE_AFTER) index::prune_changes(db, seq);
}

bool same_lists(const QStringList* a, const QStringList* b) {
    if (!a || !b) return (!a || a->isEmpty()) && (!b || b->isEmpty());
    return *a == *b;
}

}  // namespace quarlo::library

namespace quarlo {

using namespace library;

namespace {

constexpr std::uint32_t NONE = SlotTable::NONE;

// The merge map: tracks in the order their keys first entered, with those keys and that order.
// Each track is made where the snapshot will hold it, so that it is never moved or copied again.
struct Merge {
    std::vector<std::shared_ptr<Track>> tracks;
    std::vector<QString> keys;
    std::vector<Order> order;
    std::vector<std::size_t> hashes;  // key_hash of each key
    // What the next rebuild needs to merge only what changed.
    std::vector<IndexSlot> index;
    QHash<QString, std::vector<Probe>> probes;
    bool index_in_order = true;  // one row per key, read in rising rowid
    // When the readers gathered them: the names of the index's songs that teach the vocabulary,
    // in the merge's order, and per song placed from the index whether its names are Hebrew
    // (see hebrew_names).
    bool gathered = false;
    QStringList names;
    std::vector<char> hebrew;

    void reserve(std::size_t n) {
        tracks.reserve(n);
        keys.reserve(n);
        order.reserve(n);
        hashes.reserve(n);
        grow(n);
    }
    // The place of a key; NONE when the merge has no song of it.
    std::uint32_t place(const QString& key, std::size_t hash) const {
        return slots_.find(hash * mix(), [&](std::uint32_t at) { return keys[at] == key; });
    }
    Track* find(const QString& key) {
        const std::uint32_t at = place(key, key_hash(key));
        return at == NONE ? nullptr : tracks[at].get();
    }
    // False when the key was there already: its track is replaced in its place. The readers
    // hash each key while it is at hand, so placing a row of the index is one probe.
    bool put(const QString& key, std::size_t hash, std::shared_ptr<Track>&& t, Order o) {
        if (const std::uint32_t known = place(key, hash); known != NONE) {
            *tracks[known] = std::move(*t);
            return false;
        }
        grow(tracks.size() + 1);
        slots_.note(hash * mix(), std::uint32_t(tracks.size()));
        tracks.push_back(std::move(t));
        keys.push_back(key);
        order.push_back(o);
        hashes.push_back(hash);
        return true;
    }

private:
    // The hash is mixed with a number drawn for the process, so that no list of names can crowd
    // one stretch of slots.
    static std::size_t mix() {
        static const std::size_t m = QRandomGenerator::global()->generate64() | 1;
        return m;
    }
    void grow(std::size_t keys_wanted) {
        if (slots_.fits(keys_wanted)) return;
        slots_.lay_out(keys_wanted);
        for (std::size_t i = 0; i < tracks.size(); ++i) slots_.note(hashes[i] * mix(), std::uint32_t(i));
    }

    SlotTable slots_;
};

// The names of a song that teach the vocabulary: those holding a Hebrew letter among its title,
// artist and file name, in that order, appended to `out`. True when finalizing the song reads
// the vocabulary: when one of them or the album holds a Hebrew letter (the file's name is judged
// here with its extension, which only adds songs).
bool hebrew_names(const Track& t, QStringList& out) {
    const QStringView path(t.path);
    qsizetype start = path.size();  // of the file's name, after the last separator of either kind
    while (start > 0 && !winpath::is_sep(path[start - 1])) --start;
    const bool title = textutil::has_hebrew(t.title);
    const bool artist = textutil::has_hebrew(t.artist);
    const bool file = textutil::detail::has_hebrew(path.mid(start));
    if (title) out << t.title;
    if (artist) out << t.artist;
    if (file) out << t.filename();
    return title || artist || file || textutil::has_hebrew(t.album);
}

// A row read from the index, ready to be placed.
struct ReadRow {
    QString key;
    std::size_t hash = 0;
    std::shared_ptr<Track> track;
    std::int64_t rowid = 0;
    bool hebrew = false;  // as hebrew_names tells, when the names are gathered
};

// The records of each collection that a row of the index stands for. Both reading threads
// mark them, so each mark is an atomic of its own.
using Claims = std::array<std::vector<std::atomic<bool>>, PROGRAMS>;

// A full rebuild reads every row of the index, and most rows are songs that a DJ program's
// collection holds too. Such a row takes every collection's record of its file right where it
// is read, in the programs' order, as the merge would have given them afterwards (keys are
// unique on both sides, so a record only ever updates the one song of its key); the record is
// then claimed, and the merge passes over it. The row also takes its path, when spelled the same,
// from the collection instead of keeping a second copy (the merge gives the song the
// collection's spelling of its path anyway). The collections are not changed here, so
// both reading threads ask them at once, each through its own CollectionTexts.
class CollectionTexts {
public:
    // With `names`, the names of each row's song that teach the vocabulary are appended there
    // while they are at hand, and the row tells whether they are Hebrew.
    CollectionTexts(const Collections4& songs, Claims& claims, QStringList* names)
        : songs_(songs), claims_(claims), names_(names) {}

    // The row's track, made where the snapshot will hold it, its key and the key's hash.
    ReadRow take(const sqlite::Statement& q) {
        ReadRow r = merged(q);
        if (names_) r.hebrew = hebrew_names(*r.track, *names_);
        return r;
    }

private:
    ReadRow merged(const sqlite::Statement& q) {
        ReadRow r;
        r.track = std::make_shared<Track>(index_track(q, r.rowid));
        Track& t = *r.track;
        r.key = path_key(t.path);
        r.hash = key_hash(r.key);
        bool spelled = false;
        for (std::size_t p = 0; p < PROGRAMS; ++p) {
            const std::ptrdiff_t at = songs_[p]->place(r.key);
            if (at < 0) continue;
            if (!spelled) {
                spelled = true;
                const QString& spelling = songs_[p]->value_at(std::size_t(at))->path;
                if (spelling == t.path) t.path = spelling;
            }
            claim(t, p, std::size_t(at));
        }
        return r;
    }

    void claim(Track& t, std::size_t p, std::size_t at) {
        update(t, *songs_[p]->value_at(at), Program(p));
        claims_[p][at].store(true, std::memory_order_relaxed);
    }

    const Collections4& songs_;
    Claims& claims_;
    QStringList* names_;
};

// From this many rows on, the index is read by two connections at once, one per core...
constexpr std::size_t SPLIT_READ_ROWS = 20000;
// ...in this many stretches of rowids. Each reader takes the next stretch from its own end until
// they meet, so the reader that gets on faster reads more.
constexpr int STRETCHES = 8;

// The stretches of rowids the two readers share out: the caller's reader takes them upwards
// from the first, the second reader downwards from the last.
class Stretches {
public:
    // Computed without overflow whatever the rowids: each bound lies between first - 1 and last.
    Stretches(std::int64_t first, std::int64_t last) {
        const std::uint64_t from = std::uint64_t(first) - 1, span = std::uint64_t(last) - from;
        for (std::uint64_t k = 0; k <= STRETCHES; ++k)
            bounds_[k] = std::int64_t(from + span / STRETCHES * k + span % STRETCHES * k / STRETCHES);
    }
    // Stretch k holds the rowids after first and up to second.
    std::pair<std::int64_t, std::int64_t> bounds(int k) const {
        return {bounds_[std::size_t(k)], bounds_[std::size_t(k) + 1]};
    }
    // The next stretch from either end; -1 once they met.
    int take_low() {
        std::lock_guard lock(mutex_);
        return low_ <= high_ ? low_++ : -1;
    }
    int take_high() {
        std::lock_guard lock(mutex_);
        return low_ <= high_ ? high_-- : -1;
    }
    // The stretches above this one went to the second reader.
    int high() const {
        std::lock_guard lock(mutex_);
        return high_;
    }

private:
    mutable std::mutex mutex_;
    int low_ = 0;
    int high_ = STRETCHES - 1;
    std::array<std::int64_t, STRETCHES + 1> bounds_{};
};

// What the second reader read of one stretch.
struct ReadStretch {
    std::vector<ReadRow> rows;
    QStringList names;
    bool done = false;
};

// The second reader: a read-only connection of its own that never waits (when a writer is
// waiting for the caller's view to end, it cannot start and throws) and keeps one view for
// all its stretches.
void read_stretches(const QString& path, Stretches& share, std::array<ReadStretch, STRETCHES>& out,
                    std::size_t expect, const Collections4& songs, Claims& claims, bool gather) {
    sqlite::Db db(path, sqlite::Db::Mode::ReadOnly, 0, true);
    sqlite::Transaction view(db, false);
    auto q = db.prepare(index::MERGE_ROWS_BETWEEN);
    for (int k; (k = share.take_high()) >= 0;) {
        ReadStretch& stretch = out[std::size_t(k)];
        CollectionTexts texts(songs, claims, gather ? &stretch.names : nullptr);
        const auto [after, upto] = share.bounds(k);
        q.bind_all(after, upto);
        stretch.rows.reserve(expect);
        while (q.step()) stretch.rows.push_back(texts.take(q));
        q.reset();
        stretch.done = true;
    }
    view.commit();
}

// Reads every row of the index into the merge, in rising rowid. The caller holds a read
// transaction on `db`: a writer cannot commit while it lasts, so a second connection that
// starts reading meanwhile sees the very same rows. A large index is read that way by two
// readers at once; the stretches of the second are placed after those of the first, as one
// pass would have.
// With `gather`, the readers also gather the names that teach the vocabulary (see Merge); a key
// met twice leaves that to the caller.
void read_index(sqlite::Db& db, Merge& m, const QString& path, const Collections4& songs, Claims& claims,
                bool gather) {
    std::int64_t last = 0;
    m.gathered = gather;
    auto place = [&](ReadRow&& r) {
        const bool first = m.put(r.key, r.hash, std::move(r.track), Order(r.rowid));
        m.index_in_order =
            m.index_in_order && first && r.rowid > last && r.rowid < (std::int64_t(1) << ORDER_SHIFT);
        last = r.rowid;
        m.gathered = m.gathered && first;
        if (m.gathered) m.hebrew.push_back(r.hebrew ? 1 : 0);
    };
    std::optional<Stretches> share;
    std::size_t expect = 0;
    {
        auto range = db.prepare(index::ROWID_RANGE);
        if (range.step() && !range.is_null(0)) {
            const std::int64_t first = range.integer(0), end = range.integer(1);
            const std::uint64_t span = std::uint64_t(end) - std::uint64_t(first);
            if (span >= SPLIT_READ_ROWS) {
                share.emplace(first, end);
                // Rowids left sparse by many deletions must not ask for room the rows never need.
                expect = std::size_t(std::min<std::uint64_t>(span / STRETCHES, 1 << 17)) + 64;
            }
        }
    }
    CollectionTexts texts(songs, claims, gather ? &m.names : nullptr);
    if (!share) {
        auto q = db.prepare(index::MERGE_ROWS);
        while (q.step()) place(texts.take(q));
        return;
    }
    std::array<ReadStretch, STRETCHES> theirs;
    std::thread second;
    const JoinOnExit join{second};
    second = std::thread([&, arena = memory::current_arena()] {
        memory::use_arena(arena);
        try {
            read_stretches(path, *share, theirs, expect, songs, claims, gather);
        } catch (...) {
            // The stretch it was reading is read again below, and those it did not take are
            // taken by this thread.
        }
    });
    auto q = db.prepare(index::MERGE_ROWS_BETWEEN);
    auto read_stretch = [&](int k) {
        const auto [after, upto] = share->bounds(k);
        q.bind_all(after, upto);
        while (q.step()) place(texts.take(q));
        q.reset();
    };
    for (int k; (k = share->take_low()) >= 0;) read_stretch(k);
    second.join();
    for (int k = share->high() + 1; k < STRETCHES; ++k) {
        ReadStretch& stretch = theirs[std::size_t(k)];
        if (!stretch.done) {
            // The second reader could not start or failed: the stretch is read here, in the
            // same view, and a damaged file then fails here as in one pass. A row it read
            // before failing claimed just what the same row read again claims.
            read_stretch(k);
            continue;
        }
        for (ReadRow& r : stretch.rows) place(std::move(r));
        if (m.gathered) m.names += std::move(stretch.names);
        stretch = ReadStretch{};
    }
}

// The index entries by key hash, one per key.
void note_index(Merge& m) {
    m.index.reserve(m.tracks.size());
    for (std::size_t i = 0; i < m.tracks.size(); ++i) {
        if (m.order[i] < (Order(1) << ORDER_SHIFT))
            m.index.push_back(IndexSlot{m.hashes[i], std::int64_t(m.order[i])});
    }
    std::sort(m.index.begin(), m.index.end());
    // A second key of the same hash leaves the next rebuild to the full merge.
    const auto same = [](const IndexSlot& a, const IndexSlot& b) { return a.hash == b.hash; };
    if (std::adjacent_find(m.index.begin(), m.index.end(), same) != m.index.end()) m.index_in_order = false;
}

using Slice = std::pair<std::size_t, std::size_t>;

// [first, second) ranges of about equal size, one per core, none smaller than a few thousand.
std::vector<Slice> slices(std::size_t n) {
    const std::size_t parts =
        std::clamp<std::size_t>(n / 4000, 1, std::size_t(std::max(1, QThread::idealThreadCount())));
    std::vector<Slice> out;
    for (std::size_t p = 0; p < parts; ++p) out.emplace_back(n * p / parts, n * (p + 1) / parts);
    return out;
}

// The records of a collection that no row of the index claimed: a song an earlier collection
// brought is updated, any other is new to the merge and follows in the collection's order.
void merge_collection(Merge& m, const TrackMap& songs, Program p, const std::vector<std::atomic<bool>>& claimed,
                      FolderPresence& folders) {
    for (std::size_t here = 0; here < songs.size(); ++here) {
        if (claimed[here].load(std::memory_order_relaxed)) continue;
        const CollectionPtr& record = songs.value_at(here);
        const QString key = songs.key_at(here);
        if (Track* t = m.find(key)) {
            update(*t, *record, p);
            continue;
        }
        folders.ask(record->path);
        const std::optional<FileStatus> st = folders.status(record->path);
        const double added = st ? added_time(*st) : 0.0;
        m.probes[key].push_back(Probe{int(p), record->path, bool(st), added});
        if (!st) continue;  // a song whose file is not here stays out
        Track t = collection_song(*record, p);
        t.added = added;
        m.put(key, key_hash(key), std::make_shared<Track>(std::move(t)), collection_order(int(p), here));
    }
}

// Where each merged song stood in the previous snapshot, by its path; NONE for a new one. The
// merge keeps its order, so songs are looked up by path only from the first one out of place.
std::vector<std::uint32_t> previous_places(const std::vector<std::shared_ptr<Track>>& now,
                                           const std::vector<TrackPtr>& before) {
    std::vector<std::uint32_t> at(now.size(), NONE);
    QHash<QStringView, std::uint32_t> by_path;
    std::size_t next = 0;
    for (std::size_t i = 0; i < now.size(); ++i) {
        const QString& path = now[i]->path;
        if (next < before.size() && same_text(before[next]->path, path)) {
            at[i] = std::uint32_t(next++);
            continue;
        }
        if (by_path.isEmpty()) {
            by_path.reserve(qsizetype(before.size()));
            for (std::size_t j = 0; j < before.size(); ++j) by_path.insert(QStringView(before[j]->path), std::uint32_t(j));
        }
        if (const auto it = by_path.constFind(QStringView(path)); it != by_path.constEnd()) {
            at[i] = *it;
            next = std::size_t(*it) + 1;
        }
    }
    return at;
}

}  // namespace

void Library::rebuild() { rebuild_then({}); }

void Library::rebuild_then(const std::function<void()>& before_change) {
    std::shared_ptr<const Snapshot> old;
    {
        std::lock_guard guard(_lock);
        const std::shared_ptr<const Snapshot> previous = snapshot();
        std::shared_ptr<Snapshot> snap;
        switch (update_changed(previous, snap)) {
        case Update::Busy:
            rebuild_later(before_change);
            return;
        case Update::Done:
            break;
        case Update::Full:
            if (!rebuild_full(previous, snap)) {
                rebuild_later(before_change);
                return;
            }
            break;
        }
        old = snapshot_.exchange(std::move(snap), std::memory_order_acq_rel);
    }
    // Freeing a whole library takes a while; no caller needs to wait for it.
    worker::start_worker(QStringLiteral("snapshot free"), [old = std::move(old)]() mutable { old.reset(); });
    if (before_change) before_change();
    on_change();
}

bool Library::rebuild_full(const std::shared_ptr<const Snapshot>& previous, std::shared_ptr<Snapshot>& snap) {
    Merge m;
    std::int64_t seq = 0;
    const int generation = index_generation_;
    const Collections4 songs = collections_of(*this);
    Claims claims;
    // The songs of the previous snapshot that may be kept: finalized with the register in
    // use now, and standing under the same path.
    const ReversedTags* registry = &reversed_tags();
    const std::shared_ptr<const RebuildMemo> memo =
        memo_ && memo_->version == previous->version && memo_->registry == registry ? memo_ : nullptr;
    const bool read = read_index_rows([&](sqlite::Db& db) {
        m = Merge{};
        for (std::size_t p = 0; p < PROGRAMS; ++p) claims[p] = std::vector<std::atomic<bool>>(songs[p]->size());
        m.reserve(previous->tracks.size() + 1024);
        // The last change and the rows are read in one view of the file.
        sqlite::Transaction view(db, false);
        seq = index::last_change(db);
        // With nothing to keep, every name is learned from: the readers gather them.
        read_index(db, m, db_path, songs, claims, !memo);
        view.commit();
        prune_read_changes(db, seq);
    });
    if (!read) return false;
    FolderPresence folders(drives());
    for (std::size_t p = 0; p < PROGRAMS; ++p) merge_collection(m, *songs[p], Program(p), claims[p], folders);
    const auto lists = style_playlists(*this);
    const std::size_t n = m.tracks.size();
    // Each song's playlists, found from the playlists' side: they usually hold fewer songs than
    // the library.
    std::vector<const QStringList*> in_lists(n, nullptr);
    for (const auto& [key, names] : *lists) {
        if (const std::uint32_t at = m.place(key, key_hash(key)); at != NONE) in_lists[at] = &names;
    }

    const std::vector<TrackPtr>& before = previous->tracks;
    const std::vector<std::uint32_t> at =
        memo ? previous_places(m.tracks, before) : std::vector<std::uint32_t>(n, NONE);

    // The register of reversed songs is asked through one fixed view for the whole rebuild,
    // by the path keys the merge holds.
    const std::shared_ptr<const ReversedTags> frozen = registry->frozen();
    const ReversedTags& reversed = frozen ? *frozen : *registry;

    // The vocabulary is learned from every song's names; the same names teach it the same.
    std::shared_ptr<textutil::VocabLearner> learner =
        memo_ && memo_->learner ? memo_->learner : std::make_shared<textutil::VocabLearner>();
    bool same_names = memo && n == before.size() && memo->vocab == textutil::vocab_in_effect() && learner->ready();
    for (std::size_t i = 0; i < n && same_names; ++i) {
        same_names = at[i] != NONE && same_text(m.tracks[i]->title, before[at[i]]->title) &&
                     same_text(m.tracks[i]->artist, before[at[i]]->artist);
    }
    std::optional<textutil::VocabChange> change;  // set once the vocabulary is known

    // The song of the previous snapshot finalized as this one would be: not shown with names
    // this program wrote, and no word of its names judged differently now.
    auto finalized_before = [&](std::size_t i, const Track& t, bool own) -> const Track* {
        if (!memo || own || at[i] == NONE || memo->own_names[at[i]]) return nullptr;
        if (!change->none() && (change->touches(t.title) || change->touches(t.artist) ||
                                change->touches(t.album) || change->touches(split_name(t.path).stem)))
            return nullptr;
        return before[at[i]].get();
    };
    // A kept song: that one, merged from the same fields and with the same playlists.
    auto kept = [&](std::size_t i, const Track& t, bool own) -> TrackPtr {
        if (!finalized_before(i, t, own)) return nullptr;
        const TrackPtr& was = before[at[i]];
        if (!same_inputs(t, *was)) return nullptr;
        if (lists != memo->lists && !same_lists(lists->find(m.keys[i]), memo->lists->find(m.keys[i])))
            return nullptr;
        return was;
    };

    auto next_memo = std::make_shared<RebuildMemo>();
    next_memo->own_names.assign(n, 0);
    snap = std::make_shared<Snapshot>();
    snap->tracks.resize(n);
    // Songs finalized by a thread of their own while the vocabulary is learned (see below).
    std::vector<char> early(n, 0);
    std::thread early_pass;
    std::exception_ptr early_fault;
    auto complete = [&](std::size_t i, FolderTagger& folders, TagLists& tag_lists, TagHays& hays) {
        Track& t = *m.tracks[i];
        const bool own = t.source == QLatin1String("local") && reversed.was_reversed_key(t.path, m.keys[i]);
        next_memo->own_names[i] = own ? 1 : 0;
        if (TrackPtr same = kept(i, t, own)) {
            snap->tracks[i] = std::move(same);
            return;
        }
        const Track* was = finalized_before(i, t, own);
        if (!was || !take_finalized(t, *was)) t.finalize(reversed, m.keys[i]);
        t.tags = tag_lists(style_tags(t, in_lists[i], folders));
        t.tag_hay = hays(t.tags);
        snap->tracks[i] = std::move(m.tracks[i]);
    };
    const JoinOnExit join{early_pass};

    if (!same_names) {
        // Names without a Hebrew letter teach nothing. The readers may have gathered the others
        // for the songs of the index; each core gathers those of its part of the rest, and the
        // parts are joined in the merge's order.
        const std::size_t from = m.gathered ? m.hebrew.size() : 0;
        const bool split = !memo;
        if (split) {
            for (std::size_t i = 0; i < from; ++i) early[i] = m.hebrew[i] ? 0 : 1;
        }
        std::vector<Slice> parts = slices(n - from);
        std::vector<QStringList> taught(parts.size());
        QtConcurrent::blockingMap(parts, [&](const Slice& s) {
            QStringList& out = taught[std::size_t(&s - parts.data())];
            for (std::size_t i = from + s.first; i < from + s.second; ++i) {
                const bool hebrew = hebrew_names(*m.tracks[i], out);
                if (split) early[i] = hebrew ? 0 : 1;
            }
        });
        QStringList names = m.gathered ? std::move(m.names) : QStringList();
        qsizetype count = names.size();
        for (const QStringList& part : taught) count += part.size();
        names.reserve(count);
        for (QStringList& part : taught) {
            names += part;
            part = QStringList();
        }
        // Learning takes one core. With nothing to keep, a second thread meanwhile finalizes the
        // songs whose names hold no Hebrew letter (the vocabulary never changes how those come
        // out); the others are finalized below, once it is learned, beside that thread.
        if (split && n > 0) {
            early_pass = std::thread([&, arena = memory::current_arena()] {
                memory::use_arena(arena);
                try {
                    // None is read for these songs; none is at hand either, whatever is
                    // published meanwhile.
                    const auto no_vocabulary = textutil::without_vocab();
                    FolderTagger folders;
                    TagLists tag_lists;
                    TagHays hays;
                    for (std::size_t i = 0; i < n; ++i)
                        if (early[i]) complete(i, folders, tag_lists, hays);
                } catch (...) {
                    early_fault = std::current_exception();
                }
            });
        }
        learner->learn(names);
    }
    const textutil::VocabHandle vocab = textutil::vocab_in_effect();
    if (memo) change.emplace(memo->vocab, vocab);

    // Each record is completed on its own, so the work is shared out in slices. Every song is
    // judged by the vocabulary just learned, the one the memo records.
    QtConcurrent::blockingMap(slices(n), [&](const Slice& s) {
        const auto pinned = textutil::pin_vocab(vocab);
        FolderTagger folders;
        TagLists tag_lists;
        TagHays hays;
        for (std::size_t i = s.first; i < s.second; ++i)
            if (!early[i]) complete(i, folders, tag_lists, hays);
    });
    if (early_pass.joinable()) early_pass.join();
    if (early_fault) std::rethrow_exception(early_fault);
    snap->version = previous->version + 1;
    next_memo->version = snap->version;
    next_memo->vocab = vocab;
    next_memo->registry = registry;
    next_memo->lists = lists;
    next_memo->learner = std::move(learner);
    const std::shared_ptr<const void> state = reversed.state();
    if (m.index_in_order && state) note_index(m);
    if (m.index_in_order && state) {
        next_memo->seq = seq;
        next_memo->db_path = db_path;
        next_memo->generation = generation;
        next_memo->register_state = state;
        next_memo->songs = songs;
        next_memo->order = std::move(m.order);
        next_memo->index = std::move(m.index);
        next_memo->probes = std::move(m.probes);
    }
    memo_ = std::move(next_memo);
    return true;
}

}  // namespace quarlo
