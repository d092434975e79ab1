// The search window's online panels driven as the DJ drives them: the world view's answers, the
// playlist-source buttons, playlist answers with their status line, the shopping list, the stash
// of a missing-song search and the Esc ladder. The sources are stand-ins whose answers the tests
// deliver by request number.
#include "popup_fixture.h"
#include "u8_text.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

namespace quarlo::test {
namespace {

PlaylistEntry entry(const char* src, const char* id, const char* name) {
    return PlaylistEntry{.src = u8(src), .id = u8(id), .name = u8(name), .owner = u8("Owner"), .total = 10};
}

class Panels : public ::testing::Test {
protected:
    void SetUp() override {
        world.set_songs({
            {QStringLiteral("/m/Ref - Track.mp3"), u8("Track"), u8("Ref"), 124, u8("Am")},
            {QStringLiteral("/m/Plain - Store.mp3"), u8("Store"), u8("Plain")},
            {QStringLiteral("/m/Hidden - Gem.mp3"), u8("Gem"), u8("Hidden")},
            {QStringLiteral("/m/Deep - Groove.mp3"), u8("Groove"), u8("Deep"), 125, u8("Em")},
            {QStringLiteral("/m/Far - Away.mp3"), u8("Away"), u8("Far"), 150},
            {QStringLiteral("/m/Have - Golden Tune.mp3"), u8("Golden Tune"), u8("Have")},
            {QStringLiteral("/m/Silver - Moon Light.mp3"), u8("Moon Light"), u8("Silver")},
            {QStringLiteral("/m/Origin - Song.mp3"), u8("Song"), u8("Origin")},
        });
        world.telegram_songs = std::make_shared<const std::vector<TrackPtr>>(
            std::vector<TrackPtr>{telegram_song(u8("Post"), u8("Tg"), 7)});
        SearchPopup& p = world.make_popup(1);
        for (const char* key : {"youtube", "deezer", "spotify"})
            sources.push_back(std::make_unique<StandInSource>(u8(key), true));
        for (auto& s : sources) p.sources[s->key()] = s.get();
        p.show_popup();
    }
    SearchPopup& popup() { return *world.popup; }
    // A world source whose lookups reach nothing, as without a network.
    WorldSource::Options offline_world() {
        WorldSource::Options o = WorldSource::default_options();
        o.data_dir = world.dir.filePath(QStringLiteral("wd"));
        QDir().mkpath(o.data_dir);
        o.api = QStringLiteral("http://127.0.0.1:9/api.php");
        return o;
    }
    TrackPtr lib(const char* title) {
        for (const TrackPtr& t : *world.library->tracks())
            if (t->title == u8(title)) return t;
        ADD_FAILURE() << title;
        return nullptr;
    }
    StandInSource& source(const char* key) { return static_cast<StandInSource&>(*popup().sources.at(u8(key))); }
    // The request number awaited from this source.
    int awaited(const char* key) {
        for (const auto& [no, k] : popup()._sp_pending)
            if (k == u8(key) && popup()._sp_req.count(no)) return no;
        ADD_FAILURE() << "no request to " << key;
        return -1;
    }
    void key(int k) {
        QKeyEvent down(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(popup().edit, &down);
    }
    QStringList lit() {
        QStringList out;
        for (const auto& [k, b] : popup().src_btns)
            if (b->isChecked()) out << k;
        return out;
    }
    QString reason(const TrackPtr& t) { return popup().reasons->get(t.get()); }

    PopupWorld world;
    std::vector<std::unique_ptr<StandInSource>> sources;
};

// --- the world view ---

TEST_F(Panels, WorldAnswerRanksStoreRowsFirstWithReasonsAndFits) {
    SearchPopup& p = popup();
    const TrackPtr ref = lib("Track");
    p._world_ref = ref;
    p._world_where = u8("מתנגן עכשיו");
    p.edit->setText(u8("typed"));
    p.set_mode(u8("world"));
    const WorldRows rows = {
        {.name = u8("Plain - Store"), .count = 2, .after = 2, .src = u8("il")},
        {.name = u8("Nobody - Known"), .before = 1, .src = u8("il"), .track = lib("Gem")},
        {.name = u8("Deep - Groove"), .count = 2, .after = 1, .before = 1},
        {.name = u8("Plain - Store"), .count = 5, .after = 5},  // already listed by the store
        {.name = u8("Missing - One"), .count = 1, .after = 1},
        {.name = u8("Missing - One"), .count = 1, .after = 1},  // a second idea row
        {.name = u8("Far - Away"), .count = 10, .after = 10},
    };
    p.on_world_done(ref, rows, QString(), true);

    ASSERT_EQ(p.results.size(), 6u);
    EXPECT_EQ(p.results[0], lib("Store"));
    EXPECT_EQ(p.results[1], lib("Gem"));
    EXPECT_EQ(p.results[2], lib("Away"));    // 10 - 1.5 for the far tempo
    EXPECT_EQ(p.results[3], lib("Groove"));  // 1 + 0.7 + 1.5 + 1.0
    EXPECT_EQ(p.results[4]->source, u8("world"));
    EXPECT_NE(p.results[4], p.results[5]);
    EXPECT_EQ(reason(p.results[0]), u8("🇮🇱 ב-2 סטים · אחרי"));
    EXPECT_EQ(reason(p.results[1]), u8("🇮🇱 בסט אחד · לפני"));
    EXPECT_EQ(reason(p.results[2]), u8("🌍 ב-10 סטים · אחרי"));
    EXPECT_EQ(reason(p.results[3]), u8("🌍 ב-2 סטים · לפני ואחרי · מתאים בסולם ובקצב"));
    EXPECT_EQ(reason(p.results[4]), u8("🌍 בסט אחד · אחרי"));
    EXPECT_EQ(p.edit->text(), QString());
    // In a window wide enough for it, the line is one line.
    p.resize(1900, p.height());
    QApplication::processEvents();
    EXPECT_EQ(p.status->text(), u8("🌍 מה מנגנים ליד (מתנגן עכשיו): ") + ref->display +
                                    u8("   ·   🇮🇱 2 מדיג'יים ישראלים   ·   1 מתאימים בסולם/קצב   ·   יש לך 4, בטלגרם 0"));
}

// The world line never runs past the window: the song's name gives way and the counts take a
// second line, fitted again when the window is resized.
TEST_F(Panels, WorldStatusLineFitsTheWindow) {
    SearchPopup& p = popup();
    const auto fits = [&](const QString& line) {
        return p.status->fontMetrics().horizontalAdvance(line) <= p.status->contentsRect().width();
    };
    const QString head = u8("🌍 מה מנגנים ליד (השיר המסומן): ");
    const QString counts = u8("🇮🇱 0 מדיג'יים ישראלים   ·   0 מתאימים בסולם/קצב   ·   יש לך 1, בטלגרם 0");
    struct Case {
        int width;
        QString title;
        bool one_line;
        bool shortened;
    };
    const Case cases[] = {
        {1900, u8("Song"), true, false},
        {960, QString(2000, QLatin1Char('x')), false, true},
        {960, u8("שם ארוך מאוד ").repeated(40), false, true},
        {600, u8("Song"), false, false},
        {960, u8("Song"), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        SCOPED_TRACE(c.title.left(20).toStdString());
        p.resize(c.width, p.height());
        QApplication::processEvents();
        Track t{.path = QStringLiteral("/m/ref.mp3"), .title = c.title, .artist = u8("Ref")};
        t.finalize();
        const TrackPtr ref = std::make_shared<const Track>(std::move(t));
        p._world_ref = ref;
        p._world_where = u8("השיר המסומן");
        p.set_mode(u8("world"));
        p.on_world_done(ref, {{.name = u8("Plain - Store"), .count = 1, .after = 1}}, QString(), true);
        const QStringList lines = p.status->text().split(u'\n');
        for (const QString& line : lines) EXPECT_TRUE(fits(line)) << line.left(80).toStdString();
        if (c.one_line) {
            EXPECT_EQ(p.status->text(), head + ref->display + u8("   ·   ") + counts);
            continue;
        }
        ASSERT_GE(lines.size(), 2);
        EXPECT_TRUE(lines[0].startsWith(head));
        EXPECT_EQ(lines[0].contains(u8("…")), c.shortened);
        // Every count is there, whole, in the Part's order.
        EXPECT_EQ(lines.mid(1).join(u8("   ·   ")), counts);
    }
    // Wider again: the whole line on one line.
    p.resize(1900, p.height());
    QApplication::processEvents();
    EXPECT_FALSE(p.status->text().contains(u'\n'));
    EXPECT_TRUE(p.status->text().endsWith(counts));
}

TEST_F(Panels, WorldAnswersCountOnlyForTheAwaitedSongAndView) {
    SearchPopup& p = popup();
    WorldSource source(nullptr, offline_world());
    p.world = &source;
    const TrackPtr ref = lib("Track");

    // No song to ask about: a message, nothing else.
    p.show_world();
    EXPECT_EQ(p.status->text(), u8("אין שיר לחפש אחריו — חפש ובחר שיר, או הפעל Broadcast ב-Traktor."));
    EXPECT_EQ(p.mode(), u8("search"));

    p._world_ref = ref;
    p._world_where = u8("השיר המסומן");
    p.set_mode(u8("world"));
    const WorldRows store = {{.name = u8("Plain - Store"), .count = 1, .after = 1, .src = u8("il")},
                             {.name = u8("Hidden - Gem"), .count = 1, .after = 1, .src = u8("il")}};
    p.on_world_done(ref, {}, QString(), false);  // an early answer without rows
    EXPECT_TRUE(p.results.empty());
    p.on_world_done(ref, store, QString(), false);
    ASSERT_EQ(p.results.size(), 2u);
    // Last, after a separator or, in a narrow window, on a line of its own.
    EXPECT_TRUE(p.status->text().endsWith(u8("🌍 עוד מחפש בסטים בעולם…")));
    p._select_row(1);
    WorldRows all = store;
    all.push_back({.name = u8("Far - Away"), .count = 3, .after = 3});
    p.on_world_done(ref, all, QString(), true);
    ASSERT_EQ(p.results.size(), 3u);
    EXPECT_EQ(p.selected_track(), lib("Gem"));  // kept across the final answer
    EXPECT_FALSE(p.status->text().contains(u8("עוד מחפש")));

    // Answers for another song, another view or a hidden window change nothing.
    const auto shown = p.results;
    p.on_world_done(lib("Away"), {{.name = u8("Deep - Groove"), .count = 1, .after = 1}}, QString(), true);
    p.set_mode(u8("search"));
    p.on_world_done(ref, {{.name = u8("Deep - Groove"), .count = 1, .after = 1}}, QString(), true);
    p.set_mode(u8("world"));
    p.hide();
    p.on_world_done(ref, {{.name = u8("Deep - Groove"), .count = 1, .after = 1}}, QString(), true);
    p.show();
    EXPECT_EQ(p.results, shown);

    // An error or no neighbours: a message, the table as it was.
    p.on_world_done(ref, {}, u8("אין חיבור"), true);
    EXPECT_EQ(p.status->text(), u8("🌍 אין חיבור"));
    p.on_world_done(ref, {}, QString(), true);
    EXPECT_EQ(p.status->text(), u8("🌍 אף דיג'יי (בארץ או בעולם) לא תיעד מה ניגן ליד ") + ref->display + u8(" — נסה ★"));
    EXPECT_EQ(p.results, shown);

    // 🌍 for another song while a lookup runs: nothing visible; that song is looked up as soon as
    // the running lookup has answered.
    source.busy = true;
    p.fill({lib("Gem")});
    p.show_world();
    EXPECT_EQ(p._world_ref, lib("Gem"));
    EXPECT_EQ(p.results, std::vector<TrackPtr>{lib("Gem")});
    source.busy = false;
    p.on_world_done(ref, store, QString(), true);  // the old song's answer: dropped
    EXPECT_TRUE(p.results.empty());  // Gem's lookup runs now: its view starts empty
    EXPECT_TRUE(p.status->text().startsWith(u8("🌍 מחפש בסטים של דיג'יים בארץ ובעולם: ") + lib("Gem")->display));
    EXPECT_FALSE(p._world_waiting.has_value());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !source.busy.load(); }, 5000));
}

TEST_F(Panels, TheWorldViewShowsOnlyItsOwnRowsFromThePressOn) {
    SearchPopup& p = popup();
    WorldSource source(nullptr, offline_world());
    p.world = &source;
    p.set_mode(u8("star"));
    p.fill({lib("Gem"), lib("Track")});  // the ★ list
    p._select_row(0);
    p.show_world();
    EXPECT_EQ(p.mode(), u8("world"));
    EXPECT_TRUE(p.results.empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !source.busy.load(); }, 5000));
    QApplication::processEvents();
    p.on_world_done(p._world_ref, {}, u8("אין חיבור"), true);
    EXPECT_TRUE(p.results.empty());  // never the ★ rows under a lit 🌍
    EXPECT_EQ(p.status->text(), u8("🌍 אין חיבור"));
}

