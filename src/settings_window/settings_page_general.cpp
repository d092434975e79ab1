// The general and help page: the update check, the two shortcuts, the self-check, help, start
// with the computer, the splash and quitting.
#include "settings_window/settings_dialog.h"

#include "util/log.h"

#include <QLabel>
#include <QPointer>

namespace quarlo {

using settings_dialog::button;
using settings_dialog::card;

Page* SettingsDialog::_general() {
    auto* p = new Page(QStringLiteral("כללי ועזרה"), QString());

    if (h.check_update) {
        auto* upd = new QLabel(QStringLiteral("מותקנת אצלך: ") + _version_text());
        upd->setObjectName(QStringLiteral("status"));
        // The answer comes later; the label may be gone with the window by then.
        auto check = [this, upd = QPointer<QLabel>(upd)] {
            upd->setText(QStringLiteral("⏳ בודק…"));
            try {
                h.check_update([upd](const QString& text) {
                    if (upd) upd->setText(text);
                });
            } catch (...) {
                log::error_current(lcSettingsDialog(), QStringLiteral("Uncaught"));
            }
        };
        const QString text = profile.STORE
                                 ? QStringLiteral("העדכונים מגיעים אוטומטית מ-Microsoft Store.")
                                 : QStringLiteral("בודק אם יצאה גרסה חדשה. אם כן — כפתור הורדה, וההתקנה מעל הקיימת שומרת את "
                                                  "כל ההגדרות.");
        p->add(card(QStringLiteral("⬆ עדכון גרסה"), text,
                    {upd, button(QStringLiteral("בדוק עכשיו"), check, QStringLiteral("primary"))}));
    }

    if (h.set_hotkey) {
        auto* key = new QLabel;
        key->setObjectName(QStringLiteral("status"));
        auto show_key = [this, key] { key->setText(QStringLiteral("עכשיו: ") + h.hotkey_label()); };
        show_key();
        p->refreshers.push_back(show_key);
        p->add(card(QStringLiteral("⌨️ קיצור לפתיחת החיפוש"),
                    QStringLiteral("עובד מכל מקום במחשב. אפשר לבחור כל קיצור שנוח לך, או לכבות."),
                    {key, button(QStringLiteral("שנה קיצור…"), _run([this] { choose.hotkey(this); }), QStringLiteral("primary")),
                     _toggle(QStringLiteral("hotkey_on"), h.set_hotkey_on)}));
    }

    if (h.set_dj_key) {
        auto* dk = new QLabel;
        dk->setObjectName(QStringLiteral("status"));
        auto show_dj_key = [this, dk] { dk->setText(QStringLiteral("עכשיו: ") + h.dj_key_label()); };
        show_dj_key();
        p->refreshers.push_back(show_dj_key);
        p->add(card(QStringLiteral("⇥ פתיחה גם ב-Tab מתוך תוכנת התקלוט"),
                    QStringLiteral("כשתוכנת התקלוט מקדימה, Tab פותח את החיפוש. בתוך החיפוש Tab עובר בין ★ 🌍 🎯 🆕, ובסוף הסבב "
                                   "סוגר. בתוכנות אחרות Tab לא משתנה."),
                    {dk, button(QStringLiteral("שנה מקש…"), _run([this] { choose.dj_key(this); })),
                     _toggle(QStringLiteral("dj_key_on"), h.set_dj_key_on)}));
    }

    // The self-check looks at the decks on the screen, so the window gets out of the way first.
    p->add(card(QStringLiteral("🩺 בדיקה עצמית"),
                QStringLiteral("בודק הכול ומראה ✔ או ✖: דקים, Preparation, ספרייה, אינטרנט וטלגרם. פתח קודם את תוכנת התקלוט."),
                {button(QStringLiteral("בדוק עכשיו"), _run([this] { h.selfcheck(); }, true), QStringLiteral("primary"))}));
    p->add(card(QStringLiteral("❓ איך זה עובד"), QStringLiteral("כל הקיצורים והכפתורים, בקצרה."),
                {button(QStringLiteral("פתח עזרה"), _run([this] { h.help(); }))}));

    const QString start_title = QStringLiteral("🚀 להיפתח עם תוכנת התקלוט");
    if (profile.STORE) {
        p->add(card(start_title,
                    QStringLiteral("התוכנה עולה בשקט עם המחשב, מוסתרת, ומופיעה לבד כשפותחים Traktor / Rekordbox / Serato. "
                                   "ההפעלה והכיבוי — ברשימת \"אפליקציות הפעלה\" של Windows."),
                    {button(QStringLiteral("פתח הגדרות Windows"), _run([] {
                                if (const auto& open = settings_dialog::autostart().open_store_startup_settings) open();
                            }))}));
    } else {
        p->add(card(start_title,
                    QStringLiteral("התוכנה עולה בשקט עם המחשב, מוסתרת, ומופיעה לבד כשפותחים Traktor / Rekordbox / Serato. "
                                   "כבוי = פותחים אותה בעצמך."),
                    {_toggle(QStringLiteral("auto_start"), [](bool on) {
                        if (const auto& apply = settings_dialog::autostart().apply) apply(on);
                    })}));
    }
    p->add(card(QStringLiteral("אנימציית פתיחה"), QStringLiteral("הלוגו המונפש כשהתוכנה עולה."), {_toggle(QStringLiteral("splash"))}));
    p->add(card(QStringLiteral("יציאה מהתוכנה"),
                QStringLiteral("סוגר את DJ Sorvane לגמרי (קיצורי החיפוש יפסיקו לעבוד עד שתפתח שוב)."),
                {button(QStringLiteral("יציאה"), _run([this] { h.quit(); }, true), QStringLiteral("danger"))}));
    return p;
}

}  // namespace quarlo
