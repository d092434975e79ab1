/*
 * Checks how free text from a description or comment becomes a list of tracks. _clean_line strips
 * one line down to its track text and reports whether it began with a timestamp, parse_tracklist
 * gathers cleaned lines into runs and returns the longest one, and split_line cuts a track into
 * artist and title. Most cases sit in tables whose entries differ in one detail, often on either
 * side of a limit. Inputs are plain text and there is no shared state, so the tests can run in any
 * order.
 */
#include "djsets/tracklist.h"

#include "sets_fixture.h"
#include "support/printers.h"

#include <gtest/gtest.h>

using namespace quarlo;
using namespace quarlo::djsets;
using quarlo::test::u8;

namespace {

QStringList lines_of(std::initializer_list<const char*> lines) {
    QStringList out;
    for (const char* l : lines) out << u8(l);
    return out;
}

// n track lines "Artist i - Song i".
QStringList tracks(int n, int from = 1) {
    QStringList out;
    for (int i = from; i < from + n; ++i) out << QStringLiteral("Artist %1 - Song %1").arg(i);
    return out;
}

}  // namespace

TEST(CleanLine, TimestampsNumbersTailsAndReferencesGo) {
    // had_ts is true only for a timestamp at the start of the line; a time at the end is removed
    // but does not set it. The flag lets a line without a dash, such as "00:00 Intro", count as a
    // track.
    struct Case {
        const char* line;
        const char* text;
        bool had_ts;
    };
    // The order of the steps shows in the results. "12:30 - 07. Song B" loses the stamp, then the
    // dash, then the number. In "07. 12:30 Song B" the number hides the stamp when stamps are
    // looked for, so 12:30 stays. A label is cut off only where the bar has white space beside it.
    const Case cases[] = {
        {"0:00 Artist A - Song B", "Artist A - Song B", true},
        {"(1:02:03) Artist A - Song B", "Artist A - Song B", true},
        {"1. Artist A - Song B 3:45", "Artist A - Song B", false},
        {"Artist A - Song B [3:45]", "Artist A - Song B", false},
        {"Artist A - Song B (1:02:03)  ", "Artist A - Song B", false},
        {"07. 12:30 Song B", "12:30 Song B", false},  // timestamps go first, so only the number goes
        {"12:30 - 07. Song B", "Song B", true},
        {"00:00 Intro", "Intro", true},
        {"00:00 01:30 | Artist A - Song B", "Artist A - Song B", true},
        {"12) Artist A - Song B", "Artist A - Song B", false},
        {"1234. Artist A - Song B", "1234. Artist A - Song B", false},  // four digits are no track number
        {"123:45 Artist A - Song B", "123:45 Artist A - Song B", false},
        {"Artist A - Song B 123:45", "Artist A - Song B 1", false},  // the trailing stamp is 23:45
        {"Artist A - Song B | Label", "Artist A - Song B", false},
        {"Artist A - Song B \xEF\xBD\x9C Label", "Artist A - Song B", false},  // fullwidth bar
        {"Artist A - Song B|Label", "Artist A - Song B|Label", false},
        {"\xE2\x80\xA2 Artist A \xE2\x80\x94 Song B *", "Artist A \xE2\x80\x94 Song B", false},
        {"Artist &amp; Friend - Rock &#39;n&#x27; Roll", "Artist & Friend - Rock 'n' Roll", false},
        {"\xF0\x9F\x94\xA5\xF0\x9F\x94\xA5 Artist A - Song B \xE2\x99\xAA", "Artist A - Song B", false},
        {"Artist\xE2\x80\x83\xE2\x80\x83" "A\t-\tSong B", "Artist A - Song B", false},  // Unicode spaces collapse
        {"\xD9\xA1:\xD9\xA2\xD9\xA3 Song", "Song", true},  // Arabic-Indic digits are digits
        {"", "", false},
        {" \xE2\x80\x94 ", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto [text, had_ts] = _clean_line(u8(c.line));
        EXPECT_EQ(text, u8(c.text));
        EXPECT_EQ(had_ts, c.had_ts);
    }
}

// Six is the least that counts, so a text with a few dashes in it yields an empty list and not a
// short one.
TEST(ParseTracklist, SixTrackLinesAreATracklistFiveAreNot) {
    EXPECT_TRUE(parse_tracklist(QString()).isEmpty());
    EXPECT_TRUE(parse_tracklist(tracks(5).join(QLatin1Char('\n'))).isEmpty());
    EXPECT_EQ(parse_tracklist(tracks(6).join(QLatin1Char('\n'))), tracks(6));
}

TEST(ParseTracklist, FindsTheTracklistInARealLookingDescription) {
    // The timed lines make exactly six tracks, the minimum. "Intro" has no dash and counts through
    // its timestamp, "mashup" is kept as a single odd line between tracks, and blank lines are
    // skipped. The Instagram line ends the run.
    const QString description = u8(
        "\xD7\x94\xD7\xA1\xD7\x98 \xD7\x94\xD7\x97\xD7\x93\xD7\xA9 \xD7\xA9\xD7\x9C\xD7\x99 \xF0\x9F\x94\xA5\r\n"
        "\xD7\x9C\xD7\x94\xD7\x96\xD7\x9E\xD7\xA0\xD7\x95\xD7\xAA: 050-1234567\r\n"
        "\r\n"
        "Tracklist:\r\n"
        "00:00 Intro\r\n"
        "01:12 Omer Adam - Tel Aviv\r\n"
        "04:30 \xD7\xA2\xD7\x95\xD7\x9E\xD7\xA8 \xD7\x90\xD7\x93\xD7\x9D \xE2\x80\x93 \xD7\xAA\xD7\x9C \xD7\x90\xD7\x91\xD7\x99\xD7\x91\r\n"
        "\r\n"
        "07:45 Static &amp; Ben El - Tudo Bom (Remix)\r\n"
        "mashup\r\n"
        "12:01 Eden Ben Zaken - Malka | Official\r\n"
        "15:20 Noa Kirel - Million Dollar\r\n"
        "\r\n"
        "Instagram: @dj_someone\r\n"
        "All rights reserved\r\n");
    EXPECT_EQ(parse_tracklist(description),
              lines_of({"Intro", "Omer Adam - Tel Aviv", "\xD7\xA2\xD7\x95\xD7\x9E\xD7\xA8 \xD7\x90\xD7\x93\xD7\x9D \xE2\x80\x93 \xD7\xAA\xD7\x9C \xD7\x90\xD7\x91\xD7\x99\xD7\x91",
                        "Static & Ben El - Tudo Bom (Remix)", "mashup", "Eden Ben Zaken - Malka", "Noa Kirel - Million Dollar"}));
}

// An odd line is one that is neither a track, nor junk, nor blank. One of them may stand inside a
// run, and it is kept only if another track follows.
TEST(ParseTracklist, OddLinesStayOnlyBetweenTracks) {
    struct Case {
        const char* name;
        QStringList text;
        QStringList expected;
    };
    const QStringList six = tracks(6);
    // Where a line must end the run, three tracks come before it and six after, so the result is
    // the last six alone; had the run gone on, the first three would appear too. The limits are
    // met exactly: odd lines of 70 and 71 characters, and a track line of 4 + 117 = 121. The
    // Hebrew line shows that length is counted in characters and not in UTF-8 bytes, of which it
    // has 140.
    const Case cases[] = {
        {"one odd line inside a run stays",
         tracks(3) + QStringList{QStringLiteral("Surprise")} + tracks(3, 4),
         tracks(3) + QStringList{QStringLiteral("Surprise")} + tracks(3, 4)},
        {"an odd line at the end is dropped", six + QStringList{QStringLiteral("Thanks for listening")}, six},
        {"two odd lines end the run",
         tracks(3) + QStringList{QStringLiteral("one"), QStringLiteral("two")} + tracks(6, 4), tracks(6, 4)},
        {"an odd line before any track is never kept", QStringList{QStringLiteral("Hello")} + six, six},
        {"a long odd line ends the run", tracks(3) + QStringList{QString(71, QLatin1Char('x'))} + tracks(6, 4), tracks(6, 4)},
        {"a Hebrew odd line of 70 letters is short enough",
         tracks(3) + QStringList{QString(70, QChar(0x05E9))} + tracks(3, 4),
         tracks(3) + QStringList{QString(70, QChar(0x05E9))} + tracks(3, 4)},
        {"a junk line ends the run and is never kept",
         tracks(3) + QStringList{QStringLiteral("follow www.example.com")} + tracks(6, 4), tracks(6, 4)},
        {"a line over 120 characters ends the run",
         tracks(3) + QStringList{QStringLiteral("A - ") + QString(117, QLatin1Char('b'))} + tracks(6, 4), tracks(6, 4)},
        {"blank lines do not break a run",
         tracks(3) + QStringList{QString(), QStringLiteral("   "), u8("\xE2\x80\x94")} + tracks(3, 4), six},
        {"the longer of two runs wins",
         tracks(7) + QStringList{QStringLiteral("@x")} + tracks(9, 20), tracks(9, 20)},
        {"of two equal runs the first wins",
         tracks(7) + QStringList{QStringLiteral("@x")} + tracks(7, 20), tracks(7)},
        {"a track line needs four characters",
         QStringList{QStringLiteral("A -B")} + tracks(5), QStringList{QStringLiteral("A -B")} + tracks(5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_tracklist(c.text.join(QLatin1Char('\n'))), c.expected);
    }
    // Every line boundary splits lines.
    const QString separators[] = {u8("\n"), u8("\r"), u8("\r\n"), u8("\v"), u8("\f"), u8("\x1c"),
                                  u8("\x1d"), u8("\x1e"), u8("\xC2\x85"), u8("\xE2\x80\xA8"), u8("\xE2\x80\xA9")};
    // The separators are mostly invisible, so a failure prints the code of the first character
    // instead.
    for (const QString& sep : separators) EXPECT_EQ(parse_tracklist(six.join(sep)), six) << int(sep[0].unicode());
}

TEST(ParseTracklist, JunkLinesAreRecognisedInAnyCase) {
    // Each entry has the form of a track, with a dash between spaces, apart from the junk in it.
    // That way the junk rule has to win over the track rule.
    const char* junk[] = {"Artist - http://x.y", "Artist - HTTPS://x.y", "Artist - WWW.site", "Artist - a@b",
                          "Artist - #tag",       "Artist - Facebook",    "Artist - SoundCloud", "Artist - TikTok",
                          "Artist - on YouTube", "Artist - Spotify",     "Artist - INSTAGRAM", "Artist - Mixed By me",
                          "Artist - mix by me",  "Artist - ALL RIGHTS",  "Artist - 0501234567", "Artist - 050-1234567",
                          "Artist - 03-123-4567", "Artist - 972-123-4567",
                          "\xD7\x98\xD7\x9C\xD7\xA4\xD7\x95\xD7\x9F - 1",
                          "\xD7\x9B\xD7\x9C \xD7\x94\xD7\x96\xD7\x9B\xD7\x95\xD7\x99\xD7\x95\xD7\xAA - x"};
    for (const char* j : junk) {
        // Three tracks on each side make the check sharp: recognised junk leaves two runs of
        // three, both too short, while a missed one would join them into a list of seven.
        QStringList text = tracks(3);
        text << u8(j);
        text += tracks(3, 4);
        EXPECT_TRUE(parse_tracklist(text.join(QLatin1Char('\n'))).isEmpty()) << j;
    }
    // Numbers that are no phone numbers leave the line a track.
    QStringList text = tracks(5);
    // With five tracks before it, the size of 6 is reached only if this line is itself a track,
    // since an odd line at the end would be dropped.
    text << QStringLiteral("Artist - 123-456789 2024-01-05");
    EXPECT_EQ(parse_tracklist(text.join(QLatin1Char('\n'))).size(), 6);
}

TEST(SplitLine, SplitsAtTheFirstDashWithWhiteSpaceBeside) {
    struct Case {
        const char* line;
        const char* artist;
        const char* title;
    };
    // White space on one side of the dash is enough, so "Artist A- Song B" splits while the hyphen
    // in "Artist-A" does not. Later dashes stay in the title. When nothing stands before or after
    // the dash, there is no split and the whole trimmed line becomes the title with an empty
    // artist.
    const Case cases[] = {
        {"Artist A - Song B (Club Mix)", "Artist A", "Song B (Club Mix)"},
        {"Artist-A - Song B", "Artist-A", "Song B"},
        {"Artist A -Song B", "Artist A", "Song B"},
        {"Artist A- Song B", "Artist A", "Song B"},
        {"Artist A \xE2\x80\x93 Song B - Part 2", "Artist A", "Song B - Part 2"},
        {"Artist A  \xE2\x80\x94   Song B", "Artist A", "Song B"},
        {"Artist-A Song B", "", "Artist-A Song B"},
        {"- Song B", "", "- Song B"},
        {"Song B -", "", "Song B -"},
        {"  Song B  ", "", "Song B"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto [artist, title] = split_line(u8(c.line));
        EXPECT_EQ(artist, u8(c.artist));
        EXPECT_EQ(title, u8(c.title));
    }
}
