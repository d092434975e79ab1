// The search window driven as the DJ drives it: the shortcut opens it over the DJ software, keys
// go to the search box and are taken by the window's filter, the views step with Tab, and the
// table, the status line and the song-now line follow.
#include "popup_fixture.h"
#include "u8_text.h"
#include "core/edition.h"
#include "support/fake_sysutil.h"
#include "support/song_library.h"
#include "text/bidi.h"
#include "text/keys.h"
#include "ui/delegates.h"
#include "ui/formats.h"
#include "ui/palette.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

namespace quarlo::test {
namespace {

const WindowId DJ_WINDOW(0xD1);

QString music(const char* name) { return QStringLiteral("C:\\Music\\") + u8(name) + QStringLiteral(".mp3"); }

std::vector<IndexSong> default_songs(double now) {
    // An hour ago, but never before today's midnight: the "today" label must not depend on the hour.
    const double today = double(QDateTime(QDate::currentDate(), QTime(0, 0)).toSecsSinceEpoch());
    return {
        {music("nights"), "Summer Nights", "DJ Alpha", 128, "Am", 320, 9'000'000, std::max(now - 3600, today)},
        {music("love"), "Summer Love", "Beta", 124, "Em", 128, 4'000'000, now - 86400 * 3},
        {music("time"), "Summertime", "Gamma", 126, "C", 320, 11'000'000},
        {music("winter"), "Winter Song", "Delta", 90, "Bm"},
        {music("shemesh"), "שמש של קיץ", "עומר אדם", 100, "Dm"},
        {music("kayitz"), "קיץ", "נועה", 0, ""},
    };
}

class SearchWindow : public ::testing::Test {
protected:
    void SetUp() override {
        FakeSysUtil& os = fake_os();
        os.windows = {FakeSysUtil::Window{DJ_WINDOW, QStringLiteral("Traktor"), QStringLiteral("Traktor"),
                                          QStringLiteral("traktor.exe"), QRect(0, 0, 1920, 1080)}};
        os.foreground = DJ_WINDOW;
        os.brought_forward.clear();
        now = double(QDateTime::currentSecsSinceEpoch());
        world.set_songs(default_songs(now));
    }
    void TearDown() override {
        if (world.popup) world.popup->hide();
    }

    SearchPopup& popup() { return *world.popup; }

    // The shortcut, pressed while the DJ software is the front window.
    void open() {
        if (!dj.isVisible()) dj.show();
        dj.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dj));
        popup().toggle();
        ASSERT_TRUE(popup().isVisible());
        ASSERT_TRUE(QTest::qWaitForWindowActive(&popup()));
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), popup().edit, 2000);
    }
    // A key as the DJ presses it: to the widget that has the keyboard.
    void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget();
        ASSERT_EQ(target, popup().edit);
        QTest::keyClick(target, Qt::Key(key), mods);
    }
    // Typed letters, Hebrew ones too, as key events with their text.
    void type(const QString& text) {
        QWidget* target = QApplication::focusWidget();
        ASSERT_EQ(target, popup().edit);
        for (const QChar c : text) {
            const int key = c.isLetter() && c.unicode() < 128 ? c.toUpper().unicode() : c.unicode();
            QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
            QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
            QApplication::sendEvent(target, &down);
            QApplication::sendEvent(target, &up);
        }
    }
    void search(const QString& text, std::size_t rows) {
        type(text);
        QTRY_COMPARE_WITH_TIMEOUT(popup().results.size(), rows, 2000);
    }
    int current() const { return world.popup->table->currentIndex().row(); }
    QString current_title() const { return world.popup->results.at(std::size_t(current()))->title; }
    QList<int> selected_rows() const {
        QList<int> rows;
        for (const QModelIndex& i : world.popup->table->selectionModel()->selectedRows()) rows << i.row();
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    TrackPtr song(const char* title) const {
        for (const TrackPtr& t : *world.library->tracks())
            if (t->title == u8(title)) return t;
        return nullptr;
    }
    // Searches "sum" and picks two rows, the second as the current one; their titles.
    std::pair<QString, QString> pick_two() {
        search(QStringLiteral("sum"), 3);
        press(Qt::Key_Down);
        press(Qt::Key_Down, Qt::ShiftModifier);
        return {current_title(), popup().results[1]->title};
    }
    // The same two songs still picked, the first still current.
    void expect_picked(const std::pair<QString, QString>& pick) {
        EXPECT_EQ(current_title(), pick.first);
        QStringList still;
        for (int r : selected_rows()) still << popup().results[std::size_t(r)]->title;
        EXPECT_EQ(still.size(), 2);
        EXPECT_TRUE(still.contains(pick.second));
    }

    PopupWorld world;
    QWidget dj;  // stands in for the DJ software's window
    double now = 0;
};