// --- the playlist views ---

TEST_F(Panels, SourceButtonsEnterSwitchAndLeaveTheViews) {
    SearchPopup& p = popup();
    QSignalSpy setup(&p, &SearchPopup::sourceSetupRequested);
    p.edit->setText(u8("abc"));
    p.src_btns.at(u8("youtube"))->click();
    EXPECT_EQ(p.sp_mode, u8("query"));
    EXPECT_EQ(p.edit->text(), QString());
    EXPECT_EQ(lit(), QStringList{u8("youtube")});
    EXPECT_TRUE(p._sp_req.empty());  // no request before a style is typed

    source("spotify").ready = false;
    p.src_btns.at(u8("spotify"))->click();
    ASSERT_EQ(setup.size(), 1);
    EXPECT_EQ(setup[0][0].toString(), u8("spotify"));
    EXPECT_EQ(lit(), QStringList{u8("youtube")});
    EXPECT_EQ(p.pl_src, u8("youtube"));

    p.src_btns.at(u8("deezer"))->click();
    EXPECT_EQ(lit(), QStringList{u8("deezer")});
    p.src_btns.at(u8("deezer"))->click();
    EXPECT_FALSE(p.sp_mode.has_value());
    EXPECT_TRUE(lit().isEmpty());
    EXPECT_EQ(p.edit->text(), u8("abc"));

    // A playlist link in the box opens that playlist; Esc then leaves with an empty box.
    p.edit->setText(u8("https://www.deezer.com/en/playlist/1234567"));
    EXPECT_EQ(p.sp_mode, u8("query"));
    EXPECT_EQ(p.pl_src, u8("deezer"));
    EXPECT_NE(p._sp_track_req, -1);
    EXPECT_EQ(p.edit->placeholderText(), u8("Esc חזרה"));
    key(Qt::Key_Escape);
    EXPECT_FALSE(p.sp_mode.has_value());
    EXPECT_EQ(p.edit->text(), QString());
}

