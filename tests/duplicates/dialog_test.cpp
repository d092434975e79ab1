/*
 * Drives the duplicates window and the tray menu through a whole round: scan, tick, move, put
 * back, trash. The fixture replaces the question, message and open-folder hooks with lambdas that
 * record what they get, so a test sets the answer first, acts, and then reads the recorded lists.
 * Windows are built on the fixture's library, and their scan reports through the event loop, so a
 * test has to pump events until the stop button hides. Some tests skip the disk and hand made-up
 * groups or progress straight to the window; others move real files on the fake drives and check
 * files, library and texts together.
 */
#include "duplicates/dup_dialog.h"
#include "duplicates/dup_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace quarlo::test {
namespace {

using namespace duplicates;

// The unit is chosen from the byte count, not from the rounded text: 99,999,999 is still under the
// limit and rounds up to "100 MB", while one byte more gives "0.10 GB". Megabytes are rounded to
// the nearest whole, so 99,499,999 gives 99.
TEST(DupGb, DecimalUnits) {
    const std::vector<std::pair<std::int64_t, QString>> cases{
        {0, "0 MB"}, {99499999, "99 MB"}, {99999999, "100 MB"}, {100000000, "0.10 GB"}, {1234567890, "1.23 GB"}};
    for (const auto& [n, text] : cases) EXPECT_EQ(dup_dialog::gb(n), text) << n;
}

class DialogTest : public DupTest {
protected:
    void SetUp() override {
        DupTest::SetUp();
        // The answer is read when the question comes, so a test can change it between two calls on
        // the same window or menu.
        dup_dialog::ask() = [this](QWidget*, const QString& title, const QString& text, const QString&) {
            questions << title + ": " + text;
            return answer;
        };
        // The true returned here goes with the opened folders that the move test expects after its
        // message.
        dup_dialog::tell() = [this](QWidget*, const QString&, const QString& text) {
            told << text;
            return true;
        };
        dup_dialog::open_url() = [this](const QUrl& u) { opened << u.toLocalFile(); };
    }
    void TearDown() override {
        // One test swaps in a mover that throws; the real one goes back here so that the next test
        // moves files again.
        dup_dialog::mover() = [](const QStringList& paths, const std::function<void(int, int)>& progress) {
            return duplicates::move(paths, progress);
        };
        DupTest::TearDown();
    }
    // The window starts its scan when it is built. Its results need a running event loop, so this
    // loop gives it slices of up to 20 ms and gives up after 20 seconds. A function that returns a
    // value cannot use ASSERT, hence the EXPECT before the return.
    std::unique_ptr<DuplicatesDialog> open() {
        auto dlg = std::make_unique<DuplicatesDialog>(*lib, [this](const QString& t) { notes << t; });
        QElapsedTimer t;
        t.start();
        while (!dlg->stop_btn->isHidden() && t.elapsed() < 20000) QApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_TRUE(dlg->stop_btn->isHidden()) << "the scan ended";
        return dlg;
    }
    // One song in three places (two drives and the home folder), in the library.
    std::tuple<QString, QString, QString> three_copies() {
        // The first two copies lie in two folders of drive D: and the third under the home folder,
        // so a move needs a review folder in each of the two places.
        const QString a = d + "A/song.mp3", b = d + "B/song.mp3", h = home + "/Music/song.mp3";
        for (const QString& p : {a, b, h}) {
            put_file(p, song_bytes(1));
            index_row(p, "Song");
        }
        lib->rebuild();
        return {a, b, h};
    }
    // The record is shared by pointer, so one copy can sit in two groups and a mark set through
    // one is seen in the other. Its 2,000,000 bytes make the "2 MB" of the summary texts.
    static CopyPtr copy(const QString& path, bool move = false, bool in_dj = false) {
        return std::make_shared<Copy>(Copy{.path = path, .size = 2000000, .in_dj = in_dj, .move = move});
    }
    // The rows of one record, in tree order.
    static std::vector<QTreeWidgetItem*> rows(const DuplicatesDialog& dlg, const CopyPtr& c) {
        std::vector<QTreeWidgetItem*> out;
        // Records are matched by pointer, not by path; one that belongs to two groups gives two
        // rows.
        for (const auto& [row, cp, g] : dlg.items)
            if (cp == c) out.push_back(row);
        return out;
    }
    // Setting the state from code emits the tree's change signal as a click would, so the window's
    // own rule may turn the tick back before this returns.
    static void tick(QTreeWidgetItem* row, bool on) { row->setCheckState(0, on ? Qt::Checked : Qt::Unchecked); }

