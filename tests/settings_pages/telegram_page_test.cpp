/*
 * Tests the Telegram page of the settings window with a real TelegramSource over a fake client
 * library and with scripted folder checks. Groups and indexed songs go into the source, folder
 * answers into `s`, and open() builds the page from them; the tests then click its buttons and
 * read labels, settings and counters. The folder checks are global state, so SetUp saves and
 * replaces them and TearDown restores them. A check can be made to hang, which is why teardown
 * releases it before anything else.
 */
#include "pages_fixture.h"
#include "settings_window/folder_checks.h"
#include "support/fake_tdjson.h"
#include "telegram/telegram_source.h"
#include "telegram/tg_folder.h"
#include "util/sqlite.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QWheelEvent>
#include <atomic>
#include <thread>

namespace quarlo::test {
namespace {

const QString TELEGRAM_TITLE = QStringLiteral("טלגרם");
const QString SYNC = QStringLiteral("סנכרן עכשיו");
const QString DEPTH = QStringLiteral("כמה זמן אחורה לחפש בכל קבוצה");
const QString TERMS = QStringLiteral("תנאי שימוש – טלגרם");
// The four messages are stored without the direction mark, and the tests add it when they compare
// with note().
const QString CANT_SAVE = QStringLiteral("אי אפשר לשמור קבצים בתיקייה הזאת. הבחירה לא השתנתה, בחר תיקייה אחרת.");
const QString GONE = QStringLiteral("התיקייה לא זמינה עכשיו. עד שתחזור, השירים יורדים למיקום האוטומטי.");
const QString NOT_SCANNED = QStringLiteral("⚠ התוכנה לא סורקת את התיקייה הזאת, אז השירים אולי לא יופיעו בחיפוש בהמשך.");
const QString CANT_OPEN = QStringLiteral("אי אפשר לפתוח את התיקייה עכשיו.");
// Group ids don't fit in 32 bits. As keys of `tg_days_back_chat` they are turned into strings,
// because JSON object keys are strings.
constexpr std::int64_t G1 = -1001000000001;
constexpr std::int64_t G2 = -1001000000002;

// Matched exactly, so the entries without rlm() are texts that the page shows without a direction
// mark. The sync and depth cards are hidden while no group is connected, but texts() still finds
// their labels.
const QStringList TELEGRAM_PAGE_TEXTS = {
    rlm(QStringLiteral("טלגרם")),
    rlm(QStringLiteral("שירים מקבוצות הטלגרם שלך — מופיעים בחיפוש, ו-Enter מוריד אותם.")),
    rlm(QStringLiteral("חיבור ובחירת קבוצות")),
    rlm(QStringLiteral("סורקים QR בטלפון (טלגרם ← הגדרות ← מכשירים) ובוחרים מאילו קבוצות לחפש.")),
    rlm(QStringLiteral("חיבור / קבוצות")),
    QStringLiteral("עוד לא חיברת קבוצות."),
    rlm(QStringLiteral("📘 מדריך: מפתח API עצמי")),
    rlm(QStringLiteral("מדריך מצולם, צעד אחר צעד, לחיבור עם מפתח משלך מ-my.telegram.org (למתקדמים, או אם החיבור הרגיל לא עובד).")),
    rlm(QStringLiteral("פתח מדריך")),
    rlm(SYNC),
    rlm(QStringLiteral("בודק עכשיו אם עלו שירים חדשים בקבוצות (זה קורה גם לבד מדי פעם).")),
    rlm(QStringLiteral("סנכרן")),
    rlm(QStringLiteral("לאן להוריד את השירים")),
    rlm(QStringLiteral("שירים שכבר הורדת נשארים במקום שלהם.")),
    rlm(QStringLiteral("בחר תיקייה")),
    rlm(QStringLiteral("פתח תיקייה")),
    rlm(QStringLiteral("חזור לאוטומטי")),
    DEPTH,
};

// A check whose answers the test gives: a folder exists when listed, is scanned unless listed,
// and a "stalled" path never answers until the test lets it go.
struct Scripted {
    QStringList existing, unscanned, readonly;
    QString stalled;
    // Atomic because the stalled check reads it in a loop while the test thread sets it.
    std::atomic<bool> release{false};
};

class TelegramPage : public PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        // The factory hands out the same fake on every call, and the source keeps its files in the
        // temporary directory.
        src = std::make_unique<TelegramSource>(*settings, [t = std::make_shared<FakeTdJson>()] { return t; },
                                               dir.filePath(QStringLiteral("tg")));
        // A raw pointer: `src` has to outlive every dialog that was opened with this table.
        h.telegram = src.get();
        h.open_telegram = count("open_telegram");
        h.telegram_sync = [this](bool quiet) {
            ++calls["telegram_sync"];
            quiet_sync = quiet;
        };
        // folder_checks() returns a reference to shared state, so the present value is kept for
        // TearDown.
        saved = settings_dialog::folder_checks();
        // Fresh check names per test: a check still running is shared by name and path.
        const QString tag = QString::number(++serial);
        // Blocks only for the path named in `stalled`, polling every 5 ms until `release` is set.
        // Only the "exists" check calls it.
        auto wait_if_stalled = [this](const QString& p) {
            if (p == s.stalled)
                while (!s.release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        };
        // All three checks answer from the lists in `s` and not from the disk. They always return
        // a value, so a check without an answer can only come from stalling.
        settings_dialog::folder_checks() = settings_dialog::FolderChecks{
            {QStringLiteral("exists") + tag,
             [this, wait_if_stalled](const QString& p) -> std::optional<QVariant> {
                 wait_if_stalled(p);
                 return s.existing.contains(p);
             }},
            {QStringLiteral("problem") + tag,
             [this](const QString& p) -> std::optional<QVariant> {
                 // Readonly is tested first, so a folder in both lists counts as existing but not
                 // writable. An empty string means that there is no problem.
                 return s.readonly.contains(p) ? QStringLiteral("readonly")
                                               : (s.existing.contains(p) ? QString() : QStringLiteral("missing"));
             }},
            {QStringLiteral("scanned") + tag,
             [this](const QString& p) -> std::optional<QVariant> { return !s.unscanned.contains(p); }},
            0.3, 0.3, 0.3};
    }
    void TearDown() override {
        // Comes first so that a stalled check leaves its loop; it reads members of this fixture
        // and must not go on waiting while they are taken down.
        s.release = true;
        settings_dialog::folder_checks() = saved;
        // The dialog is closed before the source, to which its hooks hold a raw pointer. Left to
        // the destructors the order would be reversed, since `dlg` belongs to the base class.
        dlg.reset();
        src.reset();
    }
    // `n` indexed songs of a group, the oldest posted at `oldest`.
    void index(std::int64_t chat, int n, double oldest) {
        auto db = src->_db();
        // The recursive query counts i from 1 to n, and row i is posted at oldest + i - 1, so the
        // first row is the oldest and the rows lie one second apart. Format 'f' with no decimals
        // matters: the default would write a timestamp as 1.70532e+09 and lose the day.
        db->exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %2) "
                                "INSERT INTO tg_files SELECT %1, i, 'a.mp3', 't', 'p', 0, 0, %3 + i - 1 FROM n")
                     .arg(chat)
                     .arg(n)
                     .arg(oldest, 0, 'f', 0));
    }
    // Returns the visible note of the download card, or an empty string when it is hidden. The
    // loop has no break, so the last "cardText" label directly inside the card wins. isVisibleTo()
    // asks about the page, so the answer doesn't depend on the window being on screen.
    QString note() const {
        QLabel* l = label_named(QStringLiteral("cardText"), 0);
        for (QLabel* c : page()->findChildren<QLabel*>(QStringLiteral("cardText")))
            if (c->parentWidget() == card(QStringLiteral("לאן להוריד את השירים"))) l = c;
        return l->isVisibleTo(page()) ? l->text() : QString();
    }
    // Returns during the first pass, so this is the first "status" label of the card, or an empty
    // string if it has none.
    QString folder_line() const {
        for (QLabel* l : card(QStringLiteral("לאן להוריד את השירים"))->findChildren<QLabel*>(QStringLiteral("status")))
            return l->text();
        return {};
    }

    // Shared by all tests of the process, which makes the check names differ from one test to the
    // next.
    inline static int serial = 0;
    std::unique_ptr<TelegramSource> src;
    settings_dialog::FolderChecks saved;
    Scripted s;
    // Starts as true so that a false afterwards can only come from the hook.
    bool quiet_sync = true;
};

