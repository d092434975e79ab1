/*
 * Checks how duplicate songs are found, grouped and marked for moving, from a whole search down to
 * the byte comparison alone. The library cases write real files with matching index rows, may
 * register some paths as Traktor's, and then call run, which rebuilds the library and hands it to
 * find. Files, rows and Traktor records must therefore be in place before run. Two cases skip the
 * library and give exact_sets ready lists of Copy objects, so that they can vary the thread count
 * and the stop answers.
 */
#include "duplicates/dup_fixture.h"

#include "core/settings.h"
#include "duplicates/compare.h"
#include "library/audio_maker.h"
#include "support/song_library.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace quarlo::test {
namespace {

using namespace duplicates;

class SearchTest : public DupTest {
protected:
    // The same bytes under two paths make an exact pair, so the cases steer the result through the
    // seed and size given to song_bytes.
    void song(const QString& path, const QString& title, const QByteArray& bytes) {
        put_file(path, bytes);
        index_row(path, title);
    }
    // Length follows from the frame count, not the bitrate: at 1152 samples a frame and 44.1 kHz,
    // 200 frames last about 5.22 s.
    void mp3(const QString& path, const QString& title, int kbps, int frames) {
        QDir().mkpath(QFileInfo(path).path());
        audio::write_mp3(path, kbps, frames);
        index_row(path, title, kbps);
    }
    // Replaces the whole map, so a second call would drop the paths of the first. Records are
    // keyed by path_key rather than by the raw path.
    void in_traktor(const QStringList& paths) {
        library::TrackMap m;
        for (const QString& p : paths) m.insert_or_assign(library::path_key(p), test::record_of(Track{.path = p}));
        lib->nml.set(std::move(m));
    }
    // The rebuild comes first so that find sees the rows added since the fixture was set up. A
    // default Stop is an empty function, meaning nobody asks to stop.
    std::vector<GroupPtr> run(const Stop& stop = {}) {
        lib->rebuild();
        return find(*lib, [this](int done, int total, const QString& phase) { reports.emplace_back(done, total, phase); }, stop);
    }
    // run appends here and nothing clears it, so a case that searches twice finds both searches'
    // reports in one list.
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
    // The count is used as a truth value: one or more reports of 4 out of 4 in the compare phase
    // will do.
    EXPECT_TRUE(std::count(reports.begin(), reports.end(), std::make_tuple(4, 4, QString("compare"))));
}

TEST_F(SearchTest, SuspectsAreTheSameNameWithinOneSecond) {
    mp3(d + "a/Tune.mp3", "Tune", 128, 200);        // 5.22 s
    mp3(d + "b/Tune.mp3", "Tune", 320, 230);        // 6.01 s: within a second of the first
    mp3(d + "c/Tune (1).mp3", "Tune (1)", 192, 240);  // 6.27 s: more than a second from the first
    mp3(d + "d/Zz.mp3", "Zz", 320, 200);            // a name key under 3 characters
    // About 5.25 s against 5.22 s, so length alone would pair these two; only the short name key
    // keeps them out.
    mp3(d + "e/Zz.mp3", "Zz", 128, 201);
    const std::vector<GroupPtr> groups = run();
    ASSERT_EQ(groups.size(), 1u);
    const Group& g = *groups[0];
    EXPECT_EQ(g.kind, "suspect");
    // The second and third files are just 0.26 s apart, yet the third stays out: closeness is not
    // chained from one neighbour to the next.
    ASSERT_EQ(g.copies.size(), 2u);
    EXPECT_EQ(g.copies[0]->path, d + "b/Tune.mp3");  // the better quality first
    EXPECT_FALSE(g.copies[0]->move || g.copies[1]->move);
    EXPECT_GT(g.copies[1]->length, 5.0);
}

TEST_F(SearchTest, SmallFilesReviewFoldersAndTwoTraktorCopies) {
    // One byte under 1024, so this pair is not even counted as files.
    song(d + "x1.mp3", "Tiny", song_bytes(1, 1023));
    song(d + "x2.mp3", "Tiny", song_bytes(1, 1023));
    song(d + REVIEW_DIR_NAME + "/r/y.mp3", "Why", song_bytes(2, 1024));
    song(d + "y.mp3", "Why", song_bytes(2, 1024));
    // The review name stands in the file name here, not in a folder, so this song still takes
    // part.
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
    // Nine songs less the two tiny ones and the one in the review folder leave 6. The pair held by
    // Traktor on both sides is the one left alone.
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
    // Calls 1 to 13 answer no and the 14th yes; an exact 14 also shows that nothing asks again
    // afterwards.
    EXPECT_EQ(asked, 14);
    EXPECT_TRUE(run([] { return true; }).empty());
}

// The library empties Traktor's maps while Traktor is switched off as a source; its copies stay
// protected all the same.
TEST_F(SearchTest, TraktorCopiesStayProtectedWhileTraktorIsSwitchedOff) {
    song(d + "A/song.mp3", "Song", song_bytes(1));
    song(d + "B/song.mp3", "Song", song_bytes(1));
    fake_drives().set_documents(in_tmp("Documents"));
    // in_traktor is not called here, so the protection has to come from this collection on disk,
    // whose entry names the copy in B.
    put_file(in_tmp("Documents/Native Instruments/Traktor 4.4.2/collection.nml"),
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?><NML VERSION=\"19\"><COLLECTION ENTRIES=\"1\">"
             "<ENTRY TITLE=\"Song\"><LOCATION DIR=\"/:B/:\" FILE=\"song.mp3\" VOLUME=\"D:\"></LOCATION></ENTRY>"
             "</COLLECTION><PLAYLISTS></PLAYLISTS></NML>");
    Settings settings(in_tmp("settings.json"));
    settings.set("sources_off", std::vector<std::string>{"traktor"});
    lib->settings = &settings;
    const std::vector<GroupPtr> groups = run();
    // settings is a local and lib holds only its address. It is detached before the first ASSERT,
    // which could return early and leave lib pointing at a dead object.
    lib->settings = nullptr;
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0]->copies[0]->path, d + "B/song.mp3");
    EXPECT_TRUE(groups[0]->copies[0]->in_dj);
    EXPECT_TRUE(groups[0]->copies[1]->move);
}

