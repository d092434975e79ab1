// The settings window's Telegram page.
#include "settings_window/settings_dialog.h"

namespace quarlo {

Page* SettingsDialog::_telegram() {
    return new Page(QStringLiteral("טלגרם"), QStringLiteral("שירים מקבוצות הטלגרם שלך — מופיעים בחיפוש, ו-Enter מוריד אותם."));
}

}  // namespace quarlo