TEST_F(TelegramPage, ShowsEveryTextOfThePageAndTermsOnlyWhenSet) {
    open(TELEGRAM_TITLE);
    for (const QString& t : TELEGRAM_PAGE_TEXTS) EXPECT_TRUE(texts().contains(t)) << t.toStdString();
    EXPECT_EQ(card(TERMS), nullptr);
    // The terms card depends on its hook, so the window has to be opened again after setting it.
    h.terms = count("terms");
    open(TELEGRAM_TITLE);
    ASSERT_NE(card(TERMS), nullptr);
    EXPECT_TRUE(texts().contains(rlm(QStringLiteral("התנאים שאישרת לפני החיבור."))));
    button(QStringLiteral("הצג"))->click();
    EXPECT_EQ(calls["terms"], 1);
}

TEST_F(TelegramPage, NoGroupsHidesSyncAndDepth) {
    // Null, a plain string and a list of numbers all have to read as "no groups" without
    // disturbing the page.
    for (const nlohmann::ordered_json& broken : {nlohmann::ordered_json(nullptr), nlohmann::ordered_json("oops"),
                                                 nlohmann::ordered_json::array({1, 2})}) {
        settings->set("tg_chats", broken);
        open(TELEGRAM_TITLE);
        EXPECT_EQ(label_named(QStringLiteral("status"))->text(), QStringLiteral("עוד לא חיברת קבוצות.")) << broken.dump();
        EXPECT_FALSE(shown(SYNC));
        EXPECT_FALSE(shown(DEPTH));
    }
}

