#include "library/track.h"

#include "library/library_test_util.h"
#include "library/services.h"

#include <gtest/gtest.h>

namespace quarlo::test {
namespace {

using library::path_key;

struct DisplayCase {
    const char* why;
    const char* path;
    const char* title;
    const char* artist;
    const char* display;
    bool junk;
};

class TrackTest : public LibraryTest {};

TEST_F(TrackTest, ShownNameFollowsTagsAndFileName) {
    const DisplayCase cases[] = {
        {"title and artist usable", "C:\\m\\x.mp3", "Title", "Artist", "Artist - Title", false},
        {"one-letter artist hidden", "C:\\m\\x.mp3", "Song", "X", "Song", false},
        {"artist inside the title", "C:\\m\\x.mp3", "Dua Lipa Song", "Dua", "Dua Lipa Song", false},
        {"no title: repaired file name, cleaned", "C:\\m\\Some_Song_Name (320kbps).mp3", "", "", "Some Song Name", false},
        {"one underscore is kept", "C:\\m\\My_Song.mp3", "", "", "My_Song", false},
        {"halves swapped against the file name", "C:\\m\\Singer - Song (Remix).mp3", "Song - Singer", "",
         "Singer - Song (Remix)", true},
        {"equal halves are not junk", "C:\\m\\Same - Same.mp3", "Same - Same", "", "Same - Same", false},
        {"glued name found in the file name", "C:\\m\\Some_Song_Name.mp3", "Some_Song_Name", "", "Some Song Name", true},
        {"whole name in the artist field", "C:\\m\\DJ Remixer feat Singer - Songz.mp3", "Song",
         "DJ Remixer feat Singer - Songz", "DJ Remixer feat Singer - Songz", true},
    };
    for (const auto& c : cases) {
        Track t{.path = c.path, .title = c.title, .artist = c.artist};
        t.finalize();
        EXPECT_EQ(t.display, QString::fromUtf8(c.display)) << c.why;
        ASSERT_TRUE(t.junk_tags.has_value()) << c.why;
        EXPECT_EQ(*t.junk_tags, c.junk) << c.why;
    }
}

TEST_F(TrackTest, FinalizeFillsSearchTextKeyAndQuality) {
    Track t{.path = "C:\\Music\\Artist - Title.mp3", .title = "Title", .artist = "Artist", .album = "Album",
            .bitrate = 320};
    EXPECT_TRUE(t.display.isEmpty());
    EXPECT_FALSE(t.name_key.has_value());
    t.finalize();
    EXPECT_EQ(t.hay, " artist title album artist title artist title ");
    EXPECT_EQ(t.name_key, "artist title");
    EXPECT_EQ(t.quality, 320);
    EXPECT_TRUE(t.regular);

    const Track first = t;
    t.finalize();
    EXPECT_EQ(t, first);
    EXPECT_EQ(t.name_key, first.name_key);

    Track empty{.path = "C:\\x\\___.mp3"};
    empty.finalize();
    EXPECT_EQ(empty.hay, "  ");

    Track remix{.path = "C:\\m\\Song (Club Remix).mp3", .title = "Song (Club Remix)"};
    remix.finalize();
    EXPECT_FALSE(remix.regular);
}

TEST_F(TrackTest, FormatQualityAndLowQuality) {
    struct Case {
        const char* path;
        std::int64_t bitrate;
        const char* fmt;
        std::int64_t quality;
        bool low;
    } cases[] = {
        {"C:\\a.flac", 900, "FLAC", 100000, false}, {"C:\\a.mp3", 320, "MP3 320", 320, false},
        {"C:\\a.mp3", 0, "MP3", 0, false},          {"C:\\a.mp3", 191, "MP3 191", 191, true},
        {"C:\\a.mp3", 192, "MP3 192", 192, false},  {"C:\\a.wav", 128, "WAV", 100000, false},
        {"C:\\a.m4a", 0, "M4A", 0, false},          {"C:\\a.m4a", 256, "M4A 256", 256, false},
    };
    for (const auto& c : cases) {
        Track t{.path = c.path, .bitrate = c.bitrate};
        t.finalize();
        EXPECT_EQ(t.fmt(), c.fmt) << c.path << " " << c.bitrate;
        EXPECT_EQ(t.quality, c.quality) << c.path << " " << c.bitrate;
        EXPECT_EQ(t.low_quality(), c.low) << c.path << " " << c.bitrate;
    }
}

TEST_F(TrackTest, ExtensionAndFileName) {
    struct Case {
        const char* path;
        const char* ext;
        const char* filename;
    } cases[] = {
        {"C:\\Music\\Song.MP3", ".mp3", "Song"},   {"C:\\Music\\Song", "", "Song"},
        {"C:\\Music.old\\Song", "", "Song"},       {"C:\\Music\\.mp3", "", ".mp3"},
        {"C:\\Music\\..mp3", "", "..mp3"},         {"/home/dj/Music/a.b.flac", ".flac", "a.b"},
        {"C:Song.wav", ".wav", "Song"},            {"/music/Artist: Song.mp3", ".mp3", "Artist: Song"},
    };
    for (const auto& c : cases) {
        Track t{.path = c.path};
        EXPECT_EQ(t.ext(), c.ext) << c.path;
        EXPECT_EQ(t.filename(), c.filename) << c.path;
    }
}

TEST_F(TrackTest, PathKeyFoldsCaseAndSeparatorsOnly) {
    EXPECT_EQ(path_key("C:/Music/Song.MP3"), path_key("c:\\music\\song.mp3"));
    EXPECT_EQ(path_key("C:/Music/./a/"), "c:\\music\\.\\a\\");
    EXPECT_EQ(path_key("D:\\שיר\\ÉTÉ.mp3"), "d:\\שיר\\été.mp3");
    // The same form as QString's own lower case, whatever the script.
    for (const QString& s : {QStringLiteral("C:/İstanbul/ΣΟΦΙΑ.mp3"), QStringLiteral("/ẞ/Ǆ/ǅ/Ω"),
                            QString::fromUcs4(U"D:/\U00010400\U0001E900/x"), QStringLiteral("שלום/ABC/Ⅻ")})
        EXPECT_EQ(path_key(s), s.toLower().replace('/', '\\')) << s.toStdString();
}

TEST_F(TrackTest, EqualityIgnoresAttachedValuesAndCopiesCarryNone) {
    Track a{.path = "C:\\a.mp3", .title = "T"};
    Track b = a;
    a.finalize();
    b.finalize();
    b.name_key = "other";
    b.junk_tags = !*a.junk_tags;
    a.tg = telegram_post({.date = 1700000000.0});
    EXPECT_EQ(a, b);
    b.playcount = 1;
    EXPECT_FALSE(a == b);

    const Track c = a.copied();
    EXPECT_EQ(c, a);
    EXPECT_FALSE(c.name_key.has_value());
    EXPECT_FALSE(c.junk_tags.has_value());
    EXPECT_FALSE(c.tg_post().date.has_value());
}

TEST_F(TrackTest, TelegramPostMessageChatAndGroupAreFieldsItsDateIsNot) {
    const Track base{.path = "x.mp3", .source = "telegram", .tg = telegram_post({.msg = 5, .chat = 7, .group = "G"})};
    struct Case {
        std::shared_ptr<const TelegramPost> tg;
        bool equal;
        const char* why;
    };
    const Case cases[] = {
        {telegram_post({.msg = 5, .chat = 7, .group = "G", .date = 9.0}), true, "a date is not compared"},
        {telegram_post({.msg = 6, .chat = 7, .group = "G"}), false, "another message"},
        {telegram_post({.msg = 5, .chat = 8, .group = "G"}), false, "another chat"},
        {telegram_post({.msg = 5, .chat = 7, .group = "H"}), false, "another group"},
        {nullptr, false, "no post"},
    };
    for (const Case& c : cases) {
        Track other = base;
        other.tg = c.tg;
        EXPECT_EQ(other == base, c.equal) << c.why;
        EXPECT_EQ(base == other, c.equal) << c.why;
    }
    // A song with no post equals one whose post is empty, as before the post had its own record.
    const Track none{.path = "x.mp3"};
    Track empty = none;
    empty.tg = telegram_post({.date = 0.0});
    EXPECT_EQ(none, empty);

    Track dated = base;
    dated.tg = telegram_post({.msg = 5, .chat = 7, .group = "G", .date = 1700000000.0});
    const Track c = dated.copied();
    EXPECT_EQ(c, base);
    EXPECT_EQ(c.tg_post().msg, 5);
    EXPECT_EQ(c.tg_post().chat, 7);
    EXPECT_EQ(c.tg_post().group, "G");
    EXPECT_FALSE(c.tg_post().date.has_value());
    EXPECT_EQ(dated.tg_post().date, 1700000000.0);  // the original keeps its date
    EXPECT_EQ(none.copied().tg, nullptr);
}

class Registry final : public library::ReversedTags {
public:
    mutable int asked = 0;
    bool was_reversed(const QString& path) const override {
        ++asked;
        return path_key(path) == path_key("C:\\m\\x.mp3");
    }
    std::optional<QString> display_tag(const QString&, const QString& text) const override {
        if (text == "Reversed title") return QStringLiteral("Normal title");
        return std::nullopt;
    }
};

TEST_F(TrackTest, LocalFilesInTheHebrewRegisterShowTheNormalForm) {
    auto reg = std::make_shared<Registry>();
    library::install_reversed_tags(reg);
    Track local{.path = "C:\\m\\x.mp3", .title = "Reversed title", .artist = "Band"};
    local.finalize();
    EXPECT_EQ(local.display, "Band - Normal title");
    EXPECT_EQ(reg->asked, 1);

    Track telegram{.path = "C:\\m\\x.mp3", .title = "Reversed title", .artist = "Band", .source = "telegram"};
    telegram.finalize();
    EXPECT_EQ(telegram.display, "Band - Reversed title");
    EXPECT_EQ(reg->asked, 1);
}

TEST_F(TrackTest, UnderscoresBecomeBlanksFromTwoOn) {
    EXPECT_EQ(library::_underscores_to_spaces("a_b"), "a_b");
    EXPECT_EQ(library::_underscores_to_spaces("_a__b_ c_"), "a b c");
    EXPECT_EQ(library::glued_match("x Some_Song_Name y"), QStringLiteral("Some_Song_Name"));
    EXPECT_EQ(library::glued_match("Rock_n_Roll's_End"), QStringLiteral("Rock_n_Roll's_End"));
    EXPECT_FALSE(library::glued_match("Two_Chunks").has_value());
}

}  // namespace
}  // namespace quarlo::test
