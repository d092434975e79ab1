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
thread_local std::shared_ptr<const VocabTables> t_pinned;

}  // namespace

NoVocabScope::NoVocabScope() : previous_(t_no_vocab) { t_no_vocab = true; }

NoVocabScope::~NoVocabScope() { t_no_vocab = previous_; }

PinnedVocabScope::PinnedVocabScope(std::shared_ptr<const void> vocab) : previous_(t_pinned) {
    if (vocab) t_pinned = std::static_pointer_cast<const VocabTables>(std::move(vocab));
}

PinnedVocabScope::~PinnedVocabScope() { t_pinned = std::static_pointer_cast<const VocabTables>(std::move(previous_)); }

}  // namespace quarlo

namespace quarlo::textutil {

namespace detail {

const std::shared_ptr<const VocabTables>& judging_tables(std::shared_ptr<const VocabTables>& hold) {
    static const std::shared_ptr<const VocabTables> none;
    if (t_no_vocab) return none;
    if (t_pinned) return t_pinned;
    hold = published().load();
    return hold;
}

const WordVotes* judging_vocab(std::shared_ptr<const VocabTables>& hold) {
    const std::shared_ptr<const VocabTables>& tables = judging_tables(hold);
    return !tables || tables->votes.empty() ? nullptr : &tables->votes;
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

// One pass over the names; scores read `previous` (null: spelling alone). Each name adds its
// votes `n` times (-1 takes a name's votes out again).
void learn_pass(const std::vector<Name>& names, const std::vector<Segment>& segments, const WordVotes* previous,
                WordVotes& votes, int n = 1) {
    std::vector<int> diffs;
    // One vote for each Hebrew word of the segment, turned to normal order.
    auto teach = [&](QStringView segment, bool backwards) {
        for_each_hebrew_word(segment, [&](QStringView w) { votes.add(w, backwards, n); });
    };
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
                if (std::abs(diffs[k]) >= 2) teach(segments[name.first + k].text, diffs[k] > 0);
            }
        } else if (std::abs(sum) >= 2) {
            for (size_t k = 0; k < name.count; ++k) teach(segments[name.first + k].text, sum > 0);
        }
    }
}

// The Hebrew names among texts, split into their segments with their spelling evidence.
struct Prepared {
    std::vector<QString> texts;  // keeps the segments' text alive
    std::vector<Name> names;
    std::vector<Segment> segments;

    explicit Prepared(const QStringList& all) {
        texts.reserve(size_t(all.size()));
        for (const QString& t : all) {
            if (!t.isEmpty() && has_hebrew(t)) texts.push_back(strip_marks(t));
        }
        names.reserve(texts.size());
        segments.reserve(texts.size() * 2);
        for (const QString& text : texts) {
            const Pieces pieces = split_segments(text);
            names.push_back({segments.size(), size_t(pieces.parts.size())});
            for (QStringView part : pieces.parts) segments.push_back({part, base_score(part)});
        }
    }
    bool empty() const { return names.empty(); }
    template <class F>
    void for_each_word(F&& f) const {
        for (const Segment& seg : segments) for_each_hebrew_word(seg.text, f);
    }
};

}  // namespace

// Both passes over every name: pass 1 judges by spelling alone, pass 2 also by what pass 1
// learned. Named, not file-local: the learner's own state, a type of the library, holds one.
namespace detail {
struct Learned {
    WordVotes first;
    bool use_first = false;
    WordVotes second;
};
}  // namespace detail

namespace {

Learned learn_all(const QStringList& texts) {
    const Prepared p(texts);
    Learned out;
    learn_pass(p.names, p.segments, nullptr, out.first);
    out.use_first = !t_no_vocab && !out.first.empty();
    learn_pass(p.names, p.segments, out.use_first ? &out.first : nullptr, out.second);
    return out;
}

// The evidence that `votes` give each word of the names, in their order.
std::vector<int> evidence_of_words(const WordVotes& votes, const Prepared& a, const Prepared& b) {
    std::vector<int> out;
    auto note = [&](QStringView w) { out.push_back(votes.evidence(w)); };
    a.for_each_word(note);
    b.for_each_word(note);
    return out;
}

}  // namespace

void learn_vocab(const QStringList& texts) {
    // Only the final table is published: repairs on other threads meanwhile keep the previous
    // one rather than meeting an empty or half-learned table.
    auto tables = std::make_shared<VocabTables>();
    tables->votes = std::move(learn_all(texts).second);
    published().store(std::move(tables));
}

struct VocabLearner::Tallies {
    detail::Learned learned;
    std::shared_ptr<const VocabTables> mine;  // what this learner published last
};

VocabLearner::VocabLearner() = default;
VocabLearner::~VocabLearner() = default;

void VocabLearner::learn(const QStringList& texts) {
    t_.reset();
    auto t = std::make_unique<Tallies>();
    t->learned = learn_all(texts);
    auto tables = std::make_shared<VocabTables>();
    tables->votes = t->learned.second;
    t->mine = tables;
    published().store(std::move(tables));
    // A learning with the vocabulary off on this thread judged differently: not carried on.
    if (!t_no_vocab) t_ = std::move(t);
}

bool VocabLearner::adopt() {
    if (!t_) return false;
    std::shared_ptr<const VocabTables> now = published().load();
    if (now == t_->mine) return true;
    if (!(now->votes == t_->mine->votes)) return false;
    t_->mine = std::move(now);
    return true;
}

VocabLearner::Update VocabLearner::update(const QStringList& gone, const QStringList& came) {
    if (!t_ || t_no_vocab || !adopt()) return Update::Relearn;
    const Prepared out(gone), in(came);
    if (out.empty() && in.empty()) return Update::Same;
    Learned& l = t_->learned;

    // Pass 1 counts each name by its spelling alone. When no word of these names gives other
    // evidence afterwards, every other name scores as before in pass 2 and only these names'
    // pass-2 votes move.
    const std::vector<int> first_before = evidence_of_words(l.first, out, in);
    learn_pass(out.names, out.segments, nullptr, l.first, -1);
    learn_pass(in.names, in.segments, nullptr, l.first, +1);
    // Pass 2 reads no pass-1 table when that is empty.
    const bool use_first = !l.first.without_zeros().empty();
    if (evidence_of_words(l.first, out, in) != first_before || use_first != l.use_first) {
        t_.reset();
        return Update::Relearn;
    }

    const std::vector<int> second_before = evidence_of_words(l.second, out, in);
    const WordVotes* judge = l.use_first ? &l.first : nullptr;
    learn_pass(out.names, out.segments, judge, l.second, -1);
    learn_pass(in.names, in.segments, judge, l.second, +1);
    auto tables = std::make_shared<VocabTables>();
    tables->votes = l.second.without_zeros();
    // A judgement reads no table at all when it is empty.
    const bool same = evidence_of_words(l.second, out, in) == second_before &&
                      tables->votes.empty() == t_->mine->votes.empty();
    t_->mine = tables;
    published().store(std::move(tables));
    return same ? Update::Same : Update::Changed;
}

std::shared_ptr<const Vocab> current_vocab() {
    std::shared_ptr<const VocabTables> tables = published().load();
    return std::shared_ptr<const Vocab>(tables, &tables->words());
}

NoVocabScope without_vocab() { return NoVocabScope(); }

VocabHandle vocab_in_effect() { return published().load(); }

PinnedVocabScope pin_vocab(VocabHandle vocab) { return PinnedVocabScope(std::move(vocab)); }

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