TEST_F(TelegramPage, GroupRowsShowCoverageWithTitlesAsText) {
    // The first title contains markup characters, because the rows are rich text and would
    // otherwise render it as bold.
    src->set_chats({{G1, QStringLiteral("<b>Techno</b> & co")}, {G2, QStringLiteral("חתונות")}});
    // Noon leaves hours on either side, so a time zone shift is less likely to move the expected
    // day.
    const QDateTime oldest(QDate(2024, 1, 15), QTime(12, 0));
    index(G1, 2500, double(oldest.toSecsSinceEpoch()));
    // Set by hand to get the scanning text; no scan is started.
    src->syncing = true;
    open(TELEGRAM_TITLE);
    EXPECT_EQ(label_named(QStringLiteral("status"))->text(), QStringLiteral("✔ מחובר · 2 קבוצות · ⏳ סורק עכשיו…"));
    EXPECT_TRUE(shown(SYNC));
    EXPECT_TRUE(shown(DEPTH));
    QStringList rows;
    // Only the group rows use rich text, so the format separates them from the card's other
    // labels.
    for (QLabel* l : card(DEPTH)->findChildren<QLabel*>())
        if (l->textFormat() == Qt::RichText) rows << l->text();
    // The title appears escaped and the 2500 rows as 2,500, followed by the day of the oldest one.
    // The second group has no rows, so it shows 0 and the words for not yet scanned in place of a
    // date.
    EXPECT_EQ(rows, (QStringList{
                        QStringLiteral("&lt;b&gt;Techno&lt;/b&gt; &amp; co   <span style='color:#7A6F5E'>· 2,500 שירים מ-15.01.2024</span>"),
                        QStringLiteral("חתונות   <span style='color:#7A6F5E'>· 0 שירים מ-עוד לא נסרקה</span>")}));
    src->syncing = false;
}