    bool answer = true;
    QStringList questions, told, opened, notes;
};

// Copy x is in both the exact and the suspect group, so whether it may be marked depends on y in
// one and on w in the other.
TEST_F(DialogTest, OneCopyOfEverySongStaysAcrossGroups) {
    auto dlg = open();
    const CopyPtr x = copy("/m/x.mp3"), y = copy("/m/y.mp3", true), w = copy("/m/w.wav");
    const CopyPtr k1 = copy("/m/k1.mp3", false, true), k2 = copy("/m/k2.mp3", false, true), k3 = copy("/m/k3.mp3");
    k1->playlists = QStringList{"Set", "Other"};
    dlg->_on_found(std::vector<GroupPtr>{
        std::make_shared<Group>(Group{"exact", "X", {x, y}}),
        std::make_shared<Group>(Group{"suspect", "", {x, w}}),
        std::make_shared<Group>(Group{"kept", "K", {k1, k2, k3}}),
    });
    ASSERT_FALSE(dlg->tree->isHidden());
    ASSERT_EQ(dlg->tree->topLevelItemCount(), 3);
    // Top-level rows are the kinds of group with their count, their children are the groups, and
    // the copies come below those.
    EXPECT_TRUE(dlg->tree->topLevelItem(0)->text(0).endsWith("  (1)"));
    EXPECT_EQ(dlg->tree->topLevelItem(1)->child(0)->text(0), "?");
    EXPECT_FALSE(dlg->tree->topLevelItem(2)->child(0)->isExpanded());
    // No row of a kept group can be ticked, not even k3, which is not in the DJ program.
    for (const CopyPtr& k : {k1, k2, k3}) EXPECT_FALSE(rows(*dlg, k)[0]->flags() & Qt::ItemIsUserCheckable);
    // Of the two playlists, just the first is named.
    EXPECT_EQ(rows(*dlg, k1)[0]->text(4), "🎛 בתוך Traktor — נשאר · פלייליסט: Set");
    EXPECT_EQ(rows(*dlg, k3)[0]->text(4), "לא נגעתי");
    EXPECT_EQ(rows(*dlg, y)[0]->checkState(0), Qt::Checked);
    EXPECT_EQ(dlg->summary->text(), "מסומן: קובץ אחד · 2 MB");
    EXPECT_TRUE(dlg->move_btn->isEnabled());

    tick(rows(*dlg, w)[0], true);  // the suspect group still keeps x
    EXPECT_TRUE(w->move);
    // With y unmarked the exact group has a copy that stays, so the refusal of x below can come
    // from the suspect group alone.
    tick(rows(*dlg, y)[0], false);
    // x would leave the suspect group without a copy that stays, though the exact group allows it.
    tick(rows(*dlg, x)[0], true);
    EXPECT_FALSE(x->move);
    EXPECT_EQ(rows(*dlg, x)[0]->checkState(0), Qt::Unchecked);
    EXPECT_TRUE(dlg->summary->text().contains("מכל שיר חייב להישאר לפחות עותק אחד."));

    tick(rows(*dlg, w)[0], false);
    // With w staying again, x may go. Index 1 is its second row in tree order, and the tick has to
    // reach the first row too.
    tick(rows(*dlg, x)[1], true);  // from its row in the suspect group
    EXPECT_TRUE(x->move);
    for (QTreeWidgetItem* r : rows(*dlg, x)) EXPECT_EQ(r->checkState(0), Qt::Checked);
    ASSERT_EQ(dlg->marked().size(), 1u);  // one record, two rows
    // The size is summed over records: counting the two rows of x would give 4 MB.
    EXPECT_EQ(dlg->summary->text(), "מסומן: קובץ אחד · 2 MB");

    // Refilling keeps one connection: one tick, one change.
    dlg->_fill();
    // Filling rebuilds the rows, so they are looked up again and no pointer from before is used.
    tick(rows(*dlg, x)[0], false);
    EXPECT_FALSE(x->move);
    EXPECT_FALSE(dlg->move_btn->isEnabled());
}

TEST_F(DialogTest, ScanOutcomes) {
    {
        DuplicatesDialog dlg(*lib);
        // No events have run since the window was built, so the scan's end cannot have been shown
        // yet and the text is still the one for stopping.
        dlg._stop();
        EXPECT_EQ(dlg.info->text(), "עוצר…");
        QElapsedTimer t;
        t.start();
        while (!dlg.stop_btn->isHidden() && t.elapsed() < 20000) QApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(dlg.info->text(), "החיפוש נעצר. אפשר לסגור ולהתחיל שוב מהתפריט.");
        EXPECT_TRUE(dlg.groups.empty());
        // An empty optional means the scan failed, unlike an empty list, which means nothing was
        // found.
        dlg._on_found(std::nullopt);
        EXPECT_TRUE(dlg.info->text().contains("החיפוש נכשל — הפרטים בקובץ הלוג."));
    }
    auto dlg = open();
    EXPECT_EQ(dlg->info->text(), "לא נמצאו שירים כפולים 🎉");
    EXPECT_TRUE(dlg->tree->isHidden());
    dlg->_on_progress(1234, 0, "compare");
    // A progress bar whose minimum and maximum are both 0 turns into a busy indicator, so a total
    // of 0 is raised to 1 for the bar while the text keeps the 0.
    EXPECT_EQ(dlg->bar->maximum(), 1);
    EXPECT_EQ(dlg->info->text(), "משווה קבצים באותו גודל… 1,234 / 0   (Google Drive לא נסרק)");
    // A stage name the window has no text for is shown as it came.
    dlg->_on_progress(1, 2, "other");
    EXPECT_TRUE(dlg->info->text().startsWith("other… 1 / 2"));
}

TEST_F(DialogTest, MoveAsksMovesAndShrinksTheTree) {
    const auto [a, b, h] = three_copies();
    auto dlg = open();
    ASSERT_EQ(dlg->groups.size(), 1u);
    ASSERT_EQ(dlg->marked().size(), 2u);

    // A refusal must leave the files, the marks and the button as they were, so that the same
    // window can ask again.
    answer = false;
    dlg->do_move();
    EXPECT_EQ(questions.size(), 1);
    EXPECT_TRUE(dlg->move_btn->isEnabled());
    EXPECT_TRUE(dlg->bar->isHidden());
    EXPECT_TRUE(QFileInfo::exists(a) && QFileInfo::exists(b) && QFileInfo::exists(h));

    answer = true;
    dlg->do_move();
    const QString asked = questions.last();
    // Two files of 2048 bytes are 4096 bytes, which round to 0 MB.
    EXPECT_TRUE(asked.startsWith("העברה לבדיקה: להעביר 2 קבצים (0 MB) לתיקיית בדיקה"));
    // Both folders are named because the home copy goes and so does one of the two on D:, while
    // the other stays.
    EXPECT_TRUE(asked.contains(d + REVIEW_DIR_NAME) && asked.contains(home + "/" + REVIEW_DIR_NAME));
    EXPECT_EQ(notes, QStringList({"הועברו 2 קבצים לבדיקה ✔"}));
    EXPECT_EQ(dlg->info->text(), "הועברו 2 קבצים לבדיקה ✔");
    // One copy is left, and one copy is no group.
    EXPECT_TRUE(dlg->groups.empty());
    EXPECT_EQ(dlg->tree->topLevelItemCount(), 0);
    EXPECT_FALSE(dlg->move_btn->isEnabled());
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(opened.size(), 2);
    EXPECT_EQ(lib->tracks()->size(), 1u);
    EXPECT_FALSE(dup_dialog::moving());
}

TEST_F(DialogTest, AMoveThatBreaksLeavesTheWindowReadyAndSaysWhatMoved) {
    three_copies();
    auto dlg = open();
    ASSERT_EQ(dlg->marked().size(), 2u);
    // The first file moves, then the move breaks.
    dup_dialog::mover() = [](const QStringList& paths, const std::function<void(int, int)>&) -> duplicates::MoveResult {
        // Removing the file stands in for its move. The throw then loses any result, so what moved
        // has to be found out from the files missing at their places.
        QFile::remove(paths.first());
        throw std::runtime_error("disk gone");
    };
    test::LogCapture log;
    dlg->do_move();
    EXPECT_EQ(log.count("duplicates move", "ERROR"), 1);
    EXPECT_FALSE(dup_dialog::moving());
    EXPECT_TRUE(dlg->bar->isHidden());
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes[0], "ההעברה נעצרה בגלל תקלה (הפרטים בקובץ הלוג). קובץ אחד כבר הועבר לתיקיית הבדיקה.");
    EXPECT_EQ(lib->tracks()->size(), 2u);  // the library forgot the file that went
    ASSERT_EQ(dlg->groups.size(), 1u);     // the two copies left still make a group...
    EXPECT_EQ(dlg->marked().size(), 1u);
    EXPECT_TRUE(dlg->move_btn->isEnabled());  // ...and the marked one can be moved again
}