TEST_F(SearchWindow, BuiltHiddenWithItsFixedState) {
    world.settings->set("pinned", true);
    world.settings->set("popup_size", nlohmann::ordered_json::array({500, 200}));
    SearchPopup& p = world.make_popup();
    EXPECT_FALSE(p.isVisible());
    EXPECT_EQ(p.mode(), "search");
    EXPECT_TRUE(world.counted.isEmpty());
    EXPECT_FALSE(p.star->property("active").isValid());
    EXPECT_FALSE(p.edit->property("dim").isValid());
    EXPECT_EQ(p.model->rowCount(), 0);
    for (int c = 0; c < ui::COL_COUNT; ++c)
        EXPECT_EQ(p.model->headerData(c, Qt::Horizontal).toString(), ui::COLS[c]);
    EXPECT_TRUE(p.hint->text().startsWith(QChar(0x200F)));
    EXPECT_TRUE(p.pin->isChecked());
    EXPECT_TRUE(p.status->text().isEmpty());  // building the window wrote no pin message
    // Raised to the minimum, which is wider where the top row needs it (the full profile).
    EXPECT_EQ(p.size(), QSize(std::max(620, p.minimumWidth()), 300));
    EXPECT_EQ(p.minimumHeight(), 300);
    EXPECT_EQ(p.settings_btn->toolTip(), u8("הגדרות — דקים, עברית, ספרייה ועוד"));
    EXPECT_EQ(p.src_btns.size(), edition::TESTER ? 0u : 3u);
    EXPECT_EQ(p._sp_track_req, -1);
    EXPECT_EQ(p.last_loaded(), nullptr);
    EXPECT_EQ(p.loaded_at(), 0.0);
    EXPECT_FALSE(p.offer_row->isVisibleTo(&p));
    EXPECT_FALSE(p.tag_row->isVisibleTo(&p));
    // Nothing but the search box can take the keyboard.
    for (QWidget* w : p.findChildren<QWidget*>()) {
        if (w != p.edit && w->isVisibleTo(&p)) {
            EXPECT_EQ(w->focusPolicy() & Qt::TabFocus, 0) << w->metaObject()->className();
        }
    }

    world.popup.reset();
    EXPECT_EQ(world.make_popup(1).settings_btn->toolTip(), u8("הגדרות — טלגרם, דקים, עברית, ספרייה ועוד"));
}

TEST_F(SearchWindow, ShortcutOpensOverTheDjWindowAndEscGivesItBack) {
    world.make_popup(1);
    open();
    EXPECT_EQ(popup().prev_fg, DJ_WINDOW);
    EXPECT_EQ(world.telegram_loads, 1);
    EXPECT_EQ(popup().size(), QSize(960, 470));
    // Low and centred on the screen: the half of a negative gap goes toward minus infinity.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(popup().pos(), QPoint(screen.x() + ui::floor_div(screen.width() - 960, 2),
                                    screen.y() + screen.height() - 470 - 16));
    EXPECT_EQ(popup().star->property("active"), QVariant(false));
    EXPECT_EQ(popup().edit->property("dim"), QVariant(false));
    EXPECT_EQ(popup().status->text(), u8("6 שירים  |  טלגרם: 0"));

    search(QStringLiteral("sum"), 3);
    press(Qt::Key_Escape);
    EXPECT_FALSE(popup().isVisible());
    ASSERT_FALSE(fake_os().brought_forward.empty());
    EXPECT_EQ(fake_os().brought_forward.back(), DJ_WINDOW);

    // Opened again: a fresh search box and an empty table.
    open();
    EXPECT_TRUE(popup().edit->text().isEmpty());
    EXPECT_TRUE(popup().results.empty());
}

// Prepared while hidden: nothing shows and nothing of an opening runs; the opening after it is
// the usual one.
TEST_F(SearchWindow, PreparedAheadNothingShowsAndTheOpeningIsTheUsualOne) {
    world.make_popup(1);
    struct ShowCount : QObject {
        int shown = 0;
        bool eventFilter(QObject*, QEvent* ev) override {
            if (ev->type() == QEvent::Show) ++shown;
            return false;
        }
    } shows;
    popup().installEventFilter(&shows);
    popup().prepare_first_opening();
    QCoreApplication::processEvents();
    EXPECT_FALSE(popup().isVisible());
    EXPECT_EQ(shows.shown, 0);
    ASSERT_TRUE(popup().windowHandle());
    EXPECT_FALSE(popup().windowHandle()->isVisible());
    EXPECT_EQ(world.telegram_loads, 0);
    EXPECT_EQ(popup().prev_fg, WindowId());
    EXPECT_TRUE(fake_os().brought_forward.empty());
    popup().prepare_first_opening();  // once is enough; again changes nothing
    EXPECT_EQ(shows.shown, 0);

    open();
    EXPECT_EQ(shows.shown, 1);
    EXPECT_EQ(popup().prev_fg, DJ_WINDOW);
    EXPECT_EQ(world.telegram_loads, 1);
    EXPECT_EQ(popup().size(), QSize(960, 470));
    search(QStringLiteral("sum"), 3);
}

