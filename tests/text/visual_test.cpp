// Direction evidence, turning a stretch, name parts and the display repair.
#include "text_cases.h"

namespace quarlo::test {
namespace {

class TextVisual : public EmptyVocab {};

struct ScoreCase {
    const char* text;
    Evidence evidence;
};

TEST_F(TextVisual, SpellingEvidence) {
    const ScoreCase cases[] = {
        {"", {0, 0}},
        {"abc", {0, 0}},
        {"םולש", {3, 0}},  // a common word reversed, and a final letter first
        {"ךלמ", {4, 0}},
        {"מלך", {0, 4}},
        // Two-letter words are never looked up reversed; both of these are common.
        {"אל", {0, 2}},
        {"לא", {0, 2}},
        // Words that read the same both ways count as normal, also in a backwards name.
        {"אבא", {0, 2}},
        {"הלילה", {0, 2}},
        {"שמש", {0, 2}},
        {"הבהא - םולש אבא", {5, 2}},
        {"א", {0, 0}},  // one letter is no word
    };
    for (const auto& c : cases) EXPECT_EQ(textutil::_base_score(u8(c.text)), c.evidence) << c.text;
}

TEST_F(TextVisual, ReverseStretch) {
    const TextCase cases[] = {
        {"2020 הבהא", "אהבה 2020"},
        {"(סקימר) הבהא", "אהבה (רמיקס)"},
        {"Vol. 2 הבהא", "אהבה Vol. 2"},
        {"<הבהא>", "<אהבה>"},
        {"A/B", "B/A"},
        {"הבהא café", "écaf אהבה"},
        {"a\U0001F3A7b", "b\U0001F3A7a"},  // a character outside the BMP stays whole
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(textutil::_reverse(u8(c.in)), u8(c.out)) << c.in;
}

TEST_F(TextVisual, SegmentsKeepEmptyParts) {
    EXPECT_EQ(textutil::_segments(u8("(abc) - def__ghi")), QStringList({"", "abc", "", "def", "ghi"}));
    EXPECT_EQ(textutil::_segments(u8("a-b x -y z- w a | b {c}")), QStringList({"a-b x", "y z", "w a", "b", "c", ""}));
    EXPECT_EQ(textutil::_segments(u8("a_-_b<c>")), QStringList({"a", "b<c>"}));
    EXPECT_EQ(textutil::_segments(QString()), QStringList({""}));
}

TEST_F(TextVisual, FixVisualTable) {
    const TextCase cases[] = {
        {"", ""},
        {"abc\u200f ", "abc\u200f "},  // no Hebrew letter: unchanged, not even cleaned
        // Nothing backwards: still cleaned of marks, references, points, and trimmed.
        {" \u200fשָׁלוֹם&rlm; עולם&#X202B; ", "שלום עולם"},
        {"שלום&#x2066;&#x2069;&#x200f;&lrm", "שלום&#x200f;&lrm"},
        {"םולש", "שלום"},
        {"ךלמ", "מלך"},
        {"הבהא - םולש", "שלום - אהבה"},
        {"DJ Test - הבהא", "DJ Test - אהבה"},
        {"DJ Test - הבהא - רפס", "DJ Test - אהבה - ספר"},
        {"שלום - הבהא", "שלום - אהבה"},
        {"שלום - הבהא - רפס", "שלום - אהבה - רפס"},
        {"הבהא - 2020", "2020 - אהבה"},
        {"x-הבהא", "אהבה-x"},
        {"הבהא_-_םולש", "שלום_-_אהבה"},
        {"הבהא | םולש", "שלום | אהבה"},
        {"[הבהא]", "[אהבה]"},
        {"הבהא café", "écaf אהבה"},
    };
    for (const auto& c : cases) EXPECT_EQ(textutil::fix_visual(u8(c.in)), u8(c.out)) << c.in;
}

TEST_F(TextVisual, WholeNameJudgement) {
    EXPECT_TRUE(textutil::is_visual_hebrew(u8("םולש")));
    EXPECT_FALSE(textutil::is_visual_hebrew(u8("שלום - הבהא")));  // 2 to 3, though one part is repaired
    EXPECT_FALSE(textutil::is_visual_hebrew(u8("רפס")));           // 0 to 0
    EXPECT_FALSE(textutil::is_visual_hebrew(QString()));
}

}  // namespace
}  // namespace quarlo::test
