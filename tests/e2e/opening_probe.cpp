#include "e2e/opening_probe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <thread>
#include <vector>

namespace quarlo::test {
namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

long window_pid(Display* d, Window w) {
    static const Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(d, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) == Success && data &&
        type == XA_CARDINAL && format == 32 && n == 1)
        pid = long(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return pid;
}

// The large viewable window of `pid` that holds the keyboard, with its place on the screen.
struct Focused {
    Window w = 0;
    int x = 0, y = 0, width = 0, height = 0;
};
Focused focused_window(Display* d, long pid) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    if (focus == None || focus == PointerRoot) return {};
    if (window_pid(d, focus) != pid) return {};
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, focus, &a) || a.map_state != IsViewable || a.width < 300 || a.height < 150) return {};
    Window child = 0;
    Focused f{focus, 0, 0, a.width, a.height};
    XTranslateCoordinates(d, focus, DefaultRootWindow(d), 0, 0, &f.x, &f.y, &child);
    return f;
}

// Points spread over the window below its search box (whose caret blinks), read off the screen.
std::vector<unsigned long> picture_points(Display* d, const Focused& f) {
    std::vector<unsigned long> out;
    const Window root = DefaultRootWindow(d);
    const int sw = DisplayWidth(d, DefaultScreen(d)), sh = DisplayHeight(d, DefaultScreen(d));
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 5; ++col) {
            const int x = f.x + f.width * (2 * col + 1) / 10, y = f.y + f.height * (35 + 15 * row) / 100;
            if (x < 0 || y < 0 || x >= sw || y >= sh) continue;
            XImage* img = XGetImage(d, root, x, y, 1, 1, AllPlanes, ZPixmap);
            out.push_back(img ? XGetPixel(img, 0, 0) : 0);
            if (img) XDestroyImage(img);
        }
    }
    return out;
}

}  // namespace

OpeningTimes time_opening(long pid, int timeout_ms) {
    OpeningTimes t;
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        t.why = "no display";
        return t;
    }
    if (focused_window(d, pid).w) {
        t.why = "the program's window already has the keyboard";
        XCloseDisplay(d);
        return t;
    }
    const KeyCode ctrl = XKeysymToKeycode(d, XK_Control_L), space = XKeysymToKeycode(d, XK_space);
    XTestFakeKeyEvent(d, ctrl, True, CurrentTime);
    XTestFakeKeyEvent(d, space, True, CurrentTime);
    XTestFakeKeyEvent(d, space, False, CurrentTime);
    XTestFakeKeyEvent(d, ctrl, False, CurrentTime);
    XSync(d, False);
    const auto t0 = Clock::now();

    struct Sample {
        double ms;
        bool keys;
        std::vector<unsigned long> points;
    };
    std::vector<Sample> samples;
    Focused win;
    while (ms_since(t0) < timeout_ms) {
        const Focused f = focused_window(d, pid);
        const double now = ms_since(t0);
        if (f.w && !win.w) win = f;
        if (win.w) samples.push_back({now, f.w == win.w, picture_points(d, win)});
        // Once it has the keyboard, the window is followed long enough to see it settle.
        if (win.w && now - samples.front().ms > 1500) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!win.w) {
        t.why = "no window of the program took the keyboard";
        XCloseDisplay(d);
        return t;
    }
    // Where it stands once settled (a window manager may still have moved it): the final picture.
    const Focused settled = focused_window(d, pid);
    if (settled.w != win.w || settled.x != win.x || settled.y != win.y) {
        t.why = "the window moved or lost the keyboard after it opened";
        XCloseDisplay(d);
        return t;
    }
    const std::vector<unsigned long> final_points = picture_points(d, win);
    XCloseDisplay(d);
    // The moment from which every later sample holds the keyboard, and the one from which every
    // later sample shows the final picture.
    t.keys_ms = t.painted_ms = samples.back().ms;
    for (auto it = samples.rbegin(); it != samples.rend() && it->keys; ++it) t.keys_ms = it->ms;
    for (auto it = samples.rbegin(); it != samples.rend() && it->points == final_points; ++it) t.painted_ms = it->ms;
    t.ok = samples.back().keys && samples.back().points == final_points;
    if (!t.ok) t.why = "the window's picture or keyboard changed at the end";
    return t;
}

}  // namespace quarlo::test
