// The comparison form, has_hebrew and the keyboard-layout swap.
#include "text_cases.h"

#include "text/normal_form.h"

namespace quarlo::test {
namespace {

TEST(TextNormalize, ComparisonFormTable) {
    const TextCase cases[] = {
        {"", ""},
        {"Hello World", "hello world"},
        {"  Artist - Title (Remix) ", "artist title remix"},
        // Every separator mark, each run becoming one blank.
        {"a_b-c.d(e)[f]{g},h;i:j!k?l/m\\n&o+p'q\"r`s\u2019t\u2018u\u201cv\u201dw|x~y*z#1@2",
         "a b c d e f g h i j k l m n o p q r s t u v w x y z 1 2"},
        {"--__..a,,b!!", "a b"},
        // Kept inside words: digits, $ % ^ = < >, en and em dash, maqaf, geresh, gershayim, marks.
        {"$5%^=<>", "$5%^=<>"},
        {"a\u2013b\u2014c", "a\u2013b\u2014c"},
        {"\u05d0\u05be\u05d1 \u05d2\u05f3 \u05d3\u05f4\u05d4", "\u05d0\u05be\u05d1 \u05d2\u05f3 \u05d3\u05f4\u05d4"},
        {"a\u200fb", "a\u200fb"},
        // The 29 white-space characters separate; a zero-width space and U+180E do not.
        {"a\tb\nc\x0b" "d\x0c" "e\rf\x1cg\x1fh i\u0085j\u00a0k\u1680l\u2000m\u200an\u2028o\u2029p\u202fq\u205fr\u3000s",
         "a b c d e f g h i j k l m n o p q r s"},
        {"a\u200bb \u180e", "a\u200bb \u180e"},
        // Accents, compatibility forms, full lower-case mapping.
        {"Caf\u00e9 CR\u00c8ME", "cafe creme"},
        {"\u0130stanbul", "istanbul"},
        {"\u2122", "TM"},
        {"\uff21\uff22\uff23", "abc"},
        {"\ufb01le", "file"},
        {"\u039f\u0394\u039f\u03a3 \u03a3\u039f", "\u03bf\u03b4\u03bf\u03c2 \u03c3\u03bf"},
        {"a\U0001d167b", "ab"},
        // Hebrew points and cantillation go, final letters fold, punctuation of class 0 stays.
        {"\u05e9\u05c1\u05b8\u05dc\u05d5\u05b9\u05dd", "\u05e9\u05dc\u05d5\u05de"},
        {"\u05de\u05dc\u05da \u05e2\u05dc\u05d9\u05df \u05e0\u05e3 \u05e5 \u05de\u05dd", "\u05de\u05dc\u05db \u05e2\u05dc\u05d9\u05e0 \u05e0\u05e4 \u05e6 \u05de\u05de"},
        {"\u05d0\u0591\u05d1\u05c0\u05d2", "\u05d0\u05d1\u05c0\u05d2"},
    };
    for (const auto& c : cases) EXPECT_EQ(textutil::normalize(u8(c.in)), u8(c.out)) << c.in;
    EXPECT_EQ(textutil::normalize(QString()), QString(""));
}

TEST(TextNormalize, AsciiAndGeneralPathsAgree) {
    // The ASCII shortcut must give what the general path gives for the same letters.
    const QString ascii = u8("  Mix_Tape--(Vol.2) [DJ] ");
    EXPECT_EQ(textutil::normalize(ascii + u8("\u00e9")), textutil::normalize(ascii + u8("e")));
}

TEST(TextNormalize, HebrewBlockShortcutMatchesGeneralPath) {
    // A leading "é" sends the text the general way (lower-case, decompose, drop marks); without
    // it, Hebrew-block text takes the shortcut. Both must agree for every character of the block.
    for (char16_t c = 0x0590; c <= 0x05ff; ++c) {
        const QString tail = QString(QChar(c)) + u8("X\u05dd");
        EXPECT_EQ(textutil::normalize(u8("\u00e9") + tail), u8("e") + textutil::normalize(tail)) << int(c);
    }
}

TEST(TextNormalize, PaddedJoinOfFormsMatchesFormOfJoinedText) {
    // Each row: three texts whose joined form must come out of their own forms, including texts
    // where a rule could reach across the blank (sigma, marks, decomposition) and texts that
    // alone take a shortcut while the joined text goes the general way.
    const char* const rows[][3] = {
        {"Artist", "Title (Remix)", "artist_title.mp3"},
        {"", "", ""},
        {"  ", "--", "a"},
        {"", "\u05e9\u05dc\u05d5\u05dd", ""},
        {"\u039f\u0394\u039f\u03a3", "\u03a3\u039f", "x\u03a3"},
        {"A\u03a3'", "'\u03a3B", "\u03a3"},
        {"\u0301abc", "e\u0301", "\u0301"},
        {"\u05de\u05dc\u05da", "\u05d0\u0591\u05d1", "Caf\u00e9"},
        {"\u0130stanbul", "\u212a", "\ufb01le \u2122"},
        {"a\U0001d167", "\U0001d167b", "\u2024x\u2024"},
        {"Mix_Tape", "\u05de\u05dd", "CR\u00c8ME"},
    };
    for (const auto& row : rows) {
        const QString a = u8(row[0]), b = u8(row[1]), c = u8(row[2]);
        const QString fa = textutil::normalize(a), fb = textutil::normalize(b), fc = textutil::normalize(c);
        EXPECT_EQ(textutil::padded_join({fa, fb, fc}),
                  textutil::normalize_padded(a + QLatin1Char(' ') + b + QLatin1Char(' ') + c))
            << row[0] << " | " << row[1] << " | " << row[2];
    }
}

TEST(TextHasHebrew, LettersOnly) {
    EXPECT_TRUE(textutil::has_hebrew(u8("abc \u05e9")));
    EXPECT_TRUE(textutil::has_hebrew(u8("\u05dd")));
    EXPECT_TRUE(textutil::has_hebrew(u8("\u05ea")));
    EXPECT_FALSE(textutil::has_hebrew(QString()));
    EXPECT_FALSE(textutil::has_hebrew(u8("abc")));
    // Points, punctuation, Yiddish ligatures and presentation forms are not letters here.
    EXPECT_FALSE(textutil::has_hebrew(u8("\u05b0\u05be\u05c0\u05c3\u05f3\u05f4\u05f0\u05f2\ufb2a\ufb4f")));
}

TEST(TextWithPrefix, HyphenOnlyBeforeLatinOrDigits) {
    const struct {
        const char* name;
        const char* joined;
    } cases[] = {
        {"YouTube", "או ש-YouTube"},
        {"ספוטיפיי", "או שספוטיפיי"},
        {"\u2066Deezer\u2069", "או ש-\u2066Deezer\u2069"},
        {"8tracks", "או ש-8tracks"},
        {"", "או ש"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textutil::with_prefix(u8("או ש"), u8(c.name)), u8(c.joined)) << c.name;
}

TEST(TextSwapLayout, BothDirections) {
    const TextCase cases[] = {
        {"\u05da\u05e7\u05d4\u05e7\u05da\u05d3", "levels"},
        {"yfbu", "\u05d8\u05db\u05e0\u05d5"},
        {"TECHNO", "\u05d0\u05e7\u05d1\u05d9\u05de\u05dd"},
        {"hello, world.", "\u05d9\u05e7\u05da\u05da\u05dd\u05ea '\u05dd\u05e8\u05da\u05d2\u05e5"},
        {"qw;", "/'\u05e3"},
        {"123 !", "123 !"},
        // One Hebrew letter sends the whole text the Hebrew-to-English way; Latin keeps its case.
        {"\u05e9\u05dc\u05d5\u05dd Abc", "akuo Abc"},
        {"/'\u05e9", "/'a"},
    };
    for (const auto& c : cases) EXPECT_EQ(textutil::swap_layout(u8(c.in)), u8(c.out)) << c.in;
    EXPECT_EQ(textutil::swap_layout(QString()), QString(""));
}

TEST(TextSwapLayout, EveryHebrewLetterHasItsKey) {
    // 27 letters (final forms included) each turn back into exactly one English key.
    QString letters;
    for (char16_t c = 0x05d0; c <= 0x05ea; ++c) letters += QChar(c);
    const QString keys = textutil::swap_layout(letters);
    ASSERT_EQ(keys.size(), 27);
    for (QChar k : keys) EXPECT_TRUE(k.unicode() < 128 && k != u'q' && k != u'w') << int(k.unicode());
    EXPECT_EQ(textutil::swap_layout(keys), letters);
}

}  // namespace
}  // namespace quarlo::test
