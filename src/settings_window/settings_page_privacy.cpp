// The privacy and reports page: the technical report's switch, the fault report and the full
// privacy text.
#include "settings_window/settings_dialog.h"

namespace quarlo {

using settings_dialog::button;
using settings_dialog::card;

Page* SettingsDialog::_privacy() {
    auto* p = new Page(QStringLiteral("פרטיות ודיווחים"), QStringLiteral("מה נשלח למפתח התוכנה. כל דבר כאן אפשר לכבות."));
    p->add(card(QStringLiteral("דיווח טכני אחרי כל תקלוט"),
                QStringLiteral("גרסה, תקלות וכמה פעמים השתמשת בכל כפתור — בלי שם ובלי שירים. עוזר לתקן תקלות מהר."),
                {_toggle(QStringLiteral("report_tech"))}));
    p->add(card(QStringLiteral("🐞 שלח תקלה למפתח"), QStringLiteral("משהו לא עבד? כותבים מה קרה, ומצורפים צילום מסך ויומן."),
                {button(QStringLiteral("שלח תקלה…"), _run(h.bug), QStringLiteral("primary"))}));
    p->add(card(QStringLiteral("מה נשלח ולאן"), QStringLiteral("ההסבר המלא על הפרטיות."),
                {button(QStringLiteral("קרא"), _run(h.privacy))}));
    return p;
}

}  // namespace quarlo
