#pragma once
// Search: every typed word must appear (any order); falls back to wrong-keyboard-language and
// typo matching.
//
// The Searcher turns the text typed into the search window into its rows: songs of the library
// first (or the songs of a style when the whole text names one), then songs posted in the DJ's
// Telegram groups that the DJ does not have yet. It runs on the UI thread after every keystroke.
#include "library/snapshot.h"
#include "search/hay_index.h"
#include "search/order.h"
#include "search/text_table.h"
#include "text/styles.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace quarlo {

class History;
class Library;

class Searcher {
public:
    // Where the library's current (version, tracks) pair comes from.
    using SnapshotSource = std::function<std::shared_ptr<const library::Snapshot>()>;
    // The Telegram search list: the songs posted in the DJ's groups, newest first, each a
    // finalized Track with source "telegram" and the post's file name as its path. Read without
    // a lock; may give null or an empty list while nothing is loaded.
    using TelegramSource = std::function<std::shared_ptr<const std::vector<TrackPtr>>()>;
    // Reason texts beside rows, by the identity of the row's Track.
    using Reasons = std::unordered_map<const Track*, QString>;

    // No telegram source: the search lists songs of the library alone.
    explicit Searcher(const Library& library, TelegramSource telegram = {});
    explicit Searcher(SnapshotSource library, TelegramSource telegram = {});

    SnapshotSource lib;
    TelegramSource tg;
    // The play history, set by the shell after construction; not owned.
    History* history = nullptr;
    // The reasons of the rows of the last search_all; only a style search fills it.
    Reasons last_reasons;

    // Do the slow first-time work now (not in the middle of a search during a set).
    void warm();

    // The local rows (at most limit from the word search, or at most 600 from a style search),
    // then at most tg_limit Telegram songs that the library does not hold.
    std::vector<TrackPtr> search_all(const QString& query, std::size_t limit = 100, std::size_t tg_limit = 30);
    // The word search over the library, with the layout and typo fallbacks, by sort_key.
    std::vector<TrackPtr> search(const QString& query, std::size_t limit = 100);
    // The songs of a style in three tiers: names and tags, songs played with them, the rest of
    // the style's tempo range. Replaces last_reasons.
    std::vector<TrackPtr> style_search(const StyleRow& style, const QString& query, std::size_t limit = 600);

    // The tracks, in their order, whose hay holds every one of the words.
    static std::vector<TrackPtr> _match(const std::vector<TrackPtr>& tracks, const QStringList& words);
    // The prepared hays of the library's current snapshot, for callers that look many names up
    // in a row; valid until the next call of any search.
    const HayIndex& current_index() { return index_for(snapshot()); }
    // Whether the snapshot (version, tracks) holds a song with the same name key as t.
    bool _have_locally(const Track& t, std::int64_t version, const std::vector<TrackPtr>& tracks);

private:
    // The library's snapshot now; an empty one when the library has none yet.
    std::shared_ptr<const library::Snapshot> snapshot() const;
    // The prepared hays of this snapshot: the ones kept, or new ones for a new version.
    const HayIndex& index_for(const std::shared_ptr<const library::Snapshot>& snapshot);

    std::vector<TrackPtr> word_search(const HayIndex& index, const QString& query, const QStringList& words,
                                      std::size_t limit);

    std::unique_ptr<HayIndex> index_;
    // The name keys of the songs of the snapshot last asked about: each key's number in the
    // table, and how many of those songs have each key.
    void update_local_names(const std::vector<TrackPtr>& tracks);
    std::int64_t _names_version = -1;
    TextTable _local_names;
    std::vector<TrackPtr> _name_tracks;
    std::vector<std::uint32_t> _name_numbers;
    std::vector<std::uint32_t> _name_counts;
};

}  // namespace quarlo

namespace quarlo::search {

// The blank-separated words of the normalised text.
QStringList words_of(const QString& text);

}  // namespace quarlo::search
