// Windows and the foreground on X11: the DJ program's main window among the top-level windows,
// rectangles and monitors, the foreground window and bringing a window forward.
#include "os/x11/x11_sysutil.h"

#include "core/djsoft.h"
#include "os/x11/x11_display.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <unistd.h>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <xcb/xcb.h>

namespace quarlo {
namespace {

Atom atom(Display* d, const char* name) { return XInternAtom(d, name, False); }

// The values of a 32-bit property (Xlib hands them over as longs).
std::vector<unsigned long> cardinals(Display* d, Window w, const char* prop, Atom type) {
    Atom actual = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(d, w, atom(d, prop), 0, 1024, False, type, &actual, &format, &n, &after, &data) == Success &&
        data && format == 32) {
        const auto* v = reinterpret_cast<const unsigned long*>(data);
        out.assign(v, v + n);
    }
    if (data) XFree(data);
    return out;
}

bool has_property(Display* d, Window w, const char* prop) {
    Atom actual = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    const bool ok = XGetWindowProperty(d, w, atom(d, prop), 0, 0, False, AnyPropertyType, &actual, &format, &n, &after,
                                       &data) == Success &&
                    actual != 0;
    if (data) XFree(data);
    return ok;
}

QString title_of(Display* d, Window w) {
    Atom actual = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    QString title;
    if (XGetWindowProperty(d, w, atom(d, "_NET_WM_NAME"), 0, 1024, False, atom(d, "UTF8_STRING"), &actual, &format, &n,
                           &after, &data) == Success &&
        data && format == 8)
        title = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(n));
    if (data) XFree(data);
    if (!title.isEmpty()) return title;
    XTextProperty prop{};
    if (XGetWMName(d, w, &prop) && prop.value) {
        char** list = nullptr;
        int count = 0;
        if (Xutf8TextPropertyToTextList(d, &prop, &list, &count) >= Success && list && count > 0)
            title = QString::fromUtf8(list[0]);
        if (list) XFreeStringList(list);
        XFree(prop.value);
    }
    return title;
}

QStringList classes_of(Display* d, Window w) {
    QStringList out;
    XClassHint hint{};
    if (XGetClassHint(d, w, &hint)) {
        if (hint.res_name) out << QString::fromUtf8(hint.res_name);
        if (hint.res_class) out << QString::fromUtf8(hint.res_class);
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
    }
    return out;
}

// The executable name of the process that owns the window; empty when it cannot be told or the
// window belongs to a program on another computer.
QString process_of(Display* d, Window w) {
    const unsigned long pid = x11::window_pid(d, w);
    if (pid == 0) return {};
    return X11SysUtil::process_image_name(QStringLiteral("/proc/") + QString::number(pid));
}

std::vector<Window> children_of(Display* d, Window w, Window* parent_out = nullptr) {
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned int n = 0;
    std::vector<Window> out;
    if (XQueryTree(d, w, &root, &parent, &kids, &n)) out.assign(kids, kids + n);
    if (kids) XFree(kids);
    if (parent_out) *parent_out = parent;
    return out;
}

Window top_level_of(Display* d, Window w) { return x11::top_level_window(d, w); }

// The application's own window inside a top-level window: the one a window manager marked with
// WM_STATE, or the top-level window itself where no window manager runs.
Window client_of(Display* d, Window top) {
    if (has_property(d, top, "WM_STATE")) return top;
    std::vector<Window> level{top};
    for (int depth = 0; depth < 3 && !level.empty(); ++depth) {
        std::vector<Window> next;
        for (Window w : level)
            for (Window c : children_of(d, w)) {
                if (has_property(d, c, "WM_STATE")) return c;
                next.push_back(c);
            }
        level = std::move(next);
    }
    return top;
}

bool is_minimized(Display* d, Window client) {
    const auto state = cardinals(d, client, "WM_STATE", atom(d, "WM_STATE"));
    if (!state.empty() && state[0] == IconicState) return true;
    const Atom hidden = atom(d, "_NET_WM_STATE_HIDDEN");
    for (unsigned long a : cardinals(d, client, "_NET_WM_STATE", XA_ATOM))
        if (a == hidden) return true;
    return false;
}

