#include "duplicates/dup_fixture.h"

#include "core/settings.h"
#include "library/audio_maker.h"

#include <gtest/gtest.h>

namespace quarlo::test {
namespace {

using namespace duplicates;

class SearchTest : public DupTest {
protected:
    void song(const QString& path, const QString& title, const QByteArray& bytes) {
        put_file(path, bytes);
        index_row(path, title);
    }
    void mp3(const QString& path, const QString& title, int kbps, int frames) {
        QDir().mkpath(QFileInfo(path).path());
        audio::write_mp3(path, kbps, frames);
        index_row(path, title, kbps);
    }
    void in_traktor(const QStringList& paths) {
        library::TrackMap m;
        for (const QString& p : paths) m.insert_or_assign(library::path_key(p), std::make_shared<const Track>(Track{.path = p}));
        lib->nml.set(std::move(m));
    }
    std::vector<GroupPtr> run(const Stop& stop = {}) {
        lib->rebuild();
        return find(*lib, [this](int done, int total, const QString& phase) { reports.emplace_back(done, total, phase); }, stop);
    }
    std::vector<std::tuple<int, int, QString>> reports;
};

TEST_F(SearchTest, ExactCopiesKeepTheOneInTraktorAndMarkTheRest) {
    for (const char* folder : {"A", "B", "C"}) song(d + folder + "/song.mp3", "Song", song_bytes(1));
    song(d + "A/other.mp3", "Other", song_bytes(2));
    in_traktor({d + "B/song.mp3"});
    LogCapture log;
    const std::vector<GroupPtr> groups = run();
    ASSERT_EQ(groups.size(), 1u);  // the two marked copies take no part in the suspects
    const Group& g = *groups[0];
    EXPECT_EQ(g.kind, "exact");
    EXPECT_EQ(g.title, "Song");
    ASSERT_EQ(g.copies.size(), 3u);
    EXPECT_EQ(g.copies[0]->path, d + "B/song.mp3");
    EXPECT_TRUE(g.copies[0]->in_dj);
    EXPECT_FALSE(g.copies[0]->move);
    EXPECT_TRUE(g.copies[1]->move && g.copies[2]->move);
    EXPECT_EQ(g.keep().size(), 1u);
    EXPECT_EQ(log.count("duplicates: 1 exact groups, 0 suspects, 0 left alone (of 4 files)", "INFO"), 1);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front(), std::make_tuple(0, 4, QString("list")));
    EXPECT_TRUE(std::count(reports.begin(), reports.end(), std::make_tuple(4, 4, QString("compare"))));
}

TEST_F(SearchTest, SuspectsAreTheSameNameWithinOneSecond) {
    mp3(d + "a/Tune.mp3", "Tune", 128, 200);        // 5.22 s
    mp3(d + "b/Tune.mp3", "Tune", 320, 230);        // 6.01 s: within a second of the first
    mp3(d + "c/Tune (1).mp3", "Tune (1)", 192, 240);  // 6.27 s: more than a second from the first
    mp3(d + "d/Zz.mp3", "Zz", 320, 200);            // a name key under 3 characters
    mp3(d + "e/Zz.mp3", "Zz", 128, 201);
    const std::vector<GroupPtr> groups = run();
    ASSERT_EQ(groups.size(), 1u);
    const Group& g = *groups[0];
    EXPECT_EQ(g.kind, "suspect");
    ASSERT_EQ(g.copies.size(), 2u);
    EXPECT_EQ(g.copies[0]->path, d + "b/Tune.mp3");  // the better quality first
    EXPECT_FALSE(g.copies[0]->move || g.copies[1]->move);
    EXPECT_GT(g.copies[1]->length, 5.0);
}

TEST_F(SearchTest, SmallFilesReviewFoldersAndTwoTraktorCopies) {
    song(d + "x1.mp3", "Tiny", song_bytes(1, 1023));
    song(d + "x2.mp3", "Tiny", song_bytes(1, 1023));
    song(d + REVIEW_DIR_NAME + "/r/y.mp3", "Why", song_bytes(2, 1024));
    song(d + "y.mp3", "Why", song_bytes(2, 1024));
    song(d + "y " + REVIEW_DIR_NAME + ".mp3", "Why not", song_bytes(3, 1024));
    song(d + "z1.mp3", "Zed", song_bytes(4));
    song(d + "z2.mp3", "Zed", song_bytes(4));
    song(d + "A/song.mp3", "Alpha", song_bytes(5));
    song(d + "B/song.mp3", "Alpha", song_bytes(5));
    in_traktor({d + "z1.mp3", d + "z2.mp3"});
    LogCapture log;
    const std::vector<GroupPtr> groups = run();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0]->kind, "exact");
    EXPECT_EQ(groups[1]->kind, "kept");
    EXPECT_FALSE(groups[1]->copies[0]->move || groups[1]->copies[1]->move);
    EXPECT_EQ(log.count("duplicates: 1 exact groups, 0 suspects, 1 left alone (of 6 files)"), 1);
}

TEST_F(SearchTest, StopAnswersEmptyEvenAfterGroupsWereFound) {
    song(d + "a1.mp3", "A", song_bytes(1));
    song(d + "a2.mp3", "A", song_bytes(1));
    song(d + "b1.mp3", "B", song_bytes(2, 3000));
    song(d + "b2.mp3", "B", song_bytes(2, 3000));
    int asked = 0;
    // Listing asks 4 times, the quick signatures 4, the first set's full signatures 4: stop
    // inside the second set's full signature.
    EXPECT_TRUE(run([&] { return ++asked > 13; }).empty());
    EXPECT_EQ(asked, 14);
    EXPECT_TRUE(run([] { return true; }).empty());
}

// The library empties Traktor's maps while Traktor is switched off as a source; its copies stay
// protected all the same.
TEST_F(SearchTest, TraktorCopiesStayProtectedWhileTraktorIsSwitchedOff) {
    song(d + "A/song.mp3", "Song", song_bytes(1));
    song(d + "B/song.mp3", "Song", song_bytes(1));
    fake_drives().set_documents(in_tmp("Documents"));
    put_file(in_tmp("Documents/Native Instruments/Traktor 4.4.2/collection.nml"),
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?><NML VERSION=\"19\"><COLLECTION ENTRIES=\"1\">"
             "<ENTRY TITLE=\"Song\"><LOCATION DIR=\"/:B/:\" FILE=\"song.mp3\" VOLUME=\"D:\"></LOCATION></ENTRY>"
             "</COLLECTION><PLAYLISTS></PLAYLISTS></NML>");
    Settings settings(in_tmp("settings.json"));
    settings.set("sources_off", std::vector<std::string>{"traktor"});
    lib->settings = &settings;
    const std::vector<GroupPtr> groups = run();
    lib->settings = nullptr;
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0]->copies[0]->path, d + "B/song.mp3");
    EXPECT_TRUE(groups[0]->copies[0]->in_dj);
    EXPECT_TRUE(groups[0]->copies[1]->move);
}

TEST(AllOneExactSet, IsByIdentity) {
    auto a = std::make_shared<Copy>(Copy{.path = "a"}), b = std::make_shared<Copy>(Copy{.path = "b"});
    auto same_as_a = std::make_shared<Copy>(Copy{.path = "a"});
    EXPECT_TRUE(_all_one_exact_set({a, b}, {{b, a}}));
    EXPECT_FALSE(_all_one_exact_set({same_as_a, b}, {{a, b}}));
    EXPECT_FALSE(_all_one_exact_set({a}, {}));
}

}  // namespace
}  // namespace quarlo::test