TEST_F(DialogTest, TrayPutsBackAndTrashes) {
    DuplicatesMenu menu(*lib, [this](const QString& t) { notes << t; });
    EXPECT_EQ(menu.waiting(), (std::pair<std::int64_t, std::int64_t>{0, 0}));
    // With nothing waiting, the three actions end without a question, a note or an opened folder.
    menu.undo_all();
    menu.delete_all();
    menu.open_folder();
    EXPECT_TRUE(questions.isEmpty() && notes.isEmpty() && opened.isEmpty());

    QStringList paths;
    for (int i = 0; i < 4; ++i) {
        paths << d + QString("S/%1.mp3").arg(i);
        put_file(paths.last(), song_bytes(i));
    }
    move(paths);
    // A new file takes the third song's former place; putting back must not overwrite it, so 3 of
    // the 4 go home and 1 stays.
    put_file(paths[2], "back again");
    EXPECT_EQ(menu.waiting(), (std::pair<std::int64_t, std::int64_t>{4, 4 * 2048}));
    menu.open_folder();
    EXPECT_EQ(opened, QStringList({d + REVIEW_DIR_NAME}));

    answer = false;
    menu.undo_all();
    EXPECT_TRUE(notes.isEmpty());
    answer = true;
    menu.undo_all();
    EXPECT_EQ(questions.last(), "להחזיר למקום?: להחזיר 4 קבצים (0 MB) מתיקיית הבדיקה למקום המקורי שלהם?");
    EXPECT_EQ(notes.last(), "↶ הוחזרו 3 קבצים למקום · 1 לא הוחזרו (כבר יש קובץ באותו שם במקום המקורי) — נשארו בתיקיית הבדיקה");
    // These songs were never indexed by the test, so the three tracks come from the put-back
    // itself.
    EXPECT_EQ(lib->tracks()->size(), 3u);
    EXPECT_EQ(menu.waiting().first, 1);

    // The set holds folder paths without the closing slash. With no bin on D: the trashing fails,
    // and the song must stay waiting for the second try.
    fake_os().folders_without_bin.insert(d.chopped(1));
    menu.delete_all();
    EXPECT_EQ(notes.last(), "חלק מהקבצים לא נמחקו — נסה שוב או מחק ידנית");
    fake_os().folders_without_bin.clear();
    menu.delete_all();
    EXPECT_EQ(notes.last(), "🗑 קובץ כפול אחד עבר לסל המחזור");
    EXPECT_EQ(menu.waiting().first, 0);
    EXPECT_FALSE(QFileInfo::exists(d + REVIEW_DIR_NAME));
}