// Sizes that share both ends but differ in the middle, a vanished file and a size list of three
// copies: the sets and their order must not depend on how many threads read.
TEST_F(SearchTest, ExactSetsAreTheSameOnAnyNumberOfThreads) {
    const qsizetype big = 3 * 524288;  // two ends of 256 KiB and a middle, two 1 MiB blocks
    const auto file = [&](const QString& name, QByteArray bytes, int middle = -1) {
        // The changed byte sits at 786432 of 1572864, well outside the 256 KiB at either end.
        // bytes is taken by value, so the caller's array stays as it was.
        if (middle >= 0) bytes[bytes.size() / 2] = char(middle);
        put_file(d + name, bytes);
        auto c = std::make_shared<Copy>();
        c->path = d + name;
        c->size = bytes.size();
        return c;
    };
    // The extra byte gives the second list a size of its own.
    const QByteArray a = song_bytes(1, big), b = song_bytes(2, big + 1);
    const CopyPtr a1 = file("a1", a), x = file("x", song_bytes(3, big)), a2 = file("a2", a), a3 = file("a3", a);
    const CopyPtr b1 = file("b1", b, 1), c1 = file("c1", b, 2), b2 = file("b2", b, 1), c2 = file("c2", b, 2);
    // Never written to disk: it has a plausible size but cannot be read, and must drop out without
    // spoiling its list.
    auto gone = std::make_shared<Copy>();
    gone->path = d + "gone";
    gone->size = 4096;
    const CopyPtr d1 = file("d1", song_bytes(4, 4096)), e1 = file("e1", song_bytes(5, 4096)), d2 = file("d2", song_bytes(4, 4096));
    const std::vector<std::vector<CopyPtr>> lists{{a1, x, a2, a3}, {b1, c1, b2, c2}, {gone, d1, e1, d2}};
    const auto paths = [](const std::vector<std::vector<CopyPtr>>& sets) {
        std::vector<std::vector<std::string>> out;
        for (const auto& set : sets) {
            auto& names = out.emplace_back();
            for (const CopyPtr& c : set) names.push_back(QFileInfo(c->path).fileName().toStdString());
        }
        return out;
    };
    // Sets follow the order of the lists, then of their first member, and files without a partner
    // (x, e1) vanish.
    const std::vector<std::vector<CopyPtr>> expected{{a1, a2, a3}, {b1, b2}, {c1, c2}, {d1, d2}};
    // Each thread count runs four times, since one lucky schedule could hide a dependence on
    // timing.
    for (int threads : {1, 2, 3, 8})
        for (int round = 0; round < 4; ++round) {
            std::vector<std::pair<int, int>> told;
            // told has no lock, so this relies on progress calls not overlapping, whichever thread
            // makes them.
            const auto sets = exact_sets(lists, [&](int done, int total) { told.emplace_back(done, total); }, {}, threads);
            ASSERT_TRUE(sets) << threads;
            EXPECT_EQ(paths(*sets), paths(expected)) << threads;
            ASSERT_FALSE(told.empty());
            EXPECT_EQ(told.back(), std::make_pair(12, 12)) << threads;  // the vanished file counts too
        }
}

