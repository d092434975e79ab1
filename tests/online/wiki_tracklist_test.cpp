#include "online/wiki_tracklist.h"

#include <gtest/gtest.h>

namespace quarlo {
namespace {

using world::parse_tracklist;
using world::Tracklist;

const std::optional<QString> GAP;
std::optional<QString> T(const char* s) { return QString::fromUtf8(s); }

TEST(WikiTracklist, OneLineEach) {
    const std::pair<const char*, std::vector<std::optional<QString>>> cases[] = {
        {"# [0:00] Artist A - Song A (Extended Mix) [Label A - CAT 1]", {T("Artist A - Song A (Extended Mix)")}},
        {"# '''Part 2:''' Artist A - Song A", {T("Artist A - Song A")}},
        {"# '''Artist A - Song A'''", {T("Artist A - Song A")}},
        {"# Artist A - Song A [Label 1] [Label 2]", {T("Artist A - Song A [Label 1]")}},
        {"1. Artist A - Song A", {T("Artist A - Song A")}},
        {"* Artist A - Song A", {T("Artist A - Song A")}},
        {"Artist A - Song A", {}},
        {"...", {GAP}},
        {"# ...", {GAP}},
        {"# ?", {GAP}},
        {"[12] ?", {GAP}},
        {"# Artist A", {GAP}},
        {"# Artist A – Song A", {GAP}},
        {"# [1:00]", {GAP}},
        {"# ? - ?", {T("? - ?")}},
        {"# ID - ID", {T("ID - ID")}},
        {"# + Artist B - Acapella", {}},
        {"{{Template}}", {}},
        {"<!-- note -->", {}},
        {"|-", {}},
        {"=== Part 1 ===", {}},
        {"", {}},
        {"# 1:02:03 Artist A - Song A", {T("Artist A - Song A")}},
        {"# [1:02:03] 1:02:03 12.34 Artist A - Song A", {T("Artist A - Song A")}},
        {"# 1:02:034 Artist A - Song A", {T("4 Artist A - Song A")}},
        {"# [0:45] 12:30 Artist A - Song A", {T("Artist A - Song A")}},
        {"##", {GAP}},
        {"#", {}},
        {"12.", {}},
        {"# ０５:３０ Artist A - Song A", {T("Artist A - Song A")}},
    };
    for (const auto& [line, want] : cases) EXPECT_EQ(parse_tracklist(QString::fromUtf8(line)), want) << line;
}

TEST(WikiTracklist, OnlyTheFirstTracklistSectionIsRead) {
    const QString page = QStringLiteral(
        "Intro text\n# Before - Heading\n== tracklist ==\n# A - One\n=== Part 1 ===\n# B - Two\n"
        "== Tracklist ==\n# C - Three\n== Notes ==\n# D - Four\n");
    // The second tracklist heading ends the first section like any second-level heading.
    EXPECT_EQ(parse_tracklist(page), (Tracklist{T("A - One"), T("B - Two")}));
    EXPECT_EQ(parse_tracklist(QStringLiteral("# X - Y\r\n\n# Z - W\u2028# Q - R")),
              (Tracklist{T("X - Y"), T("Z - W"), T("Q - R")}));
}

TEST(WikiTracklist, GapsAndNotesDecideWhoIsNeighbour) {
    // A gap keeps A and B apart; a note line leaves them next to each other.
    EXPECT_EQ(parse_tracklist(QStringLiteral("# A - 1\n# ?\n# B - 2")), (Tracklist{T("A - 1"), GAP, T("B - 2")}));
    EXPECT_EQ(parse_tracklist(QStringLiteral("# A - 1\nsome note\n# B - 2")), (Tracklist{T("A - 1"), T("B - 2")}));
    EXPECT_TRUE(parse_tracklist(QString()).empty());
}

}  // namespace
}  // namespace quarlo