// Whether a window manager runs now: the root names its check window, and that window still
// exists and names itself. The root's properties of a manager stay behind when it quits, and
// must not be trusted then.
bool wm_running(Display* d) {
    const auto check = cardinals(d, DefaultRootWindow(d), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    if (check.empty() || check[0] == 0) return false;
    const auto own = cardinals(d, Window(check[0]), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    return !own.empty() && own[0] == check[0];
}

bool wm_supports(Display* d, const char* name) {
    if (!wm_running(d)) return false;
    const Atom wanted = atom(d, name);
    for (unsigned long a : cardinals(d, DefaultRootWindow(d), "_NET_SUPPORTED", XA_ATOM))
        if (a == wanted) return true;
    return false;
}

QRect rect_of(Display* d, Window w) {
    const Window top = top_level_of(d, w);
    XWindowAttributes a{};
    if (!top || !XGetWindowAttributes(d, top, &a)) return {};
    return QRect(a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width);
}

// The client window's own area in root coordinates: a window manager's frame and title bar are
// its parent's, and a border of the window itself lies outside it too.
QRect content_of(Display* d, Window w) {
    const Window top = top_level_of(d, w);
    if (!top) return {};
    const Window client = client_of(d, top);
    XWindowAttributes a{};
    int x = 0, y = 0;
    Window child = 0;
    if (!XGetWindowAttributes(d, client, &a) || !XTranslateCoordinates(d, client, DefaultRootWindow(d), 0, 0, &x, &y, &child))
        return rect_of(d, w);
    return QRect(x, y, a.width, a.height);
}

WindowId foreground_of(Display* d) {
    const Window root = DefaultRootWindow(d);
    if (has_property(d, root, "_NET_ACTIVE_WINDOW") && wm_running(d)) {
        const auto active = cardinals(d, root, "_NET_ACTIVE_WINDOW", XA_WINDOW);
        return WindowId(active.empty() ? 0 : active[0]);
    }
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    if (focus == None || focus == PointerRoot) return {};
    const Window top = top_level_of(d, focus);
    return WindowId(top ? client_of(d, top) : 0);
}

// The monitors in physical pixels. Qt knows them; without an application the whole screen
// counts as one.
std::vector<QRect> monitors() {
    return x11::on_gui_thread([] {
        std::vector<QRect> out;
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            for (const QScreen* s : QGuiApplication::screens()) {
                const QRect g = s->geometry();
                out.emplace_back(g.topLeft(), (QSizeF(g.size()) * s->devicePixelRatio()).toSize());
            }
        return out;
    });
}

// Whether the window is mapped with all its parents, so that it can take the keyboard.
bool viewable(x11::Connection& conn, Window w) {
    x11::Connection::Lock lock(conn);
    if (!lock) return true;  // nothing to wait for
    XWindowAttributes a{};
    return !XGetWindowAttributes(lock.display(), w, &a) || a.map_state == IsViewable;
}

// The longest wait for a window manager to put a shown window on the screen.
constexpr qint64 MAP_WAIT_MS = 500;

}  // namespace

unsigned long x11::top_level_window(Display* d, unsigned long w) {
    const Window root = DefaultRootWindow(d);
    for (int depth = 0; w && w != root && depth < 64; ++depth) {
        Window parent = 0;
        if (children_of(d, w, &parent).empty() && !parent) return 0;  // gone
        if (parent == root) return w;
        w = parent;
    }
    return 0;
}

unsigned long x11::client_window(Display* d, unsigned long top) { return client_of(d, top); }

QString x11::window_title(Display* d, unsigned long w) { return title_of(d, w); }

unsigned long x11::window_pid(Display* d, unsigned long w) {
    XTextProperty machine{};
    if (XGetWMClientMachine(d, w, &machine) && machine.value) {
        char host[256] = {};
        ::gethostname(host, sizeof host - 1);
        const bool here = QByteArray(reinterpret_cast<const char*>(machine.value), int(machine.nitems)) == QByteArray(host);
        XFree(machine.value);
        if (!here) return 0;
    }
    const auto pid = cardinals(d, w, "_NET_WM_PID", XA_CARDINAL);
    return pid.empty() ? 0 : pid[0];
}

WindowId X11SysUtil::traktor_window() {
    const DJApp& app = djsoft::current();
    x11::Connection::Lock lock(x_->conn);
    if (!lock) return {};
    Display* d = lock.display();
    const std::vector<Window> bottom_first = children_of(d, DefaultRootWindow(d));
    for (auto it = bottom_first.rbegin(); it != bottom_first.rend(); ++it) {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(d, *it, &a) || a.map_state != IsViewable) continue;
        winutil::WindowFacts w;
        const Window client = client_of(d, *it);
        w.id = WindowId(client);
        w.title = title_of(d, client);
        if (!w.title.toLower().startsWith(app.title_prefix)) continue;  // the cheap test first
        w.classes = classes_of(d, client);
        w.process = process_of(d, client);
        w.minimized = is_minimized(d, client);
        if (winutil::is_dj_window(w, app)) return w.id;
    }
    return {};
}

