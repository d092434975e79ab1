/*
 * Checks the lookups that turn an old track pointer, a path or a played artist and title into a
 * song of the current list. They see only what the last rebuild() published, so each test fills
 * the index or the collection first and rebuilds before asking.
 */
#include "library/library_fixture.h"

#include "util/codepoints.h"

#include <gtest/gtest.h>

namespace quarlo::test {
namespace {

using namespace library;

class LookupsTest : public LibraryFixture {};

TEST_F(LookupsTest, FreshAndByPathFollowTheCurrentSnapshot) {
    EXPECT_EQ(lib->fresh(nullptr), nullptr);
    const QString song = c + "Music/Song.mp3";
    index_row(song, "Song", 0, 1.0, 120.0);
    lib->rebuild();
    const TrackPtr old = lib->by_path(song);
    ASSERT_TRUE(old);
    EXPECT_EQ(lib->by_path(c + "MUSIC/song.MP3"), old);
    EXPECT_EQ(lib->by_path(c + "Music/other.mp3"), nullptr);

    // The second write for the same path must replace the row; 128 then tells the new snapshot
    // from the old 120.
    index_row(song, "Song", 0, 1.0, 128.0);
    lib->rebuild();
    const TrackPtr now = lib->fresh(old);
    EXPECT_NE(now, old);
    EXPECT_EQ(now->bpm, 128.0);
    EXPECT_EQ(lib->fresh(old), now);

    const auto gone = std::make_shared<const Track>(Track{.path = c + "gone.mp3"});
    // A track whose path is not in the library comes back as the same pointer, not null.
    EXPECT_EQ(lib->fresh(gone), gone);
}

TEST_F(LookupsTest, FindPlayingPrefersExactNamesThenWords) {
    index_row(c + "a/first.mp3", "Title", 0, 1.0, 0, {}, "Artist");
    index_row(c + "b/second.mp3", "Title", 0, 1.0, 0, {}, "Artist");
    index_row(c + "c/busy.mp3", "Busy", 0, 1.0, 0, {}, "Band");
    index_row(c + "d/calm.mp3", "Busy", 0, 1.0, 0, {}, "Band");
    const QString hebrew = QStringLiteral("שיר אהבה");
    index_row(c + "e/heb.mp3", hebrew, 0, 1.0, 0, {}, "Zehava");
    // This record has no title or artist, so calm.mp3 is found by those of its index row. Being in
    // Traktor makes it win over busy.mp3, despite that one's bitrate of 320 against 0.
    lib->nml.set(collection({Track{.path = c + "d/calm.mp3", .playcount = 0, .in_traktor = true}}));
    // The index-only copy has more plays but is in no DJ program.
    lib->_db()->exec("UPDATE files SET bitrate = 320 WHERE path LIKE '%busy.mp3'");
    lib->rebuild();

    EXPECT_EQ(lib->find_playing("Artist", "Title")->path, c + "a/first.mp3");
    EXPECT_EQ(lib->find_playing("", "Title")->path, c + "a/first.mp3");
    EXPECT_EQ(lib->find_playing("Band", "Busy")->path, c + "d/calm.mp3");
    EXPECT_EQ(lib->find_playing("artist", "title!")->path, c + "a/first.mp3");
    // The name may arrive with its Hebrew letters in reverse order and must still match.
    EXPECT_EQ(lib->find_playing("Zehava", cp::reversed(hebrew))->path, c + "e/heb.mp3");
    // Punctuation alone leaves no word to match, so nothing is found.
    EXPECT_EQ(lib->find_playing("", "..."), nullptr);
    EXPECT_EQ(lib->find_playing("Nobody", "Nothing"), nullptr);
}

}  // namespace
}  // namespace quarlo::test
