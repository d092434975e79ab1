#include "support/x11_resources.h"

#include <string>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace quarlo::test {

bool set_root_dpi(std::optional<int> dpi) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    const Atom resources = XInternAtom(d, "RESOURCE_MANAGER", False);
    if (dpi) {
        const std::string text = "Xft.dpi:\t" + std::to_string(*dpi) + "\n";
        XChangeProperty(d, DefaultRootWindow(d), resources, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    } else {
        XDeleteProperty(d, DefaultRootWindow(d), resources);
    }
    XSync(d, False);
    XCloseDisplay(d);
    return true;
}

namespace {

// The window a root or check window names in _NET_SUPPORTING_WM_CHECK; 0 for none.
Window supporting_window(Display* d, Window on, Atom check) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    Window out = 0;
    if (XGetWindowProperty(d, on, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &left, &data) == Success && data) {
        if (type == XA_WINDOW && format == 32 && count == 1) out = *reinterpret_cast<Window*>(data);
        XFree(data);
    }
    return out;
}

int ignore_errors(Display*, XErrorEvent*) { return 0; }

}  // namespace

bool window_manager_running() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    // The check window of a window manager that just died is gone: reading it then fails.
    auto* before = XSetErrorHandler(ignore_errors);
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    const Window w = supporting_window(d, DefaultRootWindow(d), check);
    const bool ok = w != 0 && supporting_window(d, w, check) == w;
    XSync(d, False);
    XSetErrorHandler(before);
    XCloseDisplay(d);
    return ok;
}

}  // namespace quarlo::test