// A run whose Music folder was replaced by a link: the tray still shows those songs waiting, the
// put-back says they stayed, and the trash takes the run with the link, not what it points at.
TEST_F(DialogTest, TrayCountsTheSongsAPutBackRefuses) {
    DuplicatesMenu menu(*lib, [this](const QString& t) { notes << t; });
    const QString a = d + "Music/a.mp3", b = d + "Music/b.mp3", x = d + "Songs/x.mp3";
    put_file(a, song_bytes(1));
    put_file(b, song_bytes(2));
    put_file(x, song_bytes(3));
    const QString run = move({a, b, x}).run_dirs[0];
    ASSERT_TRUE(QDir().rename(run + "/Music", d + "Elsewhere"));
    ASSERT_TRUE(QFile::link(d + "Elsewhere", run + "/Music"));
    // Three songs are counted but just the 2048 bytes of x: the two behind the link add to the
    // count and not to the size.
    EXPECT_EQ(menu.waiting(), (std::pair<std::int64_t, std::int64_t>{3, 2048}));

    answer = true;
    menu.undo_all();
    EXPECT_EQ(notes.last(), "↶ הוחזר קובץ אחד למקום · 2 לא הוחזרו — נשארו בתיקיית הבדיקה");
    EXPECT_EQ(read(x), song_bytes(3));
    EXPECT_FALSE(QFileInfo::exists(a) || QFileInfo::exists(b));
    EXPECT_EQ(menu.waiting(), (std::pair<std::int64_t, std::int64_t>{2, 0}));
    // The refused songs stay listed in the run, so a second try meets the same two and restores 0.
    menu.undo_all();  // tried again, told again
    EXPECT_EQ(notes.last(), "↶ הוחזרו 0 קבצים למקום · 2 לא הוחזרו — נשארו בתיקיית הבדיקה");

    menu.delete_all();
    EXPECT_EQ(notes.last(), "🗑 2 קבצים כפולים עברו לסל המחזור");
    EXPECT_EQ(menu.waiting(), (std::pair<std::int64_t, std::int64_t>{0, 0}));
    EXPECT_EQ(read(d + "Elsewhere/a.mp3"), song_bytes(1));
    EXPECT_EQ(read(d + "Elsewhere/b.mp3"), song_bytes(2));
}

