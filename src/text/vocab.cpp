// The Hebrew vocabulary learned from the library's names, published whole for every thread.
#include "text/hebrew.h"

#include <algorithm>
#include <mutex>

namespace quarlo {

namespace {

using textutil::detail::VocabTables;

// The published table. Readers take it once per judgement; a learning run builds its tables
// privately and swaps in the finished one, so no reader ever sees a table being filled.
// The lock guards only the exchange of the pointer: this toolchain's std::atomic<shared_ptr>
// releases its internal lock with relaxed order after a read, which leaves a data race with
// the next store.
class Published {
public:
    std::shared_ptr<const VocabTables> load() const {
        std::lock_guard lock(mutex_);
        return tables_;
    }
    void store(std::shared_ptr<const VocabTables> tables) {
        std::lock_guard lock(mutex_);
        tables_.swap(tables);  // the previous table goes with the argument, after the unlock
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const VocabTables> tables_ = std::make_shared<const VocabTables>();
};

Published& published() {
    static Published slot;
    return slot;
}

thread_local bool t_no_vocab = false;

}  // namespace

NoVocabScope::NoVocabScope() : previous_(t_no_vocab) { t_no_vocab = true; }

NoVocabScope::~NoVocabScope() { t_no_vocab = previous_; }

}  // namespace quarlo

namespace quarlo::textutil {

namespace detail {

const WordVotes* judging_vocab(std::shared_ptr<const VocabTables>& hold) {
    if (t_no_vocab) return nullptr;
    hold = published().load();
    return hold->votes.empty() ? nullptr : &hold->votes;
}

}  // namespace detail

namespace {

using namespace detail;

struct Segment {
    QStringView text;
    Evidence base;  // spelling evidence, the same in both passes
};

struct Name {
    size_t first = 0;  // index of its first segment
    size_t count = 0;
};

// Adds one vote for each Hebrew word of the segment, turned to normal order.
void teach(QStringView segment, bool backwards, WordVotes& votes) {
    for_each_hebrew_word(segment, [&](QStringView w) { votes.add(w, backwards); });
}

// One pass over the names; scores read `previous` (null: spelling alone).
WordVotes learn_pass(const std::vector<Name>& names, const std::vector<Segment>& segments,
                     const WordVotes* previous) {
    WordVotes votes;
    std::vector<int> diffs;
    for (const Name& name : names) {
        diffs.clear();
        bool any_back = false;
        bool any_normal = false;
        int sum = 0;
        for (size_t k = 0; k < name.count; ++k) {
            const Segment& seg = segments[name.first + k];
            Evidence e = seg.base;
            if (previous) add_vocab_votes(seg.text, *previous, e);
            const int d = e.backwards - e.normal;
            diffs.push_back(d);
            any_back = any_back || d > 0;
            any_normal = any_normal || d < 0;
            sum += d;
        }
        if (any_back && any_normal) {
            // Parts running different ways each teach their own way, when clearly so.
            for (size_t k = 0; k < name.count; ++k) {
                if (std::abs(diffs[k]) >= 2) teach(segments[name.first + k].text, diffs[k] > 0, votes);
            }
        } else if (std::abs(sum) >= 2) {
            for (size_t k = 0; k < name.count; ++k) teach(segments[name.first + k].text, sum > 0, votes);
        }
    }
    return votes;
}

}  // namespace

void learn_vocab(const QStringList& texts) {
    std::vector<QString> prepared;  // keeps the segments' text alive
    prepared.reserve(size_t(texts.size()));
    for (const QString& t : texts) {
        if (!t.isEmpty() && has_hebrew(t)) prepared.push_back(strip_marks(t));
    }
    std::vector<Name> names;
    std::vector<Segment> segments;
    names.reserve(prepared.size());
    segments.reserve(prepared.size() * 2);
    for (const QString& text : prepared) {
        const Pieces pieces = split_segments(text);
        names.push_back({segments.size(), size_t(pieces.parts.size())});
        for (QStringView part : pieces.parts) segments.push_back({part, base_score(part)});
    }
    // Pass 1 judges by spelling alone; pass 2 also by what pass 1 learned. Only the final
    // table is published: repairs on other threads meanwhile keep the previous one rather
    // than meeting an empty or half-learned table.
    const WordVotes first = learn_pass(names, segments, nullptr);
    const bool use_first = !t_no_vocab && !first.empty();
    auto tables = std::make_shared<VocabTables>();
    tables->votes = learn_pass(names, segments, use_first ? &first : nullptr);
    published().store(std::move(tables));
}

std::shared_ptr<const Vocab> current_vocab() {
    std::shared_ptr<const VocabTables> tables = published().load();
    return std::shared_ptr<const Vocab>(tables, &tables->words());
}

NoVocabScope without_vocab() { return NoVocabScope(); }

VocabHandle vocab_in_effect() { return published().load(); }

struct VocabChange::Words {
    CodeCounts codes;
    QSet<QString> long_words;
};

VocabChange::VocabChange(const VocabHandle& before, const VocabHandle& after) {
    if (before == after) return;
    static const VocabTables none;
    auto votes_of = [](const VocabHandle& h) -> const WordVotes& {
        return h ? static_cast<const VocabTables*>(h.get())->votes : none.votes;
    };
    words_ = std::make_unique<Words>();
    WordVotes::changed_words(votes_of(before), votes_of(after), words_->codes, words_->long_words);
    none_ = words_->codes.empty() && words_->long_words.isEmpty();
}

VocabChange::~VocabChange() = default;

bool VocabChange::touches(const QString& text) const {
    if (none_ || text.isEmpty() || !has_hebrew(text)) return false;
    bool found = false;
    // The repairs judge the text without its marks, whose removal may join letters into words.
    for_each_hebrew_word(QStringView(strip_marks(text)), [&](QStringView w) {
        if (found) return;
        if (const std::uint64_t code = word_code(w)) found = words_->codes.get(code) != 0;
        else found = words_->long_words.contains(w.toString());
    });
    return found;
}

}  // namespace quarlo::textutil
