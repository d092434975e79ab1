// Telegram downloads from the search window driven as the DJ drives them: Enter on a Telegram
// row, the Hebrew-tag question, the window's side of a finished or failed download, and the bulk
// download of a shopping list. The Telegram source is a recorder that the tests answer by
// calling the window's download slots as the program's wiring does.
#include "popup_fixture.h"
#include "u8_text.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <gtest/gtest.h>
#include <set>

namespace quarlo::test {
namespace {

// Drives a real search popup with key events while the fixture plays the Telegram source. SetUp
// connects the popup's download callback to a recorder, which puts the post's key in running and
// its number and Hebrew answer in started. Nothing finishes until a test calls arrive or fail;
// both take the key out of running and then call the popup's own slot, which in a bulk download
// starts the next song. Question boxes are never run: run_box logs their text and picks the button
// named by answer.
class Downloads : public ::testing::Test {
protected:
    void SetUp() override {
        music = world.dir.filePath(QStringLiteral("music"));
        world.set_songs({{music + QStringLiteral("/Local Tune.mp3"), QStringLiteral("Local Tune"), QStringLiteral("Band")}});
        SearchPopup& p = world.make_popup(1);
        p.telegram->download = [this](const Track& t, std::optional<bool> hebrew) {
            // A post that is already running is not recorded again, so the size of started counts
            // real starts and not requests.
            if (running.count(download_key(t))) return;
            running.insert(download_key(t));
            started.emplace_back(t.tg_post().msg, hebrew);
        };
        p.telegram->downloading = [this](const DownloadKey& k) { return running.count(k) > 0; };
        // Stands in for running the box, which would block the test. The button is chosen by its
        // exact text, so a changed label in the program ends up as a closed box.
        p.run_box = [this](QMessageBox& box) -> QAbstractButton* {
            // The popup has to mark a menu as open for as long as the box is up; the first test
            // checks that the mark is gone afterwards.
            EXPECT_TRUE(world.popup->_menu_open);
            questions << box.text();
            for (QAbstractButton* b : box.buttons())
                if (b->text() == answer) return b;
            return nullptr;  // closed
        };
        p.show();
    }
    SearchPopup& popup() { return *world.popup; }
    // native becomes the event's native virtual key, which lets a test press a Latin letter's key
    // under a Hebrew layout. sendEvent delivers the event before it returns, so a test can check
    // the result on the next line.
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier, quint32 native = 0, const QString& text = {}) {
        QKeyEvent ev(QEvent::KeyPress, k, mods, 0, native, 0, text);
        QApplication::sendEvent(popup().edit, &ev);
    }
    // The source's end of a download, as the wiring delivers it.
    void arrive(const TrackPtr& row, const QString& path) {
        // The key must go first. The slot may start the next song of a bulk download at once, and
        // when that is the same post listed again, the recorder would ignore it as still running.
        running.erase(download_key(*row));
        popup().on_downloaded(path, download_key(*row));
    }
    void fail(const TrackPtr& row) {
        running.erase(download_key(*row));
        popup().on_download_failed(download_key(*row), u8("ההורדה נכשלה: timeout"));
    }
    // A shopping list as the playlist view shows it.
    void shopping_list(const std::vector<TrackPtr>& rows) {
        // Ctrl+D offers the bulk download in this mode; the same rows filled in without it bring
        // no question.
        popup().sp_mode = QStringLiteral("list");
        popup().fill(rows);
    }

