#include "support/x11_frame.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace quarlo::test {

X11Frame::X11Frame(WindowId client, int sides, int title) : client_(client.value()) {
    display_ = XOpenDisplay(nullptr);
    if (!display_ || !client_) return;
    Display* d = display_;
    const Window root = DefaultRootWindow(d);
    XWindowAttributes a{};
    int x = 0, y = 0;
    Window child = 0;
    if (!XGetWindowAttributes(d, client_, &a) || !XTranslateCoordinates(d, client_, root, 0, 0, &x, &y, &child)) return;
    client_at_ = QPoint(x, y);
    rect_ = QRect(x - sides, y - title, a.width + 2 * sides, a.height + title + sides);
    // Colours of a common light theme: a grey border and a pale title bar with a darker line,
    // which gives the text reader edges on every row, as a real frame does.
    frame_ = XCreateSimpleWindow(d, root, rect_.x(), rect_.y(), unsigned(rect_.width()), unsigned(rect_.height()), 0, 0, 0x5a5a5a);
    const Window bar = XCreateSimpleWindow(d, frame_, sides, sides, unsigned(a.width), unsigned(title - 2 * sides), 0, 0, 0xd6dbe6);
    XMapWindow(d, bar);
    XMapWindow(d, frame_);
    XReparentWindow(d, client_, frame_, sides, title);
    const long state[2] = {NormalState, None};
    const Atom wm_state = XInternAtom(d, "WM_STATE", False);
    XChangeProperty(d, client_, wm_state, wm_state, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(state), 2);
    const long extents[4] = {sides, sides, title, sides};
    XChangeProperty(d, client_, XInternAtom(d, "_NET_FRAME_EXTENTS", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(extents), 4);
    XMapWindow(d, client_);
    XSync(d, False);
}

X11Frame::~X11Frame() {
    if (!display_) return;
    if (frame_) {
        // The window goes back to the root where its area was, unframed, as when a window manager quits.
        XReparentWindow(display_, client_, DefaultRootWindow(display_), client_at_.x(), client_at_.y());
        XDeleteProperty(display_, client_, XInternAtom(display_, "WM_STATE", False));
        XDestroyWindow(display_, frame_);
        XSync(display_, False);
    }
    XCloseDisplay(display_);
}

}  // namespace quarlo::test
