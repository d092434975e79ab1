// Key names, Camelot codes, harmonic match, tempo fit and key colours.
#include "text/keys.h"
#include "text_cases.h"

#include <optional>

namespace quarlo::test {
namespace {

// Numbers 0 to 11 are the major keys upward from C and 12 to 23 the minor ones, so 21 is 12 + 9,
// Am. Text, integers and doubles share this range, and whatever falls outside it gives an empty
// string.
TEST(TextKeys, TraktorNumbers) {
    const TextCase cases[] = {
        {"0", "C"}, {"11", "B"}, {"12", "Cm"}, {"21", "Am"}, {"23", "Bm"}, {" 7 ", "G"}, {"+7", "G"},
        {"\u0667", "G"},  // an Arabic-Indic seven
        {"24", ""}, {"-1", ""}, {"7.0", ""}, {"x", ""}, {"", ""}, {"+", ""}, {"7 7", ""},
        {"99999999999999999999999", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(keys::traktor_key_name(u8(c.in)), u8(c.out)) << c.in;
    EXPECT_EQ(keys::traktor_key_name(QString()), QString(""));
    EXPECT_EQ(keys::traktor_key_name(5), QString("F"));
    EXPECT_EQ(keys::traktor_key_name(qint64(22)), QString("Bbm"));
    // The fraction is dropped, not rounded: 7.9 becomes 7, which is G and not the key at 8.
    EXPECT_EQ(keys::traktor_key_name(7.9), QString("G"));
    EXPECT_EQ(keys::traktor_key_name(-0.5), QString("C"));  // cut toward zero
    EXPECT_EQ(keys::traktor_key_name(24.0), QString(""));
}

TEST(TextKeys, NormalizeKeyText) {
    // Letter case decides between readings. "AM" is A major and "am" A minor, yet "1M" is still an
    // Open Key minor. A capital B after the note is no flat, so "EB" gives E while "bbm" gives
    // Bbm. Open Key numbers sit seven below Camelot on a ring of twelve: 6m is 13, wrapped to 1A,
    // G#m. The fallback counts whole characters, not UTF-16 units, so four emoji survive uncut.
    const TextCase cases[] = {
        {"", ""}, {"   ", ""},
        // Camelot
        {"8A", "Am"}, {"8b", "C"}, {"8B", "C"}, {"12A", "C#m"}, {"1A", "G#m"}, {"08A", "Am"}, {"8 A", "Am"},
        {" 8A", "Am"}, {"0A", "0A"}, {"13B", "13B"}, {"123A", "123A"},
        // Open Key
        {"1m", "Am"}, {"1d", "C"}, {"1D", "C"}, {"6m", "G#m"}, {"12D", "F"}, {"1M", "Am"}, {"13m", "13m"},
        // Written keys
        {"Am", "Am"}, {"am", "Am"}, {"A minor", "Am"}, {"A MIN", "Am"}, {"A Min", "Am"}, {"AM", "A"},
        {"Amaj", "A"}, {"A major", "A"}, {"A", "A"}, {"a", "A"}, {"F#", "F#"}, {"Gb", "F#"}, {"C#", "Db"},
        {"c#M", "Db"}, {"C# M", "Db"}, {"A#m", "Bbm"}, {"Abm", "G#m"}, {"Dbm", "C#m"}, {"D\u266fm", "Ebm"},
        {"B\u266d", "Bb"}, {"bbm", "Bbm"}, {"Cb", "B"}, {"B#", "C"}, {"E#", "F"}, {"Fb", "E"},
        {"EB", "E"}, {"EBM", "E"}, {"BB", "B"},
        // Not recognised: the first four characters
        {"H", "H"}, {"Amaj7", "Amaj"}, {"Am/8A", "Am/8"}, {"\u05e1\u05d5\u05dc \u05de\u05d9\u05e0\u05d5\u05e8", "\u05e1\u05d5\u05dc "},
        {"\U0001F3B5\U0001F3B5\U0001F3B5\U0001F3B5\U0001F3B5", "\U0001F3B5\U0001F3B5\U0001F3B5\U0001F3B5"},
    };
    for (const auto& c : cases) EXPECT_EQ(keys::normalize_key_text(u8(c.in)), u8(c.out)) << c.in;
    EXPECT_EQ(keys::normalize_key_text(QString()), QString(""));
}

TEST(TextKeys, EveryNameAndCodeConvertsToTheTable) {
    for (const QString& name : keys::MAJOR + keys::MINOR) {
        // A name from the tables must come back unchanged, so normalising twice is harmless.
        EXPECT_EQ(keys::normalize_key_text(name), name);
        const auto code = keys::camelot(name);
        // An assertion, because the next line dereferences the code.
        ASSERT_TRUE(code.has_value()) << name.toStdString();
        EXPECT_EQ(keys::normalize_key_text(QString::number(code->number) + QLatin1Char(code->letter)), name);
    }
}

TEST(TextKeys, Camelot) {
    const struct {
        const char* name;
        std::optional<CamelotCode> code;
    } cases[] = {
        {"Am", CamelotCode{8, 'A'}}, {"C", CamelotCode{8, 'B'}}, {"G#m", CamelotCode{1, 'A'}},
        {"B", CamelotCode{1, 'B'}}, {"C#m", CamelotCode{12, 'A'}}, {"E", CamelotCode{12, 'B'}},
        {"C#", std::nullopt}, {"Dbm", std::nullopt}, {"Am/8", std::nullopt}, {"", std::nullopt},
    };
    // Only the tables' own spelling is found: "C#" and "Dbm" have no code although "Db" and "C#m"
    // do. Text from elsewhere has to pass through normalize_key_text first.
    for (const auto& c : cases) EXPECT_EQ(keys::camelot(u8(c.name)), c.code) << c.name;
    EXPECT_EQ(keys::camelot(QString()), std::nullopt);
    // The number is compared before the letter, so 1B comes before 2A.
    EXPECT_LT((CamelotCode{1, 'B'}), (CamelotCode{2, 'A'}));
    EXPECT_LT((CamelotCode{8, 'A'}), (CamelotCode{8, 'B'}));
}

// Keys match when they share the Camelot number, or share the letter and stand one step apart on
// the ring of twelve. Am is 8A, so Em (9A), Dm (7A) and C (8B) match, but G (9B) changes both and
// does not. G#m and C#m, 1A and 12A, match across the wrap.
TEST(TextKeys, HarmonicMatch) {
    const struct {
        const char* a;
        const char* b;
        bool match;
    } cases[] = {
        {"Am", "Am", true}, {"Am", "Em", true}, {"Am", "Dm", true}, {"Am", "C", true},
        {"Am", "G", false}, {"Am", "F", false}, {"Am", "Bm", false},
        {"G#m", "C#m", true}, {"C#m", "G#m", true}, {"B", "E", true}, {"C", "G", true}, {"C", "F", true},
        {"C", "D", false}, {"Am", "", false}, {"Am", "C#", false}, {"Am", "Am/8", false}, {"", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keys::harmonic_match(u8(c.a), u8(c.b)), c.match) << c.a << " " << c.b;
        EXPECT_EQ(keys::harmonic_match(u8(c.b), u8(c.a)), c.match) << c.b << " " << c.a;
    }
    // Two missing keys are equal as text but still no match.
    EXPECT_FALSE(keys::harmonic_match(QString(), QString()));
}

// The tempo is also tried at half and double speed: 196 against 100 counts as 98, two percent off.
// A factor of four is not folded, so 32 against 128 scores as a clash. A zero on either side means
// no tempo and scores a neutral 0.0.
TEST(TextKeys, BpmFit) {
    const struct {
        double ref;
        double bpm;
        double fit;
    } cases[] = {
        {128, 128, 1.0}, {128, 64, 1.0}, {128, 256, 1.0}, {100, 103, 1.0}, {100, 196, 1.0}, {100, 51, 1.0},
        {100, 107, 0.4}, {100, 92, 0.4}, {100, 110, 0.0}, {100, 120, -1.5}, {100, 150, -1.5},
        {128, 32, -1.5}, {128, 512, -1.5},
        // Exactly at the thresholds, as double arithmetic places them.
        {100, 104, 0.4}, {100, 108, 0.0}, {100, 115, 0.0}, {100, 85, -1.5},
        {0, 120, 0.0}, {120, 0, 0.0}, {0, 0, 0.0},
    };
    // Exact comparison works because the scores are fixed steps. The threshold rows are sensitive
    // to how the difference is computed: 92 and 108 are both eight percent from 100, yet score 0.4
    // and 0.0. An algebraically equal formula can move them.
    for (const auto& c : cases) EXPECT_EQ(keys::bpm_fit(c.ref, c.bpm), c.fit) << c.ref << " " << c.bpm;
}

TEST(TextKeys, Colours) {
    EXPECT_EQ(keys::key_hex("Dm"), QString("#ff0000"));
    EXPECT_EQ(keys::key_hex("F"), QString("#ff0000"));
    EXPECT_EQ(keys::key_hex("Am"), QString("#ff0078"));
    EXPECT_EQ(keys::key_hex("C"), QString("#ff0078"));
    for (const char* none : {"", "C#", "Am/8"}) {
        EXPECT_EQ(keys::key_hex(u8(none)), QString("")) << none;
        EXPECT_FALSE(keys::key_soft(u8(none)).has_value()) << none;
        EXPECT_FALSE(keys::key_soft_hex(u8(none)).has_value()) << none;
    }
    EXPECT_EQ(keys::key_hex(QString()), QString(""));
    EXPECT_FALSE(keys::key_soft(QString()).has_value());

    // Each row holds a dark shade, then a light one. The light values fit a 45 percent step toward
    // white: blue 120 in C's #ff0078 gives 120 + 0.45 * 135 = 180.75, so 181. Halves go to the
    // even neighbour, which is why 90.5 falls and 55.5 rises; std::round would give 91.
    const struct {
        const char* name;
        KeySoft soft;
    } cases[] = {
        {"Dm", {{90, 15, 18}, {255, 115, 115}}},  // 90.5 rounds to 90, 114.75 to 115
        {"C", {{90, 15, 54}, {255, 115, 181}}},  {"Am", {{90, 15, 54}, {255, 115, 181}}},
        {"E", {{14, 56, 73}, {115, 190, 216}}},  // 55.5 rounds to 56
        {"C#m", {{14, 56, 73}, {115, 190, 216}}}, {"Db", {{57, 91, 18}, {194, 255, 115}}},
        {"G", {{62, 15, 78}, {203, 115, 225}}},
    };
    // Comparing the optional itself makes a missing colour a plain failure instead of an invalid
    // access.
    for (const auto& c : cases) EXPECT_EQ(keys::key_soft(c.name), c.soft) << c.name;
    // The same shades as the Dm row, with two digits per channel: 15 must be written 0f.
    EXPECT_EQ(keys::key_soft_hex("Dm"), (KeySoftHex{"#5a0f12", "#ff7373"}));
    // A relative major and minor always share their colours.
    for (qsizetype pc = 0; pc < 12; ++pc) {
        const QString minor = keys::MINOR[pc];
        // The relative major lies three semitones up, and the remainder wraps it: Am at 9 leads to
        // (9 + 3) % 12 = 0, C.
        const QString major = keys::MAJOR[(pc + 3) % 12];
        EXPECT_EQ(keys::key_soft(minor), keys::key_soft(major)) << minor.toStdString();
        EXPECT_EQ(keys::key_hex(minor), keys::key_hex(major));
    }
    EXPECT_EQ(keys::KEY_RGB().size(), 24);
}

}  // namespace
}  // namespace quarlo::test
