// Showing a tag in the orientation and word order of the repaired file name.
#include "text_cases.h"

namespace quarlo::test {
namespace {

class TextOrient : public EmptyVocab {};

// One tag, the file name it is shown beside, and the text expected on screen.
struct OrientCase {
    // Printed on failure, since right-to-left rows are hard to tell apart in a log.
    const char* what;
    const char* raw;
    const char* ref;
    const char* shown;
};

TEST_F(TextOrient, Table) {
    // The common tag has the letters of each word backwards. Reversing the whole line gives "שלום
    // - אהבה"; reversing each part in place gives "אהבה - שלום". The reference chooses between
    // such candidates by the word order it shares with them, and without usable evidence the
    // whole-line repair stands.
    const OrientCase cases[] = {
        {"empty tag", "", "אהבה - שלום", ""},
        {"tag without Hebrew, not even cleaned", " Song\u200f ", "אהבה - שלום", " Song\u200f "},
        {"empty reference", "הבהא - םולש", "", "שלום - אהבה"},
        {"Latin reference", "הבהא - םולש", "Love - Peace", "שלום - אהבה"},
        {"reference without evidence", "הבהא - םולש", "רפס", "שלום - אהבה"},
        {"parts turned in place follow the reference", "הבהא - םולש", "אהבה - שלום", "אהבה - שלום"},
        {"repaired text already best; later equal candidates lose", "םולש - הבהא", "אהבה - שלום", "אהבה - שלום"},
        {"no pair in common keeps the repaired text", "שלום - אהבה", "אהבה - שלום", "שלום - אהבה"},
        {"single word", "הבהא", "אהבה", "אהבה"},
        {"marks cleaned like the repair", "\u200fהבהא - םולש ", "אהבה - שלום", "אהבה - שלום"},
        {"long reference", "הבהא - םולש", "אהבה - שלום - a b c d e f g h i j k l m", "אהבה - שלום"},
        {"long reference, other order", "שלום - אהבה", "אהבה - שלום - a b c d e f g h i j k l m", "שלום - אהבה"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(textutil::orient_like(u8(c.raw), u8(c.ref)), u8(c.shown)) << c.what;
    }
}

}  // namespace
}  // namespace quarlo::test
