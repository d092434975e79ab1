#include "os/x11/x11_display.h"

#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <thread>

#include <X11/Xlib.h>

namespace quarlo::x11 {
namespace {

// Windows come and go while they are looked at; an error about one that is gone must not end the
// process, which is what Xlib's own handler does. Calls that fail report it by their results.
int ignore_error(Display*, XErrorEvent*) { return 0; }

}  // namespace

Connection::~Connection() {
    if (display_) XCloseDisplay(display_);
}

Connection::Lock::Lock(Connection& c) : guard_(c.mutex_), c_(c) {
    if (c_.tried_) return;
    c_.tried_ = true;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) return;
    XSetErrorHandler(&ignore_error);
    c_.display_ = XOpenDisplay(nullptr);
}

double State::monotonic_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void pause(double seconds) {
    if (seconds <= 0) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        return;
    }
    QElapsedTimer t;
    t.start();
    const qint64 total = qint64(seconds * 1000);
    for (qint64 left = total; left > 0; left = total - t.elapsed()) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, int(std::min<qint64>(left, 10)));
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<qint64>(left, 2)));
    }
}

}  // namespace quarlo::x11
