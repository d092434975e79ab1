#pragma once
// One look for every window the program opens besides the search window: menus, dialogs,
// message boxes, questions, tooltips and the tray's notices are laid out right to left, drawn in
// the dark-and-gold theme unless they bring a style of their own, and their texts are shaped by
// the text layer's direction helper before they show. Installed once on the application, so a
// window that forgets is still right; the search window keeps its own left-to-right layout.
#include <QString>

class QApplication;
class QWidget;

namespace quarlo::window_look {

// The style sheet of windows that bring none of their own.
const QString& THEME();

// Starts the look for every window the application shows from now on, and has emoji drawn in
// colour wherever they are shown.
void install(QApplication& app);

// True for a window this look lays out right to left: a menu, a dialog (message and question
// boxes, progress windows), a tooltip or a notice. File choosers are the platform's and are left
// as they are.
bool wants_rtl(const QWidget* window);

// Shapes the texts of the widgets of `window` that are laid out right to left (labels, buttons,
// group titles, tabs, the entries of a menu); texts the user types are never touched.
void shape_texts(QWidget* window);

}  // namespace quarlo::window_look
