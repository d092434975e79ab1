// The search window's row actions driven as the DJ drives them: the row menu, deleting to the
// trash with its question, and the Hebrew tag actions. Boxes and menus are answered by the
// window's injectable runners.
#include "popup_fixture.h"
#include "u8_text.h"
#include "support/fake_sysutil.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

namespace quarlo::test {
namespace {

// Runs each test on five small files on disk, listed in a search window that has already searched
// for "tune". Delete keys and right clicks go in as events or direct calls, and the window's
// run_box and run_menu callbacks answer them from `answer` and `choice`, noting what was shown.
// Both must be set before the action, because the callbacks read them while it runs. The outcome
// is then read from the fake system layer, the disk, the result list and the status line.
class RowActions : public ::testing::Test {
protected:
    // Also called again inside a test to start over, so it clears what the fake system layer
    // recorded and writes the files anew. It does not reset reveal_fails or folders_without_bin: a
    // test that sets one of these puts it back itself.
    void SetUp() override {
        FakeSysUtil& os = fake_os();
        os.recycle_bin = world.dir.filePath(QStringLiteral("bin"));
        QDir().mkpath(os.recycle_bin);
        os.trashed.clear();
        os.holders.clear();
        os.revealed.clear();
        os.running.clear();
        music = world.dir.filePath(QStringLiteral("music"));
        QDir().mkpath(music);
        std::vector<IndexSong> songs;
        for (const char* name : {"Alpha", "Bravo", "Charlie", "Delta", "Echo"}) {
            // Named like their titles, so that the search still finds them once their (empty) tags are read.
            const QString path = music + QStringLiteral("/Tune ") + QLatin1String(name) + QStringLiteral(".mp3");
            // The file closes at the end of each round, so all five are complete on disk before
            // the songs are handed over.
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("ID3");
            songs.push_back({path, QStringLiteral("Tune ") + QLatin1String(name), QStringLiteral("Artist")});
        }
        world.set_songs(songs);
        SearchPopup& p = world.make_popup();
        // Presses the button whose whole text equals `answer`. Any other text finds no button and
        // counts as closing the box.
        p.run_box = [this](QMessageBox& box) -> QAbstractButton* {
            ++questions;
            question = box.text();
            for (QAbstractButton* b : box.buttons())
                if (b->text() == answer) return b;
            return nullptr;  // closed
        };
        // Notes every item, with "-" for a separator, and picks by the start of the text, so that
        // a bare icon is enough. An empty choice needs its own check, since every text starts with
        // the empty string.
        p.run_menu = [this](QMenu& menu, const QPoint&) -> QAction* {
            EXPECT_TRUE(world.popup->_menu_open);
            menu_texts.clear();
            QAction* pick = nullptr;
            for (QAction* a : menu.actions()) {
                menu_texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
                if (!choice.isEmpty() && a->text().startsWith(choice)) pick = a;
            }
            return pick;
        };
        p.edit->setText(QStringLiteral("tune"));
        // Searching directly makes the results available at once, with no wait for typing to
        // settle.
        p.run_search();
        ASSERT_EQ(p.results.size(), 5u);
    }