    PopupWorld world;
    QString music;
    // Text of the button that run_box presses. A test changes it before the step that asks.
    QString answer = u8("כן");
    QStringList questions;
    std::set<DownloadKey> running;
    // Post number and Hebrew answer of each start, in order. An empty answer means that nothing
    // was asked, which is different from a no.
    std::vector<std::pair<std::int64_t, std::optional<bool>>> started;
};

TEST_F(Downloads, TheHebrewQuestionAndItsStandingAnswers) {
    struct Case {
        const char* button;  // nullptr: the box closed
        bool result;
        // The heb_invert setting after the answer. A plain yes, a plain no and a closed box leave
        // it at ask, so the next song asks again.
        const char* stored;
    };
    const Case cases[] = {
        {"כן", true, "ask"}, {"לא", false, "ask"}, {nullptr, false, "ask"}, {"תמיד כן", true, "always"}, {"תמיד לא", false, "never"},
    };
    for (const Case& c : cases) {
        // Every case starts from ask, because the two standing answers change the setting and
        // would silence the question in a later case.
        world.settings->set("heb_invert", "ask");
        questions.clear();
        answer = c.button ? u8(c.button) : QString();
        EXPECT_EQ(popup().ask_hebrew(u8("שיר")), c.result) << (c.button ? c.button : "closed");
        EXPECT_EQ(questions, QStringList{u8("להפוך את העברית בתגים בשביל Traktor?\n\nשיר")});
        EXPECT_EQ(world.settings->text("heb_invert"), u8(c.stored));
        EXPECT_FALSE(popup()._menu_open);
        // A standing answer is given without a box.
        if (QString::fromUtf8(c.stored) != QLatin1String("ask")) {
            EXPECT_EQ(popup().ask_hebrew(u8("שיר")), c.result);
            // Still the one question from the first call, so the second answer came from the
            // setting.
            EXPECT_EQ(questions.size(), 1);
        }
    }
}

TEST_F(Downloads, EnterOnATelegramRowStartsItsDownloadOnce) {
    const TrackPtr hebrew = telegram_song(u8("שיר"), u8("זמר"), 1);
    const TrackPtr plain = telegram_song(QStringLiteral("Song"), QStringLiteral("Singer"), 2);
    popup().fill({hebrew, plain});
    answer = u8("לא");
    // No row was selected by hand: after fill, Enter acts on the first row.
    key(Qt::Key_Return);
    EXPECT_EQ(questions.size(), 1);
    ASSERT_EQ(started.size(), 1u);
    // The no travels with the download as false.
    EXPECT_EQ(started[0], std::make_pair(std::int64_t(1), std::optional<bool>(false)));
    EXPECT_EQ(popup().status->text(), u8("מוריד מטלגרם: ") + hebrew->display + u8("…"));

    // The recorder would drop a second start by itself, so it is the unchanged number of questions
    // that shows the popup looking at downloading before it asks.
    key(Qt::Key_Enter);  // still running: neither a question nor a second download
    EXPECT_EQ(questions.size(), 1);
    EXPECT_EQ(started.size(), 1u);

    popup()._select_row(1);
    key(Qt::Key_Return);  // no Hebrew: no question, the answer left to the finished-download step
    EXPECT_EQ(questions.size(), 1);
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[1], std::make_pair(std::int64_t(2), std::optional<bool>()));
}

TEST_F(Downloads, AFinishedSongIsListedFirstAndSelectedAlsoWhenItCameWhileHidden) {
    // The same path is put in the library below, since a finished download is reported by path and
    // has to be found there as a song.
    const QString landed = music + QStringLiteral("/Night Song.mp3");
    world.set_songs({{music + QStringLiteral("/Night Owl.mp3"), QStringLiteral("Night Owl"), QStringLiteral("Band")},
                     {landed, QStringLiteral("Night Song"), QStringLiteral("Band")}});
    const TrackPtr row = telegram_song(QStringLiteral("Night Song"), QStringLiteral("Band"), 3);
    popup().edit->setText(QStringLiteral("night"));
    popup().run_search();

    popup().on_download_progress(row->display, 42);
    EXPECT_EQ(popup().status->text(), u8("מוריד מטלגרם : ") + row->display + QStringLiteral("  42%"));
    arrive(row, landed);
    ASSERT_FALSE(popup().results.empty());
    // Night Owl also matches the search and stands first in the library, so the front place comes
    // from the download alone.
    EXPECT_EQ(popup().results.front()->path, landed);
    // Reasons are looked up by the address of the track object, so the lookup has to use the very
    // object held in results.
    EXPECT_EQ(popup().reasons->get(popup().results.front().get()), u8("✅ ירד עכשיו"));
    EXPECT_EQ(popup().selected_track(), popup().results.front());
    EXPECT_EQ(popup().status->text(), u8("ירד ✔  עכשיו Shift+חץ לדק"));

    // While hidden nothing is redrawn; the next search shows the file first and selects it.
    popup().hide();
    popup().edit->setText(QStringLiteral("owl"));
    popup().run_search();
    const QString before = popup().status->text();
    popup().on_download_progress(row->display, 50);
    arrive(row, landed);
    // The arrival came while the window was hidden, so the rows of the owl search are still there.
    EXPECT_EQ(popup().results.front()->title, QStringLiteral("Night Owl"));
    EXPECT_EQ(popup().status->text(), before);
    popup().show();
    // With signals blocked, the new text sets nothing off by itself, and the explicit run_search
    // below is the search being checked.
    popup().edit->blockSignals(true);
    popup().edit->setText(QStringLiteral("night"));
    popup().edit->blockSignals(false);
    popup().run_search();
    EXPECT_EQ(popup().results.front()->path, landed);
    EXPECT_EQ(popup().selected_track(), popup().results.front());

    // A failure outside a bulk download changes nothing in the window.
    const auto rows = popup().results;
    // The key has already left running and no bulk download is active, so the popup has no row or
    // count to update.
    popup().on_download_failed(download_key(*row), u8("ההורדה נכשלה: x"));
    EXPECT_EQ(popup().results, rows);
}

