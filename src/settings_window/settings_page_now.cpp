// The settings window's song-now page.
#include "settings_window/settings_dialog.h"

namespace quarlo {

Page* SettingsDialog::_now() {
    return new Page(QStringLiteral("השיר עכשיו"), QStringLiteral("לפיו עובדים ★ (מה לנגן אחרי), 🌍, 🎯 והשורה מתחת לחיפוש."));
}

}  // namespace quarlo
