// A load request from the search window to the start of the drag: which point wins (the look,
// a taught spot, a calibrated point), the second look, the messages when there is no point, the
// deck-miss record and the DJ session's end.
#include "deck_fixture.h"

#include "deck/messages.h"

#include <QPushButton>

namespace quarlo::test {
namespace {

using ui::PREP;

const QString SONG = QStringLiteral("/music/Golden Hour.mp3");

class Loading : public ::testing::Test {
protected:
    void SetUp() override { w.show_songs({make_song(SONG, "Golden Hour", "Beta Waves")}); }
    // The point the drag went to: the last move before the release.
    QString drop_point() {
        const QStringList m = w.moves();
        const int up = m.lastIndexOf(QStringLiteral("left up"));
        return up > 0 ? m[up - 1] : QString();
    }

    DeckWorld w;
    LogCapture log;
};

TEST_F(Loading, NoRowOrABusyLoaderOnlyLogs) {
    w.show_songs({});
    w.load(0);
    EXPECT_EQ(log.count(QStringLiteral("load deck 0 tracks=0 first=[] busy=False app=traktor")), 1) << log.lines().join('\n').toStdString();
    w.show_songs({make_song(SONG)});
    w.loader.busy = true;
    w.loader.load(1);
    EXPECT_EQ(log.count(QStringLiteral("load deck 1 tracks=1 first=/music/Golden Hour.mp3 busy=True")), 1);
    w.loader.busy = false;
    EXPECT_TRUE(w.counts().isEmpty());
    EXPECT_TRUE(w.messages.isEmpty());
    EXPECT_TRUE(w.input().isEmpty());
    EXPECT_EQ(w.drag->runs, 0);
}

TEST_F(Loading, TheWindowsLookGivesTheDeckAndTheDragGoesThere) {
    w.open_look(look_of({{"A", {400, 200}}, {"B", {1400, 210}}}, QPoint(600, 700)));
    w.load(1);
    EXPECT_EQ(drop_point(), QStringLiteral("move 1400,210"));
    EXPECT_EQ(w.loader.via, QStringLiteral("screen"));
    EXPECT_EQ(w.captures, 0);  // the window's look served, nothing captured on the UI thread
    EXPECT_EQ(w.counts(), (QStringList{"load_B", "load_ok_screen"}));
    EXPECT_EQ(w.popup.last_loaded()->path, SONG);
    ASSERT_EQ(w.drag->urls.size(), 1u);
    EXPECT_EQ(w.drag->urls[0], QList<QUrl>{QUrl::fromLocalFile(SONG)});
    // A second request looks again: the drag used the window's look up.
    EXPECT_FALSE(w.screen.valid);
    w.fresh = look_of({{"A", {410, 200}}});
    w.load(0);
    EXPECT_EQ(w.captures, 1);
    EXPECT_EQ(drop_point(), QStringLiteral("move 410,200"));
}

TEST_F(Loading, ALookThatSawOnlyOtherDecksIsTakenOnceMore) {
    // Found on the second look.
    w.open_look(look_of({{"B", {1400, 210}}}));
    w.fresh_looks = {look_of({{"A", {420, 220}}, {"B", {1400, 210}}})};
    w.load(0);
    EXPECT_EQ(w.forgets, 1);
    EXPECT_TRUE(w.pauses().contains(300));
    EXPECT_EQ(w.captures, 1);
    EXPECT_EQ(drop_point(), QStringLiteral("move 420,220"));
    EXPECT_EQ(w.loader.via, QStringLiteral("screen"));

    // Not found again: M4 with the drag hint, a deck-miss record, nothing dragged.
    w.open_look(look_of({{"B", {1400, 210}}}));
    w.fresh_looks = {look_of({{"B", {1400, 210}}})};
    const int runs = w.drag->runs;
    w.load(0);
    EXPECT_EQ(w.drag->runs, runs);
    ASSERT_FALSE(w.messages.isEmpty());
    EXPECT_EQ(w.messages.last(), deck::msg::deck_not_shown("A", "Traktor") + deck::msg::deck_not_shown_drag("A"));
    ASSERT_EQ(w.misses.size(), 1u);
    EXPECT_EQ(w.misses[0][0].second.toString(), QStringLiteral("A"));
    EXPECT_EQ(w.misses[0][1].second.toString(), QStringLiteral("not found"));
    EXPECT_EQ(w.misses[0][7].second.toStringList(), QStringList{"B"});
    EXPECT_FALSE(w.loader.busy);

    // Once the DJ answered the offer for A, the hint is left out; a look with no deck at all is
    // not taken again.
    w.loader.asked.insert("A");
    w.open_look(look_of({}));
    const int captures = w.captures;
    w.load(0);
    EXPECT_EQ(w.captures, captures);
    EXPECT_EQ(w.messages.last(), deck::msg::deck_not_shown("A", "Traktor"));
}

TEST_F(Loading, ATaughtSpotStandsInForAMissingOrRefusedDeck) {
    w.loader.session_spots["A"] = QPoint(333, 444);
    // The look finds no deck: the spot.
    w.open_look(look_of({}));
    w.load(0);
    EXPECT_EQ(drop_point(), QStringLiteral("move 333,444"));
    EXPECT_EQ(w.loader.via, QStringLiteral("spot"));
    EXPECT_EQ(log.count(QStringLiteral("deck A not seen: the user's taught spot (333, 444)")), 1);
    // The look finds A, but Traktor refused that point before: the spot.
    w.loader.bad_auto.insert("A");
    w.open_look(look_of({{"A", {400, 200}}}));
    w.load(0);
    EXPECT_EQ(drop_point(), QStringLiteral("move 333,444"));
    EXPECT_EQ(log.count(QStringLiteral("deck A rejected by Traktor before: the user's taught spot (333, 444)")), 1);
    // Without a spot the refused point is used all the same.
    w.loader.session_spots.clear();
    w.open_look(look_of({{"A", {400, 200}}}));
    w.load(0);
    EXPECT_EQ(drop_point(), QStringLiteral("move 400,200"));
}

TEST_F(Loading, WithAutomaticFindingOffTheCalibratedPointThenTheLearnedSpot) {
    Settings& s = *w.world.settings;
    s.set("auto_positions", false);
    s.set("deck_a", Settings::Json::array({812, 640}));
    w.load(0);
    EXPECT_EQ(drop_point(), QStringLiteral("move 812,640"));
    EXPECT_EQ(w.loader.via, QStringLiteral("manual"));
    EXPECT_EQ(w.captures, 0);

    // Not a point: absent. A spot learned for this window size takes over.
    s.set("deck_a", "x");
    w.loader.learn("A", {500, 300}, DJ_WRECT);
    w.load(0);
    EXPECT_EQ(drop_point(), QStringLiteral("move 500,300"));
    EXPECT_EQ(w.loader.via, QStringLiteral("spot"));

    // Neither: M1; with the text recogniser missing, M8.
    s.set("learned_spots", "damaged");
    const int runs = w.drag->runs;
    w.load(0);
    EXPECT_EQ(w.messages.last(), deck::msg::deck_not_set("A", QStringLiteral("ליד השעון")));
    w.ocr_missing = "no_latin";
    w.load(0);
    EXPECT_EQ(w.messages.last(), deck::msg::no_ocr(QStringLiteral("ליד השעון"), "A"));
    EXPECT_EQ(w.counts().count("ocr_missing"), 1);
    EXPECT_EQ(w.drag->runs, runs);
}

TEST_F(Loading, ALookThatFailsFallsBackToTheCalibratedPoint) {
    w.world.settings->set("deck_b", Settings::Json::array({1500, 300}));
    w.no_picture = true;
    w.load(1);
    EXPECT_EQ(drop_point(), QStringLiteral("move 1500,300"));
    EXPECT_EQ(w.loader.via, QStringLiteral("manual"));
}

TEST_F(Loading, OtherProgramsAlwaysLookAndNeverUseCalibratedPoints) {
    struct Case {
        const DJApp* app;
        int deck;
        std::optional<LookResult> look;
        int looks;  // a look that saw the other deck is taken twice
        QString message;
    };
    const auto none = std::optional<LookResult>();
    const std::vector<Case> cases = {
        {&djsoft::SERATO, 0, none, 1, deck::msg::screen_unread("Serato")},
        {&djsoft::VIRTUALDJ, 1, none, 1, deck::msg::screen_unread("VirtualDJ")},
        {&djsoft::REKORDBOX, 1, look_of({{"A", {10, 10}}}), 2, deck::msg::deck_not_shown("2", "Rekordbox")},
        {&djsoft::SERATO, PREP, look_of({}), 1, deck::msg::serato_prepare_closed()},
        {&djsoft::VIRTUALDJ, PREP, look_of({}), 1, deck::msg::vdj_automix_closed()},
        {&djsoft::TRAKTOR, PREP, look_of({{"A", {10, 10}}}), 1, deck::msg::prep_not_shown("Preparation", "Traktor")},
    };
    Settings& s = *w.world.settings;
    s.set("auto_positions", false);
    s.set("deck_a", Settings::Json::array({812, 640}));
    s.set("deck_b", Settings::Json::array({1500, 300}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.app->key.toStdString() + " " + std::to_string(c.deck));
        djsoft::set_current(*c.app);
        s.set("auto_positions", c.app != &djsoft::TRAKTOR ? false : true);
        w.misses.clear();
        w.fresh = c.look;
        const int captures = w.captures, runs = w.drag->runs;
        w.load(c.deck);
        EXPECT_EQ(w.captures, captures + c.looks);
        EXPECT_EQ(w.drag->runs, runs);
        ASSERT_FALSE(w.messages.isEmpty());
        EXPECT_EQ(w.messages.last(), c.message);
        EXPECT_EQ(w.misses.size(), c.deck == PREP ? 0u : 1u);
    }
}

TEST_F(Loading, ADeckOrListMissingFromAWindowPartlyOffTheScreenIsToldSo) {
    struct Case {
        const DJApp* app;
        const char* process;
        const char* class_name;
        int deck;
        std::optional<LookResult> look;
        QString on_screen;  // told while the window is wholly on the screen
        bool changes;       // off the screen, the off-screen message takes its place
    };
    const auto none = std::optional<LookResult>();
    const QString tray = QStringLiteral("ליד השעון");
    const std::vector<Case> cases = {
        {&djsoft::TRAKTOR, "Traktor.exe", "NINormalWindow", 0, look_of({}),
         deck::msg::deck_not_shown("A", "Traktor") + deck::msg::deck_not_shown_drag("A"), true},
        {&djsoft::TRAKTOR, "Traktor.exe", "NINormalWindow", PREP, look_of({}), deck::msg::prep_not_shown("Preparation", "Traktor"), true},
        {&djsoft::REKORDBOX, "rekordbox.exe", "JUCE_18a", 1, look_of({}), deck::msg::deck_not_shown("2", "Rekordbox"), true},
        {&djsoft::REKORDBOX, "rekordbox.exe", "JUCE_18a", PREP, look_of({}), deck::msg::tag_no_list(), true},
        {&djsoft::SERATO, "Serato DJ Pro.exe", "Qt", PREP, look_of({}), deck::msg::serato_prepare_closed(), true},
        {&djsoft::SERATO, "Serato DJ Pro.exe", "Qt", 0, none, deck::msg::screen_unread("Serato"), true},
        {&djsoft::VIRTUALDJ, "virtualdj.exe", "vdjWin", PREP, look_of({}), deck::msg::vdj_automix_closed(), true},
        {&djsoft::VIRTUALDJ, "virtualdj.exe", "vdjWin", 1, look_of({}), deck::msg::deck_not_shown("B", "VirtualDJ"), true},
        // What the screen cannot tell stays: the missing text recogniser.
        {&djsoft::SERATO, "Serato DJ Pro.exe", "Qt", 1, none, deck::msg::no_ocr(tray, "B"), false},
    };
    const auto off_screen = [](const Case& c) {
        if (c.app == &djsoft::REKORDBOX && c.deck == PREP) return deck::msg::tag_off_screen();
        const QString what = c.deck == PREP ? c.app->prep : QStringLiteral("דק ") + c.app->decks[c.deck == 1 ? 1 : 0];
        return deck::msg::off_screen(what, c.app->name);
    };
    w.world.settings->set("rb_tag_ready", true);
    w.popup.table->selectAll();
    // Wholly on the screen, partly off it, and so far off that no picture can be taken.
    const std::pair<const char*, QPoint> places[] = {{"on", {0, 0}}, {"partly off", {700, 250}}, {"mostly off", {1800, 960}}};
    for (const Case& c : cases) {
        for (const auto& [place, at] : places) {
            SCOPED_TRACE(c.app->key.toStdString() + " " + std::to_string(c.deck) + " " + place);
            djsoft::set_current(*c.app);
            fake_os().windows.front() = FakeSysUtil::Window{DJ_WIN, c.app->name, QString::fromLatin1(c.class_name),
                                                            QString::fromLatin1(c.process), QRect(at, DJ_RECT.size())};
            w.ocr_missing = c.changes ? QString() : QStringLiteral("no_latin");
            w.fresh = c.look;
            w.load(c.deck);
            ASSERT_FALSE(w.messages.isEmpty());
            EXPECT_EQ(w.messages.last(), at.isNull() || !c.changes ? c.on_screen : off_screen(c)) << w.messages.last().toStdString();
            EXPECT_EQ(w.drag->runs, 0);
        }
    }
    // A Traktor without automatic finding never looked: partly off the screen, it is still told to
    // mark the deck.
    djsoft::set_current(djsoft::TRAKTOR);
    fake_os().windows.front().rect = QRect(QPoint(700, 250), DJ_RECT.size());
    fake_os().windows.front().class_name = QStringLiteral("NINormalWindow");
    fake_os().windows.front().process = QStringLiteral("Traktor.exe");
    w.ocr_missing.clear();
    w.world.settings->set("auto_positions", false);
    w.load(0);
    EXPECT_EQ(w.messages.last(), deck::msg::deck_not_set("A", tray));
}

TEST_F(Loading, ThePreparationListTakesEveryLocalSelectedSong) {
    const TrackPtr a = make_song("/music/a.mp3", "A"), b = make_song("/music/b.mp3", "B"), c = make_song("/music/c.mp3", "C");
    const TrackPtr tg = make_song("t.mp3", "T", "", "telegram");
    w.show_songs({a, tg, b, c});
    w.popup.table->selectAll();
    w.popup.set_last_loaded(nullptr);
    w.open_look(look_of({{"A", {400, 200}}}, QPoint(600, 700)));
    w.load(PREP);
    ASSERT_EQ(w.drag->urls.size(), 1u);
    EXPECT_EQ(w.drag->urls[0], (QList<QUrl>{QUrl::fromLocalFile(a->path), QUrl::fromLocalFile(b->path), QUrl::fromLocalFile(c->path)}));
    EXPECT_EQ(drop_point(), QStringLiteral("move 600,700"));
    EXPECT_EQ(w.messages.last(), QStringLiteral("נוספו 3 שירים ל-Preparation ✔"));
    EXPECT_FALSE(w.popup.last_loaded());
    EXPECT_EQ(w.popup.prep_added_today().size(), 3);
    EXPECT_EQ(w.counts(), QStringList{"load_prep"});  // no judging for the preparation list
}

TEST_F(Loading, AGoneFileIsNeverOfferedAndLeavesTheListAndTheLibrary) {
    w.world.set_songs({{"/music/here.mp3", "Here"}, {"/music/gone.mp3", "Gone"}, {"/music/also gone.mp3", "Also Gone"}});
    const TrackPtr here = w.world.library->by_path("/music/here.mp3"), gone = w.world.library->by_path("/music/gone.mp3"),
                   also = w.world.library->by_path("/music/also gone.mp3");
    ASSERT_TRUE(here && gone && also);
    w.popup.show();  // a shown window refreshes its list when the library changes
    w.show_songs({here, gone, also});
    w.popup._select_row(1);
    w.gone = {gone->path, also->path};
    w.open_look(look_of({{"A", {400, 200}}, {"B", {1400, 210}}}, QPoint(600, 700)));
    const auto library_paths = [&] {
        QStringList out;
        for (const TrackPtr& t : *w.world.library->tracks()) out << t->path;
        out.sort();
        return out;
    };

    // A deck: nothing moves, the DJ hears which song is gone, the row and the library's song go.
    w.load(1);
    EXPECT_EQ(w.drag->runs, 0);
    EXPECT_TRUE(w.input().isEmpty());
    ASSERT_FALSE(w.messages.isEmpty());
    EXPECT_EQ(w.messages.last(), deck::msg::files_gone({gone->display}));
    EXPECT_TRUE(w.messages.last().contains(gone->display));
    EXPECT_EQ(w.popup.results, (std::vector<TrackPtr>{here, also}));
    EXPECT_EQ(w.popup.selected_track(), also);  // the row under the gone one is current now
    EXPECT_EQ(library_paths(), (QStringList{"/music/also gone.mp3", "/music/here.mp3"}));
    EXPECT_FALSE(w.loader.busy);
    EXPECT_FALSE(w.popup.auto_loading);

    // The preparation list: one gone file among the selected keeps every file from the drop.
    w.popup.table->selectAll();
    w.load(PREP);
    EXPECT_EQ(w.drag->runs, 0);
    EXPECT_EQ(w.messages.last(), deck::msg::files_gone({also->display}));
    EXPECT_EQ(w.popup.results, std::vector<TrackPtr>{here});
    EXPECT_EQ(library_paths(), QStringList{"/music/here.mp3"});

    // Dragged by hand: the same.
    w.gone.insert(here->path);
    w.loader.manual_drag({here});
    EXPECT_EQ(w.drag->runs, 0);
    EXPECT_EQ(w.messages.last(), deck::msg::files_gone({here->display}));
    EXPECT_TRUE(w.popup.results.empty());
    EXPECT_TRUE(library_paths().isEmpty());

    // A file that is there loads as before.
    w.gone.clear();
    w.show_songs({make_song(SONG, "Golden Hour")});
    w.open_look(look_of({{"A", {400, 200}}, {"B", {1400, 210}}}));
    w.load(1);
    EXPECT_EQ(w.drag->runs, 1);
}

TEST_F(Loading, APointOffTheDjWindowMovesNothing) {
    // The calibrated point lies outside Traktor's window (it moved since the calibration).
    w.world.settings->set("auto_positions", false);
    w.world.settings->set("deck_a", Settings::Json::array({2500, 300}));
    w.load(0);
    EXPECT_TRUE(w.input().isEmpty());
    EXPECT_EQ(w.drag->runs, 0);
    EXPECT_EQ(w.messages.last(), deck::msg::outside_window(QStringLiteral("דק A"), "Traktor"));
    EXPECT_FALSE(w.loader.busy);
    EXPECT_FALSE(w.popup.auto_loading);
    // No DJ window at all: the same.
    fake_os().windows.erase(fake_os().windows.begin());
    w.world.settings->set("deck_a", Settings::Json::array({300, 300}));
    w.load(0);
    EXPECT_TRUE(w.input().isEmpty());
}

TEST_F(Loading, TheDeckMissRecordCarriesTheWindowAndTheProgramsOwnVersion) {
    fake_os().programs[4711] = {QStringLiteral("Traktor.exe"), QVersionNumber(4, 1, 2)};
    fake_os().monitor_scale = 1.25;
    w.open_look(look_of({{"C", {400, 200}}, {"B", {1400, 200}}}, QPoint(600, 700)));
    w.fresh_looks = {std::nullopt};
    w.load(0);
    ASSERT_EQ(w.misses.size(), 1u);
    QStringList names, values;
    for (const auto& [name, value] : w.misses[0]) {
        names << name;
        values << (value.typeId() == QMetaType::QStringList ? value.toStringList().join('|') : value.toString());
    }
    EXPECT_EQ(names, (QStringList{"deck", "why", "via", "software", "version", "window", "scale", "seen", "browser"}));
    EXPECT_EQ(values, (QStringList{"A", "not found", "", "traktor", "4.1.2", "1920x1040", "1.25", "B|C", "true"}));
    EXPECT_EQ(w.counts().count("deck_miss"), 1);

    // Another program never carries Traktor's version; without a window no size and scale 0.
    djsoft::set_current(djsoft::VIRTUALDJ);
    fake_os().windows.clear();
    w.fresh = std::nullopt;
    w.load(1);
    ASSERT_EQ(w.misses.size(), 2u);
    EXPECT_EQ(w.misses[1][4].second.toString(), QString());
    EXPECT_EQ(w.misses[1][5].second.toString(), QString());
    EXPECT_EQ(w.misses[1][6].second.toDouble(), 0.0);
    EXPECT_TRUE(w.misses[1][7].second.isNull());
    EXPECT_EQ(w.misses[1][8].second.toBool(), false);
}

TEST_F(Loading, AFreshLookMovesTheWindowAsideOnlyForTheCapture) {
    w.popup.move(300, 200);
    QPoint during;
    bool loading_during = false;
    w.loader.look.capture = [&](SysUtil&) -> std::optional<ScreenShot> {
        during = w.popup.pos();
        loading_during = w.popup.auto_loading;
        return ScreenShot{QImage(8, 8, QImage::Format_RGB32), DJ_WRECT, 1.25, 1.0};
    };
    QPoint at_analysis;
    w.loader.look.analysis = [&](const ScreenShot&, bool reuse) -> std::optional<LookResult> {
        at_analysis = w.popup.pos();
        EXPECT_TRUE(reuse);
        return look_of({{"A", {400, 200}}});
    };
    w.screen.valid = false;
    const auto view = w.loader._look();
    EXPECT_EQ(during, QPoint(-30000, -30000));
    EXPECT_TRUE(loading_during);
    EXPECT_EQ(at_analysis, QPoint(300, 200));
    EXPECT_FALSE(w.popup.auto_loading);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->decks.find("A"), QPoint(400, 200));
    EXPECT_TRUE(w.pauses().contains(50));
    // With the window's look valid, that look is the answer and nothing moves.
    w.open_look(look_of({{"B", {1400, 200}}}));
    EXPECT_EQ(w.loader._look()->decks.find("B"), QPoint(1400, 200));
    EXPECT_TRUE(w.screen.valid);
    EXPECT_EQ(w.loader._rect(look_of({})), DJ_WRECT);
    fake_os().windows.clear();
    EXPECT_FALSE(w.loader._rect());
}

TEST_F(Loading, TheSessionsEndForgetsWhatItTaughtButNotTheLearnedSpots) {
    w.loader.session_spots = {{"B", {1, 2}}, {"A", {3, 4}}};
    w.loader.asked = {"A"};
    w.loader.bad_auto = {"B"};
    w.loader.pending = std::make_pair(QStringLiteral("A"), QPoint(5, 6));
    w.loader.learn("A", {500, 300}, DJ_WRECT);
    w.popup.pending_spot_text = "offer";
    w.popup.show_spot_offer();
    w.loader.end_session();
    EXPECT_EQ(log.count(QStringLiteral("session deck spots cleared: [A, B]")), 1);
    EXPECT_TRUE(w.loader.session_spots.empty() && w.loader.asked.empty() && w.loader.bad_auto.empty());
    EXPECT_FALSE(w.loader.pending);
    EXPECT_TRUE(w.popup.pending_spot_text.isEmpty());
    EXPECT_FALSE(w.popup.offer_row->isVisibleTo(&w.popup));
    EXPECT_EQ(w.forgets, 1);
    EXPECT_TRUE(w.loader.has_learned());
    w.loader.forget();
    EXPECT_FALSE(w.loader.has_learned());
    EXPECT_EQ(log.count(QStringLiteral("learned deck spots forgotten: all")), 1);
}

}  // namespace
}  // namespace quarlo::test
