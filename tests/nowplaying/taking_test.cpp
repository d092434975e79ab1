/*
 * Checks which songs NowPlaying accepts from its two inputs, broadcasts and files, and what each
 * accepted song changes. Both tests drive a hand-set clock and collect the changed signals, so a
 * song counts as taken when the signal list grows. The receiver has to be started first, and after
 * stop() neither input may change anything.
 */
#include <gtest/gtest.h>

#include "nowplaying/nowplaying.h"
#include "support/temp_env.h"

using namespace quarlo;

namespace {

struct Clocked {
    double now = 0.0;
    NowPlaying np{0};
    std::vector<std::pair<QString, QString>> seen;
    Clocked() {
        // since() follows this clock, so a test moves time by assigning now and never has to
        // sleep.
        np.clock = [this] { return now; };
        QObject::connect(&np, &NowPlaying::changed, &np,
                         [this](const QString& a, const QString& t) { seen.emplace_back(a, t); });
    }
};

}  // namespace

TEST(NowPlayingTaking, StepBackWindowAndRepeats) {
    Clocked c;
    // take_broadcast only takes while the receiver runs; start it on a port nobody binds twice.
    c.np.start();
    test::LogCapture logs;
    struct Step {
        double at;
        QString artist, title;
        bool taken;
    };
    // A is refused at 600.9 and taken at 601.0, exactly 300 s after B came on and 600 s after A's
    // own first start. An empty title is refused, while an empty artist is not.
    const std::vector<Step> steps = {
        {1.0, "A", "a", true},   {301.0, "B", "b", true},   {600.9, "A", "a", false},
        {601.0, "A", "a", true}, {602.0, "A", "a", false},  // the song on air again: nothing
        {603.0, "Only", "", false}, {604.0, "", "Bare title", true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.at);
        c.now = s.at;
        const std::size_t before = c.seen.size();
        // Kept because a refused song must leave the start time of the current one alone.
        const double since_before = c.np.since();
        c.np.take_broadcast(s.artist, s.title);
        EXPECT_EQ(s.taken, c.seen.size() == before + 1);
        EXPECT_EQ(s.taken ? s.at : since_before, c.np.since());
        if (s.taken) {
            EXPECT_EQ(c.seen.back(), std::make_pair(s.artist, s.title));
            EXPECT_EQ(s.title, c.np.title());
            EXPECT_TRUE(c.np.path().isEmpty());
        }
    }
    // Only the refusal at 600.9 is logged this way; the repeat at 602.0 stays silent.
    EXPECT_EQ(1, logs.count("now playing: ignored step back to A - a"));
    c.np.stop();
}

TEST(NowPlayingTaking, SeratoFileAndBroadcastShareTheSongLine) {
    Clocked c;
    EXPECT_TRUE(c.np.title().isEmpty());
    EXPECT_EQ(0.0, c.np.since());
    EXPECT_FALSE(c.np.connected());
    c.np.start();
    c.now = 5.0;
    c.np.set_from_file("", "X", "Y");
    EXPECT_TRUE(c.seen.empty());
    // With no title given, the file name without its last extension serves: only ".mp3" goes, and
    // "Song" and "Name" stay joined.
    c.np.set_from_file(R"(C:\Music\Set\Song.Name.mp3)", "Art", "");
    EXPECT_EQ("Song.Name", c.np.title());
    EXPECT_EQ("Art", c.np.artist());
    EXPECT_EQ(5.0, c.np.since());
    c.np.set_from_file(R"(C:\Music\Set\Song.Name.mp3)", "Other", "Other");  // the same file: nothing
    EXPECT_EQ(1u, c.seen.size());
    // A leading dot does not start an extension, otherwise the title would be empty.
    c.np.set_from_file("/m/.hidden", "", "");
    EXPECT_EQ(".hidden", c.np.title());
    c.now = 6.0;
    c.np.take_broadcast("B", "b");
    // A broadcast clears the path, which is what lets the same file count as new below.
    EXPECT_TRUE(c.np.path().isEmpty());
    c.np.set_from_file("/m/.hidden", "", "");  // taken again once a broadcast replaced it
    EXPECT_EQ("/m/.hidden", c.np.path());
    // The four are Song.Name, .hidden, the broadcast and .hidden again.
    EXPECT_EQ(4u, c.seen.size());
    c.np.stop();
    // A song that arrives after stop() no longer speaks for the DJ program.
    c.np.take_broadcast("Late", "late");
    c.np.set_from_file("/m/late.mp3", "", "");
    EXPECT_EQ(4u, c.seen.size());
    EXPECT_EQ("/m/.hidden", c.np.path());
}
