// The settings window's library and duplicates page.
#include "settings_window/settings_dialog.h"

namespace quarlo {

Page* SettingsDialog::_library() {
    return new Page(QStringLiteral("ספרייה ושירים כפולים"), QStringLiteral("השירים שהתוכנה מכירה במחשב, וניקוי עותקים כפולים."));
}

}  // namespace quarlo
