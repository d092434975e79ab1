#pragma once
// The words of a list of tracks, for looking many outside song names up in a row (a DJ-set
// answer, an online playlist) without a scan of every hay per name. Each distinct blank-separated
// word of the hays is kept once with the tracks that hold it, and the words are found by their
// pairs of adjacent units, so a name costs a few small lists instead of a pass over the library.
// Answers exactly as a substring test of each hay would. Built once per list (on a worker), then
// only read, from any thread.
#include "library/track.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

namespace quarlo {

class WordIndex {
public:
    // The list is kept alive by `owner` (a snapshot, the Telegram list) while the index lives.
    // With `ranked`, each track also gets its place in the shared song order.
    WordIndex(std::shared_ptr<const void> owner, const std::vector<TrackPtr>& tracks, bool ranked = false);
    WordIndex(const WordIndex&) = delete;
    WordIndex& operator=(const WordIndex&) = delete;

    // The object the list belongs to, to tell whether the index still describes it.
    const void* owner() const { return owner_.get(); }
    const std::vector<TrackPtr>& tracks() const { return tracks_; }
    std::size_t size() const { return tracks_.size(); }
    std::size_t word_count() const { return token_starts_.empty() ? 0 : token_starts_.size() - 1; }

    // The positions, ascending, of the tracks whose hay holds every one of the words as a
    // substring; every position when there are no words.
    std::vector<std::uint32_t> match(const QStringList& words) const;

    // The place of track i in the shared song order (0 first; equal songs keep the list's order).
    // Only for a ranked index.
    std::uint32_t rank(std::uint32_t i) const { return ranks_[i]; }
    bool ranked() const { return !ranks_.empty() || tracks_.empty(); }

private:
    QStringView token(std::uint32_t t) const {
        return QStringView(vocab_).mid(token_starts_[t], token_starts_[t + 1] - token_starts_[t] - 1);
    }
    // The words of the vocabulary that hold w; false when none does.
    bool tokens_of(QStringView w, std::vector<std::uint32_t>& out) const;
    std::vector<std::uint32_t> scan(const QStringList& words) const;
    void rank_all();

    std::shared_ptr<const void> owner_;
    const std::vector<TrackPtr>& tracks_;
    // Every distinct word, each followed by a blank, and where each starts (one more at the end).
    QString vocab_;
    std::vector<std::uint32_t> token_starts_;
    // The tracks of each word, ascending: posts_[post_starts_[t] .. post_starts_[t + 1]).
    std::vector<std::uint32_t> post_starts_;
    std::vector<std::uint32_t> posts_;
    // The words holding each pair of adjacent units, ascending; pairs_ sorted for a binary search.
    std::vector<std::uint32_t> pairs_;
    std::vector<std::uint32_t> pair_starts_;
    std::vector<std::uint32_t> pair_tokens_;
    std::vector<std::uint32_t> ranks_;
};

}  // namespace quarlo
