#include "library/style_tags.h"

#include "library/library_test_util.h"
#include "library/track.h"

#include "support/temp_env.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

namespace quarlo::test {
namespace {

using namespace library;

class StyleTagsTest : public LibraryTest {};

TEST_F(StyleTagsTest, PlaylistsOfTheCollection) {
    const QString c = fake_drives().add_drive("C:");
    const QString e = fake_drives().add_drive("E:", DriveKind::Removable, "DJ USB");
    const PlaylistMap m = load_playlists(fixture("playlists.nml"));
    ASSERT_EQ(m.size(), 2u);
    const QStringList* a = m.find(path_key(c + "Music/a.mp3"));
    ASSERT_TRUE(a);
    EXPECT_EQ(*a, QStringList({"Techno Night", "Techno Night", "Wedding"}));
    const QStringList* b = m.find(path_key(e + "Sets/b.mp3"));
    ASSERT_TRUE(b);
    EXPECT_EQ(*b, QStringList({"Techno Night"}));

    EXPECT_TRUE(load_playlists(fixture("no_playlists.nml")).empty());
    EXPECT_THROW(load_playlists(fixture("truncated.nml")), std::runtime_error);
}

// Playlists do not nest in Traktor's own files; one that nests them thousands deep has the deeper
// ones left out, so every song key gets a bounded number of names (and the read stays linear).
TEST_F(StyleTagsTest, PlaylistsNestedPastABoundAreLeftOut) {
    const QString c = fake_drives().add_drive("C:");
    constexpr int DEPTH = 2000;
    std::string xml = "<NML><PLAYLISTS><NODE TYPE=\"FOLDER\" NAME=\"$ROOT\"><SUBNODES>";
    for (int i = 0; i < DEPTH; ++i) xml += "<NODE TYPE=\"PLAYLIST\" NAME=\"p" + std::to_string(i) + "\">";
    xml += "<PLAYLIST><ENTRY><PRIMARYKEY TYPE=\"TRACK\" KEY=\"C:/:Music/:deep.mp3\"/></ENTRY></PLAYLIST>";
    for (int i = 0; i < DEPTH; ++i) xml += "</NODE>";
    xml += "<NODE TYPE=\"PLAYLIST\" NAME=\"after\"><PLAYLIST><ENTRY><PRIMARYKEY TYPE=\"TRACK\" KEY=\"C:/:Music/:deep.mp3\"/>"
           "</ENTRY></PLAYLIST></NODE></SUBNODES></NODE></PLAYLISTS></NML>";
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(xml.c_str()));
    LogCapture logs;
    const PlaylistMap m = load_playlists(doc, drive_labels());
    const QStringList* names = m.find(path_key(c + "Music/deep.mp3"));
    ASSERT_TRUE(names);
    QStringList want;
    for (std::size_t i = 0; i < MAX_NESTED_PLAYLISTS; ++i) want << QStringLiteral("p%1").arg(i);
    want << QStringLiteral("after");
    EXPECT_EQ(*names, want);
    EXPECT_EQ(logs.count(QStringLiteral("traktor playlists nested more than 32 deep")), 1);
}

TEST_F(StyleTagsTest, FoldersPlaylistsAndGenreInThatOrder) {
    const QString home_name = QDir(home()).dirName();
    PlaylistMap lists;
    lists[path_key("D:\\Sets\\Techno\\x.mp3")] = QStringList({"Peak", "Blues"});
    const QString F = FOLDER_KIND(), P = PLAYLIST_KIND(), G = GENRE_KIND();
    const struct {
        QString path;
        QString genre;
        StyleTags tags;
    } cases[] = {
        {"D:\\Sets\\Techno\\x.mp3", "Techno", {{F, "Techno"}, {F, "Sets"}, {P, "Peak"}, {P, "Blues"}, {G, "Techno"}}},
        {"D:\\House\\x.mp3", "", {{F, "House"}, {F, "D:"}}},
        {"D:\\x.mp3", "Blues", {{F, "D:"}}},
        {"D:\\a\\b\\c\\x.mp3", "", {{F, "c"}, {F, "b"}}},
        {"D:/Afro//./Deep/../x.mp3", "", {{F, "Afro"}, {F, "D:"}}},
        {"C:\\Users\\" + home_name + "\\Music\\x.mp3", "", {}},
        {"D:\\ Downloads \\x.mp3", "", {{F, "D:"}}},
        {"D:\\Mizrahi\\x.mp3", "unknown", {{F, "Mizrahi"}, {F, "D:"}}},
        {"D:\\Mizrahi\\x.mp3", "MUSIC", {{F, "Mizrahi"}, {F, "D:"}}},
        {"D:\\Mizrahi\\x.mp3", "\u05d4\u05d5\u05e8\u05d3\u05d5\u05ea", {{F, "Mizrahi"}, {F, "D:"}}},
        {"D:\\Mizrahi\\x.mp3", "M\u00daSICA", {{F, "Mizrahi"}, {F, "D:"}, {G, "M\u00daSICA"}}},
    };
    for (const auto& c : cases) {
        const Track t{.path = c.path, .genre = c.genre};
        EXPECT_EQ(style_tags(t, lists), c.tags) << c.path.toStdString();
    }
}

TEST_F(StyleTagsTest, NativeFolders) {
    const Track t{.path = home() + "/Music/Afro House/x.mp3"};
    const StyleTags want{{FOLDER_KIND(), "Afro House"}};
    EXPECT_EQ(style_tags(t, PlaylistMap{}), want);
}

}  // namespace
}  // namespace quarlo::test
