/*
 * Finds the songs DJs play next to a given song, and finds songs by name in the user's library.
 * lookup scans the sets from _load, collects the neighbours under exact keys, merges sound-alikes
 * and ranks the result. index_library builds a map by title key that find_in_library reads. The
 * index is published whole through an atomic pointer, so a reader keeps the one it loaded while
 * another thread replaces it.
 */
#include "djsets/djsets.h"
#include "djsets/tracklist.h"

#include <algorithm>
#include <unordered_map>

namespace quarlo::djsets {
namespace {

constexpr size_t MAX_NEIGHBOURS = 25;
constexpr int MAX_SET_TITLES = 3;
constexpr double REBUILD_AFTER = 1800.0;  // seconds a library index stays good for other lists

// Keeps the artist and title keys beside the neighbour, so the merging pass can compare songs
// without making the keys again.
struct Entry {
    std::string artist;
    std::string flat;
    Neighbour rec;
};

bool has_hebrew_block(const QString& s) {
    return std::any_of(s.begin(), s.end(), [](QChar c) { return c.unicode() >= 0x0590 && c.unicode() <= 0x05FF; });
}

void add_unique(QStringList& to, const QString& value) {
    if (!to.contains(value)) to << value;
}

// Adds a sound-alike's counts to the entry met first. That entry's set titles come first in the
// cut to three, and its name gives way only when it has no Hebrew and the other one does.
void fold(Neighbour& kept, const Neighbour& e) {
    kept.count += e.count;
    kept.after += e.after;
    kept.before += e.before;
    for (const QString& dj : e.djs) add_unique(kept.djs, dj);
    kept.sets = (kept.sets + e.sets).mid(0, MAX_SET_TITLES);
    if (has_hebrew_block(e.name) && !has_hebrew_block(kept.name)) kept.name = e.name;
}

// Being played after weighs more than before, and each DJ adds a little. With after 3, before 2
// and 2 DJs the score is 3 + 1.4 + 0.6 = 5.0, ahead of after 4 from one DJ at 4.3.
double score(const Neighbour& n) { return (double(n.after) + 0.7 * double(n.before)) + 0.3 * double(n.djs.size()); }

bool same_lists(const std::vector<TrackList>& a, const std::vector<TrackList>& b) {
    // The sizes are compared first because this form of std::equal reads as many elements of `b`
    // as `a` has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const TrackList& x, const TrackList& y) {
               return x.get() == y.get();
           });
}

bool any_tracks(const std::vector<TrackList>& lists) {
    return std::any_of(lists.begin(), lists.end(), [](const TrackList& l) { return l && !l->empty(); });
}

}  // namespace

std::vector<Neighbour> IsraeliSets::lookup(const QString& artist, const QString& title) {
    const std::string ref_artist = skeleton(artist);
    const std::string ref_flat = spaceless(_core(title));
    if (ref_flat.empty()) return {};
    // Holding the shared pointer keeps these rows alive even if a synchronisation drops the stored
    // list during the scan.
    const SetIndex rows = _load();

    std::vector<Entry> entries;
    std::unordered_map<std::string, size_t> by_keys;  // "artist key|title key" → entry
    for (const SetRow& row : *rows) {
        const auto& lines = row.lines;
        for (size_t j = 0; j < lines.size(); ++j) {
            if (!same_song_flat(ref_artist, ref_flat, lines[j].artist, lines[j].flat)) continue;
            for (const bool after : {true, false}) {
                // The first line has nothing before it, and j - 1 would wrap around in an unsigned
                // type.
                if (!after && j == 0) continue;
                const size_t at = after ? j + 1 : j - 1;
                if (at >= lines.size()) continue;
                const SetLine& n = lines[at];
                // A song listed twice in a row is not its own neighbour, and a line without a
                // title key cannot be matched.
                if (n.title.empty() || same_song_flat(ref_artist, ref_flat, n.artist, n.flat)) continue;
                // An artist part made only of generic words ("Intro - ...") is no song.
                if (!n.artist.empty() && _core(split_line(n.text).first).empty()) continue;
                const std::string key = n.artist + '|' + n.title;
                // entries.size() is the position the new entry takes in the push below. An index
                // is stored and not a pointer, because the vector may move its elements as it
                // grows.
                auto [it, fresh] = by_keys.try_emplace(key, entries.size());
                if (fresh) entries.push_back(Entry{n.artist, n.flat, Neighbour{n.text}});
                Neighbour& rec = entries[it->second].rec;
                (after ? rec.after : rec.before) += row.weight;
                // Weight lets a shipped pair stand for many sightings: a pair with count 12 adds
                // 12 here, a stored set with the default weight adds 1.
                rec.count += row.weight;
                add_unique(rec.djs, row.dj);
                // Shipped pairs have an empty title, so they raise the counts without taking one
                // of the three title places.
                if (!row.title.isEmpty() && rec.sets.size() < MAX_SET_TITLES) rec.sets << row.title;
            }
        }
    }

    // Sound-alikes under different keys are one song; the first met is kept and takes the others.
    std::vector<Entry> merged;
    for (Entry& e : entries) {
        const auto kept = std::find_if(merged.begin(), merged.end(), [&](const Entry& k) {
            return same_song_flat(k.artist, k.flat, e.artist, e.flat);
        });
        if (kept != merged.end())
            fold(kept->rec, e.rec);
        else
            merged.push_back(std::move(e));
    }

    std::vector<Neighbour> out;
    out.reserve(merged.size());
    for (Entry& e : merged) out.push_back(std::move(e.rec));
    // Runs before the cut to 25 so that the best remain; the stable sort leaves equal scores in
    // the order met.
    std::stable_sort(out.begin(), out.end(), [](const Neighbour& a, const Neighbour& b) { return score(a) > score(b); });
    if (out.size() > MAX_NEIGHBOURS) out.resize(MAX_NEIGHBOURS);
    return out;
}