TEST_F(SearchWindow, TypingSearchesOnceAfterThePause) {
    world.make_popup();
    open();
    type(QStringLiteral("sum"));
    EXPECT_TRUE(popup().results.empty());
    EXPECT_TRUE(popup().timer->isActive());
    QTRY_COMPARE_WITH_TIMEOUT(popup().results.size(), std::size_t(3), 2000);
    EXPECT_EQ(popup().model->headerData(0, Qt::Horizontal).toString(), u8("שיר  ·  3 שירים ברשימה · 💻 3 במחשב"));
    EXPECT_EQ(current(), 0);

    for (int i = 0; i < 3; ++i) press(Qt::Key_Backspace);
    QTRY_VERIFY_WITH_TIMEOUT(popup().results.empty(), 2000);
    EXPECT_EQ(popup().model->headerData(0, Qt::Horizontal).toString(), u8("שיר"));

    // Hebrew finds Hebrew; English typed on the Hebrew layout is swapped by the search.
    search(u8("קיץ"), 2);
}

TEST_F(SearchWindow, ArrowsMoveAndExtendTheSelection) {
    world.make_popup();
    open();
    search(QStringLiteral("sum"), 3);
    const struct {
        int key;
        Qt::KeyboardModifiers mods;
        int row;
    } steps[] = {
        {Qt::Key_Down, {}, 1},     {Qt::Key_Down, {}, 2},     {Qt::Key_Down, {}, 0},  // wraps
        {Qt::Key_Up, {}, 2},       {Qt::Key_PageUp, {}, 0},   {Qt::Key_PageUp, {}, 0},  // stops
        {Qt::Key_PageDown, {}, 2}, {Qt::Key_Down, Qt::ControlModifier, 0},
    };
    for (const auto& s : steps) {
        press(s.key, s.mods);
        EXPECT_EQ(current(), s.row) << s.key;
        EXPECT_EQ(selected_rows(), QList<int>({s.row}));
    }
    press(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(current(), 1);
    EXPECT_EQ(selected_rows(), QList<int>({0, 1}));
    EXPECT_EQ(bidi::strip(popup().status->text()), u8("סומנו 2 שירים  ·  Shift+↑ מוסיף אותם ל-Preparation"));
    EXPECT_EQ(popup().selected_tracks().size(), 2u);
    press(Qt::Key_Down);
    EXPECT_EQ(selected_rows(), QList<int>({2}));
    EXPECT_EQ(popup().edit->text(), "sum");  // the box never saw the keys
    // A count of marked songs never outlives the marking: one row picked again...
    EXPECT_FALSE(popup().status->text().startsWith(u8("סומנו")));
    // ...or a later search that shows other rows (here as many as were marked).
    press(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(bidi::strip(popup().status->text()), u8("סומנו 3 שירים  ·  Shift+↑ מוסיף אותם ל-Preparation"));
    type(QStringLiteral("mer"));
    QTRY_VERIFY_WITH_TIMEOUT(!popup().status->text().startsWith(u8("סומנו")), 2000);
    EXPECT_EQ(selected_rows(), QList<int>({0}));
}

TEST_F(SearchWindow, ShiftArrowsAskForDecks) {
    world.telegram_songs = std::make_shared<const std::vector<TrackPtr>>(
        std::vector<TrackPtr>{telegram_song(QStringLiteral("Summer Vibes"), QStringLiteral("Zeta"), 1)});
    world.make_popup(1);
    QSignalSpy decks(&popup(), &SearchPopup::deckRequested);
    open();
    search(QStringLiteral("sum"), 4);
    ASSERT_EQ(popup().results.back()->source, "telegram");
    EXPECT_EQ(popup().model->text(3, 0), u8("📥  ") + popup().results.back()->display);  // one group: no group name

    // The loader reads the picked song when the request comes.
    TrackPtr asked;
    QObject::connect(&popup(), &SearchPopup::deckRequested, &popup(), [&] { asked = popup().selected_track(); });
    press(Qt::Key_Down);
    press(Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(asked, popup().results[1]);
    press(Qt::Key_Right, Qt::ShiftModifier);
    world.settings->set("swap", true);
    press(Qt::Key_Left, Qt::ShiftModifier);
    press(Qt::Key_Up, Qt::ShiftModifier);
    ASSERT_EQ(decks.size(), 4);
    EXPECT_EQ(decks[0][0].toInt(), 0);
    EXPECT_EQ(decks[1][0].toInt(), 1);
    EXPECT_EQ(decks[2][0].toInt(), 1);
    EXPECT_EQ(decks[3][0].toInt(), ui::PREP);

    // A Telegram song is not on this computer yet: a message, no load.
    press(Qt::Key_Up);
    press(Qt::Key_Up);
    ASSERT_EQ(popup().selected_track()->source, "telegram");
    press(Qt::Key_Right, Qt::ShiftModifier);
    press(Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(decks.size(), 4);
    EXPECT_EQ(popup().status->text(), u8("אין כאן שירים שנמצאים במחשב — שירים מטלגרם צריך להוריד קודם (Enter)."));

    press(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(selected_rows(), QList<int>({0, 1, 2, 3}));
    EXPECT_EQ(bidi::strip(popup().status->text()), u8("סומנו 3 שירים  ·  Shift+↑ מוסיף אותם ל-Preparation"));
    EXPECT_FALSE(popup().edit->hasSelectedText());
}

TEST_F(SearchWindow, AKeyPressedRightAfterTypingActsOnTheNewSearch) {
    world.make_popup();
    open();
    search(QStringLiteral("sum"), 3);
    press(Qt::Key_Down);
    TrackPtr asked;
    std::vector<TrackPtr> prepped;
    QObject::connect(&popup(), &SearchPopup::deckRequested, &popup(), [&](int deck) {
        if (deck == ui::PREP) prepped = popup().selected_tracks();
        else asked = popup().selected_track();
    });
    // The keys come before the search timer of the new text fires, as they do from a fast hand
    // or a busy computer.
    popup().edit->clear();
    type(QStringLiteral("winter"));
    press(Qt::Key_Left, Qt::ShiftModifier);
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->title, "Winter Song");
    popup().edit->clear();
    type(QStringLiteral("summertime"));
    press(Qt::Key_Up, Qt::ShiftModifier);
    ASSERT_EQ(prepped.size(), 1u);
    EXPECT_EQ(prepped[0]->title, "Summertime");
    popup().edit->clear();
    type(QStringLiteral("sum"));
    press(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(popup().selected_tracks().size(), 3u) << "every song of the new search is marked";
}

TEST_F(SearchWindow, CtrlZPinsInTheHebrewLayout) {
    world.make_popup();
    open();
    // Ctrl with the key that carries Z, while the Hebrew layout types ז on it.
    QKeyEvent press_z(QEvent::KeyPress, 0x05D6, Qt::ControlModifier, 0, 90, 0, u8("ז"));
    QApplication::sendEvent(QApplication::focusWidget(), &press_z);
    EXPECT_TRUE(popup().pinned());
    EXPECT_TRUE(world.settings->flag("pinned"));
    EXPECT_EQ(popup().status->text(), u8("החלון נעוץ 📌 — נשאר פתוח גם אחרי טעינה"));
    EXPECT_TRUE(popup().edit->text().isEmpty());
    // Without Ctrl the letter is typed.
    type(QStringLiteral("z"));
    EXPECT_EQ(popup().edit->text(), "z");
    EXPECT_TRUE(popup().pinned());
}

TEST_F(SearchWindow, TabStepsThroughTheViewsAndBack) {
    const TrackPtr a = song("Summer Nights");
    History history([a, this] {
        const QStringList set = {a->path, song("Summer Love")->path, song("Summertime")->path};
        return std::vector<library::HistorySet>{{QStringLiteral("one"), set}, {QStringLiteral("two"), set}};
    }, [] { return false; });
    world.make_popup();
    popup().history = &history;
    open();
    popup().set_last_loaded(a);
    search(QStringLiteral("win"), 1);

    press(Qt::Key_Tab);
    EXPECT_EQ(popup().mode(), "star");
    EXPECT_EQ(world.counted, QStringList({"mode_star"}));
    EXPECT_EQ(popup().star->property("active"), QVariant(true));
    EXPECT_EQ(popup().edit->property("dim"), QVariant(true));
    EXPECT_TRUE(popup().edit->text().isEmpty());
    ASSERT_FALSE(popup().results.empty());
    EXPECT_EQ(popup().results.front()->title, "Summer Love");
    EXPECT_TRUE(popup().model->text(0, 0).contains(u8("   ⭐ ")));
    EXPECT_EQ(popup().status->text(), u8("★ המלצות אחרי (השיר האחרון שטענת): ") + a->display);

    // 🌍 has no source of DJ-set neighbours here and stays shut; 🎯 opens.
    press(Qt::Key_Tab);
    EXPECT_EQ(popup().mode(), "match");
    EXPECT_EQ(popup().star->property("active"), QVariant(false));
    EXPECT_EQ(popup().match_btn->property("active"), QVariant(true));
    EXPECT_TRUE(popup().status->text().startsWith(u8("🎯 מתאימים ל(השיר האחרון שטענת): ") + a->display));

    press(Qt::Key_Tab);
    EXPECT_EQ(popup().mode(), "new");
    EXPECT_EQ(popup().results.size(), 2u);
    EXPECT_EQ(popup().model->text(0, 0), a->display + u8("   🆕 היום"));
    EXPECT_EQ(world.counted, QStringList({"mode_star", "mode_match", "mode_new"}));

    // Back to the plain search: the query typed before the first Tab, and the window closes.
    press(Qt::Key_Tab);
    EXPECT_EQ(popup().mode(), "search");
    EXPECT_EQ(popup().edit->text(), "win");
    EXPECT_EQ(popup().results.size(), 1u);
    EXPECT_FALSE(popup().isVisible());

    open();
    press(Qt::Key_Backtab);
    EXPECT_EQ(popup().mode(), "new");
    press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(popup().mode(), "match");
}

TEST_F(SearchWindow, ViewsThatCannotOpenChangeNothing) {
    world.make_popup();
    History empty_history({}, [] { return false; });
    popup().history = &empty_history;
    open();
    search(QStringLiteral("sum"), 3);
    const auto rows = popup().results;

    // A selected song of this computer is the reference, but the history knows nothing after it.
    popup().show_recommendations();
    EXPECT_EQ(popup().mode(), "search");
    EXPECT_EQ(popup().results, rows);
    EXPECT_EQ(popup().status->text(), u8("אין עדיין המלצות אחרי ") + rows[0]->display);

    // A song without a tempo cannot be matched.
    popup().set_last_loaded(song("קיץ"));
    popup().show_matches();
    EXPECT_EQ(popup().mode(), "search");
    EXPECT_EQ(popup().status->text(), u8("🎯 לשיר ") + song("קיץ")->display + u8(" אין BPM או סולם בספרייה — אי אפשר להתאים"));
    EXPECT_EQ(popup().edit->text(), "sum");
    EXPECT_TRUE(world.counted.isEmpty());
}

TEST_F(SearchWindow, TypingFiltersTheNewSongsView) {
    world.make_popup();
    open();
    popup().new_btn->click();
    EXPECT_EQ(popup().mode(), "new");
    EXPECT_EQ(popup().results.size(), 2u);
    EXPECT_EQ(popup().status->text(), u8("🆕 2 שירים נכנסו למחשב ב-30 הימים האחרונים · הקלד כדי לסנן"));
    type(QStringLiteral("love"));
    QTRY_COMPARE_WITH_TIMEOUT(popup().results.size(), std::size_t(1), 2000);
    EXPECT_EQ(popup().mode(), "new");
    EXPECT_EQ(popup().model->text(0, 0), song("Summer Love")->display + u8("   🆕 לפני 3 ימים"));
    EXPECT_EQ(popup().status->text(), u8("🆕 1 מתוך 2 השירים החדשים מתאימים לחיפוש"));
}

TEST_F(SearchWindow, LibraryChangeKeepsThePickedSong) {
    world.make_popup();
    open();
    const auto pick = pick_two();

    // A scan adds a song that lists before the pick.
    auto songs = default_songs(now);
    songs.push_back({music("aaa"), "Summer Aaa", "Aaa", 0, "", 320, 1, 0});
    world.set_songs(songs);
    ASSERT_EQ(popup().results.size(), 4u);
    expect_picked(pick);

    // The picked song is gone: the first row.
    songs.erase(std::remove_if(songs.begin(), songs.end(), [&](const IndexSong& s) { return s.title == pick.first; }),
                songs.end());
    world.set_songs(songs);
    EXPECT_EQ(popup().results.size(), 3u);
    EXPECT_EQ(current(), 0);
}

TEST_F(SearchWindow, BackgroundReloadKeepsThePickedSong) {
    world.make_popup();
    open();
    const auto pick = pick_two();

    // Another DJ program's collection gains a song that lists before the pick. Its reload runs on
    // a worker, which tells the window through the event loop, as the program wires it.
    world.library->on_change = [this] {
        QMetaObject::invokeMethod(world.popup.get(), [this] { world.popup->on_library_changed(); }, Qt::QueuedConnection);
    };
    const QString song_file = world.dir.filePath(QStringLiteral("aaa.mp3"));
    QFile f(song_file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    world.library->readers.rekordbox_find_xml = [&](const Settings*) -> std::optional<QString> { return song_file; };
    world.library->readers.rekordbox_load = [&](const QString&, const Settings*) {
        library::CollectionData d;
        Track t{.path = song_file, .title = QStringLiteral("Summer Aaa"), .artist = QStringLiteral("Aaa")};
        t.in_rekordbox = true;
        d.songs.insert_or_assign(library::path_key(song_file), test::record_of(t));
        return d;
    };
    world.library->reload_nml_if_changed();
    QTRY_COMPARE_WITH_TIMEOUT(popup().results.size(), std::size_t(4), 5000);
    world.library->wait_reloads();
    expect_picked(pick);
}

TEST_F(SearchWindow, HeaderSortKeepsThePickedSong) {
    world.make_popup();
    open();
    search(QStringLiteral("sum"), 3);
    const QStringList own = {popup().results[0]->title, popup().results[1]->title, popup().results[2]->title};
    while (current_title() != "Summertime") press(Qt::Key_Down);

    popup().table->horizontalHeader()->sectionClicked(ui::COL_BPM);
    EXPECT_EQ(popup().model->headerData(ui::COL_BPM, Qt::Horizontal).toString(), u8("BPM ▲"));
    EXPECT_EQ(popup().results[0]->title, "Summer Love");
    EXPECT_EQ(current_title(), "Summertime");
    popup().on_header_click(ui::COL_BPM);
    EXPECT_EQ(popup().model->headerData(ui::COL_BPM, Qt::Horizontal).toString(), u8("BPM ▼"));
    EXPECT_EQ(popup().results[0]->title, "Summer Nights");
    popup().on_header_click(ui::COL_SIZE);  // not a sort column
    popup().on_header_click(ui::COL_BPM);
    EXPECT_EQ(popup().model->headerData(ui::COL_BPM, Qt::Horizontal).toString(), "BPM");
    EXPECT_EQ((QStringList{popup().results[0]->title, popup().results[1]->title, popup().results[2]->title}), own);
    EXPECT_EQ(current_title(), "Summertime");
}

TEST_F(SearchWindow, UntrustedNamesAreShownAsText) {
    auto songs = default_songs(now);
    songs.push_back({music("evil"), "<img src=x onerror=alert(1)>", "<b>Evil</b>", 120, "Am"});
    world.set_songs(songs);
    world.make_popup();
    const TrackPtr evil = song("<img src=x onerror=alert(1)>");
    popup().set_last_loaded(evil);
    popup().update_now_line();
    const QString html = popup().now_line->text();
    EXPECT_FALSE(html.contains(QStringLiteral("<img"))) << html.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("<b>Evil")));
    QTextDocument doc;
    doc.setHtml(html);
    EXPECT_TRUE(doc.toPlainText().contains(evil->display)) << doc.toPlainText().toStdString();

    popup().show_message(evil->display);
    EXPECT_EQ(popup().status->textFormat(), Qt::PlainText);
    EXPECT_EQ(popup().status->text(), evil->display);
}

TEST_F(SearchWindow, MessagesShareOneTimer) {
    world.make_popup();
    popup().show_message(QStringLiteral("first"));
    QTest::qWait(600);
    popup().show_message(QStringLiteral("second"));
    const auto timers = popup().findChildren<QTimer*>();
    int active = 0;
    for (QTimer* t : timers)
        if (t->isActive() && t->interval() == 4000) {
            ++active;
            EXPECT_GT(t->remainingTime(), 3700);  // the second message stays its full time
        }
    EXPECT_EQ(active, 1);
}

TEST_F(SearchWindow, SizeAndPlaceAreRemembered) {
    world.make_popup();
    open();
    popup().resize(1000, 500);
    QTRY_VERIFY_WITH_TIMEOUT(!world.settings->value("popup_size").is_null(), 2000);
    EXPECT_EQ(world.settings->value("popup_size"), nlohmann::ordered_json::array({1000, 500}));
    EXPECT_EQ(world.settings->value("popup_pos"), nlohmann::ordered_json::array({popup().x(), popup().y()}));

    // Moves of the program's own save nothing; a move by the user is saved once it ends.
    world.settings->set("popup_pos", nullptr);
    popup().move(40, 30);
    QTest::qWait(500);
    EXPECT_TRUE(world.settings->value("popup_pos").is_null());
    popup()._user_moving = true;
    popup().move(50, 35);
    QTRY_VERIFY_WITH_TIMEOUT(!world.settings->value("popup_pos").is_null(), 2000);
    EXPECT_EQ(world.settings->value("popup_pos"), nlohmann::ordered_json::array({50, 35}));
    EXPECT_FALSE(popup()._user_moving);

    // Parked off every screen by a deck load: the size is saved, the place is not.
    popup().move(-30000, -30000);
    popup()._save_geometry();
    EXPECT_EQ(world.settings->value("popup_pos"), nlohmann::ordered_json::array({50, 35}));

    popup().reset_position();
    EXPECT_TRUE(world.settings->value("popup_pos").is_null());
    EXPECT_EQ(popup().pos(), popup().home_position());
}

TEST_F(SearchWindow, HidesWhenAnotherWindowTakesTheKeyboard) {
    world.make_popup();
    open();
    QWidget other;
    other.show();
    other.activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(!popup().isVisible(), 2000);

    popup().pin->setChecked(true);
    open();
    other.activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(!popup().isActiveWindow(), 2000);
    QTest::qWait(300);
    EXPECT_TRUE(popup().isVisible());
    // The shortcut brings a pinned window forward, and hides it when it is in front.
    popup().toggle();
    EXPECT_TRUE(popup().isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(popup().isActiveWindow(), 2000);
    popup().toggle();
    EXPECT_FALSE(popup().isVisible());
}

TEST_F(SearchWindow, ReopenedAtOnceItIsNotHiddenByTheClosedWindowsDeactivation) {
    world.make_popup();
    open();
    popup().hide_popup(true);
    dj.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dj));
    // The shortcut again; before the new showing has the keyboard, the check the close left
    // behind runs.
    popup().toggle();
    ASSERT_TRUE(popup().isVisible());
    if (popup().isActiveWindow()) GTEST_SKIP() << "the platform activated the window at once";
    popup()._hide_if_inactive();
    EXPECT_TRUE(popup().isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&popup()));
    QTest::qWait(300);
    EXPECT_TRUE(popup().isVisible());
}

TEST_F(SearchWindow, ShownAgainByAPlainShowItIsNotHiddenByTheEarlierDeactivation) {
    // The deck loader and the panels show the window again without the shortcut's path.
    world.make_popup();
    open();
    popup().hide();
    dj.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dj));
    popup().show();
    ASSERT_TRUE(popup().isVisible());
    if (popup().isActiveWindow()) GTEST_SKIP() << "the platform activated the window at once";
    popup()._hide_if_inactive();
    EXPECT_TRUE(popup().isVisible());
}