// Follows one bulk download from the question to the summary: a arrives, b fails, and c and again
// arrive, two listings of one post. Each ending starts the next song, so started grows by one per
// step.
TEST_F(Downloads, ABulkDownloadOfThreeWithOneFailure) {
    int refreshed = 0, summaries = 0;
    popup().shopping_list_changed = [&](bool summary) {
        ++refreshed;
        // Adds 1 when the flag is true, so summaries counts the refreshes that asked for a summary
        // and refreshed counts all of them.
        summaries += summary;
    };
    const TrackPtr mine = world.library->tracks()->front();
    Track big = *telegram_song(u8("אהבה"), u8("זמרת"), 11);
    // The size is set on a copy, because shared tracks are const. With the 700 MB of the next song
    // the question shows 1300 MB as 1.3GB.
    big.size = 600LL * 1048576;
    const TrackPtr a = std::make_shared<const Track>(big);
    Track bigger = *telegram_song(QStringLiteral("Beta"), QStringLiteral("Band"), 12);
    bigger.size = 700LL * 1048576;
    const TrackPtr b = std::make_shared<const Track>(bigger);
    const TrackPtr c = telegram_song(QStringLiteral("Gamma"), QStringLiteral("Band"), 13);
    // Shares its download key with c, so the check on row 4 further down compares the pointer to
    // tell the two listings apart.
    const TrackPtr again = telegram_song(QStringLiteral("Gamma"), QStringLiteral("Band"), 13);  // the same post twice

    // Ctrl+D, whatever the keyboard's language, only in the shopping list.
    popup().fill({a, b, c});
    // 0x05D2 is the Hebrew letter that the D key types, and 68 is the virtual key code of D. The
    // shortcut must be recognised by the second, as the first is no Latin letter.
    key(0x05D2, Qt::ControlModifier, 68, u8("ג"));
    EXPECT_FALSE(popup()._bulk_confirm);

    // Five rows, but the local song needs no download, which leaves 4. The post listed twice
    // counts twice.
    shopping_list({mine, a, b, c, again});
    key(0x05D2, Qt::ControlModifier, 68, u8("ג"));
    ASSERT_TRUE(popup()._bulk_confirm);
    EXPECT_EQ(popup().status->text(), u8("📥 להוריד 4 שירים מטלגרם (1.3GB)?   Enter לאישור  ·  Esc לביטול"));
    key(Qt::Key_Escape);  // dropped: a later Enter starts nothing
    EXPECT_FALSE(popup()._bulk_confirm);
    // The selected first row is the local song, so this Enter has no Telegram download of its own
    // to start either.
    key(Qt::Key_Return);
    EXPECT_TRUE(started.empty());

    popup().ask_bulk_download();
    key(Qt::Key_Return);
    // The whole list gets one question, asked on confirming and before the first start. It gives
    // the number of songs with Hebrew, here only a, in place of a title.
    EXPECT_EQ(questions, QStringList{u8("להפוך את העברית בתגים בשביל Traktor?\n\nשיר אחד עם עברית ברשימת ההורדה")});
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], std::make_pair(std::int64_t(11), std::optional<bool>(true)));
    EXPECT_EQ(popup()._bulk_total, 4);
    EXPECT_EQ(popup().status->text(), u8("📥 מוריד 1 מתוך 4: ") + a->display);

    popup().ask_bulk_download();
    // A second request during a bulk download changes only the status line; the progress below
    // still counts 1 of 4.
    EXPECT_EQ(popup().status->text(), u8("כבר מוריד — רגע עד שזה יסתיים"));
    popup().on_download_progress(a->display, 10);
    EXPECT_EQ(popup().status->text(), u8("מוריד מטלגרם (1/4) : ") + a->display + QStringLiteral("  10%"));

    // A failure of another download is not the bulk's.
    popup().on_download_failed({100, 999}, u8("ההורדה נכשלה: x"));
    EXPECT_EQ(popup()._bulk_failed, 0);

    // The first arrives and takes its row's place in the list as the DJ's own file.
    const QString landed = music + QStringLiteral("/Ahava.mp3");
    // The library must know the new file before arrive is called, as the popup takes the
    // replacement row from there.
    world.set_songs({{music + QStringLiteral("/Local Tune.mp3"), QStringLiteral("Local Tune"), QStringLiteral("Band")},
                     {landed, QStringLiteral("Ahava"), QStringLiteral("Zameret")}});
    arrive(a, landed);
    EXPECT_EQ(popup()._bulk_done, 1);
    // Index 1, because the local song holds row 0. The row is replaced in place and the order of
    // the list stays.
    EXPECT_EQ(popup().unsorted[1]->path, landed);
    EXPECT_EQ(popup().unsorted[1]->source, QStringLiteral("local"));
    EXPECT_EQ(popup().reasons->get(popup().unsorted[1].get()), u8("✅ ירד עכשיו"));
    EXPECT_EQ(refreshed, 1);
    EXPECT_EQ(summaries, 0);  // the summary waits for the end
    ASSERT_EQ(started.size(), 2u);
    // The yes given for the list is passed on only for songs with Hebrew; Beta goes out with an
    // empty answer, like a single download without Hebrew.
    EXPECT_EQ(started[1], std::make_pair(std::int64_t(12), std::optional<bool>()));

    fail(b);
    ASSERT_EQ(started.size(), 3u);
    // The failed song keeps its place in the count, so after one arrival and one failure the next
    // is number 3 of 4.
    EXPECT_EQ(popup().status->text(), u8("📥 מוריד 3 מתוך 4: ") + c->display);
    // The same post listed twice: the arrival replaces only its first row.
    const QString third = music + QStringLiteral("/Gamma.mp3");
    world.set_songs({{third, QStringLiteral("Gamma"), QStringLiteral("Band")}});
    arrive(c, third);
    EXPECT_EQ(popup().unsorted[3]->source, QStringLiteral("local"));
    EXPECT_EQ(popup().unsorted[4], again) << "only the first row of the same post is replaced";
    ASSERT_EQ(started.size(), 4u);  // its second listing is fetched on its own turn
    arrive(again, third);
    EXPECT_FALSE(popup()._bulk_current);
    // a, c and again arrived and b failed: 3 + 1 makes up the total of 4.
    EXPECT_EQ(popup().status->text(), u8("📥 הורדו 3 מתוך 4 שירים מטלגרם ✔  ·  אחד נכשל"));
    EXPECT_EQ(summaries, 1);
    // The total goes back to zero at the end, so later progress texts carry no position.
    EXPECT_EQ(popup()._bulk_total, 0);
}

