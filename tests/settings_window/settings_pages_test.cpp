// The pages of the settings window built here: which cards each shows for a table and a profile,
// what each control calls, and what the switches store.
#include "settings_window/settings_dialog.h"

#include "core/settings.h"
#include "hooks_recorder.h"
#include "sysload/perf_page.h"

#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quarlo {
namespace {

constexpr edition::Profile FULL_PROFILE = edition::derive(std::nullopt, std::nullopt);
constexpr edition::Profile TESTER_PROFILE = edition::derive("tester", false);
constexpr edition::Profile STORE_PROFILE = edition::derive("tester", true);

const QString RLM_TEXT = QString(QChar(0x200F));

// Strips one leading mark so that tests can compare the words alone. Text without the mark comes
// back unchanged.
QString plain(const QString& text) {
    return text.startsWith(RLM_TEXT) ? text.mid(1) : text;
}

// The window is declared last and so destroyed first, while the settings and the recorder it
// refers to still exist.
struct Pages : ::testing::Test {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("settings.json"));
    Settings settings{path};
    test::HooksRecorder rec;
    std::unique_ptr<SettingsDialog> d;

    // Builds and shows a window on the decks page, letting edit change the table before it is
    // moved in. A second call destroys the previous window, so page and card pointers taken from
    // that one are no longer valid.
    SettingsDialog& open(const edition::Profile& profile, bool sources, bool update = false,
                         const std::function<void(SettingsHooks&)>& edit = {}) {
        SettingsHooks h = rec.hooks(sources, update);
        if (edit) edit(h);
        d = std::make_unique<SettingsDialog>(settings, std::move(h), 0, profile);
        d->show();
        return *d;
    }
    // Finds a page by its title instead of its index, since indexes shift with the profile. The
    // result is null if the window has no such page.
    Page* page(const QString& title) {
        for (Page* p : d->pages)
            if (plain(p->title->text()) == title) return p;
        return nullptr;
    }
    // The titles of the cards a page shows now, in order.
    static QStringList shown(Page* p) {
        // Tests for hidden, not for visible: a card on a page behind the current one is not
        // visible, yet it was not hidden either. Pages can thus be checked without being brought
        // to the front.
        QStringList out;
        for (QFrame* c : p->widget()->findChildren<QFrame*>(QStringLiteral("card"), Qt::FindDirectChildrenOnly))
            if (!c->isHidden()) out << plain(c->findChild<QLabel*>(QStringLiteral("cardTitle"))->text());
        return out;
    }
    // Unlike shown, this also finds cards that are hidden at the moment. It returns null when no
    // title matches.
    static QFrame* card_of(Page* p, const QString& title) {
        for (QFrame* c : p->widget()->findChildren<QFrame*>(QStringLiteral("card"), Qt::FindDirectChildrenOnly))
            if (plain(c->findChild<QLabel*>(QStringLiteral("cardTitle"))->text()) == title) return c;
        return nullptr;
    }
    // Buttons lose a trailing ellipsis when they are built, so the text asked for here has to be
    // given without one.
    static QPushButton* button_of(Page* p, const QString& card, const QString& text) {
        QFrame* c = card_of(p, card);
        if (!c) return nullptr;
        for (QPushButton* b : c->findChildren<QPushButton*>())
            if (plain(b->text()) == text) return b;
        return nullptr;
    }
    static Toggle* switch_of(Page* p, const QString& card) {
        QFrame* c = card_of(p, card);
        return c ? c->findChild<Toggle*>() : nullptr;
    }
    // Goes through the list and not the stack, so that the page is refreshed as it is for a user.
    // It relies on rows and pages sharing one order.
    void show(Page* p) {
        for (std::size_t i = 0; i < d->pages.size(); ++i)
            if (d->pages[i] == p) d->nav->setCurrentRow(int(i));
    }
};

// --- decks and loading ---

