#include "core/settings.h"
#include "brand/brand.h"
#include "brand/help_dialog.h"
#include "brand/help_text.h"
#include "brand/privacy.h"
#include "brand/privacy_dialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTimer>
#include <gtest/gtest.h>

using namespace quarlo;

namespace {

// Index of each piece in `text`, asserting that all are there and in this order.
void expect_in_order(const QString& text, const QStringList& pieces) {
    qsizetype at = -1;
    for (const QString& piece : pieces) {
        const qsizetype i = text.indexOf(piece, at + 1);
        EXPECT_GT(i, at) << "missing or out of order: " << piece.toStdString();
        if (i > at) at = i;
    }
}

// Closes the modal window that is about to run, in the way `how` says.
void close_next_modal(const std::function<void(QDialog&)>& how) {
    QTimer::singleShot(0, [how] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        how(*dialog);
    });
}

// Checks the frame both text windows share and returns their text view.
QTextBrowser* expect_text_window(QDialog& d, const QString& title, QSize size) {
    EXPECT_EQ(d.windowTitle(), title);
    EXPECT_FALSE(d.windowIcon().isNull());
    EXPECT_EQ(d.layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(d.size(), size);
    auto* text = d.findChild<QTextBrowser*>();
    if (!text) return nullptr;
    EXPECT_EQ(text->layoutDirection(), Qt::RightToLeft);
    EXPECT_TRUE(text->isReadOnly());
    // Every paragraph runs from the right, also one that begins with a Latin word.
    for (QTextBlock b = text->document()->begin(); b.isValid(); b = b.next())
        EXPECT_EQ(b.textDirection(), Qt::RightToLeft) << b.text().toStdString();
    return text;
}

}  // namespace

TEST(PrivacyText, TheTelegramVariantAddsItsThreePiecesAndNothingElse) {
    const QString with = privacy::markdown(true);
    const QString without = privacy::markdown(false);
    EXPECT_EQ(privacy::version(true), QStringLiteral("1.3"));
    EXPECT_EQ(privacy::version(false), QStringLiteral("1.2"));
    EXPECT_TRUE(with.startsWith(QStringLiteral("### פרטיות — מה DJ Sorvane שולח ולאן\n**גרסה 1.3**\n\n")));
    EXPECT_TRUE(without.startsWith(QStringLiteral("### פרטיות — מה DJ Sorvane שולח ולאן\n**גרסה 1.2**\n\n")));

    expect_in_order(with, {QStringLiteral("**מה נשאר רק במחשב שלך**"), QStringLiteral("- החיבור לטלגרם (אם חיברת)"),
                           QStringLiteral("(\"DJ Sorvane\")"), QStringLiteral("- ההגדרות"),
                           QStringLiteral("**מה נשלח למפתח התוכנה, פעם אחת בסוף כל תקלוט** (אחרי"),
                           QStringLiteral("**מה נשלח רק כשאתה לוחץ 🐞 \"שלח תקלה\"**: מה שכתבת"),
                           QStringLiteral("**בכל פתיחה (כשיש אינטרנט):**"),
                           QStringLiteral(" נשלח גם סוג החיבור לטלגרם בלבד: מפתח של DJ Sorvane, מפתח משלך"),
                           QStringLiteral("**לאן:** לשרת של המפתח ומשם לערוץ טלגרם פרטי שרק הוא יכול לקרוא. המידע משמש"),
                           QStringLiteral("מ\"שלח למפתח דיווח טכני…\". כבוי = לא נשלח דיווח."),
                           QStringLiteral("**עדכון מפתח הטלגרם:**"), QStringLiteral("**🌍 MixesDB:**")});
    EXPECT_TRUE(with.endsWith(QStringLiteral("(כמו חיפוש באתר).\n")));

    for (const char* tg_only : {"טלגרם", "Telegram", "1.3"}) EXPECT_FALSE(without.contains(QString::fromUtf8(tg_only))) << tg_only;
    EXPECT_TRUE(without.contains(QStringLiteral("**לאן:** לשרת של המפתח, ורק הוא יכול לקרוא אותו. המידע משמש")));

    // Every other line is shared: removing the Telegram pieces from the long text gives the short.
    QString stripped = with;
    stripped.replace(QStringLiteral("1.3"), QStringLiteral("1.2"));
    const qsizetype local = stripped.indexOf(QStringLiteral("- החיבור לטלגרם"));
    stripped.remove(local, stripped.indexOf(QStringLiteral("- ההגדרות")) - local);
    const qsizetype state = stripped.indexOf(QStringLiteral(" נשלח גם סוג החיבור"));
    stripped.remove(state, stripped.indexOf(QStringLiteral("גם זה לא נשלח.")) + 14 - state);
    stripped.replace(QStringLiteral("ומשם לערוץ טלגרם פרטי שרק הוא יכול לקרוא."), QStringLiteral(", ורק הוא יכול לקרוא אותו."));
    stripped.replace(QStringLiteral("המפתח ,"), QStringLiteral("המפתח,"));
    const qsizetype key = stripped.indexOf(QStringLiteral("**עדכון מפתח הטלגרם:**"));
    stripped.remove(key, stripped.indexOf(QStringLiteral("**🌍 MixesDB:**")) - key);
    EXPECT_EQ(stripped, without);
}

