// Songs dragged out of the window by hand: the window steps aside, the drop point's deck, and
// the offer to load that deck at that spot from now on.
#include "deck_fixture.h"

#include "deck/messages.h"

#include <QCursor>
#include <QLabel>
#include <QPushButton>

namespace quarlo::test {
namespace {

const QString MANUAL_SONG = QStringLiteral("/music/Sunrise.mp3");

class ManualDrag : public ::testing::Test {
protected:
    void SetUp() override {
        song = make_song(MANUAL_SONG, "Sunrise", "Echo Lane");
        w.show_songs({song});
        w.drag->wait_release = false;
        w.popup.prev_fg = DJ_WIN;
    }
    // A hand drag that ends with the cursor at `end`.
    void drop_at(QPoint end, Qt::DropAction answer = Qt::CopyAction) {
        w.drag->answers = {answer};
        w.drag->during = [end] { fake_os().cursor = end; };
        w.loader.manual_drag({song});
    }

    DeckWorld w;
    TrackPtr song;
    LogCapture log;
};

TEST_F(ManualDrag, TheDeckUnderAPointIsTheHalfOfTraktorsWindow) {
    const auto prep = look_of({}, QPoint(900, 800));
    struct Case {
        QPoint pt;
        bool with_view;
        const char* deck;  // "" none
    };
    for (const Case& c : {Case{{960, 300}, true, "B"}, Case{{959, 300}, true, "A"}, Case{{1920, 300}, true, ""},
                          Case{{300, 1040}, false, ""}, Case{{0, 0}, false, "A"}, Case{{300, 784}, true, "A"},
                          Case{{300, 785}, true, ""}, Case{{300, 900}, true, ""}, Case{{2100, 300}, false, ""}}) {
        const auto got = w.loader.deck_at(c.pt, c.with_view ? std::optional<LookResult>(prep) : std::nullopt);
        EXPECT_EQ(got.value_or(""), QString::fromLatin1(c.deck)) << c.pt.x() << "," << c.pt.y();
    }
    w.world.settings->set("auto_positions", false);
    EXPECT_FALSE(w.loader.deck_at({300, 300}, prep));
    w.world.settings->set("auto_positions", true);
    djsoft::set_current(djsoft::SERATO);
    EXPECT_FALSE(w.loader.deck_at({300, 300}, prep));
}

TEST_F(ManualDrag, ADropOnADeckTheLookMissedOffersItsSpot) {
    w.popup.show();
    w.popup.move(640, 300);
    w.open_look(look_of({{"A", {300, 200}}}, QPoint(900, 800)));
    drop_at({1500, 400});
    EXPECT_EQ(w.counts(), QStringList{"drag_manual"});
    EXPECT_EQ(log.count(QStringLiteral("manual drag result Copy at (1500, 400)")), 1);
    EXPECT_EQ(w.drag->supported, Qt::CopyAction | Qt::LinkAction);
    ASSERT_TRUE(w.loader.pending);
    EXPECT_EQ(w.loader.pending->first, QStringLiteral("B"));
    EXPECT_EQ(w.popup.pending_spot_text, deck::msg::offer("B", QStringLiteral("→")));
    EXPECT_FALSE(w.screen.valid);
    EXPECT_FALSE(w.popup.dragging);
    EXPECT_EQ(w.popup.last_loaded()->path, MANUAL_SONG);
    // The window was not pinned: hidden after the drop, the offer waits for the next opening.
    EXPECT_FALSE(w.popup.isVisible());

    w.popup.show();
    w.popup.show_spot_offer();
    EXPECT_TRUE(w.popup.offer_row->isVisible());
    w.loader.answer_spot(true);
    EXPECT_EQ(w.loader.session_spots.at("B"), QPoint(1500, 400));
    EXPECT_EQ(w.loader.learned("B", DJ_WRECT), QPoint(1500, 400));
    EXPECT_TRUE(w.loader.asked.contains("B"));
    EXPECT_FALSE(w.popup.offer_row->isVisible());
    EXPECT_EQ(w.counts().count("session_spot"), 1);
    EXPECT_EQ(log.count(QStringLiteral("deck B: session spot from the user's drag (1500, 400)")), 1);

    // A second answer finds nothing pending.
    w.loader.answer_spot(true);
    EXPECT_EQ(w.counts().count("session_spot"), 1);
}

TEST_F(ManualDrag, WhenNoOfferIsMade) {
    // The look found A and Traktor never refused it: only the song-now line changes.
    w.open_look(look_of({{"A", {300, 200}}}));
    drop_at({300, 300});
    EXPECT_FALSE(w.loader.pending);
    EXPECT_EQ(w.popup.last_loaded()->path, MANUAL_SONG);

    // A refused drop comes back home with the focus and offers nothing.
    w.popup.set_last_loaded(nullptr);
    w.popup.move(640, 300);
    drop_at({1500, 400}, Qt::IgnoreAction);
    EXPECT_FALSE(w.loader.pending);
    EXPECT_EQ(w.popup.pos(), QPoint(640, 300));
    EXPECT_FALSE(w.popup.last_loaded());

    // "No" is remembered for the session.
    drop_at({1500, 400});
    ASSERT_TRUE(w.loader.pending);
    w.loader.answer_spot(false);
    EXPECT_TRUE(w.loader.session_spots.empty());
    drop_at({1500, 420});
    EXPECT_FALSE(w.loader.pending);

    // A spot already learned for this size moves silently.
    w.loader.end_session();
    w.loader.learn("B", {1400, 300}, DJ_WRECT);
    drop_at({1450, 350});
    EXPECT_FALSE(w.loader.pending);
    EXPECT_EQ(w.loader.learned("B", DJ_WRECT), QPoint(1450, 350));

    // While a load runs, a hand drag is ignored.
    w.loader.busy = true;
    const int runs = w.drag->runs;
    w.loader.manual_drag({song});
    EXPECT_EQ(w.drag->runs, runs);
    w.loader.busy = false;
}

TEST_F(ManualDrag, ARefusedScreenPointIsOfferedEvenWithALearnedSpotAndSwapTurnsTheArrow) {
    w.loader.bad_auto.insert("A");
    w.loader.learn("A", {200, 200}, DJ_WRECT);
    w.world.settings->set("swap", true);
    w.open_look(look_of({{"A", {300, 200}}}));
    drop_at({350, 250});
    ASSERT_TRUE(w.loader.pending);
    EXPECT_EQ(w.popup.pending_spot_text, deck::msg::offer("A", QStringLiteral("→")));
    EXPECT_EQ(w.loader._arrow("B"), QStringLiteral("←"));
}

TEST_F(ManualDrag, TheWindowStepsAsideOnlyOnceTheCursorLeavesIt) {
    w.popup.show();
    w.popup.setGeometry(640, 300, 500, 400);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.popup));
    QPoint inside_pos, outside_pos;
    w.drag->during = [&] {
        QCursor::setPos(w.popup.frameGeometry().center());
        QTest::qWait(30);
        inside_pos = w.popup.pos();
        QCursor::setPos(QPoint(10, 10));
        QTest::qWait(30);
        outside_pos = w.popup.pos();
        fake_os().cursor = QPoint(5000, 5000);
    };
    w.drag->answers = {Qt::IgnoreAction};
    w.loader.manual_drag({song});
    EXPECT_EQ(inside_pos, QPoint(640, 300));
    EXPECT_EQ(outside_pos, QPoint(-30000, -30000));
    EXPECT_EQ(w.popup.pos(), QPoint(640, 300));  // nothing took it: back home
}

TEST_F(ManualDrag, AFailingDragComesBackAndIsStillCounted) {
    w.drag->mode = FakeDrag::Mode::fail;
    w.popup.move(640, 300);
    w.loader.manual_drag({song});
    EXPECT_EQ(log.count(QStringLiteral("manual drag"), QStringLiteral("ERROR")), 1);
    EXPECT_EQ(w.counts(), QStringList{"drag_manual"});
    EXPECT_EQ(w.popup.pos(), QPoint(640, 300));
    EXPECT_FALSE(w.popup.dragging);
    EXPECT_FALSE(w.loader.pending);
}

}  // namespace
}  // namespace quarlo::test
