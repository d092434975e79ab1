// The Traktor form of tag texts: Hebrew runs reversed in place with their brackets mirrored.
#include "hebrew/flip.h"

#include <gtest/gtest.h>

namespace quarlo::hebtag {
namespace {

struct FlipCase {
    const char* text;
    const char* flipped;
};

const FlipCase FLIPS[] = {
    // One run from the first Hebrew letter to the last; the Latin part and its brackets stay.
    {"שיר חדש - גרסה (Club Mix)", "הסרג - שדח ריש (Club Mix)"},
    // A digit splits the text into two runs.
    {"שיר 2 חדש", "ריש 2 שדח"},
    // The run holds an unpaired "(" and takes the ")" right after it.
    {"שיר (גרסה חדשה)", "(השדח הסרג) ריש"},
    // The run holds an unpaired ")" and takes the "(" right before it.
    {"Remix (שיר) חדש", "Remix שדח (ריש)"},
    // No bracket inside the run: the brackets around it stay.
    {"(שיר חדש) Remix", "(שדח ריש) Remix"},
    // The partner is not next to the run; the "(" inside is mirrored with it.
    {"שיר (רמיקס 2024)", "סקימר) ריש 2024)"},
    // Only the one ")" right after the run is taken.
    {"שיר ((חדש))", "(שדח)) ריש)"},
    // A character outside the BMP moves as one unit.
    {"שיר 😀 חדש", "שדח 😀 ריש"},
    // Other bracket kinds, tried in order, each at most once.
    {"[שיר] {חדש", "שדח} [ריש]"},
};

TEST(Flip, TableAndBackAgain) {
    for (const FlipCase& c : FLIPS) {
        const QString text = QString::fromUtf8(c.text), flipped = QString::fromUtf8(c.flipped);
        EXPECT_EQ(_flip(text), flipped) << c.text;
        EXPECT_EQ(_flip(flipped), text) << c.flipped;
        EXPECT_EQ(untraktor(flipped), text) << c.flipped;
    }
}

TEST(Flip, UnbalancedBracketsAreNotRestoredExactly) {
    const QString text = QStringLiteral("(שיר (חדש");
    EXPECT_EQ(_flip(text), QStringLiteral("(שדח) ריש"));
    EXPECT_EQ(_flip(_flip(text)), QStringLiteral("שיר (חדש)"));
}

TEST(Flip, TextsWithoutAHebrewRunComeBackUnchanged) {
    for (const char* t : {"", "Club Mix (2024)", "ש", "(ש)", "a ש b"}) {
        EXPECT_EQ(_flip(QString::fromUtf8(t)), QString::fromUtf8(t)) << t;
        EXPECT_EQ(untraktor(QString::fromUtf8(t)), QString::fromUtf8(t)) << t;
    }
    // A long text of many runs keeps its length.
    const QString long_text = QStringLiteral("שלום 1 ").repeated(1500);
    EXPECT_EQ(_flip(long_text).size(), long_text.size());
}

TEST(ToTraktor, TheFileNameDecidesBeforeTheSpelling) {
    struct Case {
        const char* text;
        const char* ref;
        const char* expected;
    };
    const Case cases[] = {
        {"", "שלום", ""},
        {"Club Mix 2024", "שלום", "Club Mix 2024"},
        // Written like the file name: normal, so it is reversed.
        {"שלום עולם", "שלום עולם", "םלוע םולש"},
        {"שלום עולם", "זמרים - שלום עולם", "םלוע םולש"},
        // Its reversed form is in the file name: already in the Traktor form.
        {"םלוע םולש", "זמרים - שלום עולם", "םלוע םולש"},
        // No reference: the spelling decides (final letters at the start of words read backwards).
        {"םלוע םולש", "", "םלוע םולש"},
        {"שלום עולם", "", "םלוע םולש"},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text), ref = QString::fromUtf8(c.ref);
        const QString out = to_traktor(text, ref);
        EXPECT_EQ(out, QString::fromUtf8(c.expected)) << c.text << " / " << c.ref;
        // Its own result, with a reference holding the starting text, stays as it is.
        if (!ref.isEmpty()) {
            EXPECT_EQ(to_traktor(out, ref), out) << c.text;
        }
    }
}

}  // namespace
}  // namespace quarlo::hebtag
