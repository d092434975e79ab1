// The music styles: the table, recognising a style query, matching tag words.
#include "text/styles.h"
#include "text_cases.h"

namespace quarlo::test {
namespace {

// Pins the contents of the style table, then checks the two lookups built on it: detect_style on a
// whole typed query and tag_matches on a tag text. The tests name rows from 1, and row() turns
// that into an index, so row 8 is STYLES()[7]. Reordering the table therefore breaks the expected
// numbers in every case list here.
const StyleRow& row(int number) { return styles::STYLES().at(size_t(number - 1)); }

TEST(TextStyles, TableHeldInComparisonForm) {
    const auto& rows = styles::STYLES();
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(row(8).name, u8("דראם אנד בייס"));  // the name as written, final mem kept
    EXPECT_TRUE(row(8).aliases.contains(u8("דראמ אנד בייס")));
    EXPECT_TRUE(row(6).aliases.contains(u8("רגאטונ")));
    EXPECT_EQ(row(6).match, QStringList({"reggaeton", "regaeton", "reggeaton", u8("רגאטונ"), u8("רגטונ")}));
    EXPECT_EQ(row(1).bpm, (BpmRange{118, 127}));
    EXPECT_EQ(row(8).bpm, (BpmRange{165, 178}));
    EXPECT_FALSE(row(9).bpm.has_value());
    EXPECT_FALSE(row(10).bpm.has_value());
    // No alias names two rows.
    QSet<QString> seen;
    for (const StyleRow& r : rows) {
        for (const QString& a : r.aliases) {
            EXPECT_FALSE(seen.contains(a)) << a.toStdString();
            seen.insert(a);
        }
    }
}

TEST(TextStyles, DetectStyle) {
    const struct {
        const char* query;
        int row;  // 0: none
    } cases[] = {
        {"techno", 2}, {"Techno", 2}, {"  TECHNO ", 2}, {"טכנו", 2}, {"yfbu", 2}, {"אקבימם", 2},
        {"psy", 3}, {"psy-trance", 3}, {"Psy Trance", 3}, {"tech house", 4}, {"techhouse", 4},
        {"Tech-House", 4}, {"house", 5}, {"deep house", 5}, {"afro house", 1}, {"dnb", 8},
        {"drum n bass", 8}, {"hip-hop", 7}, {"ראף", 7}, {"רגטון", 6}, {"חסידיות", 10}, {"mizrachi", 9},
        {"afro house 2024", 0}, {"trance music", 0}, {"", 0}, {"   ", 0},
    };
    for (const auto& c : cases) {
        const StyleRow* found = styles::detect_style(u8(c.query));
        // The 0 cases must branch off before row() is used: row(0) would ask for index size_t(-1).
        if (c.row == 0) {
            EXPECT_EQ(found, nullptr) << c.query;
        } else {
            EXPECT_EQ(found, &row(c.row)) << c.query;  // the row itself, not a copy
        }
    }
}

TEST(TextStyles, TagMatchesAtWordStart) {
    const struct {
        int row;
        const char* hay;
        bool match;
    } cases[] = {
        {3, " goa psytrance ", true}, {3, " trance ", true}, {3, " gopsy ", false},
        {5, " deep house ", true}, {5, " tech house ", true}, {5, " housemusic ", true},
        {5, " warehouse ", false}, {5, "house music", false},
        {1, " afrobeat ", true},
        {7, " hip hop ", true}, {7, " hiphop ", true}, {7, " rapper ", true}, {7, " trap ", false},
        {8, " drum and bass ", true}, {8, " drum bass and ", false},
    };
    // Only the start of a word is checked: " housemusic " matches "house", while in " warehouse "
    // the letter before it is no space. The bare "house music" fails for want of a leading space,
    // so callers pad the text.
    for (const auto& c : cases) EXPECT_EQ(styles::tag_matches(row(c.row), u8(c.hay)), c.match) << c.hay;
    // The match words keep a plain nun where the query ends in a final one, so the text has to
    // pass through normalize first.
    EXPECT_TRUE(styles::tag_matches(row(6), u8(" ") + textutil::normalize(u8("רגאטון")) + u8(" ")));
}

}  // namespace
}  // namespace quarlo::test
