#include "brand/help_text.h"

#include "brand/brand.h"

namespace quarlo::help_dialog {

namespace {

QString b(const QString& s) {
    return QStringLiteral("<b>") + s.toHtmlEscaped() + QStringLiteral("</b>");
}

QString h3(const QString& s) {
    return QStringLiteral("<h3>") + s + QStringLiteral("</h3>\n");
}

QString p(const QString& s) {
    return QStringLiteral("<p>") + s + QStringLiteral("</p>\n");
}

QString li(const QString& s) {
    return QStringLiteral("<li>") + s + QStringLiteral("</li>\n");
}

QString ul(const QString& items) {
    return QStringLiteral("<ul>\n") + items + QStringLiteral("</ul>\n");
}

}  // namespace

QString _text(const QString& mod, const QString& key, Sections sections) {
    QString html;
    html += QStringLiteral("<h2>") + brand::APP_NAME.toHtmlEscaped() + QStringLiteral("</h2>\n");
    html += p(QStringLiteral("חיפוש מהיר של שירים מעל תוכנת התקלוט (Traktor / Rekordbox), וטעינה לדק — הכול מהמקלדת."));

    html += h3(QStringLiteral("⌨\uFE0F הבסיס"));
    html += ul(
        li(b(key) + QStringLiteral(" — פותח / סוגר את החיפוש. מקלידים, והתוצאות מופיעות תוך כדי (גם בשפה הלא נכונה במקלדת).")) +
        li(b(QStringLiteral("Tab")) +
           QStringLiteral(" מתוך תוכנת התקלוט — פותח את החיפוש גם הוא. בתוך החיפוש Tab עובר בין המצבים, וה-Tab האחרון בסבב סוגר. מכבים או מחליפים ב-⚙ ← כללי ועזרה.")) +
        li(b(QStringLiteral("↑ / ↓")) + QStringLiteral(" — זזים בין השירים.")) +
        li(b(QStringLiteral("Shift+←")) + QStringLiteral(" טוען לדק השמאלי (A) · ") + b(QStringLiteral("Shift+→")) +
           QStringLiteral(" לדק הימני (B). התוכנה מוצאת את הדקים לבד על המסך.")) +
        li(b(QStringLiteral("Shift+↑")) + QStringLiteral(" — מוסיף ל-Preparation (ב-Serato: Prepare, ב-Rekordbox: Tag List). ") +
           b(QStringLiteral("Shift+↓")) + QStringLiteral(" מסמן עוד שיר, ") + b(mod + QStringLiteral("A")) +
           QStringLiteral(" את כולם.")) +
        li(QStringLiteral("ב-") + b(QStringLiteral("Rekordbox")) +
           QStringLiteral(": פעם אחת, ב-Preferences ← Keyboard ← Edit ← Browse, תן לפעולה ") +
           b(QStringLiteral("Add selected tracks to Tag List")) + QStringLiteral(" את המקש ") + b(QStringLiteral("Alt+L")) +
           QStringLiteral(" (במק: ") + b(QStringLiteral("Control+L")) +
           QStringLiteral("), או קיצור אחר שבוחרים ב-⚙ ← דקים וטעינה. התוכנה מחפשת את השיר ב-Rekordbox ומוסיפה אותו — רק שירים שכבר נמצאים ב-Rekordbox.")) +
        li(b(QStringLiteral("Esc")) + QStringLiteral(" — סוגר.")));

    if (sections.telegram) {
        html += h3(QStringLiteral("📥 טלגרם"));
        html += p(QStringLiteral("שירים כחולים עם 📥 נמצאים בקבוצות הטלגרם שחיברת. ") + b(QStringLiteral("Enter")) +
                  QStringLiteral(" מוריד את השיר; כשהוא יורד הוא קופץ לראש\n"
                                 "הרשימה עם \"✅ ירד עכשיו\" ונשאר מסומן — מיד ") +
                  b(QStringLiteral("Shift+חץ")) +
                  QStringLiteral(" וטוענים. חיבור: בתפריט האייקון ליד השעון ← טלגרם\n"
                                 "(הכי קל: \"התחבר עם QR\")."));
    }

    html += h3(QStringLiteral("✨ המצבים (Tab עובר ביניהם)"));
    html += ul(li(b(QStringLiteral("★")) +
                  QStringLiteral(" — מה <u>אתה</u> נוהג לנגן אחרי השיר שמתנגן עכשיו (לומד מהסטים שלך).")) +
               li(b(QStringLiteral("🌍")) + QStringLiteral(" — מה DJs בעולם ניגנו אחריו (רשימות סטים פומביות).")) +
               li(b(QStringLiteral("🎯")) + QStringLiteral(" — שירים שלך שמתאימים בסולם ובקצב.")) +
               li(b(QStringLiteral("🆕")) + QStringLiteral(" — שירים שהגיעו למחשב ב-30 הימים האחרונים.")));
    html += p(QStringLiteral("\"השיר שמתנגן עכשיו\" = השיר האחרון שטענת דרך התוכנה, או מה ש-Traktor מודיע אם הפעלת בו Broadcasting\n"
                             "(127.0.0.1, פורט 28551). מה גובר על מה בוחרים ב-⚙ ← השיר עכשיו."));

    if (!sections.tester) {
        html += h3(QStringLiteral("🔴 🟣 🟢 פלייליסטים"));
        html += p(QStringLiteral("הכפתורים ליד הנעץ מחפשים פלייליסטים ביוטיוב, ב-Deezer ובספוטיפיי שלך. Enter על פלייליסט פותח רשימת קניות: ✅ יש לך · 📥 בטלגרם · ❌ חסר."));
    }

    html += h3(QStringLiteral("📌 נעץ (") + mod.toHtmlEscaped() + QStringLiteral("Z)"));
    html += p(QStringLiteral("החלון נשאר פתוח אחרי טעינה לדק. אפשר לגרור את החלון לכל מקום (מאזור ריק בו)."));

    html += h3(QStringLiteral("🖱\uFE0F קליק ימני על שיר"));
    html += p(QStringLiteral("📂 פתח בתיקייה · 🗑 מחק מהמחשב (לסל המחזור) · 🔄 הפוך עברית בשביל Traktor · ↩ החזר עברית רגילה."));

    html += h3(QStringLiteral("⚙\uFE0F בתפריט האייקון ליד השעון"));
    html += p(QStringLiteral("מיקום אוטומטי / ידני של הדקים · עברית בכל הספרייה (בשני הכיוונים, עם ביטול)") +
              (sections.telegram ? QStringLiteral(" · טלגרם") : QString()) + QStringLiteral(" · יציאה."));

    if (sections.tester) {
        html += h3(QStringLiteral("🔒 פרטיות"));
        html += p(QStringLiteral("הספרייה שלך לא יוצאת מהמחשב. בסוף כל תקלוט נשלח למפתח דיווח טכני קצר (בלי שם ובלי שירים). הפירוט המלא ואיך מכבים: בתפריט האייקון ← \"פרטיות\"."));
    }
    return html;
}

}  // namespace quarlo::help_dialog