TEST_F(Panels, SongLookupMergesSourcesInArrivalOrderWithTheirStatus) {
    SearchPopup& p = popup();
    const TrackPtr origin = lib("Song");
    p.sp_playlists_for(origin, {u8("youtube"), u8("deezer")});
    EXPECT_EQ(p.sp_mode, u8("playlists"));
    EXPECT_EQ(lit(), (QStringList{u8("deezer"), u8("youtube")}));
    const int yt = awaited("youtube"), dz = awaited("deezer");

    p.on_sp_playlists(dz, {entry("deezer", "1", "D1"), entry("deezer", "2", "D2"), entry("deezer", "3", "D3")},
                      QString(), u8("song"));
    EXPECT_EQ(p.results.size(), 3u);
    EXPECT_EQ(p.status->text(), u8("פלייליסטים עם ") + origin->display +
                                    u8(":  🟣 3 עם השיר · עוד מחפש ב-יוטיוב…  ·  Enter פותח"));
    p.on_sp_playlists(yt, {entry("youtube", "a", "Y1"), entry("youtube", "b", "Y2")}, QString(), u8("artist"));
    QStringList names;
    for (const TrackPtr& t : p.results) names << t->title;
    EXPECT_EQ(names, (QStringList{"D1", "D2", "D3", "Y1", "Y2"}));
    EXPECT_EQ(p.status->text(), u8("פלייליסטים עם ") + origin->display +
                                    u8(":  🟣 3 עם השיר  ·  🔴 אין פלייליסט עם השיר עצמו — 2 של Origin  ·  Enter פותח"));
    p.on_sp_playlists(yt, {entry("youtube", "c", "Late")}, QString(), QString());  // answered already
    EXPECT_EQ(p.results.size(), 5u);

    // YouTube not set up: Deezer alone, and the status says so.
    source("youtube").ready = false;
    p.sp_playlists_for(origin, {u8("youtube"), u8("deezer")});
    EXPECT_EQ(lit(), QStringList{u8("deezer")});
    EXPECT_TRUE(p.status->text().endsWith(u8("  (יוטיוב עוד לא מחובר)")));
    p.on_sp_playlists(dz, {entry("deezer", "9", "Old")}, QString(), u8("song"));  // the earlier lookup's
    EXPECT_TRUE(p.results.empty());
    p.on_sp_playlists(awaited("deezer"), {}, u8("Deezer לא עונה"), QString());
    EXPECT_EQ(p.status->text(), u8("🟣 Deezer לא עונה"));
}

