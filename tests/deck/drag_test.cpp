// The physical half of a load: the exact mouse script, the drag's data and actions, and the
// closing steps after every kind of ending (taken, refused, failed, stuck, never started).
#include "deck_fixture.h"

#include "deck/messages.h"

#include <QPushButton>
#include <thread>

namespace quarlo::test {
namespace {

using ui::PREP;

const QString DRAG_SONG = QStringLiteral("/music/Night Drive.mp3");

class Dragging : public ::testing::Test {
protected:
    void SetUp() override {
        w.show_songs({make_song(DRAG_SONG, "Night Drive", "Gamma")});
        w.popup.move(640, 300);
        w.open_look(look_of({{"A", {300, 200}}, {"B", {1400, 210}}}, QPoint(600, 700)));
    }
    // After every ending: nothing of the run is left behind.
    void expect_closed() {
        EXPECT_FALSE(w.loader.busy);
        EXPECT_FALSE(w.popup.auto_loading);
        EXPECT_FALSE(w.popup.dragging);
        EXPECT_FALSE(w.screen.valid);
        EXPECT_TRUE(released(fake_os()));
        EXPECT_EQ(fake_os().cursor_pos(), QPoint(1500, 900));  // the cursor is back where it was
    }

    DeckWorld w;
    LogCapture log;
};

TEST_F(Dragging, TheScriptPressesGlidesNudgesAndReleasesOnTheTarget) {
    w.popup.prev_fg = DJ_WIN;
    fake_os().foreground = POPUP_WIN;
    w.load(0);
    const QPoint src(960, 986);  // the search window's drag point: bottom centre, 14 px up
    QStringList expected{QStringLiteral("move %1,%2").arg(src.x()).arg(src.y()), "left down"};
    for (const QPoint& p : deck::glide(src, {300, 200})) expected << QStringLiteral("move %1,%2").arg(p.x()).arg(p.y());
    expected << "move 303,200" << "move 297,200" << "move 300,200" << "left up" << "move 1500,900";
    EXPECT_EQ(w.moves(), expected);
    // The first glide step from (960, 986) towards (300, 200): -660/14 and -786/14 rounded down.
    EXPECT_EQ(expected[2], QStringLiteral("move 912,929"));
    QList<int> waits{30, 60, 80};
    for (int i = 0; i < 14; ++i) waits << 12;
    waits << 45 << 45 << 45 << 50;
    EXPECT_EQ(w.pauses(), waits);
    // Copy or Link only, never Move.
    EXPECT_EQ(w.drag->supported, Qt::CopyAction | Qt::LinkAction);
    EXPECT_EQ(log.count(QStringLiteral("drag start 1 file(s), first /music/Night Drive.mp3 -> (300, 200)")), 1);
    EXPECT_EQ(log.count(QStringLiteral("drag result Copy (target by screen)")), 1);
    expect_closed();
    // Not pinned: hidden, and the DJ program gets the foreground back.
    EXPECT_FALSE(w.popup.isVisible());
    EXPECT_EQ(fake_os().foreground, DJ_WIN);
}

TEST_F(Dragging, EveryEndingClosesTheRun) {
    struct Case {
        const char* name;
        FakeDrag::Mode mode;
        Qt::DropAction answer;
        QStringList messages;
    };
    const std::vector<Case> cases = {
        {"refused", FakeDrag::Mode::answer, Qt::IgnoreAction, {deck::msg::traktor_missed("B", false)}},
        {"failed", FakeDrag::Mode::fail, Qt::CopyAction, {deck::msg::failed()}},
        {"stuck", FakeDrag::Mode::hang, Qt::CopyAction, {deck::msg::stuck(), deck::msg::traktor_missed("B", false)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the drag that never ends meets the watchdog; a busy machine must not cancel the others.
        w.loader.timing.watchdog = c.mode == FakeDrag::Mode::hang ? 30 : 20000;
        w.open_look(look_of({{"B", {1400, 210}}}));
        w.messages.clear();
        w.drag->mode = c.mode;
        w.drag->answers = {c.answer};
        w.load(1);
        EXPECT_EQ(w.messages, c.messages);
        expect_closed();
    }
    EXPECT_EQ(log.count(QStringLiteral("drag still open after 4 s — cancelling it")), 1);
    EXPECT_EQ(w.drag->cancels, 1);
    EXPECT_EQ(log.count(QStringLiteral("drag"), QStringLiteral("ERROR")), 1);
}

TEST_F(Dragging, AFailingMouseGivesTheWindowAndTheLoaderBack) {
    fake_os().failing_input = {QStringLiteral("move")};
    w.popup.pin->setChecked(false);
    w.load(1);
    EXPECT_EQ(w.drag->runs, 0);
    EXPECT_EQ(w.messages, QStringList{deck::msg::failed()});
    EXPECT_EQ(log.count(QStringLiteral("mouse script"), QStringLiteral("ERROR")), 1);
    EXPECT_FALSE(w.loader.busy);
    EXPECT_FALSE(w.popup.auto_loading);
    EXPECT_TRUE(released(fake_os()) || !w.input().contains("left down"));
    EXPECT_EQ(w.popup.pos(), QPoint(640, 300));  // back for another try
    // The next request works again.
    fake_os().failing_input.clear();
    w.open_look(look_of({{"B", {1400, 210}}}));
    w.load(1);
    EXPECT_EQ(w.drag->runs, 1);
}

TEST_F(Dragging, AUiThreadTooLateForTheDragGetsTheButtonBackWithoutAGlide) {
    w.loader.timing.start_wait = 20;
    w.drag->wait_release = false;
    w.loader.load(1);
    // The UI thread is busy elsewhere while the script waits for the drag to start.
    for (int waited = 0; w.loader.workers_running() > 0 && waited < 5000; waited += 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(w.moves(), (QStringList{"move 960,986", "left down", "left up"}));
    EXPECT_EQ(log.count(QStringLiteral("drag did not start in time; releasing the mouse")), 1);
    w.settle();
    EXPECT_EQ(w.drag->runs, 1);  // the queued drag still runs, and its result is judged
    EXPECT_FALSE(w.loader.busy);
}

TEST_F(Dragging, APinnedWindowComesBackWithTheFocus) {
    w.popup.show();
    w.popup.pin->setChecked(true);
    w.popup.move(640, 300);
    w.open_look(look_of({{"A", {300, 200}}}));
    bool parked = false;
    w.drag->during = [&] { parked = w.popup.pos() == QPoint(-30000, -30000) && w.popup.dragging && w.popup.auto_loading; };
    w.load(0);
    EXPECT_TRUE(parked);
    EXPECT_TRUE(w.popup.isVisible());
    EXPECT_EQ(w.popup.pos(), QPoint(640, 300));
    w.popup.pin->setChecked(false);
}

TEST_F(Dragging, APreparationRunTellsAndMarksUnlessRekordboxRefused) {
    const TrackPtr song = make_song(DRAG_SONG);
    w.open_look(look_of({}, QPoint(600, 700)));
    w.load(PREP);
    EXPECT_EQ(w.messages, QStringList{deck::msg::prep_added(1, "Preparation")});
    EXPECT_TRUE(w.popup.prep_added_today().contains(library::path_key(DRAG_SONG)));

    // A refusal reported by Rekordbox (it became the followed program during the drag).
    w.popup.prep_added.clear();
    w.messages.clear();
    w.open_look(look_of({}, QPoint(600, 700)));
    w.drag->answers = {Qt::IgnoreAction};
    w.drag->during = [] { djsoft::set_current(djsoft::REKORDBOX); };
    w.load(PREP);
    EXPECT_EQ(w.messages, QStringList{deck::msg::prep_refused("Tag List")});
    EXPECT_TRUE(w.popup.prep_added_today().isEmpty());

    // A failed drag is not reported as added.
    djsoft::set_current(djsoft::TRAKTOR);
    w.drag->during = {};
    w.drag->mode = FakeDrag::Mode::fail;
    w.messages.clear();
    w.open_look(look_of({}, QPoint(600, 700)));
    w.load(PREP);
    EXPECT_EQ(w.messages, QStringList{deck::msg::failed()});
    EXPECT_TRUE(w.popup.prep_added_today().isEmpty());

    // Nor is a drag the watchdog had to cancel: the DJ is told only that it got stuck.
    w.drag->mode = FakeDrag::Mode::hang;
    w.loader.timing.watchdog = 30;
    w.messages.clear();
    w.open_look(look_of({}, QPoint(600, 700)));
    w.load(PREP);
    EXPECT_EQ(w.drag->cancels, 1);
    EXPECT_EQ(w.messages, QStringList{deck::msg::stuck()});
    EXPECT_TRUE(w.popup.prep_added_today().isEmpty());
}

}  // namespace
}  // namespace quarlo::test
