// The decks and loading page: how Shift+arrow finds the DJ software's decks and loads onto them.
#include "settings_window/settings_dialog.h"

#include "core/settings.h"
#include "os/hotkeys.h"
#include "os/sysutil.h"
#include "text/bidi.h"

#include <QFrame>
#include <QLabel>

namespace quarlo {

using settings_dialog::button;
using settings_dialog::card;

Page* SettingsDialog::_decks() {
    auto* p = new Page(QStringLiteral("דקים וטעינה"), QStringLiteral("איך Shift+חץ מוצא את הדקים ב-Traktor וטוען אליהם שיר."));

    if (h.auto_ok)
        p->add(card(QStringLiteral("מיקום אוטומטי של הדקים"),
                    QStringLiteral("התוכנה מוצאת לבד על המסך איפה דק A, דק B ו-Preparation — בכל פריסה. מומלץ להשאיר דולק."),
                    {_toggle(QStringLiteral("auto_positions"))}));

    p->add(card(QStringLiteral("הפוך כיוון חיצים"), QStringLiteral("כבוי: Shift+← טוען לדק A ו-Shift+→ לדק B. דולק: הפוך."),
                {_toggle(QStringLiteral("swap"), [this](bool) {
                    if (h.update_hint) h.update_hint();
                })}));

    QFrame* taught = p->add(card(
        QStringLiteral("מקומות שלימדת בגרירה"),
        QStringLiteral("כשהתוכנה לא מוצאת דק, גרור אליו פעם אחת שיר בעכבר — והיא זוכרת את המקום. כאן אפשר לשכוח הכול."),
        {button(QStringLiteral("שכח את המקומות"), _run([this] { h.forget_spots(); }))}));

    // Where the component is a system package only the user can install, the card says which
    // one instead of offering an installation that can only fail.
    const QString package = h.ocr_package ? h.ocr_package() : QString();
    QFrame* ocr = p->add(
        package.isEmpty()
            ? card(QStringLiteral("🔤 רכיב קריאת מסך חסר ב-Windows"),
                   QStringLiteral("בלי הרכיב הזה התוכנה לא רואה את הדקים. ההתקנה רשמית של Microsoft, לוקחת כמה דקות וצריכה אינטרנט."),
                   {button(QStringLiteral("התקן עכשיו"), _run([this] { h.install_ocr(); }), QStringLiteral("primary"))})
            : card(QStringLiteral("🔤 רכיב קריאת מסך חסר"),
                   QStringLiteral("בלי הרכיב הזה התוכנה לא רואה את הדקים. ") + QStringLiteral("יש להתקין את החבילה ") +
                       bidi::ltr(package) + QStringLiteral(", ואחר כך לצאת מהתוכנה ולפתוח אותה שוב."),
                   {}));

    p->refreshers.push_back([this, taught] { taught->setVisible(h.has_spots && h.has_spots()); });
    p->refreshers.push_back([this, ocr] { ocr->setVisible(h.ocr_missing && h.ocr_missing()); });

    // The OS layer always offers key presses, and names the Tag List key "rb_tag_key".
    auto* tag = new QLabel;
    tag->setObjectName(QStringLiteral("status"));
    auto show_tag = [this, tag] {
        tag->setText(settings_dialog::rtl(QStringLiteral("עכשיו: ") + hotkeys::label(hotkeys::tag_key(settings, sysutil()))));
    };
    show_tag();
    p->add(card(QStringLiteral("Shift+↑ ב-Rekordbox"),
                QStringLiteral("הקיצור שהגדרת ב-Rekordbox ל-Add selected tracks to Tag List (Preferences ← Keyboard ← Edit ← "
                               "Browse). צריך להיות אותו קיצור בשני המקומות."),
                {tag, button(QStringLiteral("שנה קיצור"), _run([this] { choose.tag_key(this); }))}));
    p->refreshers.push_back(show_tag);

    // The calibrator needs the DJ software in front: the window closes before it starts.
    QList<QWidget*> decks;
    const std::pair<QString, int> points[] = {
        {QStringLiteral("דק A"), 0}, {QStringLiteral("דק B"), 1}, {QStringLiteral("Preparation"), 2}};
    for (const auto& [text, deck] : points)
        decks << button(text, _run([this, deck] { h.calibrate(deck); }, true));
    p->add(card(QStringLiteral("מיקום ידני"),
                QStringLiteral("רק אם המיקום האוטומטי כבוי: לחץ על כפתור, ואז השאר את העכבר על המקום ב-Traktor עד שהספירה "
                               "נגמרת."), decks));
    return p;
}

}  // namespace quarlo
