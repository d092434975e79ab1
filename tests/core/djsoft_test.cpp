#include "core/djsoft.h"

#include "support/fake_sysutil.h"

#include <gtest/gtest.h>

using namespace quarlo;

TEST(DjSoft, DetectPrefersTheTableOrderAndMatchesPrefixesInAnyCase) {
    test::FakeSysUtil os;
    EXPECT_EQ(djsoft::detect(os), nullptr);
    EXPECT_EQ(os.process_walks, 4);

    os.running = {QStringLiteral("rekordbox.exe"), QStringLiteral("Traktor Pro 3.exe")};
    EXPECT_EQ(djsoft::detect(os), &djsoft::TRAKTOR);

    os.running = {QStringLiteral("Serato DJ Pro.exe")};
    os.process_walks = 0;
    EXPECT_EQ(djsoft::detect(os), &djsoft::SERATO);
    EXPECT_EQ(os.process_walks, 3);
}

TEST(DjSoft, DeckNamesFollowTheProgramFollowed) {
    EXPECT_EQ(&djsoft::current(), &djsoft::TRAKTOR);  // before the first activation
    EXPECT_EQ(djsoft::deck_name(true), QStringLiteral("B"));
    djsoft::set_current(djsoft::REKORDBOX);
    EXPECT_EQ(djsoft::deck_name(false), QStringLiteral("1"));
    EXPECT_EQ(djsoft::deck_name(true), QStringLiteral("2"));
    djsoft::set_current(djsoft::TRAKTOR);
    EXPECT_EQ(djsoft::deck_name(false), QStringLiteral("A"));
    EXPECT_TRUE(djsoft::SERATO.class_prefix.isEmpty());
}
