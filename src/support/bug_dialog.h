#pragma once
// The fault report window: the DJ's words, a picture of every screen taken before the window
// exists, and the scrubbed log tail and facts, sent to the maker's server only on "שלח".
#include "support/fault_report.h"

#include <QDialog>
#include <optional>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace quarlo {

class Settings;

class BugDialog : public QDialog {
    Q_OBJECT
public:
    // Takes the picture first, so it never shows this window.
    explicit BugDialog(Settings& settings, const QString& text = {});
    // The same with a picture taken by the caller (none: it could not be taken).
    BugDialog(Settings& settings, const QString& text, std::optional<QImage> shot);

    void send();
    void on_done(const QString& err);

    std::optional<QImage> shot;
    Settings& settings;
    QPlainTextEdit* text = nullptr;
    QCheckBox* use_shot = nullptr;
    QLabel* msg = nullptr;
    QPushButton* send_btn = nullptr;

    // How a body is sent (on a worker thread); tests may replace it.
    std::function<QString(const bug_report::Json&)> sender = bug_report::send;

private:
    void build(const QString& text);
};

namespace bug_dialog {

// Builds the window (taking the picture), brings it to the front and runs it modally.
void open_dialog(Settings& settings, const QString& text = {});

inline const QString NO_SERVER = QStringLiteral("בגרסה הזאת אין כתובת לשליחת תקלות, אז אי אפשר לשלוח מכאן.");

}  // namespace bug_dialog
}  // namespace quarlo