TEST_F(SearchWindow, KeyTagsArePaintedAndFramed) {
    world.make_popup();
    open();
    popup().set_last_loaded(song("Summer Nights"));  // Am is the key now
    search(QStringLiteral("sum"), 3);
    const QImage shot = popup().table->viewport()->grab().toImage();
    for (int r = 0; r < 3; ++r) {
        const TrackPtr t = popup().results[std::size_t(r)];
        const QRect cell = popup().table->visualRect(popup().model->index(r, ui::COL_KEY));
        const QFont bold = [&] {
            QFont f = popup().table->font();
            f.setBold(true);
            return f;
        }();
        const QRect tag = KeyDelegate::tag_rect(cell, QFontMetrics(bold).horizontalAdvance(t->key));
        const auto soft = keys::key_soft(t->key);
        ASSERT_TRUE(soft);
        const QColor inside = shot.pixelColor(tag.left() + 4, tag.center().y());
        const QColor frame = shot.pixelColor(tag.left() - 2, tag.center().y());
        if (r == 0) continue;  // the selected row's highlight is not the point here
        EXPECT_EQ(inside, QColor(soft->background.r, soft->background.g, soft->background.b)) << r;
        const int match = popup().model->key_match(r);
        if (match) EXPECT_GT(frame.lightness(), 200) << r;
        else EXPECT_LT(frame.lightness(), 100) << r;
    }
}


