#pragma once
// The how-it-works window: what the program does and how to use it, by its keys and views.
#include <QDialog>

namespace quarlo {

class HelpDialog : public QDialog {
    Q_OBJECT
public:
    explicit HelpDialog(const QString& mod = QStringLiteral("Ctrl+"), QWidget* parent = nullptr,
                        const QString& key = QStringLiteral("Ctrl+Space"));
};

}  // namespace quarlo
