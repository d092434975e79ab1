// Serato's session files: plays, history sets, the songs on the decks and the one on air.
#include "library/collections_fixture.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace quarlo::test {
namespace {

using namespace library;
using namespace djfiles;
using serato_db::DeckSong;
using serato_db::Play;

// Pairs the two spellings of one song: song() is the Windows path written into a session, native()
// the path expected back from the readers. Both must name the same file below Music, or the
// comparisons in these tests mean nothing.
class SeratoSessions : public CollectionsTest {
protected:
    QString song(const QString& name) const { return "C:\\Music\\" + name; }
    QString native(const QString& name) const { return c + "Music/" + name; }
    SeratoFolder folder() const { return {c + "Music/_Serato_"}; }
};

TEST_F(SeratoSessions, OnlyEntriesReallyPlayedCount) {
    struct Row {
        SessionEntry entry;
        bool plays;
    };
    // A play needs a path, at least 30 seconds and a flag of exactly one byte with the value 1.
    // The flag 00 01 is refused for its length although it would be 1 as a number, and a path of
    // blanks and NULs counts as none.
    const Row rows[] = {
        {{.path = song("30s.mp3"), .start = 500, .seconds = 30}, true},
        {{.path = song("29s.mp3"), .start = 500, .seconds = 29}, false},
        {{.path = song("nolength.mp3"), .start = 500}, false},
        {{.path = song("noflag.mp3"), .start = 500, .seconds = 60, .played = std::nullopt}, false},
        {{.path = song("flag0.mp3"), .start = 500, .seconds = 60, .played = QByteArray(1, '\0')}, false},
        {{.path = song("flag2.mp3"), .start = 500, .seconds = 60, .played = QByteArray(1, '\x02')}, false},
        {{.path = song("flag01.mp3"), .start = 500, .seconds = 60, .played = QByteArray("\0\x01", 2)}, false},
        {{.start = 500, .seconds = 60}, false},
        {{.path = QString::fromLatin1(" \0 ", 3), .start = 500, .seconds = 60}, false},
    };
    // Each row gets a session to itself, so a failure points to one entry and no row can make up
    // for another.
    for (const Row& r : rows) {
        const serato_db::Plays plays = serato_db::session_plays(serato_session({r.entry}), volume_roots());
        EXPECT_EQ(plays.size(), r.plays ? 1u : 0u) << r.entry.path.value_or("(none)").toStdString();
    }
}

TEST_F(SeratoSessions, PlaysComeByStartTimeWithTheirFullPaths) {
    // Two plays in one entry record, equal start times in file order, a path with slashes.
    QByteArray bytes = serato_session({{.path = song("late.mp3"), .start = 900, .seconds = 60},
                                       {.path = song("tie1.mp3"), .start = 100, .seconds = 60},
                                       {.path = "C:/Music//x/../tie2.mp3", .start = 100, .seconds = 60},
                                       {.path = song("nostart.mp3"), .seconds = 60}});
    bytes += rec("oent", adat({.path = song("pair1.mp3"), .start = 950, .seconds = 60}) +
                             adat({.path = song("pair2.mp3"), .start = 960, .seconds = 60}));
    // Creates the session only to learn its path; the next line replaces its content with the
    // hand-built bytes.
    const QString path = folder().session("12.session", {});
    // The cut entry starts at 1, so if it were read it would show up second in the list.
    write_file(path, bytes + rec("oent", adat({.path = song("cut.mp3"), .start = 1, .seconds = 60})).left(20));
    const serato_db::Plays plays = serato_db::read_session(path);
    // A missing start counts as 0 and comes first. The two plays at 100 stay in file order, and
    // "Music//x/../tie2.mp3" is reduced to "Music/tie2.mp3".
    const serato_db::Plays want = {{0, native("nostart.mp3")}, {100, native("tie1.mp3")}, {100, native("tie2.mp3")},
                                   {900, native("late.mp3")},  {950, native("pair1.mp3")}, {960, native("pair2.mp3")}};
    EXPECT_EQ(plays, want);
    EXPECT_TRUE(serato_db::read_session(in_tmp("missing.session")).empty());
}

TEST_F(SeratoSessions, OneSetPerSessionOldestFirst) {
    const SeratoFolder f = folder();
    EXPECT_TRUE(serato_db::read_history(f.dir).empty());
    // The later play is written first, so the set is only right if its songs are put in order of
    // start.
    f.session("12.session", {{.path = song("b.mp3"), .start = MAY17 + 60, .seconds = 60},
                             {.path = song("a.mp3"), .start = MAY17, .seconds = 60}});
    f.session("3.session", {{.path = song("c.mp3"), .start = MAY17 + 86400, .seconds = 60}});
    f.session("7.session", {{.path = song("z.mp3"), .seconds = 60}});
    // Ten seconds are no play, and a session without plays makes no set: four files give three
    // sets.
    f.session("9.session", {{.path = song("unplayed.mp3"), .start = 5, .seconds = 10}});
    const std::vector<HistorySet> sets = serato_db::read_history(f.dir);
    ASSERT_EQ(sets.size(), 3u);
    // Sets go by their first start and not by the number in the file name, hence 7, 12, 3. Without
    // a start there is no day to name, so #7 has only its number.
    EXPECT_EQ(sets[0], (HistorySet{"Serato #7", {native("z.mp3")}}));
    EXPECT_EQ(sets[1], (HistorySet{"Serato 2024-05-17 #12", {native("a.mp3"), native("b.mp3")}}));
    EXPECT_EQ(sets[2], (HistorySet{"Serato 2024-05-18 #3", {native("c.mp3")}}));
    // A time that gives no usable day, negative or millions of years ahead, yields an empty text
    // instead of an invented date.
    EXPECT_EQ(serato_db::day_text(-1), "");
    EXPECT_EQ(serato_db::day_text(1e15), "");
}

TEST_F(SeratoSessions, TheCacheReadsOnlyChangedSessions) {
    const SeratoFolder f = folder();
    const QString one = f.session("1.session", {{.path = song("a.mp3"), .start = MAY17, .seconds = 60}});
    f.session("2.session", {{.path = song("b.mp3"), .start = MAY17 + 10, .seconds = 60}});
    // A fixed time, so that the rewritten file below can be given exactly the same one again.
    set_mtime(one, 1000);
    serato_db::SessionCache cache;
    EXPECT_EQ(serato_db::read_history(f.dir, &cache).size(), 2u);
    EXPECT_EQ(cache.size(), 2u);
    // Same time and size, other content: still the parsed one.
    f.session("1.session", {{.path = song("x.mp3"), .start = MAY17, .seconds = 60}});
    set_mtime(one, 1000);
    // Index 0 is session 1, whose play starts ten seconds before the one in session 2. The names
    // a.mp3 and x.mp3 are equally long, which keeps the file size the same.
    EXPECT_EQ(serato_db::read_history(f.dir, &cache)[0].paths, QStringList({native("a.mp3")}));
    // A new time alone is enough to have the file parsed again, though its size has not changed.
    set_mtime(one, 2000);
    EXPECT_EQ(serato_db::read_history(f.dir, &cache)[0].paths, QStringList({native("x.mp3")}));
    QFile::remove(one);
    EXPECT_EQ(serato_db::read_history(f.dir, &cache).size(), 1u);
    // The entry of a deleted session leaves the cache too, so the cache does not keep sessions
    // that are gone.
    EXPECT_EQ(cache.size(), 1u);
}

TEST_F(SeratoSessions, DecksHoldTheirLatestEntry) {
    const auto decks = [&](const std::vector<SessionEntry>& entries) {
        return serato_db::decks_of_session(serato_session(entries), volume_roots());
    };
    using D = serato_db::DeckSongs;
    // Both songs are on deck 1, and the start at 20 replaces the one at 10.
    EXPECT_EQ(decks({{.path = song("x.mp3"), .start = 10, .deck = 1}, {.path = song("y.mp3"), .start = 20, .deck = 1}}),
              (D{{1, {20, native("y.mp3")}}}));
    // An ended entry with the same song and start takes the song off the deck, and a deck without
    // a song is left out of the result instead of being listed empty.
    EXPECT_EQ(decks({{.path = song("x.mp3"), .start = 10, .deck = 1}, {.path = song("x.mp3"), .start = 10, .deck = 1, .ended = true}}),
              D{});
    // Entries without a deck, or with deck 0, belong to no deck: even with later starts they leave
    // the song on deck 1 alone.
    EXPECT_EQ(decks({{.path = song("x.mp3"), .start = 10, .deck = 1}, {.path = song("y.mp3"), .start = 20},
                     {.path = song("z.mp3"), .start = 30, .deck = 0}}),
              (D{{1, {10, native("x.mp3")}}}));
    // A missing start is taken as 0 and still fills deck 2. A blank or missing path fills no deck.
    EXPECT_EQ(decks({{.path = song("x.mp3"), .deck = 2}, {.path = "  ", .deck = 1}, {.deck = 3}}), (D{{2, {0, native("x.mp3")}}}));
    EXPECT_EQ(decks({{.path = "C:/Music/s.mp3", .start = 5, .deck = 2}}), (D{{2, {5, native("s.mp3")}}}));
    EXPECT_TRUE(serato_db::loaded_now(in_tmp("missing.session")).empty());
}

TEST_F(SeratoSessions, OnAirIsTheSongLoadedFirstInTheLiveSession) {
    const SeratoFolder f = folder();
    const QStringList dirs{f.dir};
    EXPECT_FALSE(serato_db::live_session(dirs));
    EXPECT_FALSE(serato_db::on_air(dirs));
    // Taken once, so that the file times below are measured from the same moment.
    const double now = double(QDateTime::currentSecsSinceEpoch());
    const QString old = f.session("1.session", {{.path = song("old.mp3"), .start = 1, .deck = 1}});
    set_mtime(old, now - 12 * 3600);  // exactly twelve hours: not live
    EXPECT_FALSE(serato_db::live_session(dirs));

    std::vector<SessionEntry> entries = {{.path = song("a.mp3"), .start = 1000, .deck = 1},
                                         {.path = song("b.mp3"), .start = 1200, .deck = 2}};
    const QString live = f.session("2.session", entries);
    // One minute inside the limit of twelve hours, so this session is live.
    set_mtime(live, now - 12 * 3600 + 60);
    EXPECT_EQ(serato_db::live_session(dirs), live);
    // Both decks are loaded, and the smaller start, 1000 against 1200, is the one on air.
    EXPECT_EQ(serato_db::on_air(dirs), native("a.mp3"));
    // Ends the first song by repeating its path, start and deck, which leaves deck 2 as the only
    // one loaded.
    entries.push_back({.path = song("a.mp3"), .start = 1000, .deck = 1, .ended = true});
    f.session("2.session", entries);
    EXPECT_EQ(serato_db::on_air(dirs), native("b.mp3"));
    entries.push_back({.path = song("a2.mp3"), .start = 1200, .deck = 1});
    f.session("2.session", entries);
    EXPECT_EQ(serato_db::on_air(dirs), native("a2.mp3"));  // same time: the first path
    EXPECT_EQ(serato_db::loaded_now_any(dirs).size(), 2u);

    // The same time in two folders: the earlier folder's file.
    const SeratoFolder other{fake_drives().add_drive("D:") + "_Serato_"};
    const QString twin = other.session("5.session", {{.path = song("twin.mp3"), .start = 1, .deck = 1}});
    // Both files get the same time, so only the order of the folders can decide between them.
    set_mtime(live, now);
    set_mtime(twin, now);
    EXPECT_EQ(serato_db::live_session({other.dir, f.dir}), twin);
    EXPECT_EQ(serato_db::live_session({f.dir, other.dir}), live);
}

}  // namespace
}  // namespace quarlo::test
