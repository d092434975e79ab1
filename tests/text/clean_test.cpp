// Cleaning of shown names and the regular-version rule.
#include "text_cases.h"
#include "text/normal_form.h"

#include <random>

namespace quarlo::test {
namespace {

// The rows depend on one another: dropping a tag can leave a loose hyphen, double blank or open
// bracket, which must be tidied as well. A name that would be emptied, such as "[y2mate]" or " -
// ", comes back exactly as given, blanks included.
TEST(TextCleanDisplay, Table) {
    // Near misses mark the limits of each rule. "320kbps" goes, but "1000kbps" has one digit too
    // many and "320kbpsx" runs on into a letter. An underscore ties "foo_y2mate" into one word
    // that stays, while the hyphen in "x-y2mate" separates, so the tag goes and the hyphen left at
    // the end goes with it.
    const TextCase cases[] = {
        {"Artist - Title [YT2mp3]", "Artist - Title"},
        {"Artist - Title [mp3-convert_org]", "Artist - Title"},
        {"Artist - Title (320kbps)", "Artist - Title"},
        {"Artist - Title (320 kbps)", "Artist - Title"},
        {"Artist - Title 128kbps", "Artist - Title"},
        {"Artist - Title [MP3Juices_hq] (192kbps)", "Artist - Title"},
        {"y2mate - Artist - Title", "Artist - Title"},
        {"[YT2MP3] Song", "Song"},
        {"Song [yt2mp3_hq", "Song"},
        {"Song yt2mp3_hq]", "Song"},
        // A tool's tag in round brackets goes with both brackets.
        {"Artist - Title (savefrom_hq)", "Artist - Title"},
        {"Artist - Title ( SaveFrom.net) live", "Artist - Title live"},
        {"Artist - Title 1000kbps", "Artist - Title 1000kbps"},
        {"Song (320kbpsx)", "Song (320kbpsx)"},
        {"Song foo_y2mate", "Song foo_y2mate"},
        {"Song x-y2mate", "Song x"},
        {"Artist -- Title", "Artist - Title"},
        {"Artist - - Title", "Artist - Title"},
        {"Artist  -  Title", "Artist - Title"},
        {"Artist -Title", "Artist -Title"},
        {"Artist - Title -", "Artist - Title"},
        {"- Artist - Title", "Artist - Title"},
        {"Artist\t\tTitle", "Artist Title"},
        {"Artist\tTitle", "Artist\tTitle"},
        {"[y2mate]", "[y2mate]"},
        {"-", "-"},
        {" - ", " - "},
        {"   ", "   "},
        {"", ""},
        {"Artist \u2013 Title", "Artist \u2013 Title"},
        // Digits of any script, a Kelvin sign in "kbps".
        {"Song \u0663\u0662\u0660\u212abps", "Song"},
        {"\u05e9\u05d9\u05e8 (128 kbps)", "\u05e9\u05d9\u05e8"},
    };
    for (const auto& c : cases) EXPECT_EQ(textutil::clean_display(u8(c.in)), u8(c.out)) << c.in;
    // QString compares null and empty as equal, so this asks only that a null name gives no text.
    EXPECT_EQ(textutil::clean_display(QString()), QString(""));
}

// The shortcut for names cleaning cannot change must give what the rules give, on names built
// from the pieces the rules look at, mixed with Hebrew, marks, surrogates and look-alike letters.
TEST(TextCleanDisplay, ShortcutMatchesTheRules) {
    // U+212A and U+017F fold to "k" and "s", so a plain ASCII scan for "kbps" or "savefrom" would
    // miss them. The last two pieces are halves of a surrogate pair, built from QChar because
    // UTF-8 cannot carry them alone; picked one after the other they form U+1F600.
    const QString pieces[] = {
        u8("kbps"), u8("KBPS"), u8("\u212abps"), u8("mp3"), u8("Mp3-convert"), u8("y2mate"), u8("YT2MP3"),
        u8("ytmp3"), u8("savefrom"), u8("\u017favefrom"), u8("320"), u8("128 "), u8("\u0663\u0662"), u8(" "),
        u8("  "), u8("\t"), u8("\u00a0"), u8("\u3000"), u8("-"), u8("--"), u8(" - "), u8("\u2013"), u8("["),
        u8("]"), u8("("), u8(")"), u8("_"), u8("."), u8("Artist"), u8("song"), u8("k"), u8("m"), u8("y"), u8("s"),
        u8("\u05e9\u05d9\u05e8"), u8("\u05b8"), u8("e\u0301"), u8("\U0001F600"), u8("\U0001D7D1"),
        QString(QChar(0xD83D)), QString(QChar(0xDE00))};
    // The fixed seed repeats the same names on each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 rng(13);
    std::uniform_int_distribution<int> count(0, 10);
    // Both ends of the range are inclusive, hence the minus one.
    std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
    int kept = 0, changed = 0;
    for (int round = 0; round < 30000; ++round) {
        QString text;
        // The length is drawn once, before the pieces; zero gives the empty name.
        for (int n = count(rng); n > 0; --n) text += pieces[pick(rng)];
        const QString by_rules = textutil::detail::clean_display_by_rules(text);
        // An assertion, so the first mismatch ends the test instead of flooding the log. A lone
        // surrogate is replaced in the printed text, which may then differ from the name that
        // failed.
        ASSERT_EQ(textutil::clean_display(text), by_rules) << text.toStdString();
        (by_rules == text ? kept : changed) += 1;
    }
    // Both kinds of name must be common, or the comparison says little.
    EXPECT_GT(kept, 3000);
    EXPECT_GT(changed, 3000);
}

TEST(TextIsRegular, Table) {
    // Words count only as wholes: "Megamix", "remixes" and "remix2" name no version, nor does the
    // Hebrew word for remix with a prefix letter attached. "Mix" and "Edit" are excused by the
    // word before them, as in "Original Mix" or "Radio Edit".
    const char* regular[] = {
        "Song (Original Mix)", "Song (Extended Mix)", "Song - Radio Edit", "Song (Main Mix)",
        "Song (Clean Version)", "Song (Intro Edit)", "Song(original mix)", "Song [Original Mix]",
        "Song original   mix", "Song (Live)", "Song (Acapella)", "Song (Dirty)", "Dubstep Song", "Megamix",
        "Mixed by X", "Flipside", "", "Song remixes", "Song remix2", "Song הרמיקס",
    };
    for (const char* t : regular) EXPECT_TRUE(textutil::is_regular(u8(t))) << t;
    EXPECT_TRUE(textutil::is_regular(QString()));

    // Here an underscore does separate words, so "Song_Remix_2020" is caught. An excused phrase
    // covers only itself: "(Radio Mix) (Remix)" still fails through its second bracket.
    const char* not_regular[] = {
        "Song (Remix)", "Song (Club Remix)", "Song (Original Remix)", "Song Remixed", "song rmx",
        "Song (Re Mix)", "Song (Re-Edit)", "Song reedit", "Song (Mash Up)", "Song mashup", "Song (VIP)",
        "VIP", "Song (Dub)", "Song (Edit)", "Song - Edit Version", "Song - Mix", "DJ Mix", "Song (Flip)",
        "Song Rework", "Song (Remake)", "Song {Remix}", "Song.Remix", "Song remix.mp3", "Song_Remix_2020",
        "Song (Radio Mix) (Remix)", "Song רמיקס", "Song מאשאפ", "Song מאשאף", "Song Refix", "Song Bootleg",
    };
    for (const char* t : not_regular) EXPECT_FALSE(textutil::is_regular(u8(t))) << t;
}

// The two-part form answers as the joined text does, through both of its ways of lower-casing.
TEST(TextIsRegular, TwoPartsAsJoined) {
    const char* parts[] = {"Song",         "Original",      "Mix",        "(Remix)",   "re",      "mix",
                           "REMIX",        "Radio Edit",    "\u05e9\u05d9\u05e8", "\u05e8\u05de\u05d9\u05e7\u05e1", "",
                           "MASH",         "up",            "\u0130ntro Edit", "\u03a3\u039f\u03a3 Remix", "Caf\u00c9 Dub",
                           "Song_Remix_", "VIP\U0001F525", " ",         "- Edit"};
    for (const char* a : parts) {
        for (const char* b : parts) {
            const QString first = u8(a), second = u8(b);
            // The blank is added even beside an empty part, so the two-part form has to treat the
            // join as a word boundary.
            EXPECT_EQ(textutil::is_regular(first, second), textutil::is_regular(first + u' ' + second)) << a << " | " << b;
        }
    }
}

}  // namespace
}  // namespace quarlo::test
