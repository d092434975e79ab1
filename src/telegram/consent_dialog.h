#pragma once
// The Telegram terms window: read-only (a close button), or for agreeing (a tick box that
// enables the agree button, and a cancel button).
#include <QDialog>

class QCheckBox;
class QPushButton;

namespace quarlo {

class Settings;

class TermsDialog : public QDialog {
    Q_OBJECT
public:
    explicit TermsDialog(bool read_only = false, QWidget* parent = nullptr);

    QCheckBox* check = nullptr;  // agreeing form only
    QPushButton* ok = nullptr;   // agreeing form only
};

}  // namespace quarlo

namespace quarlo::consent {

// True when the current terms are accepted, asking first when needed (modal); false when the
// user declines.
bool ask(Settings& settings);

}  // namespace quarlo::consent