TEST_F(Panels, RowMenuLooksUpThePlaylistsOfTheClickedSong) {
    SearchPopup& p = popup();
    QSignalSpy setup(&p, &SearchPopup::sourceSetupRequested);
    p.edit->setText(u8("origin"));
    p.run_search();
    ASSERT_EQ(p.results.size(), 1u);
    QString choice;
    p.run_menu = [&](QMenu& menu, const QPoint&) -> QAction* {
        for (QAction* a : menu.actions())
            if (a->text().startsWith(choice)) return a;
        return nullptr;
    };
    const QPoint at = p.table->visualRect(p.model->index(0, 0)).center();

    // YouTube alone while it is not set up: its setup is asked for and the view stays.
    source("youtube").ready = false;
    choice = u8("🔴 פלייליסטים ביוטיוב");
    p.on_context_menu(at);
    ASSERT_EQ(setup.size(), 1);
    EXPECT_EQ(setup[0][0].toString(), u8("youtube"));
    EXPECT_FALSE(p.sp_mode.has_value());

    source("youtube").ready = true;
    choice = u8("🔴🟣");
    p.on_context_menu(at);
    EXPECT_EQ(p.sp_mode, u8("playlists"));
    EXPECT_EQ(p._sp_origin, lib("Song"));
    EXPECT_EQ(p._sp_req.size(), 2u);
}

