#pragma once
// The one comparison form of names, the keyboard-layout swap, the display repair of Hebrew
// stored backwards (with a vocabulary learned from the library), tag orientation, and the
// cleaning of shown names. Pure functions over tables built once; the learned vocabulary is
// the only mutable state and is replaced whole, so any thread may call any of these at once.
#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>

namespace quarlo {

// Direction evidence of the Hebrew words of a text.
struct Evidence {
    int backwards = 0;
    int normal = 0;
    bool operator==(const Evidence&) const = default;
};

// Learned words (letters in normal order, final forms as written) and their vote counts.
using Vocab = QHash<QString, int>;

// Scope guard returned by textutil::without_vocab: while it lives, direction judgements on the
// creating thread use spelling evidence alone. Restores the previous setting, so scopes nest.
class NoVocabScope {
public:
    NoVocabScope();
    ~NoVocabScope();
    NoVocabScope(const NoVocabScope&) = delete;
    NoVocabScope& operator=(const NoVocabScope&) = delete;

private:
    bool previous_;
};

// Scope guard returned by textutil::pin_vocab: while it lives, direction judgements on the
// creating thread read the vocabulary it was given rather than fetching the published one for
// each judgement; without_vocab still switches it off. Restores the previous pin, so scopes nest.
class PinnedVocabScope {
public:
    explicit PinnedVocabScope(std::shared_ptr<const void> vocab);
    ~PinnedVocabScope();
    PinnedVocabScope(const PinnedVocabScope&) = delete;
    PinnedVocabScope& operator=(const PinnedVocabScope&) = delete;

private:
    std::shared_ptr<const void> previous_;
};

}  // namespace quarlo

namespace quarlo::textutil {

// --- comparison form and layout swap ---

// Lower case, without accents, points or cantillation, final letters folded, every run of
// blanks and punctuation reduced to one blank, no blank at either end.
QString normalize(const QString& text);
// True when some character lies from alef (U+05D0) to tav (U+05EA).
bool has_hebrew(const QString& text);
// `text` (ending in a Hebrew prefix letter such as ש, ל or ב) joined to `name` the way Hebrew
// writes it: directly before a Hebrew word ("שספוטיפיי"), with a hyphen before a Latin name or
// a number ("ש-YouTube"), which glued on would read as one broken word.
QString with_prefix(const QString& text, const QString& name);
// The same keystrokes read on the other keyboard layout (Hebrew <-> English).
QString swap_layout(const QString& text);

// --- direction evidence and backwards-Hebrew repair ---

// Spelling evidence alone: final letters in the wrong place and common words.
Evidence _base_score(const QString& text);
// Spelling evidence plus the votes of the learned vocabulary (unless off on this thread).
Evidence _score(const QString& text);
// True when the text as a whole reads backwards.
bool is_visual_hebrew(const QString& text);
// One backwards stretch turned into normal order; Latin runs keep reading forwards.
QString _reverse(const QString& text);
// The parts of a name between separators (empty parts kept).
QStringList _segments(const QString& text);
// The name for display with its backwards Hebrew turned, wholly or part by part.
QString fix_visual(const QString& text);

// --- learned vocabulary ---

// Learns from the library's names (title, artist, file name of every song) which way round
// each Hebrew word is written, and publishes the result whole.
void learn_vocab(const QStringList& texts);
// The table in effect now (never null; empty until something is learned).
std::shared_ptr<const Vocab> current_vocab();
// Spelling evidence only, on this thread, for the guard's lifetime.
[[nodiscard]] NoVocabScope without_vocab();

// The vocabulary in effect now, as a handle that only compares: two handles are equal when
// they hold the same published table.
using VocabHandle = std::shared_ptr<const void>;
VocabHandle vocab_in_effect();
// Judgements on this thread read `vocab` (a handle from vocab_in_effect) for the guard's
// lifetime, whatever is published meanwhile: many judgements in a row then all read one table
// and share no lock with other threads. A null handle pins nothing.
[[nodiscard]] PinnedVocabScope pin_vocab(VocabHandle vocab);

// learn_vocab for a library that changes a few songs at a time: it keeps both passes' tallies,
// so that names taken out and put in cost in proportion to them. What it publishes equals what
// learn_vocab publishes for the same names.
class VocabLearner {
public:
    VocabLearner();
    ~VocabLearner();
    VocabLearner(const VocabLearner&) = delete;
    VocabLearner& operator=(const VocabLearner&) = delete;

    // learn_vocab(texts), with the tallies kept.
    void learn(const QStringList& texts);
    // True when update() may carry on from a learning.
    bool ready() const { return t_ != nullptr; }
    // True when the vocabulary in effect is this learner's, or has the same votes (the same
    // names learned elsewhere), which it then carries on from.
    bool adopt();

    enum class Update {
        Same,      // published; every judgement comes out as before
        Changed,   // published; some judgement may come out differently
        Relearn,   // nothing published: learn() from every name is needed
    };
    // The texts of the last learning with `gone` taken out (each must be one of them) and `came`
    // put in. Relearn when a word's first-pass evidence changed, which may turn the judgement of
    // any other name, or when the vocabulary in effect is no longer this learner's.
    Update update(const QStringList& gone, const QStringList& came);

private:
    struct Tallies;
    std::unique_ptr<Tallies> t_;
};

// What changed between two vocabularies for the repairs: which Hebrew words now give other
// evidence. A repair or orientation of texts none of which holds such a word gives what it
// gave before.
class VocabChange {
public:
    VocabChange(const VocabHandle& before, const VocabHandle& after);
    ~VocabChange();
    VocabChange(const VocabChange&) = delete;
    VocabChange& operator=(const VocabChange&) = delete;

    // True when no judgement can come out differently.
    bool none() const { return none_; }
    // True when a judgement of the text may come out differently.
    bool touches(const QString& text) const;

private:
    struct Words;
    bool none_ = true;
    std::unique_ptr<Words> words_;
};

// --- tag orientation ---

// The shown form of a tag: fix_visual(raw), or the candidate whose words best follow ref.
QString orient_like(const QString& raw, const QString& ref);

// --- display cleaning and the regular-version rule ---

// Removes downloader and bit-rate marks and the doubled hyphens and blanks they leave.
QString clean_display(const QString& text);
// False when the name says remix, edit, bootleg, mashup and the like.
bool is_regular(const QString& text);

}  // namespace quarlo::textutil
