/*
 * Supplies the Telegram terms text and keeps the user's acceptance of it under the settings key
 * "tg_terms". The text, the stored record and the later comparison all use TERMS_VERSION, so the
 * version a user reads is the one that is saved and checked. record() writes what accepted() looks
 * for, and a changed version makes the old record stop counting without any clean-up.
 */
#include "telegram/consent.h"

#include "brand/brand.h"
#include "core/settings.h"

#include <QDateTime>

namespace quarlo::consent {

// Put together on the first call and then kept, so the returned reference stays valid. Editing the
// wording alone does not ask users again; TERMS_VERSION must change for that.
const QString& TERMS_MD() {
    static const QString md =
        QStringLiteral("### תנאי שימוש והודעה בנושא זכויות יוצרים: חיבור לטלגרם\n\n**גרסה ") + TERMS_VERSION +
        QStringLiteral("**\n\n"
                       "**1. מה התוכנה עושה**\n\n") +
        brand::APP_NAME +
        QStringLiteral(" מיועדת **לניהול, חיפוש וארגון של ספריית המוזיקה שלך**. החיבור לטלגרם מתחבר **לחשבון הטלגרם שלך "
                       "בלבד** ומציג קבצים רק מקבוצות שבחרת להצטרף אליהן ולחבר.\n\n"
                       "**2. מה מפתח התוכנה לא עושה**\n\n"
                       "- המפתח לא שומר, לא מעלה, לא מפיץ ולא מספק קבצי מוזיקה.\n"
                       "- המפתח לא בוחר, לא ממליץ ולא מפנה לקבוצות או לערוצים, והתוכנה מגיעה בלי שום קבוצה מוגדרת.\n"
                       "- הקבצים נשמרים במחשב שלך בלבד ולא עוברים דרך אף שרת של המפתח.\n"
                       "- לתוכנה אין קשר לטלגרם והיא לא פועלת בשמה.\n\n"
                       "**3. שימוש מותר בלבד**\n\n"
                       "מותר לחפש ולהוריד **רק** תכנים שמותר לך להוריד ולהעתיק, למשל:\n\n"
                       "- יצירות שבעל הזכויות הפיץ ברשות מפורשת;\n"
                       "- קבצים שהאמן או חברת התקליטים שחררו רשמית להורדה חופשית;\n"
                       "- יצירות שפורסמו ברישיון שמתיר זאת;\n"
                       "- יצירות שיש לך עליהן רישיון מתאים.\n\n"
                       "**4. מה אסור**\n\n"
                       "חל איסור מוחלט להשתמש בתוכנה כדי לחפש, להוריד, להעתיק או להפיץ מוזיקה המוגנת בזכויות יוצרים בלי "
                       "רישיון או בלי רשות בעלי הזכויות. **העובדה שקובץ פורסם בקבוצה או בערוץ לא הופכת אותו למותר להורדה או "
                       "לשימוש.**\n\n"
                       "**5. האחריות שלך**\n\n"
                       "- הבדיקה שכל מקור, רישיון ושימוש הם חוקיים היא באחריותך בלבד.\n"
                       "- את/ה מתחייב/ת גם לשמור על תנאי השימוש של טלגרם עצמה.\n\n"
                       "**6. הגבלת אחריות ושיפוי**\n\n"
                       "- המפתח לא מעודד, לא מאשר ולא תומך בפגיעה בזכויות של יוצרים.\n"
                       "- המפתח לא אחראי לשימוש שמפר את התנאים האלה.\n"
                       "- משתמש שמשתמש בתוכנה בניגוד לתנאים מתחייב לשפות את המפתח על כל נזק, תביעה או הוצאה שייגרמו בעקבות "
                       "זאת.\n\n"
                       "**7. כללי**\n\n"
                       "- המפתח רשאי לעדכן את התנאים, ואז תתבקש/י לאשר אותם שוב.\n"
                       "- על התנאים חל הדין הישראלי.\n");
    return md;
}

// A missing, malformed or differently numbered record counts as not accepted. The match is exact,
// not "at least": with "1.0" current, both "0.9" and "1.1" are refused.
bool accepted(const Settings& settings) {
    const Settings::Json v = settings.value("tg_terms");
    if (!v.is_object()) return false;
    const auto it = v.find("version");
    // The type is tested before the read because get<std::string>() needs a string.
    return it != v.end() && it->is_string() && QString::fromStdString(it->get<std::string>()) == TERMS_VERSION;
}

// Replaces the whole stored object, so an earlier acceptance is not kept. accepted() looks only at
// "version"; "at" has no part in the decision.
void record(Settings& settings) {
    Settings::Json v = Settings::Json::object();
    v["version"] = TERMS_VERSION.toStdString();
    v["at"] = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString();
    settings.set("tg_terms", v);
}

}  // namespace quarlo::consent
