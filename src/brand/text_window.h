#pragma once
// The common frame of the notice and help windows: a right-to-left window with the product icon
// and a read-only text view that takes all its spare height.
#include <QDialog>
#include <QTextBrowser>

namespace quarlo::brand {

// Titles `dialog` "<product> · <subject>", gives it the product icon, lays it out right to left at
// `size`, and stacks a read-only text view over the row of `buttons`. Returns the view.
QTextBrowser* text_window(QDialog& dialog, const QString& subject, QSize size, QLayout* buttons);

}  // namespace quarlo::brand