void IsraeliSets::index_library(const std::vector<TrackList>& tracks_lists, const SplitSong& split_song) {
    const auto current = lib_.load();
    const double started = now();
    // An index without a map means a first build has started but not finished. Such a call does
    // not return early and builds for itself.
    if (current && current->map) {
        if (same_lists(current->ids, tracks_lists)) return;
        // Other lists within half an hour of the last build wait, unless the index is empty
        // while the lists are not: an empty index never counts as good.
        const bool empty_but_needed = current->map->empty() && any_tracks(tracks_lists);
        // With a build started at 1000 seconds, other lists at 1500 are ignored and the old index
        // stays; at 2900 the difference is 1900 and a rebuild follows.
        if (started - current->built < REBUILD_AFTER && !empty_but_needed) return;
    }
    // The start time goes out first, so that a call meanwhile keeps the index in use.
    lib_.store(std::make_shared<const LibraryIndex>(
        current ? LibraryIndex{current->map, current->ids, started} : LibraryIndex{nullptr, {}, started}));

    // Filled privately and stored at the end, so find_in_library sees the previous map or the
    // complete new one, not a half-built one.
    auto map = std::make_shared<std::unordered_map<std::string, std::vector<std::pair<std::string, TrackPtr>>>>();
    for (const TrackList& list : tracks_lists) {
        if (!list) continue;
        for (const TrackPtr& track : *list) {
            if (!track) continue;
            std::pair<QString, QString> parts;
            try {
                parts = split_song(*track);
            } catch (...) {
                continue;  // a song the splitter cannot read is left out, not the list
            }
            std::string flat = spaceless(_core(parts.second));
            // Drops titles whose key is empty or a single byte, which say too little to identify a
            // song.
            if (flat.size() < 2) continue;
            (*map)[std::move(flat)].emplace_back(skeleton(parts.first), track);
        }
    }
    lib_.store(std::make_shared<const LibraryIndex>(LibraryIndex{std::move(map), tracks_lists, started}));
}

// With no index left, the next index_library call builds at once, even for the same lists or
// within the half hour.
void IsraeliSets::forget_library() { lib_.store(nullptr); }

std::vector<TrackPtr> IsraeliSets::find_in_library(const QString& name) const {
    const auto index = lib_.load();
    if (!index || !index->map || index->map->empty()) return {};
    const auto [artist, title] = split_line(name);
    const std::string ref_artist = skeleton(artist);
    const std::string flat = spaceless(_core(title));
    if (flat.empty()) return {};
    // The title key must match exactly, since it is the hash key. The looser comparison below
    // therefore decides on the artist, among tracks that share this title.
    const auto it = index->map->find(flat);
    if (it == index->map->end()) return {};
    std::vector<TrackPtr> out;
    for (const auto& [artist_key, track] : it->second)
        if (same_song_flat(ref_artist, flat, artist_key, flat)) out.push_back(track);
    return out;
}

}  // namespace quarlo::djsets
