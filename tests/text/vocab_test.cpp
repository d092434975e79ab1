// The learned vocabulary: what a run teaches, how judgements read it, and that readers on
// other threads only ever see a whole table.
#include "text_cases.h"

#include <QThread>
#include <algorithm>
#include <atomic>
#include <random>
#include <stdexcept>
#include <thread>

namespace quarlo::test {
namespace {

class TextVocabulary : public EmptyVocab {};

QStringList texts(std::initializer_list<const char*> list) {
    QStringList out;
    for (const char* t : list) out.append(t ? u8(t) : QString());
    return out;
}

Vocab table(std::initializer_list<std::pair<const char*, int>> list) {
    Vocab v;
    for (const auto& [w, n] : list) v.insert(u8(w), n);
    return v;
}

// "ספר" taught three times and "ירח" once (with "שלום", the word that made them clear).
void learn_sefer_yareach() {
    textutil::learn_vocab(texts({"שלום ספר", "שלום ספר", "שלום ספר", "שלום ירח"}));
}

struct LearnCase {
    const char* what;
    QStringList input;
    Vocab expected;
};

TEST_F(TextVocabulary, WhatARunTeaches) {
    const LearnCase cases[] = {
        {"nothing", {}, {}},
        {"absent, empty and Latin texts", texts({nullptr, "", "Song - Artist"}), {}},
        {"common word stored backwards", texts({"םולש"}), table({{"שלום", 1}})},
        {"common word in normal order", texts({"שלום"}), table({{"שלום", 1}})},
        {"difference of one teaches nothing", texts({"םיבר"}), {}},
        {"difference of two teaches every word", texts({"םיבר םיבר"}), table({{"רבים", 2}})},
        {"two parts of one sum to two", texts({"םיבר - םיבר"}), table({{"רבים", 2}})},
        {"parts running different ways", texts({"םולש - אהבה - םיבר"}), table({{"שלום", 1}, {"אהבה", 1}})},
        {"a part without evidence goes with its text", texts({"םולש - רפס"}), table({{"שלום", 1}, {"ספר", 1}})},
        {"second pass learns from the first",
         texts({"םולש הנוט", "םולש הנוט", "םולש הנוט", "הנוט הרהס"}),
         table({{"שלום", 3}, {"טונה", 4}, {"סהרה", 1}})},
        {"points and direction marks removed first", texts({"שָׁלוֹם", "של\u200fום"}), table({{"שלום", 2}})},
    };
    for (const auto& c : cases) {
        textutil::learn_vocab(c.input);
        EXPECT_EQ(*textutil::current_vocab(), c.expected) << c.what;
    }
}

TEST_F(TextVocabulary, LongWordsCountLikeShortOnes) {
    // Twelve and thirteen letters: the longest word kept in a packed form and the first kept
    // as a string.
    const char* twelve = "אבגדהוזחטיכל";
    const char* thirteen = "אבגדהוזחטיכלמ";
    textutil::learn_vocab({u8("שלום ") + u8(twelve), u8("שלום ") + u8(thirteen)});
    EXPECT_EQ(*textutil::current_vocab(), table({{"שלום", 2}, {twelve, 1}, {thirteen, 1}}));
    EXPECT_EQ(textutil::_score(u8(thirteen)), (Evidence{1, 1}));        // a final-less last letter, one vote
    EXPECT_EQ(textutil::_score(u8("מלכיטחזוהדגבא")), (Evidence{1, 1}));  // its reverse form
    EXPECT_EQ(textutil::_score(u8("לכיטחזוהדגבא")), (Evidence{1, 0}));
}

TEST_F(TextVocabulary, EveryRunStartsEmpty) {
    textutil::learn_vocab(texts({"שלום"}));
    ASSERT_FALSE(textutil::current_vocab()->isEmpty());
    textutil::learn_vocab(texts({"Latin only"}));
    EXPECT_TRUE(textutil::current_vocab()->isEmpty());
}

TEST_F(TextVocabulary, VotesInJudgements) {
    learn_sefer_yareach();
    ASSERT_EQ(textutil::current_vocab()->value(u8("ספר")), 3);
    ASSERT_EQ(textutil::current_vocab()->value(u8("ירח")), 1);
    EXPECT_EQ(textutil::_score(u8("רפס")), (Evidence{2, 0}));  // 3 votes or more count 2
    EXPECT_EQ(textutil::_score(u8("ספר")), (Evidence{0, 2}));
    EXPECT_EQ(textutil::_score(u8("חרי")), (Evidence{1, 0}));  // fewer count 1
    EXPECT_EQ(textutil::_score(u8("ירח")), (Evidence{0, 1}));
    EXPECT_EQ(textutil::_base_score(u8("רפס")), (Evidence{0, 0}));
    EXPECT_EQ(textutil::fix_visual(u8("DJ - רפס שלום")), u8("DJ - רפס שלום"));
    EXPECT_EQ(textutil::fix_visual(u8("רפס")), u8("ספר"));
}

TEST_F(TextVocabulary, WordWithBothFormsVotedCountsForNeither) {
    textutil::learn_vocab(texts({"שלום ספר", "שלום רפס"}));
    ASSERT_EQ(textutil::current_vocab()->value(u8("ספר")), 1);
    ASSERT_EQ(textutil::current_vocab()->value(u8("רפס")), 1);
    EXPECT_EQ(textutil::_score(u8("ספר")), (Evidence{0, 0}));
    EXPECT_EQ(textutil::_score(u8("רפס")), (Evidence{0, 0}));
}

TEST_F(TextVocabulary, SwitchedOffPerThreadAndRestored) {
    learn_sefer_yareach();
    {
        auto outer = textutil::without_vocab();
        EXPECT_EQ(textutil::_score(u8("רפס")), (Evidence{0, 0}));
        Evidence elsewhere;
        std::thread other([&] { elsewhere = textutil::_score(u8("רפס")); });
        other.join();
        EXPECT_EQ(elsewhere, (Evidence{2, 0}));
        {
            auto inner = textutil::without_vocab();
        }
        EXPECT_EQ(textutil::_score(u8("רפס")), (Evidence{0, 0}));  // the inner scope kept it off
    }
    EXPECT_EQ(textutil::_score(u8("רפס")), (Evidence{2, 0}));
    try {
        auto scope = textutil::without_vocab();
        throw std::runtime_error("leave through an error");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(textutil::_score(u8("רפס")), (Evidence{2, 0}));
}

TEST_F(TextVocabulary, APinnedVocabularyOutlivesLaterLearningOnItsThreadOnly) {
    learn_sefer_yareach();
    const textutil::VocabHandle sefer = textutil::vocab_in_effect();
    {
        auto pinned = textutil::pin_vocab(sefer);
        textutil::learn_vocab(texts({"Latin only"}));  // publishes an empty table meanwhile
        EXPECT_EQ(textutil::_score(u8("רפס")), (Evidence{2, 0}));
        EXPECT_EQ(textutil::fix_visual(u8("רפס")), u8("ספר"));
        EXPECT_EQ(textutil::orient_like(u8("רפס"), QString()), u8("ספר"));
        Evidence elsewhere;
        std::thread other([&] { elsewhere = textutil::_score(u8("רפס")); });
        other.join();
        EXPECT_EQ(elsewhere, (Evidence{0, 0}));  // other threads read what is published
        {
            auto off = textutil::without_vocab();
            EXPECT_EQ(textutil::_score(u8("רפס")), (Evidence{0, 0}));
        }
        {
            auto none = textutil::pin_vocab(nullptr);  // pins nothing: the outer pin holds
            EXPECT_EQ(textutil::_score(u8("רפס")), (Evidence{2, 0}));
        }
        EXPECT_EQ(textutil::_score(u8("רפס")), (Evidence{2, 0}));
    }
    EXPECT_EQ(textutil::_score(u8("רפס")), (Evidence{0, 0}));
}

// A tag is oriented against its file name only when the name reads clearly forwards, which
// here only the learned "ספר" shows; the judgement of the name is kept between songs of one
// name, and must follow the pinned vocabulary when that changes.
TEST_F(TextVocabulary, OrientationFollowsThePinnedVocabulary) {
    learn_sefer_yareach();
    const textutil::VocabHandle sefer = textutil::vocab_in_effect();
    textutil::learn_vocab(texts({"Latin only"}));
    const textutil::VocabHandle none = textutil::vocab_in_effect();
    const QString name = u8("ספר גדול"), tag = u8("לודג"), turned = u8("גדול");
    for (int round = 0; round < 2; ++round) {
        {
            auto pinned = textutil::pin_vocab(sefer);
            EXPECT_EQ(textutil::orient_like(tag, name), turned) << round;
        }
        {
            auto pinned = textutil::pin_vocab(none);
            EXPECT_EQ(textutil::orient_like(tag, name), tag) << round;
        }
    }
}

TEST_F(TextVocabulary, LearningWithoutVocabRepeatsPassOne) {
    auto scope = textutil::without_vocab();
    textutil::learn_vocab(texts({"םולש הנוט", "םולש הנוט", "םולש הנוט", "הנוט הרהס"}));
    EXPECT_EQ(*textutil::current_vocab(), table({{"שלום", 3}, {"טונה", 3}}));
}

TEST_F(TextVocabulary, ReadersNeverSeeAnEmptyOrPartTable) {
    // Only pass 2 teaches "סהרה"; a reader that met the empty or the pass-1 table would leave
    // this name as stored.
    const QStringList library = texts({"םולש הנוט", "םולש הנוט", "םולש הנוט", "הנוט הרהס"});
    const QString name = u8("הנוט הרהס");
    const QString repaired = u8("סהרה טונה");
    textutil::learn_vocab(library);
    ASSERT_EQ(textutil::fix_visual(name), repaired);

    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::atomic<int> reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!done.load()) {
                if (textutil::fix_visual(name) != repaired) ++wrong;
                if (textutil::current_vocab()->value(u8("סהרה")) != 1) ++wrong;
                ++reads;
            }
        });
    }
    for (int i = 0; i < 300; ++i) textutil::learn_vocab(library);
    while (reads.load() < 100) QThread::yieldCurrentThread();
    done = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(wrong.load(), 0);
}


