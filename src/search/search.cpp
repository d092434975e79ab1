/*
 * Turns a query into a list of songs. Matches for its words come first; when there are fewer than
 * three, the query is tried again as if typed in the other keyboard layout, and after that with
 * typos allowed. search_all runs a style search instead when the query names a style, then appends
 * Telegram posts of songs the library does not hold. The index and the table of local names are
 * kept between calls and brought up to date when a call meets a changed snapshot.
 */
#include "search/search.h"

#include "library/library.h"
#include "search/fuzzy.h"
#include "search/history.h"
#include "search/parallel.h"
#include "text/textutil.h"
#include "util/codepoints.h"

#include <algorithm>

namespace quarlo {
namespace {

// Fewer plain hits than this call for the fallbacks.
constexpr std::size_t FEW = 3;
// The typo fallback: at most so many songs, each scoring at least the cut-off, and only for
// texts of at least so many characters.
constexpr std::size_t FUZZY_LIMIT = 20;
constexpr double FUZZY_CUTOFF = 82;
constexpr qsizetype FUZZY_MIN_LENGTH = 3;

// True for an empty word list, which is why search_all returns before its loop over the posts when
// the query has no words.
bool holds_all(const Track& t, const QStringList& words) {
    return std::all_of(words.begin(), words.end(), [&](const QString& w) { return t.hay.contains(w); });
}

// The name by which a Telegram post is known as a song the library holds.
QString name_key(const Track& t) {
    // A key that is unset or empty falls back to the file name. Library songs and posts both go
    // through here, so their names can be compared.
    if (t.name_key && !t.name_key->isEmpty()) return *t.name_key;
    return textutil::normalize(t.filename());
}

// Compares records, not positions, so a record standing at two places in the list is not added
// again.
bool holds_track(const std::vector<std::uint32_t>& found, const std::vector<TrackPtr>& tracks, std::uint32_t i) {
    const Track* t = tracks[i].get();
    return std::any_of(found.begin(), found.end(), [&](std::uint32_t k) { return tracks[k].get() == t; });
}

}  // namespace

// Captures the library by reference: it must outlive the searcher.
Searcher::Searcher(const Library& library, TelegramSource telegram)
    : Searcher(SnapshotSource([&library] { return library.snapshot(); }), std::move(telegram)) {}

Searcher::Searcher(SnapshotSource library, TelegramSource telegram) : lib(std::move(library)), tg(std::move(telegram)) {}

std::shared_ptr<const library::Snapshot> Searcher::snapshot() const {
    static const auto empty = std::make_shared<const library::Snapshot>();
    auto snap = lib ? lib() : nullptr;
    return snap ? snap : empty;
}

// The reference returned is valid until a call with another snapshot replaces the index.
const HayIndex& Searcher::index_for(const std::shared_ptr<const library::Snapshot>& snapshot) {
    if (!index_ || index_->version() != snapshot->version || &index_->tracks() != &snapshot->tracks) {
        // A new snapshot mostly holds the previous one's songs: their entries are taken over.
        index_ = std::make_unique<HayIndex>(snapshot, std::move(index_));
    }
    return *index_;
}

void Searcher::warm() {
    const auto snap = snapshot();
    // Called only for its side effect, bringing the name table up to date; the answer is dropped.
    if (!snap->tracks.empty()) _have_locally(*snap->tracks.front(), snap->version, snap->tracks);
    index_for(snap);
    if (history) history->reload_if_changed();
}

// limit bounds only the word search and tg_limit only the posts, so 50 and 10 can give 60 rows.
// Posts come after the library's songs and are not sorted in among them.
std::vector<TrackPtr> Searcher::search_all(const QString& query, std::size_t limit, std::size_t tg_limit) {
    last_reasons = Reasons{};
    const StyleRow* style = styles::detect_style(query);
    std::vector<TrackPtr> rows = style ? style_search(*style, query) : search(query, limit);
    if (!tg) return rows;
    const auto posts = tg();
    if (!posts || posts->empty()) return rows;
    const QStringList words = search::words_of(query);
    if (words.isEmpty()) return rows;

    const auto snap = snapshot();
    std::vector<TrackPtr> kept;
    QSet<QString> keys;
    for (const TrackPtr& t : *posts) {
        if (!holds_all(*t, words)) continue;
        QString key = textutil::normalize(t->filename());
        // Of several posts with the same normalised file name the first one stays.
        if (keys.contains(key) || _have_locally(*t, snap->version, snap->tracks)) continue;
        keys.insert(std::move(key));
        kept.push_back(t);
    }
    // By the first and last parts of sort_key: Telegram rows have no plays or quality here.
    std::vector<search::SortKey> order;
    order.reserve(kept.size());
    // The equal zeros make the comparison fall through to the name.
    for (const TrackPtr& t : kept) order.push_back({t->regular, 0, 0, t->display.toLower()});
    std::vector<std::size_t> at(kept.size());
    for (std::size_t i = 0; i < at.size(); ++i) at[i] = i;
    std::stable_sort(at.begin(), at.end(), [&](std::size_t a, std::size_t b) { return order[a] < order[b]; });
    for (std::size_t i = 0; i < at.size() && i < tg_limit; ++i) rows.push_back(kept[at[i]]);
    return rows;
}

std::vector<TrackPtr> Searcher::search(const QString& query, std::size_t limit) {
    const auto snap = snapshot();
    const QStringList words = search::words_of(query);
    if (words.isEmpty()) return {};
    return word_search(index_for(snap), query, words, limit);
}

std::vector<TrackPtr> Searcher::word_search(const HayIndex& index, const QString& query, const QStringList& words,
                                            std::size_t limit) {
    const std::vector<TrackPtr>& tracks = index.tracks();
    std::vector<std::uint32_t> found = index.match(words);

    if (found.size() < FEW) {
        const QStringList alt = search::words_of(textutil::swap_layout(query));
        if (!alt.isEmpty() && alt != words) {
            // Fewer than three entries, so each check below stays short however many songs the
            // second layout finds.
            const std::vector<std::uint32_t> plain(found);
            for (std::uint32_t i : index.match(alt))
                if (!holds_track(plain, tracks, i)) found.push_back(i);
        }
    }

    const QString q = words.join(QLatin1Char(' '));
    // Counted again, since the other layout may have found enough. The length is in characters of
    // the normalised words, so a two-letter query gets no typo search.
    if (found.size() < FEW && cp::length(q) >= FUZZY_MIN_LENGTH) {
        for (const fuzzy::Match& m : fuzzy::extract(q, index, FUZZY_LIMIT, FUZZY_CUTOFF)) {
            const auto i = std::uint32_t(m.index);
            if (!holds_track(found, tracks, i)) found.push_back(i);
        }
    }

    // Sorted by sort_key; equal keys keep the order plain, layout, typo matches.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranked;
    ranked.reserve(found.size());
    // The second number is the place in found, which records the stage a hit came from.
    for (std::size_t k = 0; k < found.size(); ++k) ranked.emplace_back(found[k], std::uint32_t(k));
    auto first = [&](const auto& a, const auto& b) {
        if (index.before(a.first, b.first)) return true;
        if (index.before(b.first, a.first)) return false;
        return a.second < b.second;
    };
    const std::size_t n = std::min(limit, ranked.size());
    // Puts only the first n in order, which is cheaper than sorting thousands of hits for a short
    // list. partial_sort is not stable, so the comparison itself has to settle ties by place.
    std::partial_sort(ranked.begin(), ranked.begin() + std::ptrdiff_t(n), ranked.end(), first);
    std::vector<TrackPtr> out;
    out.reserve(n);
    for (std::size_t k = 0; k < n; ++k) out.push_back(tracks[ranked[k].first]);
    return out;
}

std::vector<TrackPtr> Searcher::_match(const std::vector<TrackPtr>& tracks, const QStringList& words) {
    std::vector<TrackPtr> out;
    for (const TrackPtr& t : tracks)
        if (holds_all(*t, words)) out.push_back(t);
    return out;
}

// Only the version is compared to tell whether the names are current, so version and tracks must
// come from the same snapshot.
bool Searcher::_have_locally(const Track& t, std::int64_t version, const std::vector<TrackPtr>& tracks) {
    if (version != _names_version) {
        _names_version = version;
        update_local_names(tracks);
    }
    const std::optional<std::uint32_t> number = _local_names.find(name_key(t));
    // A name can be in the table with a count of 0 after its last song has gone, so finding it is
    // not enough.
    return number && _name_counts[*number] > 0;
}

void Searcher::update_local_names(const std::vector<TrackPtr>& tracks) {
    // Keys of songs that are gone stay in the table with no song; past twice the library it
    // starts afresh.
    const bool fresh = _name_tracks.empty() || _local_names.size() > 2 * tracks.size() + 1024;
    std::vector<std::uint32_t> from;
    if (fresh) {
        from.assign(tracks.size(), search::NOT_SHARED);
        _local_names = TextTable();
        _local_names.reserve(tracks.size());
        _name_counts.clear();
    } else {
        // Only the songs that came or went change the counts.
        from = search::shared_positions(_name_tracks, tracks);
        // from gives, for each song of the new list, its position in the previous one. Old
        // positions that nothing points to belong to songs that went, and their names lose one
        // count. Two songs of one name count 2, so the name is still held when one goes.
        std::vector<char> kept(_name_tracks.size(), 0);
        for (std::uint32_t j : from)
            if (j != search::NOT_SHARED) kept[j] = 1;
        for (std::size_t j = 0; j < kept.size(); ++j)
            if (!kept[j]) --_name_counts[_name_numbers[j]];
    }
    struct Keys {
        std::vector<std::uint32_t> at;
        std::vector<QString> names;
        std::vector<std::uint32_t> hashes;
    };
    // The parts may run on several threads, so they only read shared data and fill their own Keys.
    // The table and the counts are changed afterwards, on the calling thread.
    const auto parts = search::in_parts(tracks.size(), [&](std::size_t begin, std::size_t end) {
        Keys k;
        for (std::size_t i = begin; i < end; ++i) {
            if (from[i] != search::NOT_SHARED) continue;
            k.at.push_back(std::uint32_t(i));
            k.names.push_back(name_key(*tracks[i]));
            k.hashes.push_back(TextTable::hash_of(k.names.back()));
        }
        return k;
    });
    std::vector<std::uint32_t> numbers(tracks.size());
    // A song that stayed keeps its name number and its count; its name is not worked out again.
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (from[i] != search::NOT_SHARED) numbers[i] = _name_numbers[from[i]];
    for (const Keys& k : parts) {
        for (std::size_t n = 0; n < k.names.size(); ++n) {
            const std::uint32_t number = _local_names.add(k.names[n], k.hashes[n]).first;
            // A name new to the table starts at 0 before it is counted.
            if (number >= _name_counts.size()) _name_counts.resize(number + 1, 0);
            ++_name_counts[number];
            numbers[k.at[n]] = number;
        }
    }
    // Numbers and tracks are replaced together because the next update reads both by the same
    // position.
    _name_numbers = std::move(numbers);
    // Held so that a record's address is never taken for another's after it is freed.
    _name_tracks = tracks;
}

}  // namespace quarlo

namespace quarlo::search {

// Text with nothing left after normalising gives an empty list, which the searches take as no
// query.
QStringList words_of(const QString& text) { return textutil::normalize(text).split(QLatin1Char(' '), Qt::SkipEmptyParts); }

}  // namespace quarlo::search