// The song-now line and the song the views start from, by the now_source rule.
TEST_F(SearchWindow, SongNowFollowsTheLastLoadOrTheBroadcast) {
    world.make_popup();
    SearchPopup& p = popup();
    double clock = 100.0;
    p.clock = [&] { return clock; };
    std::optional<OnAir> air;
    const auto line = [&] {
        p.nowplaying = air ? std::function<OnAir()>([&] { return *air; }) : std::function<OnAir()>();
        p.update_now_line();
        QTextDocument doc;
        doc.setHtml(p.now_line->text());
        return doc.toPlainText();
    };
    const QString rlm = QStringLiteral("\u200F");
    const TrackPtr nights = song("Summer Nights"), love = song("Summer Love");
    const QString unknown = rlm + u8("▶ השיר שמתנגן עכשיו: לא ידוע — הדלק Broadcast ב-Traktor");
    const QString waiting = rlm + u8("▶ השיר שמתנגן עכשיו: מחכה להחלפת שיר ב-Traktor…");
    const QString loaded = rlm + u8("השיר האחרון שטענת: ") + love->display + u8("   \u2066124 BPM\u2069   \u2066Em\u2069 ");
    const QString on_air = rlm + u8("▶ השיר שמתנגן עכשיו: ") + nights->display +
                           u8("   \u2066128 BPM\u2069   \u2066Am\u2069 ");

    EXPECT_EQ(line(), unknown);
    air = OnAir{{}, {}, {}, 0.0, true};
    EXPECT_EQ(line(), waiting);
    p.set_last_loaded(love);  // loaded at 100
    EXPECT_EQ(line(), loaded);
    air = OnAir{QStringLiteral("DJ Alpha"), QStringLiteral("Summer Nights"), {}, 50.0, true};
    EXPECT_EQ(line(), loaded);  // the load is newer
    air->since = 150.0;
    EXPECT_EQ(line(), on_air);
    EXPECT_EQ(p.reference_track().second, u8("מתנגן עכשיו"));
    air->since = 100.0;
    EXPECT_EQ(line(), on_air);  // a tie goes to the broadcast

    world.settings->set("now_source", "load");
    EXPECT_EQ(line(), loaded);
    world.settings->set("now_source", "broadcast");
    air->since = 10.0;
    EXPECT_EQ(line(), on_air);
    air->connected = false;
    EXPECT_EQ(line(), loaded + u8(" (Broadcast כבוי)"));
    world.settings->set("now_source", "");

    // A broadcast song the library does not have: its own title, never the last load's name,
    // and the table marks no key after a song that is not playing.
    air = OnAir{QStringLiteral("Nobody"), QStringLiteral("<i>Not Here</i>"), {}, 200.0, true};
    EXPECT_EQ(line(), rlm + u8("▶ השיר שמתנגן עכשיו: <i>Not Here</i>"));
    EXPECT_EQ(p.playing_track(), nullptr);
    EXPECT_EQ(p.reference_track(), std::make_pair(love, u8("השיר האחרון שטענת")));
}