QRect X11SysUtil::window_rect(WindowId window) {
    x11::Connection::Lock lock(x_->conn);
    if (!lock || !window) return {};
    return rect_of(lock.display(), Window(window.value()));
}

QRect X11SysUtil::content_rect(WindowId window) {
    x11::Connection::Lock lock(x_->conn);
    if (!lock || !window) return {};
    return content_of(lock.display(), Window(window.value()));
}

std::optional<QRect> X11SysUtil::visible_rect(WindowId window) {
    const std::vector<QRect> screens = monitors();
    return winutil::clip_to_monitor(content_rect(window), screens);
}

bool X11SysUtil::traktor_in_front() {
    const WindowId w = traktor_window();
    return w && foreground_window() == w;
}

bool X11SysUtil::dj_in_front() {
    return x_->front.answer(foreground_window(), [this] { return traktor_in_front(); });
}

double X11SysUtil::ui_scale(WindowId, double) {
    x11::Connection::Lock lock(x_->conn);
    if (!lock) return 1.25;
    // The desktop's scale is the Xft.dpi resource; without one X11 draws at 96 dpi.
    const char* resources = XResourceManagerString(lock.display());
    if (!resources) return 1.0;
    for (const QString& line : QString::fromUtf8(resources).split(QLatin1Char('\n'))) {
        if (!line.startsWith(QStringLiteral("Xft.dpi:"))) continue;
        bool ok = false;
        const double dpi = line.mid(8).trimmed().toDouble(&ok);
        return ok && dpi > 0 ? dpi / 96.0 : 1.25;
    }
    return 1.0;
}

WindowId X11SysUtil::foreground_window() {
    x11::Connection::Lock lock(x_->conn);
    if (!lock) return {};
    return foreground_of(lock.display());
}

void X11SysUtil::set_foreground(WindowId window) {
    if (!window) return;
    x11::Connection::Lock lock(x_->conn);
    if (!lock) return;
    Display* d = lock.display();
    const Window w = Window(window.value());
    if (wm_supports(d, "_NET_ACTIVE_WINDOW")) {
        // Ask the window manager, as a pager does (source 2), so that it does not refuse.
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = atom(d, "_NET_ACTIVE_WINDOW");
        e.xclient.format = 32;
        e.xclient.data.l[0] = 2;
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    } else {
        if (const Window top = top_level_of(d, w)) XRaiseWindow(d, top);
        XSetInputFocus(d, w, RevertToParent, CurrentTime);
    }
    XSync(d, False);
}

bool X11SysUtil::is_own(WindowId window, QWidget& widget) {
    return window && WindowId(widget.winId()) == window;
}

void X11SysUtil::activate_widget(QWidget& widget) {
    const Window w = Window(widget.winId());
    // A window shown a moment ago may not be on the screen yet: Qt maps it over its own
    // connection, and a focus request that overtakes the map is refused (BadMatch without a
    // window manager, ignored by a manager that does not manage the window yet). The window then
    // looks ready while the keys still go to the program in front, so wait for the map first.
    if (widget.isVisible()) {
        if (xcb_connection_t* c = x11::qt_connection())
            std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // a round trip: Qt's requests are in
        QElapsedTimer waited;
        waited.start();
        while (!viewable(x_->conn, w) && waited.elapsed() < MAP_WAIT_MS) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    set_foreground(WindowId(w));
}

// Under a window manager the window's frame lies around it: the hint line is near the bottom of
// what the window draws itself, not of its frame.
QPoint X11SysUtil::drag_source(QWidget& widget) { return winutil::drag_point(content_rect(WindowId(widget.winId()))); }

}  // namespace quarlo
