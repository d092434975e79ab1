// The calibration overlay and the toast, and the preparation marks of the search window.
#include "deck/calibrator.h"

#include "deck_fixture.h"
#include "deck/messages.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTableView>
#include <QTimer>

namespace quarlo::test {
namespace {

class Calibrating : public ::testing::Test {
protected:
    void SetUp() override {
        DeckWorld::reset_os();
        fake_os().cursor = QPoint(812, 640);
    }
    QTemporaryDir dir;
};

TEST_F(Calibrating, FiveTicksSaveTheCursorAsTheTargetsPoint) {
    Settings settings(dir.filePath("settings.json"));
    Calibrator cal(settings);
    QSignalSpy done(&cal, &Calibrator::done);
    cal.start(2);
    EXPECT_TRUE(cal.isVisible());
    EXPECT_TRUE(cal.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(cal.windowFlags() & Qt::WindowTransparentForInput);
    EXPECT_EQ(cal.label->text(), deck::msg::calibrate_instruction(2) + QStringLiteral("  5"));
    EXPECT_TRUE(cal.label->text().contains("Preparation"));
    // The DJ clicked the menu entry at (812, 640), then moves the mouse over to the target and
    // rests there: only where it rests at the end counts.
    for (int i = 0; i < 4; ++i) {
        fake_os().cursor = QPoint(300 + 100 * i, 200 + 10 * i);
        cal._tick();
    }
    EXPECT_TRUE(done.isEmpty());
    EXPECT_TRUE(settings.value("prep_pos").is_null());
    EXPECT_TRUE(cal.label->text().endsWith(QStringLiteral("  1")));
    fake_os().cursor = QPoint(1333, 917);
    cal._tick();
    ASSERT_EQ(done.size(), 1);
    EXPECT_EQ(done[0][0].toString(), QStringLiteral("מיקום Preparation נשמר ✔"));
    EXPECT_FALSE(cal.isVisible());
    EXPECT_EQ(Settings(dir.filePath("settings.json")).value("prep_pos"), Settings::Json::parse("[1333,917]"));
}

TEST_F(Calibrating, ASecondStartReplacesTheTargetAndTheCount) {
    Settings settings(dir.filePath("settings.json"));
    Calibrator cal(settings);
    QSignalSpy done(&cal, &Calibrator::done);
    cal.start(0);
    cal._tick();
    cal._tick();
    cal.start(1);
    EXPECT_EQ(cal.left, 5);
    for (int i = 0; i < 5; ++i) cal._tick();
    ASSERT_EQ(done.size(), 1);
    EXPECT_EQ(done[0][0].toString(), QStringLiteral("מיקום דק B נשמר ✔"));
    EXPECT_TRUE(settings.value("deck_a").is_null());
    EXPECT_EQ(settings.value("deck_b"), Settings::Json::parse("[812,640]"));
    // The real timer counts down too.
    cal.timer->setInterval(1);
    cal.start(0);
    ASSERT_TRUE(done.wait(2000));
    EXPECT_EQ(settings.value("deck_a"), Settings::Json::parse("[812,640]"));
}

TEST_F(Calibrating, AnUnsavedPointIsNotCalledSaved) {
    atomic_file::Options refusing;
    refusing.tries = 1;
    refusing.step = std::chrono::milliseconds(0);
    refusing.rename = [](const QString&, const QString&) { throw std::system_error(std::make_error_code(std::errc::permission_denied)); };
    Settings settings(dir.filePath("settings.json"), {}, refusing);
    Calibrator cal(settings);
    QSignalSpy done(&cal, &Calibrator::done);
    cal.start(0);
    for (int i = 0; i < 5; ++i) cal._tick();
    ASSERT_EQ(done.size(), 1);
    EXPECT_EQ(done[0][0].toString(), deck::msg::calibrate_not_saved(QStringLiteral("דק A")));
    EXPECT_FALSE(cal.isVisible());
}

TEST(Toast, ShowsItsTextForAWhile) {
    Toast toast;
    toast.show_text(QStringLiteral("שלום"), 20);
    EXPECT_TRUE(toast.isVisible());
    EXPECT_EQ(toast.label->text(), QStringLiteral("שלום"));
    toast.show_text(QStringLiteral("עוד"), 60);  // replaces the text and starts the time again
    EXPECT_EQ(toast.label->text(), QStringLiteral("עוד"));
    QTest::qWait(30);
    EXPECT_TRUE(toast.isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !toast.isVisible(); }, 2000));
}

TEST(PrepMarks, MarkedSongsAreRedrawnAndTheSelectionStays) {
    DeckWorld w;
    std::vector<TrackPtr> songs;
    for (int i = 0; i < 5; ++i) songs.push_back(make_song(QStringLiteral("/m/s%1.mp3").arg(i), QStringLiteral("Song %1").arg(i)));
    songs.push_back(make_song("t.mp3", "Telegram song", "", "telegram"));
    w.popup.show();
    w.show_songs(songs);
    QItemSelectionModel* sel = w.popup.table->selectionModel();
    w.popup._select_row(3);
    sel->select(w.popup.model->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    sel->select(w.popup.model->index(4, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // The same file through another form of its path is one mark.
    w.popup.mark_prep_added({songs[1], songs[3], make_song("/M/S4.MP3"), songs[5]});
    EXPECT_EQ(w.popup.table->currentIndex().row(), 3);
    std::vector<int> rows;
    for (const QModelIndex& i : sel->selectedRows()) rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<int>{1, 3, 4}));
    const auto text = [&](int r) { return w.popup.model->index(r, ui::COL_SONG).data().toString(); };
    EXPECT_EQ(text(1), ui::PREP_MARK + songs[1]->display);
    EXPECT_EQ(text(4), ui::PREP_MARK + songs[4]->display);
    EXPECT_EQ(text(0), songs[0]->display);
    EXPECT_FALSE(text(5).startsWith(ui::PREP_MARK));  // other sources are never marked
    EXPECT_TRUE(w.popup.model->index(3, ui::COL_SONG).data(Qt::ToolTipRole).toString().startsWith(
        QStringLiteral("✓ כבר הוספת ל-Preparation היום\n")));
    // Hidden: only recorded.
    w.popup.hide();
    w.popup.mark_prep_added({songs[0]});
    EXPECT_TRUE(w.popup.prep_added_today().contains(library::path_key(songs[0]->path)));
    // A new day starts with no marks.
    w.popup._prep_day = QDate::currentDate().addDays(-1);
    EXPECT_TRUE(w.popup.prep_added_today().isEmpty());
}

}  // namespace
}  // namespace quarlo::test