const QString AUTO = QStringLiteral("מיקום אוטומטי של הדקים"), SWAP = QStringLiteral("הפוך כיוון חיצים"),
              TAUGHT = QStringLiteral("מקומות שלימדת בגרירה"), OCR = QStringLiteral("🔤 רכיב קריאת מסך חסר ב-Windows"),
              TAG = QStringLiteral("Shift+↑ ב-Rekordbox"), MANUAL = QStringLiteral("מיקום ידני");

TEST_F(Pages, DecksCardsFollowTheTableAndTheState) {
    struct Case {
        const char* name;
        bool auto_ok, spots, ocr_missing;
        QStringList expected;
    };
    const Case cases[] = {
        {"set up", true, false, false, {AUTO, SWAP, TAG, MANUAL}},
        {"no window lookup", false, false, false, {SWAP, TAG, MANUAL}},
        {"spots and no recogniser", true, true, true, {AUTO, SWAP, TAUGHT, OCR, TAG, MANUAL}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The flags have to be set before the window opens, because the decks page is refreshed as
        // it opens and asks the hooks then.
        rec.spots = c.spots;
        rec.ocr_missing = c.ocr_missing;
        // auto_ok is a plain value in the table, so it is changed there, whereas the other two
        // states are asked for through callbacks.
        open(FULL_PROFILE, true, false, [&](SettingsHooks& h) { h.auto_ok = c.auto_ok; });
        EXPECT_EQ(shown(d->pages[0]), c.expected);
    }
}

TEST_F(Pages, DecksActionsCallTheirHooks) {
    rec.spots = true;
    rec.ocr_missing = true;
    open(FULL_PROFILE, true);
    Page* p = d->pages[0];

    // Forgetting hides the card once the hook reports no spots.
    button_of(p, TAUGHT, QStringLiteral("שכח את המקומות"))->click();
    // The click runs the hook, which clears the recorder's flag, and the refresh that follows asks
    // has_spots again and hides the card.
    EXPECT_EQ(rec.calls, QStringList{QStringLiteral("forget_spots")});
    EXPECT_FALSE(shown(p).contains(TAUGHT));
    // Installing keeps the card while the component is still missing.
    button_of(p, OCR, QStringLiteral("התקן עכשיו"))->click();
    EXPECT_TRUE(shown(p).contains(OCR));
    EXPECT_EQ(button_of(p, OCR, QStringLiteral("התקן עכשיו"))->objectName(), QStringLiteral("primary"));

    // The swap switch stores and redraws the hint line each way.
    rec.calls.clear();
    Toggle* swap = switch_of(p, SWAP);
    swap->click();
    EXPECT_EQ(Settings(path).value("swap"), Settings::Json(true));
    swap->click();
    EXPECT_EQ(Settings(path).value("swap"), Settings::Json(false));
    // One entry per click: the hint is redrawn when the switch goes off as well as when it goes
    // on.
    EXPECT_EQ(rec.calls, (QStringList{QStringLiteral("update_hint"), QStringLiteral("update_hint")}));

    // Calibration closes the window before it starts.
    rec.calls.clear();
    bool open_during = true;
    // Replacing the entry in an open window works because the button looks it up when clicked, not
    // when the page is built.
    d->h.calibrate = [&](int deck) {
        open_during = d->isVisible();
        rec.calls << QStringLiteral("calibrate %1").arg(deck);
    };
    const QString names[] = {QStringLiteral("דק A"), QStringLiteral("דק B"), QStringLiteral("Preparation")};
    for (const QString& n : names) {
        // The previous click closed the window, so it is shown again; otherwise the check inside
        // the hook would prove nothing.
        d->show();
        button_of(p, MANUAL, n)->click();
        EXPECT_FALSE(open_during);
        EXPECT_EQ(d->result(), QDialog::Accepted);
    }
    // The buttons pass the deck's number: A is 0, B is 1 and Preparation is 2.
    EXPECT_EQ(rec.calls, (QStringList{QStringLiteral("calibrate 0"), QStringLiteral("calibrate 1"), QStringLiteral("calibrate 2")}));
}

TEST_F(Pages, TagListLabelFollowsTheStoredShortcut) {
    open(FULL_PROFILE, true);
    Page* p = d->pages[0];
    auto* label = card_of(p, TAG)->findChild<QLabel*>(QStringLiteral("status"));
    // Nothing is stored yet, so the label shows the default shortcut.
    EXPECT_EQ(label->text(), RLM_TEXT + QStringLiteral("עכשיו: Alt+L"));
    int windows = 0;
    // Takes the place of the window that asks for a shortcut, so the test opens no modal dialog.
    // It stores the new value itself and returns true.
    d->choose.tag_key = [&](QWidget* parent) {
        ++windows;
        EXPECT_EQ(parent, d.get());
        settings.set("rb_tag_key", "ctrl+t");
        return true;
    };
    button_of(p, TAG, QStringLiteral("שנה קיצור"))->click();
    EXPECT_EQ(windows, 1);
    // The refresh after the action rewrites this same label, so the pointer taken earlier still
    // holds. The stored "ctrl+t" is shown as "Ctrl+T".
    EXPECT_EQ(label->text(), RLM_TEXT + QStringLiteral("עכשיו: Ctrl+T"));
}

// --- general and help ---

const QString UPDATE = QStringLiteral("⬆ עדכון גרסה"), KEY = QStringLiteral("⌨️ קיצור לפתיחת החיפוש"),
              DJKEY = QStringLiteral("⇥ פתיחה גם ב-Tab מתוך תוכנת התקלוט"), SELF = QStringLiteral("🩺 בדיקה עצמית"),
              HELP = QStringLiteral("❓ איך זה עובד"), START = QStringLiteral("🚀 להיפתח עם תוכנת התקלוט"),
              SPLASH = QStringLiteral("אנימציית פתיחה"), QUIT = QStringLiteral("יציאה מהתוכנה");

TEST_F(Pages, GeneralCardsPerProfile) {
    open(FULL_PROFILE, true);
    EXPECT_EQ(shown(page(QStringLiteral("כללי ועזרה"))), (QStringList{KEY, DJKEY, SELF, HELP, START, SPLASH, QUIT}));
    EXPECT_NE(switch_of(page(QStringLiteral("כללי ועזרה")), START), nullptr);

    // This table has an update check and the first had none, which is why the update card appears
    // only in the second list.
    open(STORE_PROFILE, false, true);
    Page* p = page(QStringLiteral("כללי ועזרה"));
    EXPECT_EQ(shown(p), (QStringList{UPDATE, KEY, DJKEY, SELF, HELP, START, SPLASH, QUIT}));
    EXPECT_EQ(plain(card_of(p, UPDATE)->findChild<QLabel*>(QStringLiteral("cardText"))->text()),
              QStringLiteral("העדכונים מגיעים אוטומטית מ-Microsoft Store."));
    EXPECT_EQ(plain(card_of(p, START)->findChild<QLabel*>(QStringLiteral("cardText"))->text()),
              QStringLiteral("התוכנה עולה בשקט עם המחשב, מוסתרת, ומופיעה לבד כשפותחים Traktor / Rekordbox / Serato. "
                             "ההפעלה והכיבוי — ברשימת \"אפליקציות הפעלה\" של Windows."));
    // In this profile the card offers a button that leads to the Windows settings, not a switch of
    // its own.
    EXPECT_EQ(switch_of(p, START), nullptr);
    int opened = 0;
    // autostart() hands out state shared beyond this window. The replacement refers to a local
    // counter, so it is reset before the test ends.
    settings_dialog::autostart().open_store_startup_settings = [&] { ++opened; };
    button_of(p, START, QStringLiteral("פתח הגדרות Windows"))->click();
    EXPECT_EQ(opened, 1);
    settings_dialog::autostart() = {};
}

TEST_F(Pages, UpdateCheckAnswersLaterAndNeverIntoAClosedWindow) {
    open(TESTER_PROFILE, false, true);
    Page* p = page(QStringLiteral("כללי ועזרה"));
    auto* upd = card_of(p, UPDATE)->findChild<QLabel*>(QStringLiteral("status"));
    EXPECT_EQ(upd->text(), QStringLiteral("מותקנת אצלך: ") + d->_version_text());
    button_of(p, UPDATE, QStringLiteral("בדוק עכשיו"))->click();
    // The hook has only kept the writer so far, so the label shows the waiting text until the test
    // delivers an answer.
    EXPECT_EQ(upd->text(), QStringLiteral("⏳ בודק…"));
    // A refresh while the check is running must not put the installed version back over the
    // waiting text.
    p->refresh();
    EXPECT_EQ(upd->text(), QStringLiteral("⏳ בודק…"));
    rec.pending_write(QStringLiteral("✔ יש לך את הגרסה האחרונה (1.0)"));
    EXPECT_EQ(upd->text(), QStringLiteral("✔ יש לך את הגרסה האחרונה (1.0)"));

    button_of(p, UPDATE, QStringLiteral("בדוק עכשיו"))->click();
    // This destroys the label along with the window, so p and upd must not be used from here on.
    // The writer outlives them in the recorder and has to notice that its target is gone.
    d.reset();
    rec.pending_write(QStringLiteral("late"));  // the window is gone: nothing to write into
    SUCCEED();
}

TEST_F(Pages, GeneralSwitchesAndShortcutWindows) {
    int autostarts = 0;
    bool last = false;
    // Replaced before any switch is clicked, so the test does not touch the computer's real
    // autostart entry.
    settings_dialog::autostart().apply = [&](bool on) {
        ++autostarts;
        last = on;
    };
    open(FULL_PROFILE, true, false, [](SettingsHooks& h) { h.set_hotkey_on = nullptr; });
    Page* p = page(QStringLiteral("כללי ועזרה"));
    show(p);

    // Without set_hotkey_on the switch only stores.
    switch_of(p, KEY)->click();
    // These four switches are on when nothing is stored, so the first click on each stores false.
    EXPECT_EQ(Settings(path).value("hotkey_on"), Settings::Json(false));
    switch_of(p, DJKEY)->click();
    EXPECT_EQ(Settings(path).value("dj_key_on"), Settings::Json(false));
    switch_of(p, START)->click();
    EXPECT_EQ(Settings(path).value("auto_start"), Settings::Json(false));
    // Of the four clicks only the one on the autostart card reaches apply, and it passes the new
    // state, false.
    EXPECT_EQ(autostarts, 1);
    EXPECT_FALSE(last);
    switch_of(p, SPLASH)->click();
    EXPECT_EQ(Settings(path).value("splash"), Settings::Json(false));
    // The search shortcut's click left no entry because its hook was emptied, and autostart and
    // splash call nothing in the table. The single entry ends in 0 for false.
    EXPECT_EQ(rec.calls, QStringList{QStringLiteral("set_dj_key_on 0")});
    // Drops the replacement, which refers to this test's locals and would otherwise outlive them.
    settings_dialog::autostart() = {};

    // A new search shortcut shows as soon as its window closes.
    auto* key = card_of(p, KEY)->findChild<QLabel*>(QStringLiteral("status"));
    EXPECT_EQ(key->text(), QStringLiteral("עכשיו: Ctrl+Space"));
    d->choose.hotkey = [&](QWidget*) {
        // The label asks hotkey_label at the refresh after the action, so changing the recorder's
        // field is enough to make the new shortcut appear.
        rec.hotkey = QStringLiteral("Alt+K");
        return true;
    };
    button_of(p, KEY, QStringLiteral("שנה קיצור"))->click();
    EXPECT_EQ(key->text(), QStringLiteral("עכשיו: Alt+K"));

    rec.calls.clear();
    button_of(p, HELP, QStringLiteral("פתח עזרה"))->click();
    // Help leaves the window open, while the self check and quit below close it. That is why it is
    // shown again between those two.
    EXPECT_TRUE(d->isVisible());
    button_of(p, SELF, QStringLiteral("בדוק עכשיו"))->click();
    EXPECT_FALSE(d->isVisible());
    d->show();
    button_of(p, QUIT, QStringLiteral("יציאה"))->click();
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(rec.calls, (QStringList{QStringLiteral("help"), QStringLiteral("selfcheck"), QStringLiteral("quit")}));
    EXPECT_EQ(button_of(p, QUIT, QStringLiteral("יציאה"))->objectName(), QStringLiteral("danger"));
}

// --- sources, privacy, performance ---

TEST_F(Pages, SourcesPrivacyAndPerformance) {
    // This profile together with the sources gives a window that has both the sources page and the
    // privacy page.
    open(TESTER_PROFILE, true);
    Page* src = page(QStringLiteral("יוטיוב וספוטיפיי"));
    ASSERT_NE(src, nullptr);
    button_of(src, QStringLiteral("🔴 יוטיוב"), QStringLiteral("חיבור"))->click();
    button_of(src, QStringLiteral("🟢 ספוטיפיי"), QStringLiteral("חיבור"))->click();
    EXPECT_TRUE(d->isVisible());
    // Each card passes its own key to the one shared hook, and the window stays open after both
    // clicks.
    EXPECT_EQ(rec.calls, (QStringList{QStringLiteral("open_source youtube"), QStringLiteral("open_source spotify")}));

    Page* priv = page(QStringLiteral("פרטיות ודיווחים"));
    ASSERT_NE(priv, nullptr);
    EXPECT_EQ(shown(priv), (QStringList{QStringLiteral("דיווח טכני אחרי כל תקלוט"), QStringLiteral("🐞 שלח תקלה למפתח"),
                                        QStringLiteral("מה נשלח ולאן")}));
    Toggle* report = switch_of(priv, QStringLiteral("דיווח טכני אחרי כל תקלוט"));
    // Nothing is stored yet, so this is the default: the report is on until it is switched off.
    EXPECT_TRUE(report->isChecked());
    report->click();
    EXPECT_EQ(Settings(path).value("report_tech"), Settings::Json(false));
    report->click();
    EXPECT_EQ(Settings(path).value("report_tech"), Settings::Json(true));
    QPushButton* bug = button_of(priv, QStringLiteral("🐞 שלח תקלה למפתח"), QStringLiteral("שלח תקלה"));
    QPushButton* read = button_of(priv, QStringLiteral("מה נשלח ולאן"), QStringLiteral("קרא"));
    EXPECT_EQ(bug->objectName(), QStringLiteral("primary"));
    EXPECT_EQ(read->objectName(), QString());
    // Drops the two source entries recorded above, so that the next comparison sees just the
    // privacy page's calls.
    rec.calls.clear();
    bug->click();
    read->click();
    EXPECT_EQ(rec.calls, (QStringList{QStringLiteral("bug"), QStringLiteral("privacy")}));

    // Showing the performance page starts no check.
    Page* perf = page(QStringLiteral("ביצועי המחשב"));
    show(perf);
    auto* panel = perf->findChild<PerfPanel*>();
    ASSERT_NE(panel, nullptr);
    // Showing the page refreshed it, yet no check is running and no result exists: measuring waits
    // for the button.
    EXPECT_FALSE(panel->busy);
    EXPECT_FALSE(panel->report.has_value());
    EXPECT_EQ(panel->check_btn->objectName(), QStringLiteral("primary"));
    EXPECT_EQ(panel->check_btn->text(), RLM_TEXT + QStringLiteral("בדוק עכשיו"));
}

}  // namespace
}  // namespace quarlo
