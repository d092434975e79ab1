/*
 * Builds the Hebrew privacy notice as Markdown, with or without the Telegram passages, and keeps
 * track of whether the user has closed the current version. One flag selects both the version
 * number and the passages, so the two stay matched. The header stores both results for this build;
 * mark_seen() writes that version to the settings and seen() compares the setting with it. A
 * change of wording therefore counts as unseen for users who closed the earlier text only if
 * version() changes too.
 */
#include "brand/privacy.h"

#include "core/settings.h"
#include "brand/brand.h"

namespace quarlo::privacy {

namespace {

QString quoted(const QString& s) {
    return QLatin1Char('"') + s + QLatin1Char('"');
}

}  // namespace

// The variants have different numbers, so a user who closed "1.2" and moves to a build with
// Telegram, where the version is "1.3", counts as not having seen the notice.
QString version(bool telegram) {
    return telegram ? QStringLiteral("1.3") : QStringLiteral("1.2");
}

// PRIVACY_MD is filled from here during static initialisation, so this may rely only on objects
// that are initialised by then, as APP_NAME is.
QString markdown(bool telegram) {
    const QString& name = brand::APP_NAME;
    const QString none;

    // Ends with its own newline, so that the bullet after it starts on a fresh line and the empty
    // variant leaves no gap in the list. The two spaces before a wrapped line keep it inside this
    // bullet.
    const QString tg_local =
        telegram ? QStringLiteral("- החיבור לטלגרם (אם חיברת): החשבון, הקבוצות והשירים שהורדת — רק במחשב שלך, ישירות בינך לבין Telegram.\n"
                                  "  שום דבר מזה לא עובר דרך המפתח. התוכנה מזדהה מול Telegram עם מפתח אפליקציה אחד (") +
                       quoted(name) +
                       QStringLiteral("), כמו כל תוכנת\n"
                                      "  טלגרם, אבל המפתח הזה לא נותן למפתח התוכנה גישה לחשבון שלך. אפשר לנתק בכל רגע: בטלגרם ← הגדרות ← מכשירים.\n")
                 : none;
    // Continues a sentence in the same paragraph: it starts with a space and has no final line
    // break, because the blank line is added after it in both variants.
    const QString tg_state =
        telegram ? QStringLiteral(" נשלח גם סוג החיבור לטלגרם בלבד: מפתח של ") + name +
                       QStringLiteral(", מפתח משלך או לא מחובר. **לא** נשלחים חשבון, טלפון, קבוצות, שירים או המפתח עצמו. כשהדיווח הטכני כבוי,\n"
                                      "גם זה לא נשלח.")
                 : none;
    // A whole paragraph, so it brings its own blank line and disappears completely when empty.
    const QString tg_key =
        telegram ? QStringLiteral("**עדכון מפתח הטלגרם:** בכל פתיחה התוכנה בודקת בערוץ של המפתח אם יש מפתח טלגרם חדש (למשל אם הקודם נחסם). זו רק\n"
                                  "קריאה — שום דבר עליך לא נשלח בבדיקה הזאת.\n\n")
                 : none;
    const QString where = telegram ? QStringLiteral("לשרת של המפתח ומשם לערוץ טלגרם פרטי שרק הוא יכול לקרוא.")
                                   : QStringLiteral("לשרת של המפתח, ורק הוא יכול לקרוא אותו.");

    // Some bold runs open in one piece and close in a later one, as around the version number, so
    // pieces can't be moved or dropped singly without leaving a stray marker.
    return QStringLiteral("### פרטיות — מה ") + name + QStringLiteral(" שולח ולאן\n") +
           QStringLiteral("**גרסה ") + version(telegram) + QStringLiteral("**\n\n") +

           QStringLiteral("**מה נשאר רק במחשב שלך**\n"
                          "- הספרייה שלך: שמות השירים, התיקיות, ההיסטוריה של Traktor / Rekordbox — נקראים במחשב שלך ולא נשלחים לשום מקום.\n") +
           tg_local +
           QStringLiteral("- ההגדרות של התוכנה נשמרות במחשב שלך.\n\n") +

           QStringLiteral("**מה נשלח למפתח התוכנה, פעם אחת בסוף כל תקלוט** (אחרי שתוכנת התקלוט נסגרת, אף פעם לא באמצע סט)\n"
                          "- **דיווח טכני** (דלוק מההתחלה, אפשר לכבות): גרסת התוכנה, Windows / Mac, איזו תוכנת תקלוט, כמה דקות היא הייתה\n"
                          "  פתוחה, באילו כפתורים השתמשת (★ / 🌍 / 🎯 וכו'), מתי דק לא נמצא (איזה דק, גודל\n"
                          "  החלון וגרסת תוכנת התקלוט, בלי שם שיר ובלי צילום) ותקלות שקרו בתוכנה. מהתקלות מוסרים נתיבי קבצים ושם המשתמש במחשב.\n"
                          "- **רשימות השירים שאתה מנגן לא נאספות ולא נשלחות.**\n"
                          "- **בלי טלפון או מייל**: הדיווחים לא כוללים אותם.\n\n") +

           QStringLiteral("**מה נשלח רק כשאתה לוחץ 🐞 ") + quoted(QStringLiteral("שלח תקלה")) +
           QStringLiteral("**: מה שכתבת, החלק האחרון של יומן התוכנה (בלי נתיבי קבצים ושם המשתמש),\n"
                          "פרטי מסך והגדרות התצוגה, ו — אם השארת מסומן — צילום של המסך באותו רגע (רואים אותו לפני השליחה).\n\n") +

           QStringLiteral("**בכל פתיחה (כשיש אינטרנט):** גרסת התוכנה נשלחת לשרת של המפתח, כדי לדעת אם יצאה גרסה חדשה יותר.") +
           tg_state + QStringLiteral("\n\n") +

           QStringLiteral("**לאן:** ") + where +
           QStringLiteral(" המידע משמש רק לתיקון תקלות ולשיפור התוכנה, ולא נמכר\n"
                          "ולא מועבר לאף אחד.\n\n") +

           QStringLiteral("**איך מכבים:** קליק ימני על האייקון ליד השעון ← הורד את הסימון מ") +
           quoted(QStringLiteral("שלח למפתח דיווח טכני…")) + QStringLiteral(". כבוי = לא נשלח דיווח.\n\n") +

           tg_key +

           QStringLiteral("**🌍 MixesDB:** כשלוחצים 🌍, שם השיר שמתנגן נשלח לאתר MixesDB כדי לחפש בו רשימות סטים (כמו חיפוש באתר).\n");
}

bool seen(const Settings& settings) {
    return settings.text("privacy_seen") == PRIVACY_VERSION;
}

// Replaces the earlier value, so only the version closed last is remembered: after "1.3" is
// recorded, a build at "1.2" counts as unseen.
void mark_seen(Settings& settings) {
    settings.set("privacy_seen", PRIVACY_VERSION.toStdString());
}

}  // namespace quarlo::privacy