TEST(PrivacyText, RendersAsMarkdownWithHeadingListsAndBold) {
    QTextBrowser view;
    view.setMarkdown(privacy::PRIVACY_MD);
    const QString html = view.toHtml();
    EXPECT_TRUE(html.contains(QStringLiteral("<h3")));
    EXPECT_TRUE(html.contains(QStringLiteral("<li")));
    // Soft line breaks in list items render as spaces.
    EXPECT_TRUE(view.toPlainText().contains(QStringLiteral("כמה דקות היא הייתה פתוחה")));
}

class PrivacyShow : public ::testing::Test {
protected:
    QTemporaryDir dir;
    Settings settings{dir.path() + QStringLiteral("/settings.json")};
};

TEST_F(PrivacyShow, SeenOnlyForThisVersion) {
    EXPECT_FALSE(privacy::seen(settings));  // empty
    for (const QString& other : {QStringLiteral("1.2"), QStringLiteral("1.3"), QStringLiteral("9.9")}) {
        settings.set("privacy_seen", other.toStdString());
        EXPECT_EQ(privacy::seen(settings), other == privacy::PRIVACY_VERSION) << other.toStdString();
    }
}

TEST_F(PrivacyShow, ClosingInAnyWayRecordsTheVersion) {
    const std::pair<const char*, std::function<void(QDialog&)>> ways[] = {
        {"button", [](QDialog& d) { d.findChild<QPushButton*>()->click(); }},
        {"Esc",
         [](QDialog& d) {
             QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(&d, &esc);
         }},
        {"close button", [](QDialog& d) { d.close(); }},
    };
    for (const auto& [name, how] : ways) {
        SCOPED_TRACE(name);
        settings.set("privacy_seen", "");
        close_next_modal(how);
        privacy::show(&settings);
        EXPECT_EQ(settings.text("privacy_seen"), privacy::PRIVACY_VERSION);
        EXPECT_TRUE(privacy::seen(settings));
        // It was saved, not only held.
        EXPECT_EQ(Settings(settings.path()).text("privacy_seen"), privacy::PRIVACY_VERSION);
    }
}

TEST_F(PrivacyShow, OnDemandRecordsNothing) {
    close_next_modal([](QDialog& d) { d.accept(); });
    privacy::show();
    EXPECT_EQ(settings.text("privacy_seen"), QString());
}

TEST(PrivacyDialog, RightToLeftWithTheIconAndOneDefaultButton) {
    PrivacyDialog d;
    QTextBrowser* text = expect_text_window(d, QStringLiteral("DJ Sorvane · פרטיות"), QSize(600, 600));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->toPlainText().contains(QStringLiteral("מה נשאר רק במחשב שלך")));
    const auto buttons = d.findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->text(), QStringLiteral("הבנתי"));
    EXPECT_TRUE(buttons[0]->isDefault());
    // Right to left: the button stands at the right-hand end of its row.
    d.show();
    EXPECT_GT(buttons[0]->geometry().center().x(), d.width() / 2);
}