    SearchPopup& popup() { return *world.popup; }
    QStringList titles() const {
        QStringList out;
        for (const TrackPtr& t : world.popup->results) out << t->title;
        return out;
    }
    int current() const { return world.popup->table->currentIndex().row(); }
    // Changes the selection only. The current index stays where it was, unlike a click on a row.
    void select(std::initializer_list<int> rows) {
        auto* sel = popup().table->selectionModel();
        sel->clearSelection();
        for (int r : rows)
            sel->select(popup().model->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    void press_delete() {
        // The key goes to the search field, where the DJ's typing goes, not to the table.
        // sendEvent returns after the key is handled, so the checks can follow at once.
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(popup().edit, &down);
    }
    // A right click on this row, answered by `choice`.
    void right_click(int row, const QString& pick = {}) {
        // Set on each call, so a click without a pick never reuses the choice of an earlier one.
        choice = pick;
        const QRect cell = popup().table->visualRect(popup().model->index(row, 0));
        popup().on_context_menu(cell.center());
    }
    bool on_disk(const TrackPtr& t) const { return QFileInfo::exists(t->path); }

    PopupWorld world;
    QString music;
    // The plain yes, so a test that just deletes need not set it.
    QString answer = u8("כן");
    QString choice;
    QString question;
    // Counts over the whole test: SetUp does not set it back to zero.
    int questions = 0;
    QStringList menu_texts;
};

TEST_F(RowActions, AnInnerQuestionClosingKeepsTheWindowHeldForTheOuterOne) {
    SearchPopup& p = popup();
    std::vector<bool> held;
    // The callback re-enters itself through the second run_question. The outer call finds `held`
    // empty and notes the flag before and after the inner box; the inner call finds one entry and
    // just closes. If closing the inner box simply cleared the flag, the second entry would be
    // false.
    p.run_box = [&](QMessageBox&) -> QAbstractButton* {
        if (held.empty()) {
            held.push_back(p._menu_open);
            QMessageBox inner;
            p.run_question(inner);  // a second box over the first
            held.push_back(p._menu_open);  // the outer box is still up
        }
        return nullptr;
    };
    QMessageBox outer;
    p.run_question(outer);
    EXPECT_EQ(held, (std::vector<bool>{true, true}));
    EXPECT_FALSE(p._menu_open);  // both closed
}

TEST_F(RowActions, DeletingOneSongMovesItToTheTrashAndKeepsThePlaceInTheList) {
    popup().show();
    popup()._select_row(2);
    // Keeps the song alive after its row is gone, so that its path and display text can still be
    // compared.
    const TrackPtr victim = popup().results[2];
    press_delete();
    EXPECT_EQ(questions, 1);
    EXPECT_TRUE(question.endsWith(victim->display));
    EXPECT_FALSE(on_disk(victim));
    EXPECT_EQ(fake_os().trashed, QStringList{victim->path});
    EXPECT_TRUE(QFileInfo::exists(fake_os().recycle_bin + QStringLiteral("/Tune Charlie.mp3")));
    EXPECT_EQ(world.library->by_path(victim->path), nullptr);
    EXPECT_EQ(titles(), (QStringList{"Tune Alpha", "Tune Bravo", "Tune Delta", "Tune Echo"}));
    EXPECT_EQ(current(), 2);  // the song that moved up into its place
    EXPECT_EQ(popup().status->text(), u8("🗑 ") + victim->display + u8(" — נמחק (בסל המחזור)"));
    EXPECT_FALSE(popup()._menu_open);
}

TEST_F(RowActions, TheQuestionGuardsEveryDeletionUntilYesForTheSession) {
    // Starts on the last of five rows, so the first real deletion also tests the selection at the
    // end of the list: four rows remain and the current one becomes 3.
    popup()._select_row(4);
    answer = u8("ביטול");
    press_delete();
    answer.clear();  // the box closed
    press_delete();
    EXPECT_EQ(questions, 2);
    EXPECT_TRUE(fake_os().trashed.isEmpty());
    EXPECT_EQ(popup().results.size(), 5u);
    EXPECT_FALSE(popup()._delete_ok);

    answer = u8("כן");
    press_delete();  // the last row: the new last row takes the selection
    EXPECT_EQ(questions, 3);
    EXPECT_EQ(current(), 3);
    EXPECT_FALSE(popup()._delete_ok);

    // This answer alone sets _delete_ok; the plain yes above left it false, which is why the next
    // deletion asked again.
    answer = u8("כן לכל הסשן");
    select({0, 1, 2});
    press_delete();
    EXPECT_EQ(questions, 4);
    EXPECT_TRUE(question.endsWith(u8("3 שירים")));
    EXPECT_EQ(popup().status->text(), u8("🗑 נמחקו 3 שירים (בסל המחזור)"));
    EXPECT_TRUE(popup()._delete_ok);

    // From now on nothing asks, from the key or the menu, and deleting the last row empties all.
    right_click(0, u8("🗑 מחק מהמחשב"));
    EXPECT_EQ(questions, 4);
    EXPECT_TRUE(popup().results.empty());
    EXPECT_EQ(popup().model->rowCount(), 0);
    EXPECT_FALSE(popup().table->currentIndex().isValid());
    // One song, then three, then the last one: the two refused attempts added nothing.
    EXPECT_EQ(fake_os().trashed.size(), 5);
}

TEST_F(RowActions, RefusedFilesStayWithTheReasonOfWhatHoldsThem) {
    struct Case {
        std::vector<std::pair<int, QStringList>> held;  // row -> programs holding it
        QString reason;
    };
    const QString traktor = u8("Traktor מחזיק אותו (טעון בדק). טען שיר אחר לדק ונסה שוב");
    // "Traktor.exe" and "TRAKTOR PRO 3" give the same reason, so neither letter case nor the exact
    // program name may matter. In the last case winamp.exe is listed twice but shown once, and the
    // names come out sorted.
    const std::vector<Case> cases = {
        {{{1, {"Traktor.exe"}}}, traktor},
        {{{0, {"TRAKTOR PRO 3"}}, {1, {"vlc.exe"}}}, traktor},  // one name decides for both
        {{{2, {"winamp.exe", "audacity.exe", "winamp.exe"}}}, u8("הקובץ פתוח ב-audacity.exe, winamp.exe. סגור אותו ונסה שוב")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason.toStdString());
        // Each case starts over: the old window goes first, then SetUp rewrites the files the last
        // case deleted, clears the holders and opens a new window.
        world.popup.reset();
        SetUp();
        popup()._delete_ok = true;
        for (const auto& [row, programs] : c.held) fake_os().holders[popup().results[std::size_t(row)]->path] = programs;
        // One refused song is called by its display text, several by their count. The text is
        // built before deleting, since the rows move up afterwards.
        const QString name = c.held.size() == 1 ? popup().results[std::size_t(c.held[0].first)]->display
                                                : QString::number(c.held.size()) + u8(" שירים");
        select({0, 1, 2});
        press_delete();
        // Three songs are selected and the held ones stay: with two held, one moves to the trash
        // and four rows remain.
        const int moved = 3 - int(c.held.size());
        EXPECT_EQ(fake_os().trashed.size(), moved);
        EXPECT_EQ(popup().results.size(), std::size_t(5 - moved));
        for (const auto& [path, programs] : fake_os().holders) EXPECT_TRUE(QFileInfo::exists(path));
        const QString text = popup().status->text();
        // Only the ending is compared, because the number of songs moved differs between the
        // cases.
        EXPECT_TRUE(text.endsWith(u8("  ·  ⚠ לא נמחק: ") + name + u8(" — ") + c.reason)) << text.toStdString();
    }
}

TEST_F(RowActions, OnlyFilesOnThisComputerCanBeDeleted) {
    // A file gone between listing and action, a Telegram row, and a drive without a trash.
    const QString gone = popup().results[0]->path;
    // Removed without telling the window, so the row is still listed when Delete is pressed. The
    // refusal comes before any question.
    QFile::remove(gone);
    popup()._select_row(0);
    press_delete();
    EXPECT_EQ(questions, 0);
    EXPECT_EQ(popup().status->text(), u8("אפשר למחוק רק שירים שנמצאים במחשב"));

    std::vector<TrackPtr> rows = popup().results;
    rows.push_back(telegram_song(QStringLiteral("Far"), QStringLiteral("Away"), 7));
    popup().fill(rows);
    // The added Telegram song follows the five local ones, so it is row 5.
    popup()._select_row(5);
    press_delete();
    EXPECT_EQ(questions, 0);
    EXPECT_EQ(popup().results.size(), 6u);

    fake_os().folders_without_bin = {music};
    // Row 1, since the file of row 0 is already gone. Here the question does come first: the
    // missing trash shows only when the move is tried.
    popup()._select_row(1);
    press_delete();
    EXPECT_EQ(questions, 1);
    EXPECT_TRUE(popup().status->text().endsWith(u8("ווינדוס לא איפשר להעביר לסל המחזור")));
    EXPECT_TRUE(QFileInfo::exists(popup().results[1]->path));
    fake_os().folders_without_bin.clear();
}

TEST_F(RowActions, TheMenuActsOnTheSelectionOnlyWhenTheClickIsInIt) {
    // The click on row 4 falls outside the selection, so the item carries no count and stands for
    // that one song.
    select({0, 1, 2});
    right_click(4);
    EXPECT_TRUE(menu_texts.contains(u8("🗑 מחק מהמחשב   (Delete)")));

    select({0, 1, 2});
    right_click(1, u8("📂"));
    EXPECT_TRUE(menu_texts.contains(u8("🗑 מחק מהמחשב (3 שירים)   (Delete)")));
    // Three songs are selected, but only the folder of the clicked one is opened.
    EXPECT_EQ(fake_os().revealed, QStringList{popup().results[1]->path});

    select({0, 1, 2});
    // Copied before the deletion, which takes these songs out of the results.
    const std::vector<TrackPtr> three(popup().results.begin(), popup().results.begin() + 3);
    right_click(1, u8("🗑"));
    EXPECT_EQ(questions, 1);
    for (const TrackPtr& t : three) EXPECT_FALSE(on_disk(t));

    // A click below the rows and a click on a playlist entry open nothing.
    menu_texts = {QStringLiteral("untouched")};
    popup().on_context_menu(QPoint(5, popup().table->viewport()->height() - 1));
    // The menu runner clears this list whenever a menu opens, so the marker surviving shows that
    // none did.
    EXPECT_EQ(menu_texts, QStringList{QStringLiteral("untouched")});

    // A revealing that fails ends only itself.
    fake_os().reveal_fails = true;
    right_click(0, u8("📂"));
    fake_os().reveal_fails = false;
    EXPECT_FALSE(popup()._menu_open);
}

// A song whose file goes while its menu is up: the DJ is told, and no folder is asked for.
TEST_F(RowActions, OpeningTheFolderOfASongThatIsGoneTellsTheDj) {
    SearchPopup& p = popup();
    const TrackPtr song = p.results[2];
    // A copy of the fixture's runner, needed because the next assignment replaces the original.
    // The new one calls it after removing the file, so the menu was built while the song still
    // existed.
    const auto answer = p.run_menu;
    p.run_menu = [&](QMenu& menu, const QPoint& at) {
        EXPECT_TRUE(QFile::remove(song->path)) << song->path.toStdString();
        return answer(menu, at);
    };
    right_click(2, u8("📂"));
    EXPECT_TRUE(fake_os().revealed.isEmpty());
    EXPECT_EQ(p.status->text(), u8("⚠ השיר ") + song->display +
                                    u8(" כבר לא נמצא במחשב (הקובץ הוזז או נמחק), אז אין תיקייה לפתוח"));
    EXPECT_FALSE(p._menu_open);
}

TEST_F(RowActions, HebrewItemsFollowTheStateAndTheMessagesTellTraktorsPart) {
    std::map<QString, QString> state;  // path -> "normal" / "reversed"
    QStringList reversed, restored;
    int applied = 0;
    std::map<QString, HebrewPort::Write> outcome;
    HebrewPort& h = popup().hebrew;
    // count() is asked first because operator[] would add an empty entry for an unknown path. An
    // unknown path gives a null string, which stands for no Hebrew.
    h.state = [&](const QString& p) { return state.count(p) ? state[p] : QString(); };
    h.reverse = [&](const QString& p) {
        reversed << p;
        // A write counts as changed unless the case sets another outcome. `state` is not touched,
        // so a song reversed here still reads as "normal" on the next click.
        return outcome.count(p) ? outcome[p] : HebrewPort::Write::changed;
    };
    h.restore = [&](const QString& p) {
        restored << p;
        return outcome.count(p) ? outcome[p] : HebrewPort::Write::changed;
    };
    // Counts the call, then returns 7, the number expected in brackets in the status line.
    h.apply_to_traktor = [&] { return ++applied, 7; };
    // Re-reading the changed files reorders the rows: songs are named by their first place.
    QStringList paths;
    for (const TrackPtr& t : popup().results) paths << t->path;
    const auto path = [&](int i) { return paths[i]; };
    // Finds where a song stands now. A missing one is reported as a failure and answered with row
    // 0, so that the test can go on.
    const auto row = [&](int i) {
        for (std::size_t r = 0; r < popup().results.size(); ++r)
            if (popup().results[r]->path == paths[i]) return int(r);
        ADD_FAILURE() << "no row for " << paths[i].toStdString();
        return 0;
    };
    const auto pick = [&](std::initializer_list<int> songs) {
        auto* sel = popup().table->selectionModel();
        sel->clearSelection();
        for (int i : songs) sel->select(popup().model->index(row(i), 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };

    // No Hebrew: no Hebrew items and no separator before them.
    right_click(row(0));
    EXPECT_EQ(menu_texts, (QStringList{u8("📂 פתח בתיקייה"), u8("🗑 מחק מהמחשב   (Delete)"), "-",
                                       u8("🔴 פלייליסטים ביוטיוב עם השיר הזה"), u8("🟣 פלייליסטים ב-Deezer עם השיר הזה"),
                                       u8("🔴🟣 פלייליסטים בשניהם יחד")}));

    state = {{path(0), "normal"}, {path(1), "normal"}, {path(2), "reversed"}};
    pick({0, 1, 2});
    fake_os().running = {QStringLiteral("TRAKTOR.EXE")};
    // Two of the three are normal, so reversing counts and touches just those two, while restoring
    // is offered for all three. With Traktor running the patch is not attempted, and the message
    // promises it for later.
    right_click(row(0), u8("🔄"));
    EXPECT_TRUE(menu_texts.contains(u8("🔄 הפוך עברית בשביל Traktor (2 שירים)")));
    EXPECT_TRUE(menu_texts.contains(u8("↩ החזר עברית רגילה (3 שירים)")));
    EXPECT_EQ(reversed, (QStringList{path(0), path(1)}));
    EXPECT_EQ(applied, 0);
    EXPECT_EQ(popup().status->text(), u8("הפכתי 2 שירים ✔  ·  ב-Traktor השם יתעדכן כשתסגור אותו (אני מעדכן לבד)"));

    // With Traktor closed, the same action patches its collection at once.
    fake_os().running.clear();
    reversed.clear();
    state = {{path(3), "normal"}};
    popup()._select_row(row(3));
    right_click(row(3), u8("🔄"));
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(popup().status->text(), u8("הפכתי את השיר ✔  ·  עודכן גם ב-Traktor (7)"));

    // Restoring two, one of them already normal: the count is of the changed files.
    state = {{path(0), "normal"}, {path(1), "reversed"}};
    outcome = {{path(0), HebrewPort::Write::unchanged}};
    pick({0, 1});
    right_click(row(1), u8("↩"));
    // Both songs are handed to restore, in list order, but just one write reports a change, so the
    // message speaks of one song. Restoring leaves Traktor alone, so `applied` stays at 1.
    EXPECT_EQ(restored, (QStringList{path(0), path(1)}));
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(popup().status->text(), u8("החזרתי לעברית רגילה את השיר ✔  ·  Traktor נשאר כמו שהוא"));

    // Nothing changed, and a write that failed is not called "nothing to change".
    outcome = {{path(4), HebrewPort::Write::unchanged}};
    state = {{path(4), "reversed"}};
    popup()._select_row(row(4));
    right_click(row(4), u8("↩"));
    EXPECT_EQ(popup().status->text(), u8("לא היה מה לשנות: השם כבר בעברית רגילה"));
    outcome = {{path(4), HebrewPort::Write::failed}};
    state = {{path(4), "normal"}};
    right_click(row(4), u8("🔄"));
    EXPECT_EQ(popup().status->text(), u8("⚠ לא הצלחתי לכתוב את התגים של שיר אחד"));
    // Neither an unchanged nor a failed write led to a patch of the collection.
    EXPECT_EQ(applied, 1);

    // A patch put off (another one, or a whole-library run, is going on) is not "updated 0".
    outcome.clear();
    h.apply_to_traktor = []() -> std::optional<int> { return std::nullopt; };
    right_click(row(4), u8("🔄"));
    EXPECT_EQ(popup().status->text(), u8("הפכתי את השיר ✔  ·  ב-Traktor השם יתעדכן בהמשך (אני מעדכן לבד)"));

    // A collection that cannot be patched ends that step only.
    h.apply_to_traktor = []() -> int { throw std::runtime_error("collection locked"); };
    right_click(row(4), u8("🔄"));
    // The exception must be caught inside the window: if it got out of the click, the test would
    // fail before this check.
    EXPECT_FALSE(popup()._menu_open);
}

}  // namespace
}  // namespace quarlo::test
