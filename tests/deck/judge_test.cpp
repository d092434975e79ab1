// Whether the deck took the song: by the drag's result, and in Serato by its own record read
// a few times after the drag; what a Traktor miss teaches the loader.
#include "deck_fixture.h"

#include "deck/messages.h"

#include <QElapsedTimer>

namespace quarlo::test {
namespace {

const QString JUDGED_SONG = QStringLiteral("/music/Blue Lagoon.mp3");

// The tests before the last hand a made-up drag result or Serato record straight to the loader's
// judging calls, so no mouse script runs; only the last goes through a whole load.
class Judging : public ::testing::Test {
protected:
    void SetUp() override { w.show_songs({make_song(JUDGED_SONG, "Blue Lagoon")}); }
    DeckWorld w;
    LogCapture log;
};

TEST_F(Judging, TheDragsResultDecides) {
    struct Case {
        const DJApp* app;
        Qt::DropAction result;
        int deck;
        std::optional<QString> via;
        // The name is load_ok or load_miss, then how the point was found (x when via is empty),
        // then for a miss what the drag reported: list for Link, none for Ignore or Move. A Move
        // on deck 1 without via gives load_miss_x_none.
        QString counter;
        QString message;  // empty: none
    };
    // The same result means different things per program: Link is a load in VirtualDJ, but in
    // Traktor and Rekordbox it means the song landed in a list, a miss. Messages name the deck the
    // program's way, so index 0 is A in Traktor and 1 in Rekordbox.
    const std::vector<Case> cases = {
        {&djsoft::TRAKTOR, Qt::CopyAction, 0, QStringLiteral("screen"), "load_ok_screen", ""},
        {&djsoft::TRAKTOR, Qt::IgnoreAction, 0, QStringLiteral("screen"), "load_miss_screen_none",
         deck::msg::traktor_missed("A", false)},
        {&djsoft::TRAKTOR, Qt::LinkAction, 1, QStringLiteral("screen"), "load_miss_screen_list",
         deck::msg::traktor_missed("B", true)},
        {&djsoft::TRAKTOR, Qt::MoveAction, 1, std::nullopt, "load_miss_x_none", deck::msg::traktor_missed("B", false)},
        {&djsoft::VIRTUALDJ, Qt::LinkAction, 1, QStringLiteral("screen"), "load_ok_screen", ""},
        {&djsoft::REKORDBOX, Qt::LinkAction, 1, QStringLiteral("screen"), "load_miss_screen_list", deck::msg::not_taken("2")},
        {&djsoft::REKORDBOX, Qt::IgnoreAction, 0, QStringLiteral("manual"), "load_miss_manual_none", deck::msg::not_taken("1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.counter.toStdString());
        djsoft::set_current(*c.app);
        // One loader serves all cases; without clearing, value(0) below would keep returning the
        // first case's counter.
        w.counted.clear();
        w.messages.clear();
        w.misses.clear();
        w.loader._check_drop(c.result, c.deck, {100, 100}, c.via);
        EXPECT_EQ(w.counts().value(0), c.counter);
        EXPECT_EQ(w.messages, c.message.isEmpty() ? QStringList() : QStringList{c.message});
        if (c.message.isEmpty()) continue;
        ASSERT_EQ(w.misses.size(), 1u);
        // Field 1 of the record is why and field 2 is via.
        EXPECT_EQ(w.misses[0][1].second.toString(),
                  c.result == Qt::LinkAction ? QStringLiteral("list") : QStringLiteral("refused"));
        // A missing via is recorded as empty text, although the counter spells it x.
        EXPECT_EQ(w.misses[0][2].second.toString(), c.via.value_or(QString()));
    }
    // Only the second case fits: the last one is also an Ignore on deck 0, but its target is
    // manual.
    EXPECT_EQ(log.count(QStringLiteral("deck A did not take the drop at (100, 100) (Ignore, target by screen)")), 1);
}

TEST_F(Judging, ATraktorMissDistrustsTheScreenAndDropsTheSpot) {
    // Both decks start as asked, so each miss can be seen to remove its own deck and leave the
    // other.
    w.loader.asked = {"A", "B"};
    w.loader._check_drop(Qt::IgnoreAction, 0, {100, 100}, QStringLiteral("screen"));
    EXPECT_EQ(w.loader.bad_auto, std::set<QString>{"A"});
    EXPECT_EQ(w.loader.asked, std::set<QString>{"B"});
    EXPECT_EQ(w.forgets, 1);

    // The same point is stored twice, for the session and for this window size; a miss there must
    // remove both, or the refused spot would be used again.
    w.loader.session_spots = {{"B", {1500, 300}}};
    w.loader.learn("B", {1500, 300}, DJ_WRECT);
    w.loader._check_drop(Qt::IgnoreAction, 1, {1500, 300}, QStringLiteral("spot"));
    EXPECT_TRUE(w.loader.session_spots.empty());
    EXPECT_FALSE(w.loader.learned("B", DJ_WRECT));
    EXPECT_TRUE(w.loader.asked.empty());
    // A refused spot says nothing about the point found on the screen, so B is not distrusted and
    // A stays as it was.
    EXPECT_EQ(w.loader.bad_auto, std::set<QString>{"A"});
}

// Serato's record as a script of reads: one answer per read, the last repeating.
struct SeratoScript {
    std::vector<std::optional<deck::SeratoDecks>> reads;  // none: the read fails
    bool live = true;
    std::atomic<int> calls{0};
    // The lambdas keep a pointer to this script, so it must outlive the reads; the tests settle
    // before it goes out of scope.
    SeratoReader reader() {
        SeratoReader r;
        r.dirs = [] { return QStringList{"/serato/_Serato_"}; };
        r.loaded_now_any = [this](const QStringList&) {
            // The index stops at the last entry: with three reads, calls 0, 1, 2, 3 give entries
            // 0, 1, 2, 2. The list must hold at least one entry.
            const int i = std::min<int>(calls++, int(reads.size()) - 1);
            if (!reads[std::size_t(i)]) throw std::runtime_error("database disk image is malformed");
            return *reads[std::size_t(i)];
        };
        r.live_session = [this](const QStringList&) -> std::optional<QString> {
            return live ? std::optional<QString>("/serato/_Serato_/History/Sessions/1.session") : std::nullopt;
        };
        return r;
    }
};

TEST_F(Judging, SeratoIsJudgedFromItsRecordUpToFourTimes) {
    djsoft::set_current(djsoft::SERATO);
    const double now = w.loader.wall_clock();
    const deck::SeratoDecks empty;
    // The record numbers decks from 1, so key 2 is deck index 1 below. The path differs from
    // JUDGED_SONG in case only and must still match.
    const deck::SeratoDecks taken{{2, {now, QStringLiteral("/MUSIC/blue lagoon.mp3")}}};
    SeratoScript script;
    // The third read has the song, so judging stops there and the fourth is not made.
    script.reads = {empty, empty, taken};
    w.loader.serato = script.reader();
    w.loader._check_serato(1, JUDGED_SONG, {1400, 200}, QStringLiteral("screen"), 4, make_song(JUDGED_SONG));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.counts().isEmpty(); }, 5000));
    w.settle();
    EXPECT_EQ(script.calls, 3);
    EXPECT_EQ(w.counts(), QStringList{"load_ok_screen"});
    EXPECT_TRUE(w.messages.isEmpty());
    EXPECT_EQ(w.popup.last_loaded()->path, JUDGED_SONG);

