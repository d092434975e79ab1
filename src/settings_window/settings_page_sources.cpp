// The YouTube and Spotify page: the setup windows of the two playlist sources that need the
// user's own access.
#include "settings_window/settings_dialog.h"

namespace quarlo {

using settings_dialog::button;
using settings_dialog::card;

Page* SettingsDialog::_sources() {
    auto* p = new Page(QStringLiteral("יוטיוב וספוטיפיי"), QStringLiteral("פלייליסטים לפי סגנון — רשימת קניות של שירים שעוד אין לך."));
    struct Row {
        QString title, text, key;
    };
    const Row rows[] = {{QStringLiteral("🔴 יוטיוב"), QStringLiteral("חיבור עם מפתח API משלך."), QStringLiteral("youtube")},
                        {QStringLiteral("🟢 ספוטיפיי"), QStringLiteral("הפלייליסטים שלך בספוטיפיי."), QStringLiteral("spotify")}};
    // The entry is read at the press, from the table as it is then.
    for (const Row& r : rows)
        p->add(card(r.title, r.text, {button(QStringLiteral("חיבור…"), _run([this, key = r.key] { h.open_source(key); }))}));
    return p;
}

}  // namespace quarlo
