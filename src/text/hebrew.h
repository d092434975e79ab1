#pragma once
// Pieces shared by the direction repair, the vocabulary learning and the tag orientation.
// Hebrew letters, the marks removed before judging and the separators of name parts all lie in
// the Basic Multilingual Plane, so these scanners walk UTF-16 units; only turning a stretch
// around has to keep surrogate pairs whole.
#include "text/chars.h"
#include "text/normal_form.h"
#include "text/textutil.h"
#include "text/word_votes.h"

#include <QStringView>
#include <QVarLengthArray>
#include <memory>
#include <mutex>

namespace quarlo::textutil::detail {

// Calls f(word) for each maximal run of two or more Hebrew letters, left to right.
template <class F>
void for_each_hebrew_word(QStringView s, F&& f) {
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n) {
        if (!chars::is_hebrew_letter(s[i].unicode())) {
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        while (j < n && chars::is_hebrew_letter(s[j].unicode())) ++j;
        if (j - i >= 2) f(s.mid(i, j - i));
        i = j;
    }
}

// A published vocabulary: the table as the public face shows it, and the same votes in the
// form the judgements read.
struct VocabTables {
    WordVotes votes;
    // The public form, made when first asked for: judgements never need it.
    const Vocab& words() const {
        std::call_once(words_made_, [this] { words_ = votes.to_vocab(); });
        return words_;
    }

private:
    mutable std::once_flag words_made_;
    mutable Vocab words_;
};

// Spelling evidence alone.
Evidence base_score(QStringView text);
// Adds the votes of `vocab` for the words of `text`.
void add_vocab_votes(QStringView text, const WordVotes& vocab, Evidence& e);
// Spelling evidence plus the votes of `vocab` (none when null).
Evidence score_with(QStringView text, const WordVotes* vocab);

// The table a judgement on this thread reads now: the one pinned on the thread, else the
// published one, which `hold` then keeps alive for the judgement. Null while the thread has the
// vocabulary switched off.
const std::shared_ptr<const VocabTables>& judging_tables(std::shared_ptr<const VocabTables>& hold);
// Its votes: null while the thread has the vocabulary switched off or nothing is learned.
const WordVotes* judging_vocab(std::shared_ptr<const VocabTables>& hold);

// Removes the direction marks (and the HTML references to them) and the Hebrew points.
QString strip_marks(const QString& text);
// strip_marks, then white space trimmed at both ends.
QString clean(const QString& text);

// A name split at its separators: parts[0], seps[0], parts[1], ..., parts[last]; parts may
// be empty. The views point into the split text.
struct Pieces {
    QVarLengthArray<QStringView, 8> parts;
    QVarLengthArray<QStringView, 8> seps;
};
Pieces split_segments(QStringView text);

// fix_visual judged with `vocab` (none when null), also giving the cleaned text it worked on
// (left empty when the text has no Hebrew letter and was not cleaned).
QString fix_visual_with(const QString& text, const WordVotes* vocab, QString* cleaned);

// One backwards stretch turned around: code points reversed, brackets mirrored, Latin runs
// read forwards again.
QString reverse_stretch(QStringView text);

// True when the text holds an ASCII letter or a Hebrew letter.
bool has_letter(QStringView text);
bool has_hebrew(QStringView text);

// The vocabulary key for a view, without copying the letters.
inline QString key_of(QStringView word) { return QString::fromRawData(word.data(), word.size()); }

}  // namespace quarlo::textutil::detail
