/*
 * Opens the Hebrew page of the settings window and checks its texts, which cards appear, the
 * stored choice and the whole-library buttons. The page works on a real HebrewLibrary over an
 * empty library, and its message boxes go to a recorder instead of the screen. What can be undone
 * is decided by the backup folder, so the tests create or remove a backup there and open or
 * refresh the page to see the change.
 */
#include "hebrew/hebrew_library.h"
#include "hebrew/library_run.h"
#include "library/library.h"
#include "pages_fixture.h"

#include <QDir>
#include <QFile>
#include <QRadioButton>

namespace quarlo::test {
namespace {

const QString HEBREW_TITLE = QStringLiteral("עברית");
const QString AFTER_DOWNLOAD = QStringLiteral("אחרי הורדה מטלגרם");
const QString WHOLE = QStringLiteral("עברית בכל הספרייה");
const QString UNDO = QStringLiteral("ביטול השינוי האחרון");

// Uses constants defined above, so it must stay below them: globals in one source file are
// initialised in order. The entries carry the rlm() form that the page displays, while the
// constants stay plain for open() and shown().
const QStringList HEBREW_PAGE_TEXTS = {
    rlm(QStringLiteral("עברית")),
    rlm(QStringLiteral("Traktor מציג עברית הפוכה. כאן קובעים איך התוכנה מתקנת את זה.")),
    rlm(AFTER_DOWNLOAD),
    rlm(QStringLiteral("שיר עם שם בעברית: להפוך את הכיתוב (רק התגיות, לא שם הקובץ) כדי ש-Traktor יציג אותו נכון?")),
    rlm(QStringLiteral("לשאול אותי כל פעם")),
    rlm(QStringLiteral("תמיד להפוך בשביל Traktor")),
    rlm(QStringLiteral("אף פעם לא להפוך")),
    rlm(WHOLE),
    rlm(QStringLiteral("לתקן את כל השירים בבת אחת. קודם רואים רשימה ודוגמאות, ואפשר לבטל אחר כך.")),
    rlm(QStringLiteral("↩ עברית רגילה לכולם")),
    rlm(QStringLiteral("🔄 התאם ל־Traktor")),
    rlm(UNDO),
    rlm(QStringLiteral("מחזיר את השמות כמו שהיו לפני השינוי האחרון בכל הספרייה.")),
};

class HebrewPage : public PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        library = std::make_unique<Library>();
        library->db_path = dir.filePath(QStringLiteral("index.db"));
        heb = std::make_unique<HebrewLibrary>(*library, [](const QString&) {});
        // The page reaches the library through this pointer, so it must be set before a test calls
        // open().
        h.heb_lib = heb.get();
        // A real box would wait for a person. This one keeps the text and returns -1 at once, so
        // no button is chosen.
        hebrew_library::answerer() = [this](const QString&, const QString& text, const QString&,
                                            const hebrew_library::Buttons&, int) {
            boxes << text;
            return -1;
        };
    }
    void TearDown() override {
        // The replacement captures this fixture and lives outside it, so it must be taken out
        // before the fixture is destroyed.
        hebrew_library::answerer() = hebrew_library::show_box;
        // A backup left here would give the next test something to undo.
        QDir(hebtag::_backup_dir()).removeRecursively();
    }
    // A finished whole-library run in `direction`, as its backup records it.
    void backup(const char* direction) {
        QDir().mkpath(hebtag::_backup_dir());
        QFile f(hebtag::_backup_dir() + QStringLiteral("/run.json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("{\"direction\": \"") + direction + "\", \"files\": {}}");
    }
    // Gives an empty string when no button is selected, which is what the cases with an unknown
    // stored value expect.
    QString checked() const {
        for (QRadioButton* r : page()->findChildren<QRadioButton*>())
            if (r->isChecked()) return r->text();
        return {};
    }

    // The HebrewLibrary is built on *library, so library is declared first and therefore destroyed
    // after it.
    std::unique_ptr<Library> library;
    std::unique_ptr<HebrewLibrary> heb;
    QStringList boxes;
};

TEST_F(HebrewPage, ShowsEveryTextOfThePage) {
    open(HEBREW_TITLE);
    for (const QString& t : HEBREW_PAGE_TEXTS) EXPECT_TRUE(texts().contains(t)) << t.toStdString();
}

TEST_F(HebrewPage, CardsPerProfileAndUndoState) {
    struct Case {
        const char* edition;
        bool store;
        const char* last_run;  // none: nothing to undo
        bool download_card;
        QString undo_text;
    };
    // The two cards vary independently: the edition decides the download card, the presence of a
    // backup decides the undo card, and the backup's direction picks the wording on the undo
    // button.
    const Case cases[] = {
        {"full", false, nullptr, true, {}},
        {"tester", true, nullptr, false, {}},
        {"full", false, "traktor", true, QStringLiteral("↶ בטל: התאמה ל-Traktor של כל הספרייה")},
        {"tester", true, "normal", false, QStringLiteral("↶ בטל: החזרת עברית רגילה לכל הספרייה")},
    };
    for (const Case& c : cases) {
        // The backup of the previous case must go first, or a case without a last run would still
        // show the undo card.
        QDir(hebtag::_backup_dir()).removeRecursively();
        if (c.last_run) backup(c.last_run);
        open(HEBREW_TITLE, edition::derive(c.edition, c.store));
        SCOPED_TRACE(std::string(c.edition) + (c.last_run ? c.last_run : "-"));
        EXPECT_EQ(shown(AFTER_DOWNLOAD), c.download_card);
        EXPECT_TRUE(shown(WHOLE));
        EXPECT_EQ(shown(UNDO), !c.undo_text.isEmpty());
        if (!c.undo_text.isEmpty()) {
            EXPECT_NE(button(c.undo_text), nullptr);
        }
    }
}

TEST_F(HebrewPage, StoredChoiceSelectsItsButtonAndAPickWritesIt) {
    // An unknown word, null or a value of another type selects nothing. Opening the page must not
    // replace it with a default either, so the stored value is compared again afterwards.
    const std::vector<std::pair<nlohmann::ordered_json, QString>> cases = {
        {"ask", rlm(QStringLiteral("לשאול אותי כל פעם"))},
        {"never", rlm(QStringLiteral("אף פעם לא להפוך"))},
        {"sometimes", QString()},
        {nullptr, QString()},
        {true, QString()},
    };
    for (const auto& [stored, expected] : cases) {
        settings->set("heb_invert", stored);
        open(HEBREW_TITLE);
        EXPECT_EQ(checked(), expected) << stored.dump();
        EXPECT_EQ((*settings)["heb_invert"], stored);
    }
    // The page is still open from the last case, where no button was selected, so this click is a
    // real change and must be written.
    qobject_cast<QRadioButton*>(button(QStringLiteral("תמיד להפוך בשביל Traktor")))->click();
    EXPECT_EQ((*settings)["heb_invert"], "always");
}

TEST_F(HebrewPage, WholeLibraryButtonsStartARunAndRefresh) {
    open(HEBREW_TITLE);
    EXPECT_FALSE(shown(UNDO));
    button(QStringLiteral("🔄 התאם ל־Traktor"))->click();
    // An empty library: the run tells so in its own box, once.
    EXPECT_EQ(boxes, QStringList{QStringLiteral("לא מצאתי שירים עם עברית בספרייה.")});
    // The run over an empty library changed no song, so the backup is planted by hand. The open
    // page learns of it only when the next click refreshes it.
    backup("traktor");
    button(QStringLiteral("↩ עברית רגילה לכולם"))->click();
    EXPECT_EQ(boxes.size(), 2);
    // The refresh after the click shows what can be undone now.
    EXPECT_TRUE(shown(UNDO));
    button(QStringLiteral("↶ בטל: התאמה ל-Traktor של כל הספרייה"))->click();
    // Undoing asks before it touches any file, and the recorder's -1 does not confirm it.
    EXPECT_EQ(boxes.last(), QStringLiteral("להחזיר את כל השירים בדיוק למה שהיה לפני השינוי האחרון?"));
}

}  // namespace
}  // namespace quarlo::test
