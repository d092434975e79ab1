/*
 * Assembles the Hebrew sentences the DJ reads when a song is loaded, refused or tagged, and when a
 * drop point is calibrated or learned. The caller has already decided what happened and picks the
 * function; the code here joins fixed pieces around the letters, names and counts it is handed. No
 * state is kept, so calls need no order. The few choices made here are singular against plural,
 * how a Traktor drop went wrong, and which calibration target a number means. Hebrew runs right to
 * left, so "←" leads from one menu step to the next.
 */
#include "deck/messages.h"

#include "text/textutil.h"

namespace quarlo::deck::msg {

// `letter` goes in twice: once for the deck that has no point and once inside the quoted menu
// entry. The quoted words have to stay equal to the entry's label, or the DJ is sent looking for
// something the menu does not show.
QString deck_not_set(const QString& letter, const QString& tray) {
    return QStringLiteral("עוד לא סימנת איפה דק ") + letter + QStringLiteral(". לחץ על האייקון של DJ Sorvane ") + tray +
           QStringLiteral(" ← 'הגדר מיקום דק ") + letter + QStringLiteral("'.");
}

QString prep_not_set(const QString& tray) {
    return QStringLiteral("עוד לא סימנת איפה Preparation. לחץ על האייקון של DJ Sorvane ") + tray +
           QStringLiteral(" ← 'הגדר מיקום Preparation'.");
}

// Gives the reason first and ends by saying that nothing was loaded, a pattern several of the
// texts below share, so the DJ knows the deck was left alone.
QString screen_unread(const QString& name) {
    return QStringLiteral("לא הצלחתי לקרוא את המסך של ") + name + QStringLiteral(", אז לא טענתי.");
}

QString deck_not_shown(const QString& shown, const QString& name) {
    return QStringLiteral("דק ") + shown + QStringLiteral(" לא מוצג עכשיו במסך של ") + name + QStringLiteral(", אז לא טענתי.");
}

// Begins with a space because it is appended to another message, such as the one from
// deck_not_shown; without it the two sentences would run together.
QString deck_not_shown_drag(const QString& letter) {
    return QStringLiteral(" גרור פעם אחת את השיר בעכבר לדק ") + letter + QStringLiteral(" — ואז Shift ילמד את המקום.");
}

// `prep` opens the sentence with no word before it, so it has to read well as a first word. `name`
// appears twice: where the list is missing and whose browser to open.
QString prep_not_shown(const QString& prep, const QString& name) {
    return prep + QStringLiteral(" לא מוצג עכשיו ב-") + name + QStringLiteral(". פתח את הדפדפן של ") + name +
           QStringLiteral(" (שורת המועדפים) ונסה שוב.");
}

QString serato_prepare_closed() {
    return QStringLiteral("רשימת Prepare לא פתוחה ב-Serato. לחץ על הכפתור Prepare שמעל רשימת השירים (ליד History) ונסה שוב Shift+↑.");
}

QString vdj_automix_closed() {
    return QStringLiteral("רשימת AUTOMIX לא פתוחה ב-VirtualDJ. לחץ על הלשונית Automix מתחת לרשימה (ליד Sidelist) ונסה שוב Shift+↑.");
}

// Offers two ways out: install the reading component, or drag a song once by mouse, which teaches
// the place without any screen reading.
QString no_ocr(const QString& tray, const QString& letter) {
    return QStringLiteral("Windows במחשב הזה בלי רכיב קריאת מסך באנגלית, אז אני לא רואה את הדקים. תפריט האייקון ") + tray +
           QStringLiteral(" ← 'התקן רכיב קריאת מסך', או גרור פעם אחת שיר בעכבר לדק ") + letter +
           QStringLiteral(" ו-Shift ילמד את המקום.");
}

QString files_gone(const QStringList& names) {
    // Hebrew changes the noun, verb and pronoun together, so one song gets a whole sentence of its
    // own instead of a swapped word. Other sizes take the plural, where two names come out as "X,
    // Y".
    if (names.size() == 1)
        return QStringLiteral("השיר ") + names.front() +
               QStringLiteral(" כבר לא נמצא במחשב (הקובץ הוזז או נמחק), אז לא טענתי. הורדתי אותו מהרשימה.");
    return QStringLiteral("השירים האלה כבר לא נמצאים במחשב (הקבצים הוזזו או נמחקו), אז לא טענתי: ") +
           names.join(QStringLiteral(", ")) + QStringLiteral(". הורדתי אותם מהרשימה.");
}

QString outside_window(const QString& target, const QString& name) {
    // The first piece ends in a one-letter Hebrew preposition that attaches to the word after it,
    // so `target` is joined through with_prefix and not with a plain +.
    return textutil::with_prefix(QStringLiteral("המקום שנמצא ל"), target) + QStringLiteral(" לא בתוך החלון של ") + name +
           QStringLiteral(", אז לא טענתי.");
}

// Serves decks and lists alike, since `target` is placed in the sentence as given; tag_off_screen
// below passes the song list.
QString off_screen(const QString& target, const QString& name) {
    return QStringLiteral("לא מצאתי את ") + target + QStringLiteral(": החלון של ") + name +
           QStringLiteral(" יוצא בחלקו מחוץ למסך. הזז את החלון כך שיהיה כולו על המסך ונסה שוב.");
}

QString prep_refused(const QString& prep) {
    return QStringLiteral("Rekordbox לא קיבל את השיר ל-") + prep + QStringLiteral(". נסה לגרור אותו בעכבר.");
}

QString prep_added(int n, const QString& prep) {
    // The verb changes with the count as well as the noun, and "one" follows the noun while other
    // numbers stand before it. So 1 has its own text and 3 gives the digit 3 before the plural.
    if (n == 1) return QStringLiteral("נוסף שיר אחד ל-") + prep + QStringLiteral(" ✔");
    return QStringLiteral("נוספו ") + QString::number(n) + QStringLiteral(" שירים ל-") + prep + QStringLiteral(" ✔");
}

// Differs from failed() in saying that the load hung and was cancelled; both ask the DJ to try
// again.
QString stuck() { return QStringLiteral("הטעינה לדק נתקעה ובוטלה. נסה שוב."); }

QString failed() { return QStringLiteral("הטעינה לא הצליחה. נסה שוב."); }

QString not_taken(const QString& shown) {
    return QStringLiteral("השיר לא נכנס לדק ") + shown + QStringLiteral(". נסה לגרור אותו בעכבר.");
}

QString traktor_missed(const QString& letter, bool on_list) {
    // A song that landed on a list has changed something in Traktor, while one that entered no
    // deck may not have, so the DJ is told which it was. The advice after it is the same in both
    // cases.
    const QString where = on_list ? QStringLiteral("נפל על רשימה במקום על דק") : QStringLiteral("לא נכנס לדק");
    return QStringLiteral("⚠️ השיר ") + where + QLatin1Char(' ') + letter +
           QStringLiteral(": לא מצאתי נכון את הדק במסך. גרור פעם אחת את השיר בעכבר לדק ") + letter +
           QStringLiteral(", ואני אלמד את המקום (גם לפעם הבאה).");
}

// Phrased as a question, with spot_kept as the matching confirmation. Both limit the promise to
// the same layout, because learned spots are stored under the window's size.
QString offer(const QString& letter, const QString& arrow) {
    return QStringLiteral("🖱 גררת לדק ") + letter + QStringLiteral(", שהתוכנה לא מוצאת לבד במסך. לטעון מעכשיו Shift+") + arrow +
           QStringLiteral(" למקום שגררת אליו (גם בפעם הבאה, באותה פריסה)?");
}

QString spot_kept(const QString& letter, const QString& arrow) {
    return QStringLiteral("מעכשיו Shift+") + arrow + QStringLiteral(" טוען לדק ") + letter +
           QStringLiteral(" למקום שגררת אליו (כשהתוכנה לא מוצאת אותו לבד), גם בפעם הבאה באותה פריסה.");
}

QString tag_question(const QString& key_label) {
    return QStringLiteral("פעם אחת ב-Rekordbox: Preferences ← Keyboard ← Edit ← Browse, ולתת ל-'Add selected tracks to Tag List' את הקיצור ") +
           key_label + QStringLiteral(". קיצור אחר? בוחרים ב-⚙ ← דקים וטעינה.");
}

QString tag_no_time() {
    // The two adjacent literals are joined at compile time, so no + stands between them. The space
    // at the end of the first one separates the words across the break.
    return QStringLiteral("השיר לא נוסף: העמודה Time מוסתרת ב-Rekordbox. אם פתוח לוח מידע מימין לרשימה, סגור אותו בכפתור i "
                          "שבצד ימין למטה. אם לא, גלול את הרשימה ימינה. אחר כך פתח שוב את החיפוש ולחץ Shift+↑.");
}

QString tag_no_list() {
    return QStringLiteral("לא מצאתי את רשימת השירים של Rekordbox על המסך. פתח את הדפדפן של Rekordbox ונסה שוב Shift+↑.");
}

QString tag_off_screen() { return off_screen(QStringLiteral("רשימת השירים"), QStringLiteral("Rekordbox")); }

QString tag_unreadable() { return QStringLiteral("לא הצלחתי לקרוא את רשימת השירים של Rekordbox, אז לא הוספתי."); }

QString tag_no_reaction() { return QStringLiteral("החיפוש של Rekordbox לא הגיב, אז לא הוספתי."); }

QString tag_several(int n, const QString& name, const QString& key_label) {
    // TAG_SEVERAL must stay the first piece, since the header promises that this text begins with
    // it and a caller can recognise the message by that prefix. The matches are left filtered so
    // that the DJ can pick one and press the shortcut.
    return TAG_SEVERAL + QStringLiteral(" ב-Rekordbox ") + QString::number(n) + QStringLiteral(" שירים שמתאימים ל-'") + name +
           QStringLiteral("'. השארתי אותם מסוננים — סמן את הנכון ולחץ ") + key_label + QStringLiteral(".");
}

// Explains the rule behind the failure: the Tag List takes songs Rekordbox already has, which is
// why loading the song to a deck once is the suggested remedy.
QString tag_not_found(const QString& name) {
    return QStringLiteral("'") + name +
           QStringLiteral("' לא נמצא ברשימה שפתוחה עכשיו ב-Rekordbox. Rekordbox מוסיף ל-Tag List רק שירים שכבר אצלו — טען "
                          "אותו פעם אחת לדק (Shift+←/→) ונסה שוב.");
}

QString tag_not_selected(const QString& name) {
    return QStringLiteral("לא הצלחתי לסמן את '") + name + QStringLiteral("' ב-Rekordbox, אז לא שלחתי אותו ל-Tag List.");
}

QString tag_failed() { return QStringLiteral("משהו השתבש בהוספה ל-Tag List."); }

QString tag_not_in_front() { return QStringLiteral("Rekordbox כבר לא בחזית, אז עצרתי את ההוספה ל-Tag List."); }

QString tag_sent(int n) {
    // Same split as in prep_added: 1 is spelled out after the noun, while 4 puts the digit first
    // with a plural noun and verb.
    if (n == 1) return QStringLiteral("שיר אחד נשלח ל-Tag List");
    return QString::number(n) + QStringLiteral(" שירים נשלחו ל-Tag List");
}

QString calibrate_instruction(int deck) {
    // The range test has to come before the indexing: "AB"[1] is 'B', but 2 would pick the
    // terminating zero and larger or negative values would read outside the literal. Numbers other
    // than 0 and 1 mean Preparation.
    if (deck == 0 || deck == 1)
        return QStringLiteral("שים את העכבר על דק ") + QString(QLatin1Char("AB"[deck])) +
               QStringLiteral(" ב-Traktor (על שם השיר / הוויוופורם)…");
    return QStringLiteral("שים את העכבר על Preparation בשורת המועדפים של Traktor…");
}

// Maps numbers exactly as calibrate_instruction does, so the two must change together. The result
// fits the `target` of calibrate_saved and calibrate_not_saved.
QString calibrate_target(int deck) {
    if (deck == 0 || deck == 1) return QStringLiteral("דק ") + QString(QLatin1Char("AB"[deck]));
    return QStringLiteral("Preparation");
}

QString calibrate_saved(const QString& target) { return QStringLiteral("מיקום ") + target + QStringLiteral(" נשמר ✔"); }

QString calibrate_not_saved(const QString& target) {
    return QStringLiteral("לא הצלחתי לשמור את מיקום ") + target + QStringLiteral(". נסה שוב.");
}

}  // namespace quarlo::deck::msg
