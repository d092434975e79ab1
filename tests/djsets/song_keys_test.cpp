#include "djsets/djsets.h"
#include "djsets/song_keys.h"

#include "sets_fixture.h"
#include "support/printers.h"

#include <gtest/gtest.h>
#include <rapidfuzz/fuzz.hpp>

using namespace quarlo;
using namespace quarlo::djsets;
using quarlo::test::u8;

namespace {

struct KeyCase {
    const char* text;
    const char* skeleton;
    const char* core;
};

}  // namespace

TEST(SongKeys, WrittenFormsOfOneSongShareTheirKeys) {
    const KeyCase cases[] = {
        {"Shemesh", "sms", "sms"},
        {"שמש", "sms", "sms"},
        {"Sameach", "smk", "smk"},
        {"שמח", "smk", "smk"},
        {"Derech", "drk", "drk"},
        {"דרך", "drk", "drk"},
        {"Chalom", "klm", "klm"},
        {"חלום", "klm", "klm"},
        {"Rega", "rg", "rg"},
        {"רגע", "rg", "rg"},
        {"Chaverim", "krm", "krm"},
        {"חברים", "kbrm", "kbrm"},  // Latin v gives nothing, bet gives b
        {"Cinema", "snm", "snm"},
        {"Lucia", "lk", "lk"},
        {"Ce", "s", "s"},
        {"C", "k", "k"},
        {"Taxi", "tks", "tks"},
        {"Tchelet", "slt", "slt"},
        {"Djembe", "gmb", "gmb"},
        {"Layla", "l", ""},
        {"לילה", "l", ""},
        {"Shemesh Layla (Club Remix) 2024", "sms l", "sms"},
        {"Chalom Rega (Radio Edit) Live master sof", "klm rg l mstr sp", "klm rg"},
        {"Kama_final", "kmpnl", "km"},
        {"Brand New", "brnd n", "brnd"},
        {"Chalom Newton", "klm ntn", "klm ntn"},
        {"Chalom - V12 final", "klm pnl", "klm"},
        {"Chalom Rega master sof", "klm rg mstr sp", "klm rg"},
        {"Chalom Rega - Master", "klm rg mstr", "klm rg"},
        {"Chalom Rega -MASTERED_", "klm rg mstrd", "klm rg"},
        {"Masterpiece", "mstrpk", "mstrpk"},  // "master" inside a word is no tail
        {"Master", "mstr", "mstr"},
        {"Sweet", "st", ""},
        {"Red", "rd", ""},
        {"Live", "l", ""},
        {"Intro (Remix)", "ntr", ""},
        {"Shalom [Edit} Rega", "slm rg", "slm rg"},  // brackets of different kinds still pair
        {"Shalom (Rega", "slm rg", "slm rg"},       // an opening bracket alone stays a separator
        {"שיר סופי", "sr sp", "sr"},
        {"Shir_מאסטר", "mstr", "sr"},  // one word, read by the Hebrew rules; the tail goes
        {"", "", ""},
        {"2024 !!!", "", ""},
        {"Ćevapi Kelvin\u212A", "p klnk", "p klnk"},  // other letters give nothing; the Kelvin sign is a k
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(skeleton(u8(c.text)), c.skeleton);
        EXPECT_EQ(_core(u8(c.text)), c.core);
    }
}

TEST(SongKeys, WordsFollowTheWordCharactersAndApostrophes) {
    EXPECT_EQ(_skel_word(u8("ג'ינגל")), "gngl");
    EXPECT_EQ(skeleton(u8("ג'ינגל")), "gngl");
    EXPECT_EQ(_core(u8("ג'ינגל")), "");                   // generic
    EXPECT_EQ(skeleton(u8("ג\u05F3ינגל")), "g ngl");      // the geresh separates words
    EXPECT_EQ(skeleton(u8("שָׁלוֹם")), "s l m");               // so does every vowel point
    EXPECT_EQ(_core(u8("שָׁלוֹם")), "s m");                    // l is the key of "live"
    EXPECT_EQ(skeleton(u8("שלום")), "slm");
    EXPECT_EQ(skeleton(u8("Rock\u2019n Roll")), "rk n rl");  // the typographic apostrophe separates
    EXPECT_EQ(skeleton(u8("Don't")), "dnt");
    EXPECT_EQ(skeleton(u8("Bassss Dddrop")), "bs drp");
}

TEST(SongKeys, GenericWordsMakeNineteenKeys) {
    EXPECT_EQ(GENERIC().size(), 19u);
    for (const char* key : {"rmks", "mks", "dt", "pkl", "ntr", "tr", "l", "st", "mkrzt", "mdl", "msp", "rsn", "rd",
                            "kstnd", "ptk", "sm", "krnt", "drp", "gngl"})
        EXPECT_TRUE(GENERIC().count(key)) << key;
}

TEST(SongKeys, FuzzyScoresHaveTheBoundariesTheRulesCountOn) {
    using rapidfuzz::fuzz::ratio;
    using rapidfuzz::fuzz::token_set_ratio;
    EXPECT_NEAR(ratio(std::string("klmr"), std::string("klmrg")), 88.9, 0.05);
    EXPECT_NEAR(ratio(std::string("klmrgbdt"), std::string("klmrgbdz")), 87.5, 0.05);
    EXPECT_NEAR(ratio(std::string("klmrgbdtn"), std::string("klmrgbdtz")), 88.9, 0.05);
    EXPECT_DOUBLE_EQ(token_set_ratio(std::string("sms"), std::string("sms klm")), 100.0);
    EXPECT_NEAR(token_set_ratio(std::string("sms"), std::string("smk")), 66.7, 0.05);
}

TEST(SongKeys, SameSongJudgesTitlesThenArtists) {
    struct Case {
        const char* ref_artist;
        const char* ref_title;
        const char* artist;
        const char* title;
        bool same;
    };
    const Case cases[] = {
        {"sms", "rg", "sms", "rg", true},         // short title, equal artists
        {"sms", "rg", "smk", "rg", false},        // short title, other artist
        {"", "rg", "", "rg", false},              // short title needs an artist
        {"sms", "rg", "sms", "rgg", false},       // short titles are never fuzzy
        {"", "klmrg", "", "klmrg", true},         // 5 characters, no artist
        {"", "klmr", "", "klmr", false},          // 4 characters, no artist
        {"", "klm rg", "", "klmrg", true},        // spaces do not count
        {"sms", "klmrg", "", "klmrg", true},      // one artist missing
        {"sms", "klmr", "sms", "klmrg", true},    // one letter more from 4 to 5: 88.9
        {"sms", "klmrgbdt", "sms", "klmrgbdz", false},   // 8 letters, one changed: 87.5
        {"sms", "klmrgbdtn", "sms", "klmrgbdtz", true},  // 9 letters, one changed: 88.9
        {"sms", "klmrgbdtnp", "sms", "klmrgbdt", true},  // two fewer from 10 letters
        {"sms", "klm", "sms klm", "klm", true},   // token sets: every word of one in the other
        {"sms", "klm", "smk", "klm", false},      // 66.7
        {"sms", "", "sms", "", false},
        {"sms", "klm", "sms", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.ref_artist) + "/" + c.ref_title + " vs " + c.artist + "/" + c.title);
        EXPECT_EQ(IsraeliSets::same_song(c.ref_artist, c.ref_title, c.artist, c.title), c.same);
    }
    // Not symmetric: the reference title's length decides.
    EXPECT_TRUE(same_song("", "klmrg", "", "klmr"));
    EXPECT_FALSE(same_song("", "klmr", "", "klmrg"));
}
