#pragma once
// What four of the settings pages say and store, apart from their widgets: the song-now status,
// the Telegram status and group rows, the Hebrew choices, the review-folder amount, the Rekordbox
// and Traktor lines and the list of programs switched off. Pages build their widgets from these.
#include "text/counts.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace quarlo::settings_dialog {

// Isolates a path or a version inside a right-to-left line.
inline const QString LRI = QStringLiteral("\u2066");
inline const QString PDI = QStringLiteral("\u2069");

// A number with a comma between each group of three digits: 12,345.
inline QString grouped(std::int64_t n) {
    const bool negative = n < 0;
    QString digits = QString::number(negative ? -n : n);
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3) digits.insert(i, QLatin1Char(','));
    return negative ? QStringLiteral("-") + digits : digits;
}

// --- song now -------------------------------------------------------------------------------------

// One radio choice: the stored value, its label and (for the song-now page) its hint.
struct Choice {
    QString key;
    QString label;
    QString hint;
};

inline const std::vector<Choice>& NOW_CHOICES() {
    static const std::vector<Choice> choices = {
        {QStringLiteral("auto"), QStringLiteral("אוטומטי"), QStringLiteral("מה שקרה אחרון: שיר שטענת, או שיר שהתחיל להתנגן.")},
        {QStringLiteral("load"), QStringLiteral("השיר האחרון שטענתי"),
         QStringLiteral("גם אם הוא עוד לא מתנגן (נוח כשמכינים את השיר הבא).")},
        {QStringLiteral("broadcast"), QStringLiteral("מה שמתנגן באמת"),
         QStringLiteral("לפי ה־Broadcast של Traktor. כשהוא כבוי — השיר האחרון שטענת.")},
    };
    return choices;
}

// The key a stored `now_source` selects: empty or null reads as "auto"; a value of another kind
// (a number, a list) selects nothing.
inline QString now_key(const nlohmann::ordered_json& stored) {
    if (stored.is_null()) return QStringLiteral("auto");
    if (!stored.is_string()) return {};
    const QString key = QString::fromStdString(stored.get<std::string>());
    return key.isEmpty() ? QStringLiteral("auto") : key;
}

// The status line, without its direction mark; no receiver reads as not connected.
inline QString now_status(bool connected, const QString& title) {
    if (!connected) return QStringLiteral("○ Broadcast לא מחובר עכשיו (ההוראות למטה)");
    return QStringLiteral("✔ Traktor מחובר ב־Broadcast") +
           (title.isEmpty() ? QStringLiteral(" · מחכה להחלפת שיר") : QStringLiteral(" · מתנגן: ") + title);
}

// The five lines of the broadcast guide, naming the port the receiver listens on.
inline QStringList broadcast_guide(int port) {
    return {
        QStringLiteral("• ב־Traktor: Preferences ← Broadcasting"),
        QStringLiteral("• ") + LRI + QStringLiteral("Address 127.0.0.1  ·  Port %1  ·  Mount Path /").arg(port) + PDI +
            QStringLiteral("  (את האיכות לא משנים)"),
        QStringLiteral("• סוגרים, ולוחצים למעלה ב־Traktor על כפתור ה־Broadcast (האנטנה). דולק = מחובר, מהבהב = לא."),
        QStringLiteral("• אחרי שפותחים מחדש את DJ Sorvane: לכבות ולהדליק את כפתור ה־Broadcast."),
        QStringLiteral("• Traktor מודיע על שיר רק אחרי שהוא מתנגן כמה שניות."),
    };
}

// --- Telegram -------------------------------------------------------------------------------------

inline QString tg_status(int groups, bool syncing) {
    if (groups <= 0) return QStringLiteral("עוד לא חיברת קבוצות.");
    return QStringLiteral("✔ מחובר · ") + counts::of(groups, QStringLiteral("קבוצה אחת"), QStringLiteral("קבוצות")) +
           (syncing ? QStringLiteral(" · ⏳ סורק עכשיו…") : QString());
}

// "%d.%m.%Y" of the oldest indexed message in local time, or "עוד לא נסרקה".
inline QString tg_date(std::optional<double> oldest) {
    if (!oldest || *oldest == 0) return QStringLiteral("עוד לא נסרקה");
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(qint64(*oldest * 1000.0));
    return t.toLocalTime().toString(QStringLiteral("dd.MM.yyyy"));
}

// The rich text of one group row. The title comes from Telegram, so it is escaped.
inline QString tg_row_html(const QString& title, std::int64_t count, std::optional<double> oldest, const QString& muted) {
    return title.toHtmlEscaped() + QStringLiteral("   <span style='color:") + muted + QStringLiteral("'>· ") +
           (count == 1 ? QStringLiteral("שיר אחד") : grouped(count) + QStringLiteral(" שירים")) + QStringLiteral(" מ-") +
           tg_date(oldest) + QStringLiteral("</span>");
}