TEST_F(SearchWindow, SongChangeRefillsTheTableKeepingTheRow) {
    world.make_popup();
    open();
    search(QStringLiteral("sum"), 3);
    press(Qt::Key_Down);
    OnAir air{QStringLiteral("Beta"), QStringLiteral("Summer Love"), {}, 1.0, true};
    popup().nowplaying = [&] { return air; };
    popup().on_now_playing(air.artist, air.title);
    EXPECT_EQ(current(), 1);
    // Summer Love (Em) is on air: Summer Nights (Am) is a harmonic match.
    for (int r = 0; r < 3; ++r) {
        const QString key = popup().results[std::size_t(r)]->key;
        const int expected = key == "Em" ? 2 : key == "Am" ? 1 : 0;  // C (8B) is no neighbour of Em (9A)
        EXPECT_EQ(popup().model->key_match(r), expected) << key.toStdString();
    }
}

TEST_F(SearchWindow, RowsDraggedFromTheSongColumn) {
    world.make_popup();
    QSignalSpy drags(&popup(), &SearchPopup::manualDrag);
    open();
    search(QStringLiteral("sum"), 3);
    QWidget* vp = popup().table->viewport();
    const QRect bpm = popup().table->visualRect(popup().model->index(1, ui::COL_BPM));
    const QRect name = popup().table->visualRect(popup().model->index(1, ui::COL_SONG));
    const int far = QApplication::startDragDistance() + 5;

    QTest::mousePress(vp, Qt::LeftButton, {}, bpm.center());
    QTest::mouseMove(vp, bpm.center() + QPoint(0, far));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, bpm.center() + QPoint(0, far));
    EXPECT_EQ(drags.size(), 0);

    QTest::mousePress(vp, Qt::LeftButton, {}, name.center());
    QMouseEvent move(QEvent::MouseMove, QPointF(name.center() + QPoint(far, 0)), QPointF(), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &move);
    ASSERT_EQ(drags.size(), 1);
    const auto dragged = drags[0][0].value<std::vector<TrackPtr>>();
    ASSERT_EQ(dragged.size(), 1u);
    EXPECT_EQ(dragged[0], popup().results[1]);
    EXPECT_FALSE(popup()._press);
    EXPECT_EQ(QApplication::focusWidget(), popup().edit);  // a click on a row leaves the keyboard in the box
}

