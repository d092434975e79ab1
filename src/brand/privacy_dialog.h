#pragma once
// The privacy notice window, shown at start until its version is seen and again on demand.
#include <QDialog>

namespace quarlo {

class Settings;

class PrivacyDialog : public QDialog {
    Q_OBJECT
public:
    explicit PrivacyDialog(QWidget* parent = nullptr);
};

namespace privacy {

// Shows the notice modally. When `settings` is given, closing it in any way records this version
// as seen; shown from the tray or the settings window (no settings) it records nothing.
void show(Settings* settings = nullptr);

}  // namespace privacy
}  // namespace quarlo
