#pragma once
// Inside the X11 backend only: its own connection to the X server, the state the backend keeps,
// and the ways onto the UI thread. The Xlib types stay in the .cpp files.
#include "os/program_version.h"
#include "os/winutil_rules.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <map>
#include <memory>
#include <mutex>

struct _XDisplay;
struct xcb_connection_t;

namespace quarlo::x11 {

struct SharedPictures;  // x11_capture.cpp

// The backend's Xlib connection. Operations run on any thread, so one mutex serialises every use;
// the connection opens at the first use and stays open.
class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Holds the connection for the scope; display() is null when no X server answers.
    class Lock {
    public:
        explicit Lock(Connection& c);
        _XDisplay* display() const { return c_.display_; }
        explicit operator bool() const { return c_.display_ != nullptr; }
        // The memory shared with the server for pictures, kept for the connection's life.
        std::shared_ptr<SharedPictures>& pictures() const { return c_.pictures_; }

    private:
        std::unique_lock<std::mutex> guard_;
        Connection& c_;
    };

private:
    std::mutex mutex_;
    _XDisplay* display_ = nullptr;
    bool tried_ = false;
    std::shared_ptr<SharedPictures> pictures_;
};

// One shortcut held under an id: the key and modifier mask it was grabbed with.
struct Grab {
    unsigned keycode = 0;
    unsigned mods = 0;
    unsigned num_lock = 0;           // the modifier bit of Num Lock, grabbed on and off like Caps Lock
    bool down = false;               // pressed and not released: further presses are repeats
    unsigned last_release_time = 0;  // a press with this time stamp is an auto-repeat
};

// What the backend keeps between calls.
struct State {
    Connection conn;
    winutil::FrontCache front{[] { return monotonic_seconds(); }};
    winutil::TraktorVersions traktor_versions;
    std::map<int, Grab> grabs;  // UI thread only

    static double monotonic_seconds();
};

// The top-level window (a child of the root, a window manager's frame where there is one) that
// holds `window`; 0 when the window is gone. Windows are Xlib's XIDs.
unsigned long top_level_window(_XDisplay* display, unsigned long window);
// The application's own window inside a top-level window (itself where no window manager runs).
unsigned long client_window(_XDisplay* display, unsigned long top);
// The window's title; empty when it has none.
QString window_title(_XDisplay* display, unsigned long window);
// The process id the window's owner put on it (_NET_WM_PID); 0 when it put none or runs on
// another computer.
unsigned long window_pid(_XDisplay* display, unsigned long window);

// Qt's own connection to the X server, on which its windows live; null without an X11 application.
xcb_connection_t* qt_connection();

// Runs `fn` on the application's thread and waits for it; runs it right here when this is that
// thread or there is no application. The UI thread must not be waiting for the caller.
template <class F>
auto on_gui_thread(F&& fn) -> decltype(fn()) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) return fn();
    decltype(fn()) out{};
    QMetaObject::invokeMethod(app, [&] { out = fn(); }, Qt::BlockingQueuedConnection);
    return out;
}

// Waits `seconds`. On the UI thread it keeps answering events other than user input meanwhile,
// so that another program can read a clipboard this program owns.
void pause(double seconds);

}  // namespace quarlo::x11