TEST_F(SearchWindow, DeckLoadingRowsAndPreparationMarks) {
    world.make_popup();
    open();
    search(QStringLiteral("sum"), 3);
    popup().mark_prep_added({popup().results[2]});
    popup().fill(popup().unsorted);
    EXPECT_TRUE(popup().model->text(2, 0).startsWith(u8("✓ ")));
    EXPECT_FALSE(popup().model->text(0, 0).startsWith(u8("✓ ")));

    QSignalSpy tags(&popup(), &SearchPopup::tagAnswered);
    popup().show_tag_row(QStringLiteral("Tag List?"), false);
    EXPECT_TRUE(popup().tag_row->isVisible());
    EXPECT_FALSE(popup().tag_yes->isVisible());
    EXPECT_EQ(popup().tag_no->text(), u8("הבנתי"));
    popup().tag_no->click();
    ASSERT_EQ(tags.size(), 1);
    EXPECT_FALSE(tags[0][0].toBool());

    popup().pending_spot_text = QStringLiteral("keep this spot?");
    popup().show_spot_offer();
    EXPECT_TRUE(popup().offer_row->isVisible());
    popup().pending_spot_text.clear();
    popup().show_spot_offer();
    EXPECT_FALSE(popup().offer_row->isVisible());
}

TEST_F(SearchWindow, PressesOnTheFrameMoveOrResize) {
    world.make_popup();
    open();
    QWidget* frame = popup().findChild<QWidget*>(QStringLiteral("frame"));
    ASSERT_TRUE(frame);
    popup().auto_loading = true;
    QTest::mousePress(frame, Qt::LeftButton, {}, QPoint(popup().width() / 2, 11));
    EXPECT_FALSE(popup()._user_moving);
    popup().auto_loading = false;
    QTest::mousePress(frame, Qt::LeftButton, {}, QPoint(3, popup().height() / 2));  // the left edge: a resize
    EXPECT_FALSE(popup()._user_moving);
    QTest::mousePress(frame, Qt::LeftButton, {}, QPoint(popup().width() / 2, 11));
    EXPECT_TRUE(popup()._user_moving);
}

}  // namespace
}  // namespace quarlo::test
