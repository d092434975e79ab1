/*
 * Catches exceptions around event delivery, and judges from environment variables alone whether
 * windows can open.
 */
#include "app/application.h"

#include "util/log.h"

namespace quarlo {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        log::error_current(lcQuarlo(), QStringLiteral("Uncaught"));
        return false;
    }
}

bool display_available() {
    // An explicitly chosen platform plugin, such as offscreen, may need no display server, so it
    // outranks both display variables.
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return true;
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

}  // namespace quarlo
