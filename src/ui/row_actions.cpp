/*
 * Turns counts, name lists and flags into the row menu's entries and the status lines of the row
 * actions. The functions keep no state and carry out no action: they receive an outcome, such as
 * which songs were moved and which refused, and return text or menu items. delete_message joins a
 * part for the moved songs with one for the refused, worded through songs_name and refusal_reason.
 */
#include "ui/row_actions.h"

#include "text/counts.h"

#include <algorithm>

namespace quarlo::ui {

namespace {
const QString SEP = QStringLiteral("  ·  ");
}

QString count_suffix(int n) {
    return n > 1 ? QStringLiteral(" (") + QString::number(n) + QStringLiteral(" שירים)") : QString();
}

std::vector<RowMenuItem> row_menu_items(const RowMenuInput& in) {
    using K = RowMenuItem::Kind;
    std::vector<RowMenuItem> items;
    if (in.clicked_file) items.push_back({K::reveal, QStringLiteral("📂 פתח בתיקייה"), {}});
    if (in.local > 0)
        items.push_back({K::remove, QStringLiteral("🗑 מחק מהמחשב") + count_suffix(in.local) + QStringLiteral("   (Delete)"), {}});
    // Added only below a file action, so that the playlist entries don't begin with a separator
    // when no song has a file.
    if (!items.empty()) items.push_back({K::separator, {}, {}});
    if (in.playlists) {
        // The three entries share one kind, so keys alone tell which sources a chosen entry asks.
        items.push_back({K::playlists, QStringLiteral("🔴 פלייליסטים ביוטיוב עם השיר הזה"), {QStringLiteral("youtube")}});
        items.push_back({K::playlists, QStringLiteral("🟣 פלייליסטים ב-Deezer עם השיר הזה"), {QStringLiteral("deezer")}});
        items.push_back({K::playlists, QStringLiteral("🔴🟣 פלייליסטים בשניהם יחד"),
                         {QStringLiteral("youtube"), QStringLiteral("deezer")}});
    }
    if (in.to_reverse > 0 || in.to_restore > 0) {
        items.push_back({K::separator, {}, {}});
        if (in.to_reverse > 0)
            items.push_back({K::reverse, QStringLiteral("🔄 הפוך עברית בשביל Traktor") + count_suffix(in.to_reverse), {}});
        if (in.to_restore > 0)
            items.push_back({K::restore, QStringLiteral("↩ החזר עברית רגילה") + count_suffix(in.to_restore), {}});
    }
    return items;
}

QString songs_name(const QStringList& displays) {
    return displays.size() == 1 ? displays.front() : QString::number(displays.size()) + QStringLiteral(" שירים");
}

QString refusal_reason(const QStringList& holders) {
    QStringList names = holders;
    // A program that holds several files is named once, and sorting makes the text independent of
    // the order of the holders.
    names.removeDuplicates();
    std::sort(names.begin(), names.end());
    // Traktor takes precedence over other holders, because its message says what to do at the
    // deck. The test ignores case and accepts a part of the name, so "Traktor.exe" matches too.
    for (const QString& n : names)
        if (n.toLower().contains(QLatin1String("traktor")))
            return QStringLiteral("Traktor מחזיק אותו (טעון בדק). טען שיר אחר לדק ונסה שוב");
    if (!names.isEmpty())
        return QStringLiteral("הקובץ פתוח ב-") + names.join(QStringLiteral(", ")) + QStringLiteral(". סגור אותו ונסה שוב");
    return QStringLiteral("ווינדוס לא איפשר להעביר לסל המחזור");
}

QString reveal_gone_message(const QString& display) {
    return QStringLiteral("⚠ השיר ") + display +
           QStringLiteral(" כבר לא נמצא במחשב (הקובץ הוזז או נמחק), אז אין תיקייה לפתוח");
}

QString delete_message(const QStringList& moved, const QStringList& refused, const QStringList& holders) {
    QString msg;
    if (moved.size() == 1) msg = QStringLiteral("🗑 ") + moved.front() + QStringLiteral(" — נמחק (בסל המחזור)");
    else if (moved.size() > 1)
        msg = QStringLiteral("🗑 נמחקו ") + QString::number(moved.size()) + QStringLiteral(" שירים (בסל המחזור)");
    if (!refused.isEmpty()) {
        // The separator needs a moved part before it: one refused song alone starts at the warning
        // sign. With both lists empty the message stays empty.
        if (!msg.isEmpty()) msg += SEP;
        msg += QStringLiteral("⚠ לא נמחק: ") + songs_name(refused) + QStringLiteral(" — ") + refusal_reason(holders);
    }
    return msg;
}

QString hebrew_message(bool reverse, int changed, int failed, TraktorTail tail, int updated) {
    const QString failure =
        failed > 0 ? QStringLiteral("לא הצלחתי לכתוב את התגים של ") +
                         counts::of(failed, QStringLiteral("שיר אחד"), QStringLiteral("שירים"))
                   : QString();
    // With no file changed, tail and updated play no part, and a failure takes precedence over
    // "nothing to change".
    if (changed == 0) {
        if (failed > 0) return QStringLiteral("⚠ ") + failure;
        return reverse ? QStringLiteral("לא היה מה לשנות") : QStringLiteral("לא היה מה לשנות: השם כבר בעברית רגילה");
    }
    QString msg = reverse ? QStringLiteral("הפכתי") : QStringLiteral("החזרתי לעברית רגילה");
    msg += QLatin1Char(' ');
    msg += changed == 1 ? QStringLiteral("את השיר") : QString::number(changed) + QStringLiteral(" שירים");
    // Restoring is settled before tail is looked at. The final else is left for
    // TraktorTail::updated, the one case that shows the updated number.
    if (!reverse) msg += QStringLiteral(" ✔  ·  Traktor נשאר כמו שהוא");
    else if (tail == TraktorTail::running) msg += QStringLiteral(" ✔  ·  ב-Traktor השם יתעדכן כשתסגור אותו (אני מעדכן לבד)");
    else if (tail == TraktorTail::none) msg += QStringLiteral(" ✔");
    else if (tail == TraktorTail::put_off) msg += QStringLiteral(" ✔  ·  ב-Traktor השם יתעדכן בהמשך (אני מעדכן לבד)");
    else msg += QStringLiteral(" ✔  ·  עודכן גם ב-Traktor (") + QString::number(updated) + QStringLiteral(")");
    if (failed > 0) msg += SEP + QStringLiteral("⚠ ") + failure;
    return msg;
}

}  // namespace quarlo::ui