TEST_F(Panels, SpotifyOwnListsAreFilteredByNameWithoutARequest) {
    SearchPopup& p = popup();
    p.src_btns.at(u8("spotify"))->click();
    EXPECT_EQ(p.status->text(), u8("🟢 טוען את הפלייליסטים שלך בספוטיפיי…"));
    p._sp_request({{u8("spotify"), 900}});
    p.on_sp_playlists(900, {entry("spotify", "1", "Techno Night"), entry("spotify", "2", "Chill")}, QString(),
                      u8("mine:3"));
    EXPECT_EQ(p.status->text(), u8("🟢 2 הפלייליסטים שלך  (+3 שאתה רק עוקב אחריהם — ספוטיפיי לא מאפשר לקרוא אותם)"
                                   "  ·  כתוב + Enter לסינון · Enter פותח"));
    p.edit->setText(u8("TECHNO"));
    key(Qt::Key_Return);
    ASSERT_EQ(p.results.size(), 1u);
    EXPECT_EQ(p.results[0]->title, u8("Techno Night"));
    p.edit->clear();
    key(Qt::Key_Return);
    EXPECT_EQ(p.results.size(), 2u);
}

class ShoppingList : public Panels {
protected:
    // A YouTube search for "techno" listing one playlist, opened with Enter and answered with
    // these songs.
    void open(const PlaylistSongs& songs, const TrackPtr& origin = nullptr) {
        SearchPopup& p = popup();
        p.edit->setText(u8("tune"));
        if (origin) {
            p.sp_playlists_for(origin, {u8("youtube")});
        } else {
            p.src_btns.at(u8("youtube"))->click();
            p.edit->setText(u8("techno"));
            key(Qt::Key_Return);
        }
        p.on_sp_playlists(awaited("youtube"), {entry("youtube", "PL1", "Mix")}, QString(), QString());
        key(Qt::Key_Return);
        ASSERT_NE(p._sp_track_req, -1);
        EXPECT_EQ(p.status->text(), u8("🔴 טוען את Mix…"));
        p.on_sp_tracks(p._sp_track_req, entry("youtube", "PL1", "Mix"), songs, QString());
    }
};

