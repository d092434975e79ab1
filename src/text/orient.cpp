// Orientation of a song's tags against its repaired file name.
#include "text/hebrew.h"

#include <QSet>
#include <QVarLengthArray>

#include <algorithm>
#include <optional>

namespace quarlo::textutil {

namespace {

using namespace detail;

using WordPair = std::pair<QStringView, QStringView>;

template <class F>
void for_each_word(QStringView form, F&& f) {
    // A comparison form has single blanks between words and none at the ends.
    if (form.isEmpty()) return;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= form.size(); ++i) {
        if (i == form.size() || form[i] == u' ') {
            f(form.mid(start, i - start));
            start = i + 1;
        }
    }
}

// The reference as the candidates are measured against it: its words and adjacent word pairs,
// and whether it reads clearly forwards. A library rebuild asks for a song's title, artist
// and album against the same file name one after another, so the last one is kept per thread,
// together with the vocabulary it was judged with.
class Reference {
public:
    bool matches(const QString& ref, const std::shared_ptr<const VocabTables>& vocab, bool use_vocab) const {
        return valid_ && ref_ == ref && use_vocab_ == use_vocab && same_owner(vocab_, vocab);
    }

    void assign(const QString& ref, const std::shared_ptr<const VocabTables>& vocab, bool use_vocab) {
        valid_ = false;
        ref_ = ref;
        // Every thread of a rebuild judges with the same table: writing its weak count for each
        // song would pass that one cache line between the cores.
        if (!same_owner(vocab_, vocab)) vocab_ = vocab;
        use_vocab_ = use_vocab;
        const Evidence e = score_with(ref, use_vocab ? &vocab->votes : nullptr);
        clear_ = e.normal - e.backwards >= 2;
        list_.clear();
        words_.clear();
        pairs_.clear();
        for_each_word(normalize_to(ref, form_), [&](QStringView w) { list_.push_back(w); });
        if (list_.size() > SMALL) {
            for (qsizetype i = 0; i < list_.size(); ++i) {
                words_.insert(list_[i]);
                if (i > 0) pairs_.insert({list_[i - 1], list_[i]});
            }
        }
        valid_ = true;
    }

    bool clearly_forwards() const { return clear_; }

    // Two for every adjacent pair the reference also has, one for every word it also has,
    // each counted where it stands.
    int fit(const QString& cand) const {
        NormBuffer buf;
        const QStringView form = normalize_to(cand, buf);
        int value = 0;
        QStringView previous;
        for_each_word(form, [&](QStringView w) {
            if (has_word(w)) value += 1;
            if (!previous.isNull() && has_pair(previous, w)) value += 2;
            previous = w;
        });
        return value;
    }

private:
    // A file name has a handful of words: looking through them beats hashing.
    static constexpr qsizetype SMALL = 12;

    bool has_word(QStringView w) const {
        if (list_.size() > SMALL) return words_.contains(w);
        return std::find(list_.begin(), list_.end(), w) != list_.end();
    }
    bool has_pair(QStringView a, QStringView b) const {
        if (list_.size() > SMALL) return pairs_.contains({a, b});
        for (qsizetype i = 1; i < list_.size(); ++i) {
            if (list_[i - 1] == a && list_[i] == b) return true;
        }
        return false;
    }

    static bool same_owner(const std::weak_ptr<const VocabTables>& a, const std::shared_ptr<const VocabTables>& b) {
        return !a.owner_before(b) && !b.owner_before(a);
    }

    bool valid_ = false;
    QString ref_;
    std::weak_ptr<const VocabTables> vocab_;  // identifies the table without keeping it alive
    bool use_vocab_ = false;
    bool clear_ = false;
    NormBuffer form_;  // the views below point into it; reused from one reference to the next
    QVarLengthArray<QStringView, 16> list_;
    QSet<QStringView> words_;
    QSet<WordPair> pairs_;
};

// The text with every part holding a Hebrew letter turned, separators kept in place; nothing
// when the text is one part, since then that is the text itself or the text turned whole.
std::optional<QString> turn_parts(const QString& t) {
    const Pieces pieces = split_segments(t);
    if (pieces.parts.size() == 1) return std::nullopt;
    QString out;
    out.reserve(t.size());
    for (qsizetype k = 0; k < pieces.parts.size(); ++k) {
        const QStringView part = pieces.parts[k];
        if (has_hebrew(part)) {
            out += reverse_stretch(part);
        } else {
            out += part;
        }
        if (k < pieces.seps.size()) out += pieces.seps[k];
    }
    return out;
}

}  // namespace

QString orient_like(const QString& raw, const QString& ref) {
    if (raw.isEmpty() || !has_hebrew(raw)) return raw;  // what fix_visual gives them
    std::shared_ptr<const VocabTables> hold;
    const std::shared_ptr<const VocabTables>& tables = judging_tables(hold);
    const WordVotes* vocab = tables && !tables->votes.empty() ? &tables->votes : nullptr;
    QString tag;  // the stored tag cleaned the way the repair cleans
    const QString text = fix_visual_with(raw, vocab, &tag);
    if (text.isEmpty() || ref.isEmpty() || !has_hebrew(text)) return text;

    const bool use_vocab = vocab != nullptr;
    thread_local Reference reference;
    if (!reference.matches(ref, tables, use_vocab)) reference.assign(ref, tables, use_vocab);
    if (!reference.clearly_forwards()) return text;

    // The candidates in their order: the repaired text, then the cleaned tag and the repaired
    // text, each as it is, turned whole and turned part by part. A repeat of an earlier
    // candidate can never beat it, so repeats are not measured; when the repair changed
    // nothing the second three are all repeats and are not even built.
    QVarLengthArray<QString, 7> seen;
    seen.append(text);
    QString best = text;
    int best_fit = reference.fit(text);
    auto consider = [&](const QString& cand) {
        if (std::find(seen.begin(), seen.end(), cand) != seen.end()) return;
        seen.append(cand);
        const int f = reference.fit(cand);
        if (f > best_fit) {
            best_fit = f;
            best = cand;
        }
    };
    consider(tag);
    consider(reverse_stretch(tag));
    if (const auto parts = turn_parts(tag)) consider(*parts);
    if (tag != text) {
        consider(reverse_stretch(text));
        if (const auto parts = turn_parts(text)) consider(*parts);
    }
    return best;
}

}  // namespace quarlo::textutil