    // Never there: four reads, then one miss.
    SeratoScript never;
    never.reads = {empty};
    w.loader.serato = never.reader();
    w.counted.clear();
    // A short gap keeps the test quick and sets the lower bound checked below.
    w.loader.timing.serato_next = 20;
    QElapsedTimer t;
    t.start();
    w.loader._check_serato(0, JUDGED_SONG, {300, 200}, std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.counts().isEmpty(); }, 5000));
    // Four reads have three gaps of 20 ms; 5 ms of slack makes the bound 55 ms.
    EXPECT_GE(t.elapsed(), 3 * 20 - 5);  // the checks keep their spacing
    w.settle();
    EXPECT_EQ(never.calls, 4);
    EXPECT_EQ(w.counts(), QStringList{"load_miss_x_serato"});
    EXPECT_EQ(w.messages, QStringList{deck::msg::not_taken("1")});
    EXPECT_TRUE(w.misses.empty());  // a Serato miss is not a deck-miss record
    EXPECT_EQ(log.count(QStringLiteral("serato: deck A did not get the drop at (300, 200) (target by None; session says None)")), 1);
}

TEST_F(Judging, SeratoGivesNoVerdictWhenNotLiveOrUnreadable) {
    djsoft::set_current(djsoft::SERATO);
    // First a readable record without the song and with no live session, where absence proves
    // nothing; then a read that throws. Both end after one read.
    for (const bool damaged : {false, true}) {
        SeratoScript script;
        script.reads = {damaged ? std::optional<deck::SeratoDecks>() : deck::SeratoDecks{}};
        script.live = false;
        w.loader.serato = script.reader();
        w.loader._check_serato(0, JUDGED_SONG, {300, 200}, QStringLiteral("screen"));
        // No counter will ever arrive here, so the wait is for the first read instead.
        ASSERT_TRUE(QTest::qWaitFor([&] { return script.calls > 0; }, 5000));
        w.settle();
        EXPECT_EQ(script.calls, 1);
    }
    EXPECT_TRUE(w.counts().isEmpty());
    EXPECT_TRUE(w.messages.isEmpty());
    // Only the damaged pass logs an error; a session that is not live is no failure.
    EXPECT_EQ(log.count(QStringLiteral("serato load check"), QStringLiteral("ERROR")), 1);
    // Without a reader of Serato's files there is no verdict either.
    w.loader.serato = {};
    w.loader._check_serato(0, JUDGED_SONG, {300, 200}, QStringLiteral("screen"));
    w.settle();
    EXPECT_TRUE(w.counts().isEmpty());
}

