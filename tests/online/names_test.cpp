/*
 * Runs tables of tags through the functions that turn a track into an artist, a title and words to
 * search for. split_song chooses artist and title from the tags, the display text or the file
 * name; core_title and main_artist shorten such texts, and _words breaks a text into words. Rows
 * are UTF-8 literals converted with fromUtf8, which is what lets Hebrew stand beside English. The
 * tests share no state and can run in any order.
 */
#include "online/names.h"

#include <gtest/gtest.h>

namespace quarlo {
namespace {

// The first five fields are the track as given, the last two the expected split. An empty string
// stands for a missing tag.
struct SplitCase {
    const char* artist;
    const char* title;
    const char* path;
    const char* display;
    bool junk;
    const char* want_artist;
    const char* want_title;
};

// A usable artist and title tag win. With no title the display text is split, and the artist tag
// is kept only if that text has no separator. With junk tags the display text wins over both tags.
// Only the first " - " splits, so "A - B - C" gives "A" and "B - C". Outer spaces are trimmed,
// while the double space inside "Artist  A" stays.
TEST(SongNames, SplitSongFallsBackToTheDisplayAndTheFileName) {
    const SplitCase cases[] = {
        {"Artist A", "Song (Radio Edit)", "/m/x.mp3", "", false, "Artist A", "Song (Radio Edit)"},
        // The file name wins over the title whenever it holds the separator.
        {"", "Artist A - Song", "/m/Artist A - Song.mp3", "", false, "Artist A", "Song"},
        {"", "Artist A - Song", "/m/Song - Artist A.mp3", "", false, "Song", "Artist A"},
        {"", "Artist A - Song", "/m/track01.mp3", "", false, "Artist A", "Song"},
        // A downloader's glued mark goes before the title is split, ahead of the file name.
        {"", "site_name_rip - Artist A - Song", "/m/Other - Name.mp3", "", false, "Artist A", "Song"},
        {"", "Artist_Name_Song", "/m/a.mp3", "", false, "", "Artist_Name_Song"},
        {"Artist X", "", "/m/a.mp3", "Artist B - Song B", false, "Artist B", "Song B"},
        {"Artist X", "", "/m/a.mp3", "Just A Name", false, "Artist X", "Just A Name"},
        {"Tag Artist", "Tag Title", "/m/a.mp3", "Artist A - Song", true, "Artist A", "Song"},
        {"  Artist  A  ", "Song", "/m/a.mp3", "", false, "Artist  A", "Song"},
        {"", "A - B - C", "/m/a.mp3", "", false, "A", "B - C"},
    };
    for (const SplitCase& c : cases) {
        // finalize() is not called on this track, so split_song sees the values just as the row
        // gives them.
        Track t{.path = QString::fromUtf8(c.path), .title = QString::fromUtf8(c.title), .artist = QString::fromUtf8(c.artist)};
        t.display = QString::fromUtf8(c.display);
        t.junk_tags = c.junk;
        const auto [artist, title] = world::split_song(t);
        EXPECT_EQ(artist, QString::fromUtf8(c.want_artist)) << c.title << " / " << c.path;
        EXPECT_EQ(title, QString::fromUtf8(c.want_title)) << c.title << " / " << c.path;
    }
}

// A part runs from an opening bracket to the first closing one of either kind, so "Song (Mix]"
// becomes "Song" and "Song (A (B))" leaves "Song )". A bracket that is never closed stays. Dashes
// at the ends go and runs of white space become one space. "(Intro)" gives an empty title, which
// callers have to expect.
TEST(SongNames, CoreTitleDropsBracketedParts) {
    const std::pair<const char*, const char*> cases[] = {
        {"Song (Radio Edit)", "Song"},     {"Song [Extended Mix] - ", "Song"}, {"Song (Mix]", "Song"},
        {"(Intro)", ""},                   {"Song (Live", "Song (Live"},       {"Song (A (B))", "Song )"},
        {"Song (A) (B)", "Song"},          {"  Song\t\tTitle  ", "Song Title"}, {"- Song -", "Song"},
        {"Song (open\nclose) end", "Song (open close) end"},
        {"שיר (רמיקס)", "שיר"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(world::core_title(QString::fromUtf8(in)), QString::fromUtf8(want)) << in;
}

// The text is cut at the first joining mark, in any letter case. "and" and "x" inside a longer
// word do not cut, so "Artist Andy" and "Maxx Power" stay whole. A mark at the very start leaves
// nothing: "& Friends" and "X" both give an empty artist.
TEST(SongNames, MainArtistKeepsTheFirstOfACredit) {
    const std::pair<const char*, const char*> cases[] = {
        {"Artist A & Artist B", "Artist A"},     {"Artist A, Artist B", "Artist A"},
        {"Artist A FEAT. Artist B", "Artist A"}, {"Artist A featuring Artist B", "Artist A"},
        {"Artist A x Artist B", "Artist A"},     {"Artist A ft Artist B", "Artist A"},
        {"Artist A and Artist B", "Artist A"},   {"Artist Andy", "Artist Andy"},
        {"Artist Vsevolod", "Artist"},           {"X", ""},
        {"& Friends", ""},                       {"Maxx Power", "Maxx Power"},
        {"Artist A vs. B", "Artist A"},          {"  Solo  ", "Solo"},
        {"עומר אדם & אחר", "עומר אדם"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(world::main_artist(QString::fromUtf8(in)), QString::fromUtf8(want)) << in;
}

// Words come out in lower case and in order, split at spaces, hyphens and brackets. Bracketed
// words are kept here, unlike in core_title, and so are repeats.
TEST(SongNames, WordsLeaveOutSingleCharacters) {
    EXPECT_EQ(world::_words(QStringLiteral("A Song-Title (Remix)")), (QStringList{"song", "title", "remix"}));
    EXPECT_EQ(world::_words(QString()), QStringList());
    EXPECT_EQ(world::_words(QStringLiteral("b b cc cc")), (QStringList{"cc", "cc"}));
    // One character outside the Basic Multilingual Plane is still one character.
    EXPECT_EQ(world::_words(QStringLiteral("𝄞 ok")), (QStringList{"ok"}));
}

}  // namespace
}  // namespace quarlo