// Every thread looks before each block; the stop question is never asked by two threads at once
// nor again once it said yes.
TEST_F(SearchTest, StopIsAskedOneAtATimeAndNeverAgainAfterYes) {
    std::vector<std::vector<CopyPtr>> lists;
    for (int i = 0; i < 4; ++i) {
        std::vector<CopyPtr>& list = lists.emplace_back();
        for (const char* side : {"a", "b"}) {
            auto c = std::make_shared<Copy>();
            c->path = d + QStringLiteral("%1%2").arg(i).arg(QLatin1String(side));
            // Adding i gives each pair its own size, while both sides of a pair share seed and
            // length and so are identical.
            c->size = 3 * 1048576 + i;
            put_file(c->path, song_bytes(i, c->size));
            list.push_back(c);
        }
    }
    // Atomic because the stop question may be asked from any of the reading threads.
    std::atomic<int> inside{0}, most_inside{0}, asked{0}, after_yes{0};
    std::atomic<bool> said_yes{false};
    const Stop stop = [&] {
        const int now = ++inside;
        most_inside = std::max(most_inside.load(), now);
        if (said_yes) ++after_yes;
        // Lingering inside the question gives a second thread time to enter, so an overlap would
        // show in most_inside.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        const bool yes = ++asked > 12;  // 8 quick looks, then inside the whole signatures
        if (yes) said_yes = true;
        --inside;
        return yes;
    };
    // A stopped comparison returns no value at all, which differs from a finished one that found
    // no sets.
    EXPECT_FALSE(exact_sets(lists, {}, stop, 4));
    EXPECT_EQ(asked, 13);
    EXPECT_EQ(after_yes, 0);
    EXPECT_EQ(most_inside, 1);
}

TEST(AllOneExactSet, IsByIdentity) {
    auto a = std::make_shared<Copy>(Copy{.path = "a"}), b = std::make_shared<Copy>(Copy{.path = "b"});
    auto same_as_a = std::make_shared<Copy>(Copy{.path = "a"});
    EXPECT_TRUE(_all_one_exact_set({a, b}, {{b, a}}));
    // An equal path is not enough: same_as_a is another object, so it is not a member of the set.
    EXPECT_FALSE(_all_one_exact_set({same_as_a, b}, {{a, b}}));
    EXPECT_FALSE(_all_one_exact_set({a}, {}));
}

}  // namespace
}  // namespace quarlo::test
