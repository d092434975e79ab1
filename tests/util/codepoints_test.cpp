#include "util/codepoints.h"

#include <gtest/gtest.h>

using namespace quarlo;

TEST(CodePoints, CountReverseAndSliceTreatSurrogatePairsAsOneCharacter) {
    const QString s = QStringLiteral("a🎧שב");  // the headphones are two UTF-16 units
    EXPECT_EQ(s.size(), 5);
    EXPECT_EQ(cp::length(s), 4);
    EXPECT_EQ(cp::reversed(s), QStringLiteral("בש🎧a"));
    EXPECT_EQ(cp::slice(s, 1, 2), QStringLiteral("🎧"));
    EXPECT_EQ(cp::at(s, 1), char32_t(0x1F3A7));
    EXPECT_EQ(cp::at(s, -1), char32_t(U'ב'));
    EXPECT_EQ(cp::at(s, 9), char32_t(0));
}

TEST(CodePoints, SlicesFollowPythonIndexRules) {
    const QString s = QStringLiteral("abcdef");
    struct Case {
        qsizetype a, b;
        const char* want;
    } cases[] = {{0, 3, "abc"}, {-2, 6, "ef"}, {2, -1, "cde"}, {4, 2, ""}, {-100, 2, "ab"}, {3, 100, "def"}};
    for (const auto& c : cases) EXPECT_EQ(cp::slice(s, c.a, c.b), QString::fromUtf8(c.want)) << c.a << ":" << c.b;
    EXPECT_EQ(cp::left(s, 2), QStringLiteral("ab"));
    EXPECT_EQ(cp::right(s, 2), QStringLiteral("ef"));
    EXPECT_EQ(cp::right(s, 0), QString());
    EXPECT_EQ(cp::right(s, 10), s);
}

TEST(CodePoints, LoneSurrogateSurvivesARoundTrip) {
    const QString s = QString(QChar(0xD800)) + QStringLiteral("x");
    EXPECT_EQ(cp::from_u32(cp::to_u32(s)), s);
    EXPECT_EQ(cp::length(s), 2);
}