TEST_F(ShoppingList, OwnedDownloadableAndMissingInPlaylistOrder) {
    SearchPopup& p = popup();
    const QString long_artist = QString(100, QLatin1Char('Z'));
    PlaylistSongs songs = {
        {u8("Have"), u8("Golden Tune")}, {u8("Have"), u8("Golden Tune")},  // one row
        {u8("Tg"), u8("Post")},
        {u8("Gone"), u8("Missing")},     {u8("Gone"), u8("Missing")},      // two idea rows
        {u8("Origin"), u8("Song")},      {u8("Origin"), u8("Song")},       // one row, marked once
        {long_artist, u8("Moon Light")},                                   // by the title alone
    };
    for (int i = 0; songs.size() < 26; ++i) songs.push_back({u8("Ghost"), u8("Lost Tune ") + QString(QChar('a' + i)) + u8("x")});
    open(songs, lib("Song"));
    p._sp_build_step();  // the first step, without waiting for its timer
    EXPECT_EQ(p.status->text(), u8("🔴 בודק מה יש לך… 25/26"));
    EXPECT_NE(p.sp_mode, u8("list"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.sp_mode == u8("list"); }, 5000));

    ASSERT_EQ(p.unsorted.size(), 24u);
    EXPECT_EQ(p.unsorted[0], lib("Golden Tune"));
    EXPECT_EQ(p.unsorted[1]->source, u8("telegram"));
    EXPECT_EQ(p.unsorted[2]->source, u8("world"));
    EXPECT_NE(p.unsorted[2], p.unsorted[3]);
    EXPECT_EQ(p.unsorted[4], lib("Song"));
    EXPECT_EQ(p.unsorted[5], lib("Moon Light"));
    EXPECT_EQ(reason(p.unsorted[0]), u8("✅"));
    EXPECT_EQ(reason(p.unsorted[1]), QString());
    EXPECT_EQ(reason(p.unsorted[4]), u8("✅   ⬅ מכאן הגעת"));
    const QString approx = reason(p.unsorted[5]);
    EXPECT_EQ(approx.size(), 71);
    EXPECT_TRUE(approx.startsWith(u8("✅≈ באותו שם · ברשימה: ZZZ")));
    EXPECT_EQ(p.selected_track(), lib("Song"));
    EXPECT_EQ(p.status->text(), u8("🔴 Mix  ·  ✅ יש לך 3  ·  📥 בטלגרם 1  ·  ❌ חסרים 20  ·  Esc חזרה"));
    EXPECT_TRUE(p.bulk_btn->isVisibleTo(&p));
    EXPECT_EQ(p.bulk_btn->text(), u8("📥 הורד את כל 1 מטלגרם"));

    // Enter on a Telegram row is the download's; on an own file it does nothing.
    p._select_row(1);
    EXPECT_FALSE(p.on_sp_enter());
    p._select_row(0);
    EXPECT_TRUE(p.on_sp_enter());
    EXPECT_EQ(p.sp_mode, u8("list"));
}