// The put-back cannot rewrite a run's manifest after a song went home: that song is back in the
// library and counted, and the one left is told as left.
TEST_F(DialogTest, TrayAddsTheSongsThatWentHomeWhenTheManifestCannotBeRewritten) {
    DuplicatesMenu menu(*lib, [this](const QString& t) { notes << t; });
    const QString a = d + "Music/a.mp3", b = d + "Music/b.mp3";
    put_file(a, song_bytes(1));
    put_file(b, song_bytes(2));
    const QString run = move({a, b}).run_dirs[0];
    // The taken place keeps a in the run while b goes home, which is what makes a rewrite of the
    // manifest necessary.
    put_file(a, "a new song of the same name");
    ASSERT_TRUE(QDir().mkpath(run + "/" + MANIFEST + ".tmp/in the way"));  // the rewrite cannot make its file

    menu.undo_all();
    EXPECT_EQ(notes.last(), "↶ הוחזר קובץ אחד למקום · 1 לא הוחזרו (כבר יש קובץ באותו שם במקום המקורי) — נשארו בתיקיית הבדיקה");
    EXPECT_EQ(read(b), song_bytes(2));
    ASSERT_EQ(lib->tracks()->size(), 1u);
    EXPECT_EQ(lib->tracks()->at(0)->path, b);
    // The manifest could not be replaced after b went home, yet b is no longer counted as waiting.
    EXPECT_EQ(menu.waiting().first, 1);
}

}  // namespace
}  // namespace quarlo::test