TEST_F(TelegramPage, DepthListShowsTheStoredDepthAndWritesOnlyOnAChoice) {
    src->set_chats({{G1, QStringLiteral("A")}});
    // 200 days are displayed as the one-year entry, while the stored number stays 200 until the
    // user chooses.
    settings->set("tg_days_back_chat", {{std::to_string(G1), 200}});
    open(TELEGRAM_TITLE);
    auto* combo = card(DEPTH)->findChild<QComboBox*>();
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->currentText(), QStringLiteral("שנה אחורה"));
    EXPECT_EQ(combo->count(), 5);
    EXPECT_EQ((*settings)["tg_days_back_chat"][std::to_string(G1)], 200);
    // A wheel turn over the list while it has no focus scrolls the page, not the depth.
    EXPECT_EQ(combo->focusPolicy(), Qt::StrongFocus);
    // An angle delta of -120 is one notch down, which would normally move a combo box from entry 0
    // to entry 1.
    QWheelEvent wheel(QPointF(5, 5), combo->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(combo, &wheel);
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_EQ((*settings)["tg_days_back_chat"][std::to_string(G1)], 200);
    // The last entry is stored as 0.
    combo->setCurrentIndex(4);
    EXPECT_EQ((*settings)["tg_days_back_chat"][std::to_string(G1)], 0);
}

TEST_F(TelegramPage, ActionsCallTheirHookOnceAndRefresh) {
    open(TELEGRAM_TITLE);
    h.open_telegram = nullptr;
    // Replaced in the table of the dialog that is already open. This hook also adds a group, so
    // the status line is only right if the page reads the groups again after the hook returns.
    dlg->h.open_telegram = [this] {
        ++calls["open_telegram"];
        src->set_chats({{G1, QStringLiteral("A")}});
    };
    button(QStringLiteral("חיבור / קבוצות"))->click();
    EXPECT_EQ(calls["open_telegram"], 1);
    EXPECT_EQ(label_named(QStringLiteral("status"))->text(), QStringLiteral("✔ מחובר · קבוצה אחת"));
    button(QStringLiteral("סנכרן"))->click();
    EXPECT_EQ(calls["telegram_sync"], 1);
    // A sync that the user asked for is not a quiet one.
    EXPECT_FALSE(quiet_sync);
}

TEST_F(TelegramPage, DownloadFolderCard) {
    const QString automatic = telegram::auto_dir();
    const QString mine = dir.filePath(QStringLiteral("songs"));
    struct Case {
        QString chosen;
        QStringList existing, unscanned;
        QString line, note;
        bool open_on, auto_on;
    };
    // Opening needs a folder that exists, and returning to automatic needs a chosen one. A missing
    // automatic folder only disables the open button, while a missing chosen folder also shows
    // GONE. A folder that exists but is not scanned gets a warning and keeps both buttons on.
    const Case cases[] = {
        {{}, {}, {}, rlm(QStringLiteral("אוטומטי: \u2066") + automatic + QStringLiteral("\u2069")), {}, false, false},
        {{}, {automatic}, {}, rlm(QStringLiteral("אוטומטי: \u2066") + automatic + QStringLiteral("\u2069")), {}, true, false},
        {mine, {mine}, {}, rlm(QStringLiteral("התיקייה שבחרת: \u2066") + mine + QStringLiteral("\u2069")), {}, true, true},
        {mine, {}, {}, rlm(QStringLiteral("התיקייה שבחרת: \u2066") + mine + QStringLiteral("\u2069")), rlm(GONE), false, true},
        {mine, {mine}, {mine}, rlm(QStringLiteral("התיקייה שבחרת: \u2066") + mine + QStringLiteral("\u2069")), rlm(NOT_SCANNED),
         true, true},
    };
    for (const Case& c : cases) {
        // An empty string is the automatic location.
        settings->set("tg_download_dir", c.chosen.toStdString());
        s.existing = c.existing;
        s.unscanned = c.unscanned;
        open(TELEGRAM_TITLE);
        SCOPED_TRACE(c.line.toStdString() + " " + c.note.toStdString());
        EXPECT_EQ(folder_line(), c.line);
        EXPECT_EQ(note(), c.note);
        EXPECT_EQ(button(QStringLiteral("פתח תיקייה"))->isEnabled(), c.open_on);
        EXPECT_EQ(button(QStringLiteral("חזור לאוטומטי"))->isEnabled(), c.auto_on);
    }
}