// The folder line of the download-folder card, without its direction mark.
inline QString tg_folder_line(bool chosen, const QString& folder) {
    return (chosen ? QStringLiteral("התיקייה שבחרת") : QStringLiteral("אוטומטי")) + QStringLiteral(": ") + LRI + folder + PDI;
}

// --- Hebrew ---------------------------------------------------------------------------------------

inline const std::vector<Choice>& HEB_CHOICES() {
    static const std::vector<Choice> choices = {
        {QStringLiteral("ask"), QStringLiteral("לשאול אותי כל פעם"), {}},
        {QStringLiteral("always"), QStringLiteral("תמיד להפוך בשביל Traktor"), {}},
        {QStringLiteral("never"), QStringLiteral("אף פעם לא להפוך"), {}},
    };
    return choices;
}

// --- library --------------------------------------------------------------------------------------

// "12 קבצים · 3.40 GB מחכים לבדיקה"; empty when nothing waits.
inline QString waiting_text(std::int64_t files, std::int64_t bytes) {
    if (files == 0) return {};
    return counts::of(files, QStringLiteral("קובץ אחד"), QStringLiteral("קבצים")) + QStringLiteral(" · ") +
           QString::number(double(bytes) / 1e9, 'f', 2) +
           QStringLiteral(" GB מחכים לבדיקה");
}

// The Rekordbox line, without its direction mark.
inline QString rb_text(const std::optional<QString>& path, std::int64_t songs, std::int64_t sets, bool found_by_itself) {
    if (!path || path->isEmpty()) return QStringLiteral("עוד לא נמצא קובץ ייצוא של Rekordbox.");
    // The export may name a Windows path on any host, so both separators end the folder part.
    const qsizetype cut = std::max(path->lastIndexOf(QLatin1Char('/')), path->lastIndexOf(QLatin1Char('\\')));
    QString t = QStringLiteral("✔ ") + counts::of(songs, QStringLiteral("שיר אחד"), QStringLiteral("שירים")) +
                QStringLiteral(" מ-") + path->mid(cut + 1);
    if (sets != 0)
        t += QStringLiteral(" · ") + counts::of(sets, QStringLiteral("סט אחד"), QStringLiteral("סטים")) +
             QStringLiteral(" מההיסטוריה");
    if (found_by_itself) t += QStringLiteral(" (נמצא לבד)");
    return t;
}

// The label of one Traktor library option.
inline QString traktor_option(const QString& folder, std::optional<int> songs) {
    QString t = QStringLiteral("תמיד ") + LRI + folder + PDI;
    if (songs) t += QStringLiteral(" · ") + (*songs == 1 ? QStringLiteral("שיר אחד") : grouped(*songs) + QStringLiteral(" שירים"));
    return t;
}

// The note under the Traktor options, without its direction mark.
inline QString traktor_note(const std::optional<std::pair<QString, QString>>& mismatch, const QString& in_use) {
    if (mismatch)
        return QStringLiteral("⚠ פתוח עכשיו ") + mismatch->second + QStringLiteral(", אבל הספרייה היא של ") + mismatch->first +
               QStringLiteral(".");
    return QStringLiteral("בשימוש עכשיו: ") + in_use;
}

// The programs of the source switches, in display order: (key, shown name).
inline const std::vector<std::pair<QString, QString>>& SOURCE_PROGRAMS() {
    static const std::vector<std::pair<QString, QString>> programs = {
        {QStringLiteral("traktor"), QStringLiteral("Traktor")},
        {QStringLiteral("rekordbox"), QStringLiteral("Rekordbox")},
        {QStringLiteral("serato"), QStringLiteral("Serato")},
        {QStringLiteral("virtualdj"), QStringLiteral("VirtualDJ")},
    };
    return programs;
}

// Whether the program's collection is used under a stored `sources_off` of any kind.
inline bool source_on(const nlohmann::ordered_json& sources_off, const QString& key) {
    if (!sources_off.is_array()) return true;
    const std::string k = key.toStdString();
    for (const auto& v : sources_off)
        if (v.is_string() && v.get_ref<const std::string&>() == k) return false;
    return true;
}

// The list to store after a switch: every other entry in its order, the key appended when off.
inline nlohmann::ordered_json sources_after(const nlohmann::ordered_json& sources_off, const QString& key, bool on) {
    const std::string k = key.toStdString();
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    // Entries this page does not know (another program's key, a value of another kind) stay as
    // they were: the list is the library's, the page only adds or takes out its own key.
    if (sources_off.is_array())
        for (const auto& v : sources_off)
            if (!(v.is_string() && v.get_ref<const std::string&>() == k)) out.push_back(v);
    if (!on) out.push_back(k);
    return out;
}

}  // namespace quarlo::settings_dialog
