/*
 * Opens the library page of the settings window and works its real widgets, checking the texts
 * shown, the values left in the settings file and the number of hook calls. The fixture puts a
 * Library, a duplicates menu and a changeable export status into the hook table, and open() then
 * builds the window from that table. Hooks and stored settings are therefore prepared before
 * open(), while the file picker belongs to the dialog and is replaced after it. Collections for
 * the Traktor card are written as real files under the documents folder and removed after each
 * test.
 */
#include "duplicates/dup_dialog.h"
#include "library/collection_choice.h"
#include "library/library.h"
#include "pages_fixture.h"
#include "settings_window/page_rules.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRadioButton>
#include <algorithm>

namespace quarlo::test {
namespace {

// Titles are kept without the direction mark: card() and button() accept a text with or without
// it, and open() only compares the end of the navigation row.
const QString LIBRARY_TITLE = QStringLiteral("ספרייה וכפולים");
const QString REVIEW = QStringLiteral("תיקיית הבדיקה");
const QString RB = QStringLiteral("🎛 ספריית Rekordbox");
const QString SOURCES = QStringLiteral("🎚 מאילו תוכנות לקחת ספרייה והיסטוריה");
const QString TRAKTOR = QStringLiteral("🎧 איזו ספרייה של Traktor");

// Compared as whole strings with what texts() returns, so each entry carries the direction mark.
// texts() also collects hidden widgets, which is why REVIEW is listed here although its card is
// hidden in the same test.
const QStringList LIBRARY_PAGE_TEXTS = {
    rlm(QStringLiteral("ספרייה ושירים כפולים")),
    rlm(QStringLiteral("השירים שהתוכנה מכירה במחשב, וניקוי עותקים כפולים.")),
    rlm(QStringLiteral("🧹 חיפוש שירים כפולים")),
    rlm(QStringLiteral("מוצא עותקים זהים ודומים. שום דבר לא נמחק: הכפולים עוברים לתיקיית בדיקה, ואפשר להחזיר הכול.")),
    rlm(QStringLiteral("חפש")),
    rlm(REVIEW),
    rlm(QStringLiteral("📂 פתח")),
    rlm(QStringLiteral("↶ החזר הכול")),
    rlm(QStringLiteral("🗑 מחק סופית")),
    rlm(RB),
    rlm(QStringLiteral("ב-Rekordbox: File ← Export Collection in xml format. ככה החיפוש מכיר את ה-BPM, הסולם, ההשמעות והפלייליסטים "
                       "של Rekordbox. אחרי שינויים גדולים ב-Rekordbox מייצאים שוב.")),
    rlm(QStringLiteral("בחר קובץ")),
    rlm(QStringLiteral("מצא לבד")),
    rlm(QStringLiteral("עוד לא נמצא קובץ ייצוא של Rekordbox.")),
    rlm(SOURCES),
    rlm(QStringLiteral("BPM, סולם, ניגונים, פלייליסטים והסטים של ★. כבה תוכנה שאתה רק בודק, כדי שהיא לא תשנה לך את ההמלצות. "
                       "השירים עצמם עדיין נמצאים בחיפוש.")),
    rlm(QStringLiteral("Traktor")),
    rlm(QStringLiteral("Rekordbox")),
    rlm(QStringLiteral("Serato")),
    rlm(QStringLiteral("VirtualDJ")),
    rlm(QStringLiteral("סרוק את המחשב מחדש")),
    rlm(QStringLiteral("אם הוספת שירים ולא רואים אותם בחיפוש.")),
    rlm(QStringLiteral("סרוק")),
    rlm(QStringLiteral("החזר את חלון החיפוש למקום הרגיל")),
    rlm(QStringLiteral("אם גררת אותו ושכחת איפה.")),
    rlm(QStringLiteral("החזר")),
};

// Adds what the library page reads to the base fixture. Its members are destroyed before those of
// PagesTest, where the dialog lives, so TearDown has to close the dialog itself.
class LibraryPage : public PagesTest {
protected:
    void SetUp() override {
        // Must run first: it creates the settings object whose pointer the duplicates menu
        // receives below.
        PagesTest::SetUp();
        library = std::make_unique<Library>();
        // Places the index inside the temporary directory, so each test has its own.
        library->db_path = dir.filePath(QStringLiteral("index.db"));
        dups = std::make_unique<DuplicatesMenu>(*library, [](const QString&) {}, settings.get());
        h.dups = dups.get();
        // Reads `rb` at the moment of the call, so a test can change the status after the page was
        // opened and see it at the next redraw.
        h.rb_status = [this] { return rb; };
        h.rb_reload = count("rb_reload");
        h.sources_reload = count("sources_reload");
    }
    void TearDown() override {
        // The window goes first, while the menu and the library behind its hooks still exist.
        dlg.reset();
        // A collection left behind would count as an installed library in the next test and could
        // make the TRAKTOR card appear.
        QDir(library::documents_dir() + QStringLiteral("/Native Instruments")).removeRecursively();
    }
    // Uses EXPECT_TRUE because the ASSERT macros need a function returning void. The file is
    // closed when `f` goes out of scope, so the bytes are on disk before the caller uses the path.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // Writes one version's collection file. `head` supplies the opening tags and the closing ones
    // are appended; an ENTRIES attribute in it is what gives the option its song count. A failed
    // assertion leaves only this helper, not the test that called it.
    void traktor(const QString& version, const QByteArray& head) {
        const QString folder = library::documents_dir() + QStringLiteral("/Native Instruments/") + version;
        QDir().mkpath(folder);
        QFile f(folder + QStringLiteral("/collection.nml"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(head + "</COLLECTION></NML>");
    }
    // Switches are found by object name, "source_" plus the program key, and the result is null
    // when the page has no such switch.
    Toggle* toggle(const QString& key) const { return page()->findChild<Toggle*>(QStringLiteral("source_") + key); }
    // Takes the last "cardText" label of the card as its status line. The card must be on the page
    // and hold at least one such label.
    QLabel* rb_line() const {
        const auto labels = card(RB)->findChildren<QLabel*>(QStringLiteral("cardText"));
        return labels.last();
    }

    std::unique_ptr<Library> library;
    std::unique_ptr<DuplicatesMenu> dups;
    RbStatus rb;
};

TEST_F(LibraryPage, ShowsEveryTextOfThePage) {
    open(LIBRARY_TITLE);
    for (const QString& t : LIBRARY_PAGE_TEXTS) EXPECT_TRUE(texts().contains(t)) << t.toStdString();
    EXPECT_FALSE(shown(REVIEW));  // nothing waits in a review folder
    // shown() is false for a missing card as well as for a hidden one, so this doesn't tell the
    // two apart.
    EXPECT_FALSE(shown(TRAKTOR));
}

// A null hook means that its card is not built at all, so card() returns null instead of a hidden
// frame. The scan card, whose hook is still set, proves that the right page was searched.
TEST_F(LibraryPage, OptionalCardsFollowTheTable) {
    h.rb_status = nullptr;
    h.sources_reload = nullptr;
    open(LIBRARY_TITLE);
    EXPECT_EQ(card(RB), nullptr);
    EXPECT_EQ(card(SOURCES), nullptr);
    EXPECT_NE(card(QStringLiteral("סרוק את המחשב מחדש")), nullptr);
}

TEST_F(LibraryPage, ScanAndWindowPlaceCallTheirHookOnce) {
    open(LIBRARY_TITLE);
    button(QStringLiteral("סרוק"))->click();
    button(QStringLiteral("החזר"))->click();
    EXPECT_EQ(calls["rescan"], 1);
    EXPECT_EQ(calls["reset_position"], 1);
}

// The size is in decimal gigabytes with two digits: 2500000000 / 10^9 gives 2.50. A single file
// has its own wording, and nothing waiting gives an empty text.
TEST(WaitingText, CountAndSize) {
    EXPECT_EQ(settings_dialog::waiting_text(0, 0), QString());
    EXPECT_EQ(settings_dialog::waiting_text(1, 2500000000), QStringLiteral("קובץ אחד · 2.50 GB מחכים לבדיקה"));
    EXPECT_EQ(settings_dialog::waiting_text(12, 3400000000), QStringLiteral("12 קבצים · 3.40 GB מחכים לבדיקה"));
}

TEST_F(LibraryPage, RekordboxExportChosenOrFoundAlone) {
    const QString not_export = write(QStringLiteral("playlist.xml"), "<?xml version=\"1.0\"?><rss></rss>");
    const QString good = write(QStringLiteral("rekordbox.xml"), "<?xml version=\"1.0\"?>\n<DJ_PLAYLISTS Version=\"1.0.0\">");
    // A path from earlier, so that a cancelled or refused choice can be seen to leave the stored
    // value alone.
    settings->set("rb_xml", "/old/export.xml");
    open(LIBRARY_TITLE);
    QString answer;
    // Stands in for the file dialog. It captures `answer` by reference, so changing that variable
    // decides what the next click receives; an empty string is a cancelled dialog.
    dlg->choose.file = [&](QWidget*, const QString& caption, const QString&, const QString& filter) {
        EXPECT_EQ(caption, QStringLiteral("בחר את קובץ ה-XML של Rekordbox"));
        EXPECT_EQ(filter, QStringLiteral("Rekordbox XML (*.xml)"));
        return answer;
    };
    QAbstractButton* pick = button(QStringLiteral("בחר קובץ"));
    pick->click();  // cancelled
    // Well-formed XML, but its root is `rss` and not `DJ_PLAYLISTS`, so the extension alone is not
    // enough.
    answer = not_export;
    pick->click();
    EXPECT_EQ(rb_line()->text(), rlm(QStringLiteral("הקובץ הזה לא נראה כמו ייצוא של Rekordbox.")));
    answer = dir.filePath(QStringLiteral("missing.xml"));
    pick->click();
    EXPECT_EQ((*settings)["rb_xml"], "/old/export.xml");
    // Three clicks so far, cancelled, wrong content and missing file, and none of them may reload.
    EXPECT_EQ(calls["rb_reload"], 0);

    answer = good;
    // Set before the click, because the status line is redrawn during it. The zero leaves out the
    // part about history sets.
    rb = {good, 1234, 0};
    pick->click();
    EXPECT_EQ(QString::fromStdString((*settings)["rb_xml"].get<std::string>()), good);
    EXPECT_EQ(calls["rb_reload"], 1);
    EXPECT_EQ(rb_line()->text(), rlm(QStringLiteral("✔ 1234 שירים מ-rekordbox.xml")));

    // The line shows only the file name, also for a path with backslashes. The 3 adds the history
    // part, and choosing automatically stores an empty path, which goes with the closing words of
    // the line.
    rb = {QStringLiteral("C:\\Users\\dj\\Documents\\found.xml"), 20000, 3};
    button(QStringLiteral("מצא לבד"))->click();
    EXPECT_EQ((*settings)["rb_xml"], "");
    EXPECT_EQ(calls["rb_reload"], 2);
    EXPECT_EQ(rb_line()->text(), rlm(QStringLiteral("✔ 20000 שירים מ-found.xml · 3 סטים מההיסטוריה (נמצא לבד)")));
}

// `sources_off` lists the programs that are switched off, so a click either adds the key or
// removes it. Entries that belong to no switch have to survive the rewrite.
TEST_F(LibraryPage, SourceSwitchesKeepTheRestOfTheStoredList) {
    struct Case {
        nlohmann::ordered_json stored;
        QString key;
        nlohmann::ordered_json after;  // once the switch of `key` was clicked
    };
    using J = nlohmann::ordered_json;
    // Turning serato on removes both of its copies, so ["serato", "serato"] becomes []. A null or
    // a bare string is not a list: "traktor" leaves that switch on, and the click replaces the
    // string with ["traktor"]. The 5 and "mixxx" match no switch and keep their place in front of
    // the added key.
    const Case cases[] = {
        {J::array({"rekordbox"}), QStringLiteral("serato"), J::array({"rekordbox", "serato"})},
        {J::array({"rekordbox", "serato"}), QStringLiteral("rekordbox"), J::array({"serato"})},
        {J::array({"serato", "serato"}), QStringLiteral("serato"), J::array()},
        {nullptr, QStringLiteral("virtualdj"), J::array({"virtualdj"})},
        {"traktor", QStringLiteral("traktor"), J::array({"traktor"})},
        {J::array({5, "mixxx"}), QStringLiteral("traktor"), J::array({5, "mixxx", "traktor"})},
    };
    for (const Case& c : cases) {
        settings->set("sources_off", c.stored);
        open(LIBRARY_TITLE);
        SCOPED_TRACE(c.stored.dump());
        // A switch is on unless the stored value is an array containing its key.
        for (const auto& [key, name] : settings_dialog::SOURCE_PROGRAMS())
            EXPECT_EQ(toggle(key)->isChecked(), !(c.stored.is_array() && std::find(c.stored.begin(), c.stored.end(),
                                                                                     key.toStdString()) != c.stored.end()))
                << key.toStdString();
        EXPECT_EQ((*settings)["sources_off"], c.stored);  // building wrote nothing
        // The counter runs on through all cases, so each one compares with its value before the
        // click.
        const int before = calls["sources_reload"];
        toggle(c.key)->click();
        EXPECT_EQ((*settings)["sources_off"], c.after);
        EXPECT_EQ(calls["sources_reload"], before + 1);
    }
}

TEST_F(LibraryPage, TraktorLibrariesAreOfferedWhenThereAreSeveral) {
    traktor(QStringLiteral("Traktor 3.11.0"), "<NML><COLLECTION ENTRIES=\"12345\">");
    open(LIBRARY_TITLE);
    // With one library there is nothing to choose between, so the card stays hidden.
    EXPECT_FALSE(shown(TRAKTOR));

    traktor(QStringLiteral("Traktor 4.0.1"), "<NML><COLLECTION>");
    // The older version's collection was saved last week: the newer one is in use.
    QFile old(library::documents_dir() + QStringLiteral("/Native Instruments/Traktor 3.11.0/collection.nml"));
    // ReadWrite keeps the content, where WriteOnly would truncate the file and lose the ENTRIES
    // count expected below. The file has to be open for setFileTime to work.
    ASSERT_TRUE(old.open(QIODevice::ReadWrite));
    old.setFileTime(QDateTime::currentDateTime().addDays(-7), QFileDevice::FileModificationTime);
    old.close();
    settings->set("traktor_folder", "Traktor 2.6.8");  // no longer installed: the automatic option
    open(LIBRARY_TITLE);
    // Asserted, since the lines below dereference the card.
    ASSERT_TRUE(shown(TRAKTOR));
    QStringList options;
    QString checked;
    for (QRadioButton* r : card(TRAKTOR)->findChildren<QRadioButton*>()) {
        options << r->text();
        if (r->isChecked()) checked = r->text();
    }
    // The automatic option comes first, then the versions with the newer one leading. 4.0.1 has no
    // ENTRIES attribute and so no count, while 12345 is shown as 12,345. The isolate characters
    // keep the Latin name in order within the right-to-left text.
    EXPECT_EQ(options, (QStringList{rlm(QStringLiteral("אוטומטי (מומלץ), לפי הגרסה שפתוחה")),
                                    rlm(QStringLiteral("תמיד \u2066Traktor 4.0.1\u2069")),
                                    rlm(QStringLiteral("תמיד \u2066Traktor 3.11.0\u2069 · 12,345 שירים"))}));
    EXPECT_EQ(checked, options[0]);
    // Falling back to the automatic option is display only; the stored name stays until the user
    // picks something.
    EXPECT_EQ((*settings)["traktor_folder"], "Traktor 2.6.8");
    QLabel* note = card(TRAKTOR)->findChild<QLabel*>(QStringLiteral("status"));
    EXPECT_EQ(note->text(), rlm(QStringLiteral("בשימוש עכשיו: Traktor 4.0.1")));

    qobject_cast<QRadioButton*>(button(QStringLiteral("תמיד \u2066Traktor 3.11.0\u2069 · 12,345 שירים")))->click();
    EXPECT_EQ((*settings)["traktor_folder"], "Traktor 3.11.0");
    // One call in total, so neither of the two openings above triggered a reload.
    EXPECT_EQ(calls["sources_reload"], 1);
}

}  // namespace
}  // namespace quarlo::test