TEST_F(Downloads, ASongArrivingInAShoppingListLowersTheBulkButtonsCount) {
    const TrackPtr a = telegram_song(QStringLiteral("Alpha"), QStringLiteral("Band"), 31);
    const TrackPtr b = telegram_song(QStringLiteral("Beta"), QStringLiteral("Band"), 32);
    shopping_list({world.library->tracks()->front(), a, b});
    // Sets the starting text by hand. The change from 2 to 1 below has to come from the arrival
    // itself, with no second call.
    popup()._update_bulk_button();
    EXPECT_EQ(popup().bulk_btn->text(), u8("📥 הורד את כל 2 מטלגרם"));

    const QString landed = music + QStringLiteral("/Alpha.mp3");
    world.set_songs({{landed, QStringLiteral("Alpha"), QStringLiteral("Band")}});
    arrive(a, landed);
    EXPECT_EQ(popup().unsorted[1]->source, QStringLiteral("local"));
    EXPECT_EQ(popup().bulk_btn->text(), u8("📥 הורד את כל 1 מטלגרם"));
}

TEST_F(Downloads, ABulkWhoseSongsAllRunAlreadyStartsNothing) {
    const TrackPtr a = telegram_song(QStringLiteral("Alpha"), QStringLiteral("Band"), 21);
    shopping_list({a});
    // Marks the song as running before the bulk download is confirmed, as if it had been started
    // from its own row.
    running.insert(download_key(*a));
    popup().ask_bulk_download();
    key(Qt::Key_Return);
    EXPECT_TRUE(started.empty());
    EXPECT_FALSE(popup()._bulk_current);
    // With every song skipped, the bulk download must end at once. A leftover total or current
    // song would make the next request answer that a download is running.
    EXPECT_EQ(popup()._bulk_total, 0);
    EXPECT_TRUE(questions.isEmpty());

    // A list with only local songs is turned down before the confirmation, so no Enter is left
    // waiting for an answer.
    shopping_list({world.library->tracks()->front()});
    popup().ask_bulk_download();
    EXPECT_EQ(popup().status->text(), u8("אין ברשימה שירים להורדה מטלגרם"));
    EXPECT_FALSE(popup()._bulk_confirm);
}

}  // namespace
}  // namespace quarlo::test
