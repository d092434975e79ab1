// Mouse and keyboard input on X11 through the XTEST extension: the X server treats the events as
// the user's own, so other programs and a drag in progress see them.
#include "os/x11/x11_sysutil.h"

#include "os/x11/x11_display.h"

#include <QElapsedTimer>
#include <chrono>
#include <thread>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace quarlo {
namespace {

void sleep_s(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// A key's place on the keyboard as X numbers it: the PC scan code plus 8, the same with the
// evdev and the older PC key maps for every key input may press.
unsigned keycode_of(const winutil::InputKey& key) { return unsigned(key.scan + 8); }

void send_key(x11::Connection& conn, unsigned keycode, bool down) {
    x11::Connection::Lock lock(conn);
    if (!lock) return;
    XTestFakeKeyEvent(lock.display(), keycode, down ? True : False, CurrentTime);
    XSync(lock.display(), False);
}

void send_button(x11::Connection& conn, bool down) {
    x11::Connection::Lock lock(conn);
    if (!lock) return;
    XTestFakeButtonEvent(lock.display(), 1, down ? True : False, CurrentTime);
    XSync(lock.display(), False);
}

}  // namespace

QPoint X11SysUtil::cursor_pos() {
    x11::Connection::Lock lock(x_->conn);
    if (!lock) return {};
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(lock.display(), DefaultRootWindow(lock.display()), &root, &child, &rx, &ry, &wx, &wy, &mask))
        return {};
    return {rx, ry};
}

void X11SysUtil::move_mouse(QPoint to) {
    x11::Connection::Lock lock(x_->conn);
    if (!lock) return;
    XTestFakeMotionEvent(lock.display(), -1, to.x(), to.y(), CurrentTime);
    XSync(lock.display(), False);
}

void X11SysUtil::left_down() { send_button(x_->conn, true); }

void X11SysUtil::left_up() { send_button(x_->conn, false); }

void X11SysUtil::click(QPoint at) {
    move_mouse(at);
    sleep_s(0.03);
    left_down();
    sleep_s(0.03);
    left_up();
}

void X11SysUtil::press_keys(const QString& combo) {
    const std::vector<winutil::InputKey> keys = winutil::parse_combo(combo);  // throws before any key moves
    for (const auto& k : keys) {
        send_key(x_->conn, keycode_of(k), true);
        sleep_s(0.02);
    }
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
        send_key(x_->conn, keycode_of(*it), false);
        sleep_s(0.02);
    }
}

bool X11SysUtil::wait_modifiers_up(double timeout) {
    QElapsedTimer t;
    t.start();
    const qint64 deadline = qint64(timeout * 1000);
    while (t.elapsed() < deadline) {
        bool down = false;
        {
            x11::Connection::Lock lock(x_->conn);
            if (!lock) return true;  // no keyboard to wait for
            Display* d = lock.display();
            char keys[32] = {};
            XQueryKeymap(d, keys);
            for (KeySym sym : {XK_Control_L, XK_Control_R, XK_Shift_L, XK_Shift_R, XK_Alt_L, XK_Alt_R}) {
                const KeyCode code = XKeysymToKeycode(d, sym);
                if (code && (keys[code / 8] & (1 << (code % 8)))) down = true;
            }
        }
        if (!down) return true;
        sleep_s(0.02);
    }
    return false;
}

bool X11SysUtil::has_permissions(bool) {
    x11::Connection::Lock lock(x_->conn);
    if (!lock) return false;
    int event = 0, error = 0, major = 0, minor = 0;
    return XTestQueryExtension(lock.display(), &event, &error, &major, &minor);
}

}  // namespace quarlo
