// The settings window's Hebrew page.
#include "settings_window/settings_dialog.h"

namespace quarlo {

Page* SettingsDialog::_hebrew() {
    return new Page(QStringLiteral("עברית"), QStringLiteral("Traktor מציג עברית הפוכה. כאן קובעים איך התוכנה מתקנת את זה."));
}

}  // namespace quarlo