TEST(HelpText, SectionsFollowTheProfile) {
    const QString basics = QStringLiteral("<h3>⌨\uFE0F הבסיס</h3>");
    const QString telegram = QStringLiteral("<h3>📥 טלגרם</h3>");
    const QString views = QStringLiteral("<h3>✨ המצבים (Tab עובר ביניהם)</h3>");
    const QString playlists = QStringLiteral("<h3>🔴 🟣 🟢 פלייליסטים</h3>");
    const QString pin = QStringLiteral("<h3>📌 נעץ (Ctrl+Z)</h3>");
    const QString right_click = QStringLiteral("<h3>🖱\uFE0F קליק ימני על שיר</h3>");
    const QString tray = QStringLiteral("<h3>⚙\uFE0F בתפריט האייקון ליד השעון</h3>");
    const QString tray_tg = QStringLiteral("(בשני הכיוונים, עם ביטול) · טלגרם · יציאה.");
    const QString tray_plain = QStringLiteral("(בשני הכיוונים, עם ביטול) · יציאה.");
    const QString privacy = QStringLiteral("<h3>🔒 פרטיות</h3>");

    struct Case {
        const char* name;
        help_dialog::Sections sections;
        QStringList present;
        QStringList absent;
    } cases[] = {
        {"tester", {true, true}, {basics, telegram, views, pin, right_click, tray, tray_tg, privacy}, {playlists}},
        {"full", {false, true}, {basics, telegram, views, playlists, pin, right_click, tray, tray_tg}, {privacy}},
        {"store", {true, false}, {basics, views, pin, right_click, tray, tray_plain, privacy},
         {telegram, playlists, tray_tg}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString html = help_dialog::_text(QStringLiteral("Ctrl+"), QStringLiteral("Ctrl+Space"), c.sections);
        EXPECT_TRUE(html.startsWith(QStringLiteral("<h2>DJ Sorvane</h2>")));
        expect_in_order(html, c.present);
        for (const QString& a : c.absent) EXPECT_FALSE(html.contains(a)) << a.toStdString();
    }
}

TEST(HelpText, NamesTheShortcutsGivenAsPlainText) {
    const QString html = help_dialog::_text(QStringLiteral("Alt+"), QStringLiteral("Ctrl+Shift+F"), {true, true});
    expect_in_order(html, {QStringLiteral("<ul>\n<li><b>Ctrl+Shift+F</b> — פותח / סוגר את החיפוש."),
                           QStringLiteral("<b>Alt+A</b> את כולם."), QStringLiteral("<h3>📌 נעץ (Alt+Z)</h3>")});
    const QString odd = help_dialog::_text(QStringLiteral("<i>"), QStringLiteral("<b>&"), {true, true});
    EXPECT_TRUE(odd.contains(QStringLiteral("<li><b>&lt;b&gt;&amp;</b> —")));
    EXPECT_TRUE(odd.contains(QStringLiteral("(&lt;i&gt;Z)")));
    EXPECT_FALSE(odd.contains(QStringLiteral("<i>")));
}

TEST(HelpText, PiecesMeetWithTheRightSpacing) {
    const QString html = help_dialog::_text(QStringLiteral("Ctrl+"), QStringLiteral("Ctrl+Space"), {false, true});
    for (const char* piece : {
             "<li>ב-<b>Rekordbox</b>: פעם אחת,",
             "תן לפעולה <b>Add selected tracks to Tag List</b> את המקש <b>Alt+L</b> (במק: <b>Control+L</b>), או קיצור",
             "<b>Shift+←</b> טוען לדק השמאלי (A) · <b>Shift+→</b> לדק הימני (B).",
             "<b>Shift+↓</b> מסמן עוד שיר, <b>Ctrl+A</b> את כולם.",
             "הרשימה עם \"✅ ירד עכשיו\" ונשאר מסומן — מיד <b>Shift+חץ</b> וטוענים.",
             "(הכי קל: \"התחבר עם QR\").",
             "<li><b>★</b> — מה <u>אתה</u> נוהג לנגן",
             "<p>\"השיר שמתנגן עכשיו\" = השיר האחרון",
         })
        EXPECT_TRUE(html.contains(QString::fromUtf8(piece))) << piece;
}

TEST(HelpDialog, RightToLeftPageWithACloseButtonThatIsNotDefault) {
    HelpDialog d(QStringLiteral("Ctrl+"), nullptr, QStringLiteral("Ctrl+Alt+K"));
    QTextBrowser* text = expect_text_window(d, QStringLiteral("DJ Sorvane · איך זה עובד"), QSize(560, 640));
    ASSERT_NE(text, nullptr);
    EXPECT_FALSE(text->openExternalLinks());
    EXPECT_TRUE(text->toPlainText().contains(QStringLiteral("Ctrl+Alt+K — פותח / סוגר את החיפוש")));
    const auto buttons = d.findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->text(), QStringLiteral("סגור"));
    d.show();
    EXPECT_FALSE(buttons[0]->isDefault());
    EXPECT_LT(buttons[0]->geometry().center().x(), d.width() / 2);  // the left-hand end
    buttons[0]->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_FALSE(d.isVisible());
}

TEST(HelpDialog, DefaultsNameCtrlSpace) {
    HelpDialog d;
    EXPECT_TRUE(d.findChild<QTextBrowser*>()->toPlainText().contains(QStringLiteral("Ctrl+Space — ")));
    EXPECT_TRUE(d.findChild<QTextBrowser*>()->toPlainText().contains(QStringLiteral("נעץ (Ctrl+Z)")));
}
