#include "support/x11_cover.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xcomposite.h>

namespace quarlo::test {
namespace {

bool failed = false;
int note_error(Display*, XErrorEvent*) {
    failed = true;
    return 0;
}

}  // namespace

X11Cover::X11Cover(const QRect& rect, unsigned long rgb, const QString& display) {
    display_ = XOpenDisplay(display.isEmpty() ? nullptr : display.toLocal8Bit().constData());
    if (!display_) return;
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = rgb;
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), rect.x(), rect.y(), unsigned(rect.width()),
                            unsigned(rect.height()), 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(display_, window_);
    XSync(display_, False);
}

X11Cover::~X11Cover() {
    if (!display_) return;
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
}

bool redirected(WindowId window) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    XSync(d, False);
    failed = false;
    auto* before = XSetErrorHandler(note_error);
    const Pixmap pixmap = XCompositeNameWindowPixmap(d, Window(window.value()));
    XSync(d, False);
    const bool named = !failed;
    if (named) XFreePixmap(d, pixmap);
    XSync(d, False);
    XSetErrorHandler(before);
    XCloseDisplay(d);
    return named;
}

WindowId topmost(const QString& display) {
    Display* d = XOpenDisplay(display.toLocal8Bit().constData());
    if (!d) return {};
    Window root = 0, parent = 0, *kids = nullptr, found = 0;
    unsigned int n = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n)) {
        for (unsigned int i = n; i-- > 0 && !found;) {  // top first
            XWindowAttributes a{};
            if (XGetWindowAttributes(d, kids[i], &a) && a.map_state == IsViewable) found = kids[i];
        }
        if (kids) XFree(kids);
    }
    XCloseDisplay(d);
    return WindowId(found);
}

WindowId top_level(WindowId window) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return {};
    Window w = Window(window.value()), root = 0, parent = 0, *kids = nullptr;
    unsigned int n = 0;
    for (;;) {
        if (!XQueryTree(d, w, &root, &parent, &kids, &n)) {
            w = 0;
            break;
        }
        if (kids) XFree(kids);
        if (parent == root || parent == 0) break;
        w = parent;
    }
    XCloseDisplay(d);
    return WindowId(w);
}

}  // namespace quarlo::test
