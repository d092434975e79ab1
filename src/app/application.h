#pragma once
#include <QApplication>

namespace quarlo {

// The Qt application. An exception that escapes a slot, a timer callback or an event handler is
// logged as "Uncaught" and the event loop goes on.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// False when no display can be reached, so creating the application would end the process.
bool display_available();

}  // namespace quarlo