TEST_F(TelegramPage, AStalledFolderCountsAsGoneOnceItsDeadlinePassed) {
    const QString mine = dir.filePath(QStringLiteral("network"));
    settings->set("tg_download_dir", mine.toStdString());
    // Listed as existing on purpose: the check would say yes if it ever answered, so GONE can only
    // result from the time limit.
    s.existing = {mine};
    s.stalled = mine;
    open(TELEGRAM_TITLE);
    EXPECT_EQ(note(), rlm(GONE));
    EXPECT_FALSE(button(QStringLiteral("פתח תיקייה"))->isEnabled());
    // The choice is kept, so the folder is used again once it can be reached.
    EXPECT_EQ(QString::fromStdString((*settings)["tg_download_dir"].get<std::string>()), mine);
}

TEST_F(TelegramPage, ChoosingAFolderStoresOnlyOneSongsCanBeSavedIn) {
    const QString good = dir.filePath(QStringLiteral("good"));
    const QString locked = dir.filePath(QStringLiteral("locked"));
    QDir().mkpath(good);
    // `locked` is never created on disk; its state comes entirely from these two lists.
    s.existing = {good, locked};
    s.readonly = {locked};
    open(TELEGRAM_TITLE);
    QString answer;
    // Reads `answer` when it is called, so one replacement serves all the clicks below.
    dlg->choose.folder = [&](QWidget*, const QString& caption, const QString&) {
        EXPECT_EQ(caption, QStringLiteral("לאן להוריד את השירים"));
        return answer;
    };
    QAbstractButton* pick = button(QStringLiteral("בחר תיקייה"));
    answer = QString();  // cancelled
    pick->click();
    EXPECT_EQ((*settings)["tg_download_dir"], "");
    answer = locked;
    pick->click();
    EXPECT_EQ((*settings)["tg_download_dir"], "");
    EXPECT_EQ(note(), rlm(CANT_SAVE));
    // "sub/.." cancels out and the extra slashes are dropped, leaving `good`, which is then stored
    // with the platform's separators.
    answer = good + QStringLiteral("/sub/..//");  // stored in its clean form
    pick->click();
    EXPECT_EQ(QString::fromStdString((*settings)["tg_download_dir"].get<std::string>()), QDir::toNativeSeparators(good));
    // A successful choice also clears the refusal shown before.
    EXPECT_EQ(note(), QString());
    EXPECT_TRUE(button(QStringLiteral("חזור לאוטומטי"))->isEnabled());
    button(QStringLiteral("חזור לאוטומטי"))->click();
    EXPECT_EQ((*settings)["tg_download_dir"], "");
}

TEST_F(TelegramPage, OpenFolderOpensOnlyAFolderThatIsThere) {
    const QString mine = dir.filePath(QStringLiteral("songs"));
    settings->set("tg_download_dir", mine.toStdString());
    s.existing = {mine};
    open(TELEGRAM_TITLE);
    QList<QUrl> opened;
    // Records the address instead of opening a file manager and reports success.
    dlg->choose.open_url = [&](const QUrl& u) {
        opened << u;
        return true;
    };
    button(QStringLiteral("פתח תיקייה"))->click();
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(mine)});
    // The button is still enabled because nothing was redrawn, so the click itself has to check
    // the folder again. The list of opened addresses stays at one, and the note explains why
    // nothing happened.
    s.existing.clear();  // gone since the card was drawn
    button(QStringLiteral("פתח תיקייה"))->click();
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(note(), rlm(CANT_OPEN));
}

}  // namespace
}  // namespace quarlo::test