TEST_F(Judging, ASeratoLoadCountsOnlyARecordThisDragMade) {
    // The deck already held this very song (loaded an hour ago): the drag is judged a miss, not a
    // load, and the judging never looks at the drag's result.
    djsoft::set_current(djsoft::SERATO);
    const double now = w.loader.wall_clock();
    // Deck and song match, so only the time, 3600 s before the loader's own clock, can tell this
    // old load from a new one.
    const deck::SeratoDecks held{{1, {now - 3600, JUDGED_SONG}}};
    SeratoScript script;
    script.reads = {held};
    w.loader.serato = script.reader();
    // A load moves nothing unless the point lies in the DJ program's window, so Serato needs one
    // here.
    fake_os().windows.push_back(FakeSysUtil::Window{WindowId(0x5E), QStringLiteral("Serato DJ Pro"), QStringLiteral("Qt"),
                                                    QStringLiteral("Serato DJ Pro.exe"), DJ_RECT});
    w.drag->answers = {Qt::IgnoreAction};
    w.open_look(look_of({{"A", {300, 200}}, {"B", {1400, 200}}}));
    w.load(0);
    // The request itself counts load_A first; the verdict is the second counter, so waiting for
    // any counter would end too early.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.counts().size() == 2; }, 5000));
    w.settle();
    EXPECT_EQ(w.counts(), (QStringList{"load_A", "load_miss_screen_serato"}));
    EXPECT_EQ(script.calls, 5);  // one read before the drag, four after
    EXPECT_EQ(w.messages, QStringList{deck::msg::not_taken("1")});
}

}  // namespace
}  // namespace quarlo::test