// A learner that follows names taken out and put in publishes what learning every name afresh
// publishes, and says "same" only when no judgement can change.
TEST_F(TextVocabulary, UpdatesEqualLearningAfresh) {
    // Common words that show their direction, words that only the vocabulary teaches, a word of
    // no direction, and a word too long to pack.
    const char* const words[] = {"שלום", "אהבה", "ירושלים", "גלים", "כחולה", "סערה", "דבש", "ילד",
                                 "התאהבנולעולמיםבלילה"};
    std::mt19937 rng(5);
    auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    auto name = [&] {
        QString n;
        for (int k = 0, count = 1 + below(3); k < count; ++k) {
            if (k) n += below(3) ? QStringLiteral(" ") : QStringLiteral(" - ");
            n += u8(words[below(9)]);
        }
        if (below(3) == 0) std::reverse(n.begin(), n.end());
        return below(8) == 0 ? QStringLiteral("Latin only") : n;
    };
    int same = 0, changed = 0, relearned = 0;
    for (int run = 0; run < 8; ++run) {
        QStringList all;
        for (int i = 0; i < 30; ++i) all << name();
        textutil::VocabLearner learner;
        learner.learn(all);
        for (int round = 0; round < 25; ++round) {
            QStringList gone, came;
            for (int i = below(3); i > 0 && !all.isEmpty(); --i) gone << all.takeAt(below(int(all.size())));
            for (int i = below(4); i > 0; --i) came << name();
            all += came;
            const textutil::VocabHandle before = textutil::vocab_in_effect();
            const auto result = learner.update(gone, came);
            if (result == textutil::VocabLearner::Update::Relearn) {
                EXPECT_EQ(textutil::vocab_in_effect(), before) << "nothing is published before relearning";
                learner.learn(all);
                ++relearned;
                continue;
            }
            if (result == textutil::VocabLearner::Update::Same) {
                EXPECT_TRUE(textutil::VocabChange(before, textutil::vocab_in_effect()).none()) << run << "/" << round;
                ++same;
            } else {
                ++changed;
            }
        }
        const Vocab followed = *textutil::current_vocab();
        textutil::learn_vocab(all);
        EXPECT_EQ(followed, *textutil::current_vocab()) << "run " << run;
        // The same names learned elsewhere are carried on from; other names are not.
        EXPECT_NE(learner.update({}, {}), textutil::VocabLearner::Update::Relearn);
        textutil::learn_vocab(all + texts({"שלום אהבה", "שלום אהבה", "שלום אהבה"}));
        EXPECT_EQ(learner.update({}, {}), textutil::VocabLearner::Update::Relearn);
    }
    EXPECT_GT(same, 20);
    EXPECT_GT(changed, 5);
    EXPECT_GT(relearned, 5);
}

}  // namespace
}  // namespace quarlo::test