TEST_F(ShoppingList, AFullStepFinishesAtOnceAndLateAnswersChangeNothing) {
    SearchPopup& p = popup();
    PlaylistSongs songs;
    for (int i = 0; i < 25; ++i) songs.push_back({u8("Ghost"), u8("Lost Tune ") + QString(QChar('a' + i)) + u8("x")});
    open(songs);
    const int no = p._sp_track_req;
    p._sp_build_step();
    EXPECT_EQ(p.sp_mode, u8("list"));
    EXPECT_EQ(p.unsorted.size(), 25u);
    EXPECT_FALSE(p.bulk_btn->isVisibleTo(&p));  // no Telegram row

    key(Qt::Key_Escape);  // back to the playlists
    p.on_sp_tracks(no, entry("youtube", "PL1", "Mix"), songs, QString());
    QTest::qWait(20);
    EXPECT_EQ(p.sp_mode, u8("playlists"));
    EXPECT_EQ(p.results.size(), 1u);

    // Errors and empty playlists say so and leave the table.
    key(Qt::Key_Return);
    p.on_sp_tracks(p._sp_track_req, entry("youtube", "PL1", "Mix"), {}, u8("נכשל"));
    EXPECT_EQ(p.status->text(), u8("🔴 נכשל"));
    key(Qt::Key_Return);
    p.on_sp_tracks(p._sp_track_req, entry("youtube", "PL1", "Mix"), {}, QString());
    EXPECT_EQ(p.status->text(), u8("🔴 הפלייליסט ריק"));
    EXPECT_EQ(p.results.size(), 1u);

    // Esc in the middle of a build leaves the playlist view; the step already scheduled does nothing.
    key(Qt::Key_Return);
    songs.resize(26, {u8("Ghost"), u8("Extra")});
    p.on_sp_tracks(p._sp_track_req, entry("youtube", "PL1", "Mix"), songs, QString());
    p._sp_build_step();
    key(Qt::Key_Escape);
    EXPECT_FALSE(p.sp_mode.has_value());
    QTest::qWait(20);
    EXPECT_FALSE(p.sp_mode.has_value());
    EXPECT_EQ(p.edit->text(), u8("tune"));
}

TEST_F(ShoppingList, MissingSongSearchAndTheEscLadder) {
    SearchPopup& p = popup();
    open({{u8("Have"), u8("Golden Tune")}, {u8("Gone Band & Co"), u8("Missing (Extended Mix)")}, {u8("Tg"), u8("Post")}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.sp_mode == u8("list"); }, 5000));
    const QString summary = p.status->text();

    // Enter on a missing song searches it; Esc brings the list back as it was.
    p._select_row(1);
    key(Qt::Key_Return);
    EXPECT_FALSE(p.sp_mode.has_value());
    EXPECT_EQ(p.edit->text(), u8("Gone Band Missing"));
    EXPECT_EQ(p.status->text(), u8("מחפש את השיר החסר · Esc חוזר לרשימת הקניות"));
    key(Qt::Key_Escape);
    EXPECT_EQ(p.sp_mode, u8("list"));
    EXPECT_EQ(p.edit->text(), QString());
    EXPECT_EQ(p.table->currentIndex().row(), 1);
    EXPECT_EQ(lit(), QStringList{u8("youtube")});
    EXPECT_EQ(p.status->text(), summary);
    EXPECT_TRUE(p.bulk_btn->isVisibleTo(&p));

    // The bulk question, then the playlists, then the search typed before, then hidden.
    p._bulk_confirm = std::vector<TrackPtr>{};
    p._bulk_confirm_text = u8("question");
    p.update_status();
    key(Qt::Key_Escape);
    EXPECT_FALSE(p._bulk_confirm.has_value());
    EXPECT_EQ(p.sp_mode, u8("list"));
    key(Qt::Key_Escape);
    EXPECT_EQ(p.sp_mode, u8("playlists"));
    EXPECT_FALSE(p.bulk_btn->isVisibleTo(&p));
    EXPECT_TRUE(p.status->text().startsWith(u8("🔴 פלייליסט אחד ל-'techno'")));
    key(Qt::Key_Escape);
    EXPECT_FALSE(p.sp_mode.has_value());
    EXPECT_EQ(p.edit->text(), u8("tune"));
    EXPECT_TRUE(p.isVisible());
    key(Qt::Key_Escape);
    EXPECT_FALSE(p.isVisible());
}

}  // namespace
}  // namespace quarlo::test
