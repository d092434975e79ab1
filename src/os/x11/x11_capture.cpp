// Screen and window pictures on X11, read through memory shared with the X server, or with
// XGetImage where the server cannot share it. A covered window is read from its own drawing,
// which the Composite extension has the server keep for it off the screen.
#include "os/x11/x11_sysutil.h"

#include "os/x11/x11_display.h"

#include <QElapsedTimer>
#include <QRegion>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>

namespace quarlo {
namespace {

int mask_shift(unsigned long mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

int mask_bits(unsigned long mask) {
    int n = 0;
    for (; mask; mask >>= 1) n += int(mask & 1);
    return n;
}

// One colour channel scaled to 8 bits.
quint32 channel(unsigned long pixel, unsigned long mask) {
    const int bits = mask_bits(mask);
    if (!bits) return 0;
    const unsigned long v = (pixel & mask) >> mask_shift(mask);
    return bits >= 8 ? quint32(v >> (bits - 8)) : quint32(v * 255 / ((1ul << bits) - 1));
}

// A picture of a pixmap comes with no colour layout (pixmaps have no visual): it is the one of
// the visual whose pixels it holds.
void lay_out_as(XImage* img, const Visual* visual) {
    img->red_mask = visual->red_mask;
    img->green_mask = visual->green_mask;
    img->blue_mask = visual->blue_mask;
}

QImage to_picture(XImage* img) {
    QImage out(img->width, img->height, QImage::Format_RGB32);
    const bool direct = img->bits_per_pixel == 32 && img->red_mask == 0xFF0000 && img->green_mask == 0xFF00 &&
                        img->blue_mask == 0xFF && img->byte_order == LSBFirst;
    for (int y = 0; y < img->height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        if (direct) {
            std::memcpy(line, img->data + qsizetype(y) * img->bytes_per_line, size_t(img->width) * 4);
            for (int x = 0; x < img->width; ++x) line[x] |= 0xFF000000u;
            continue;
        }
        for (int x = 0; x < img->width; ++x) {
            const unsigned long p = XGetPixel(img, x, y);
            line[x] = qRgb(int(channel(p, img->red_mask)), int(channel(p, img->green_mask)), int(channel(p, img->blue_mask)));
        }
    }
    return out;
}

}  // namespace

// Memory shared with the X server for pictures, attached on one connection. A picture through
// the socket takes several times longer, and the search window's opening waits for one; so does
// memory the system has to hand out afresh, so pieces are kept and used again. A picture taken
// this way is the shared piece itself, lent out until the last copy of it is gone.
namespace x11 {
struct SharedPiece {
    XShmSegmentInfo info{};
    std::size_t size = 0;
    ~SharedPiece() {
        if (info.shmaddr) shmdt(info.shmaddr);
    }
};
struct SharedPictures {
    std::mutex mutex;
    std::vector<std::shared_ptr<SharedPiece>> idle;  // attached, lent to no picture
    bool unusable = false;  // the server cannot attach them (another machine, another IPC namespace)
};
}  // namespace x11

namespace {

using x11::SharedPiece;
using x11::SharedPictures;

struct Lent {
    std::shared_ptr<SharedPictures> pool;
    std::shared_ptr<SharedPiece> piece;
};

void give_back(void* p) {
    std::unique_ptr<Lent> lent(static_cast<Lent*>(p));
    std::lock_guard guard(lent->pool->mutex);
    lent->pool->idle.push_back(std::move(lent->piece));
}

// An idle piece of at least `bytes`, or a new one; none when the memory cannot be had. Under
// the connection's lock.
std::shared_ptr<SharedPiece> take_piece(Display* d, SharedPictures& pool, std::size_t bytes) {
    {
        std::lock_guard guard(pool.mutex);
        for (auto it = pool.idle.begin(); it != pool.idle.end(); ++it) {
            if ((*it)->size < bytes) continue;
            std::shared_ptr<SharedPiece> piece = std::move(*it);
            pool.idle.erase(it);
            return piece;
        }
        // Too small for the pictures asked for now: let them go.
        for (const auto& piece : pool.idle) XShmDetach(d, &piece->info);
        pool.idle.clear();
    }
    auto piece = std::make_shared<SharedPiece>();
    piece->info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (piece->info.shmid < 0) return nullptr;
    void* at = shmat(piece->info.shmid, nullptr, 0);
    if (at == reinterpret_cast<void*>(-1)) {
        shmctl(piece->info.shmid, IPC_RMID, nullptr);
        return nullptr;
    }
    piece->info.shmaddr = static_cast<char*>(at);
    piece->info.readOnly = False;
    piece->size = bytes;
    XShmAttach(d, &piece->info);
    XSync(d, False);
    // Gone once both sides let go, even if this process ends first.
    shmctl(piece->info.shmid, IPC_RMID, nullptr);
    return piece;
}

// What a picture is read from: the root window, or the picture the server keeps of a redirected
// window, whose pixels are laid out as the window's visual says.
struct Source {
    Drawable drawable;
    Visual* visual;
    unsigned depth;
    bool root;
};

Source root_source(Display* d) {
    const int screen = DefaultScreen(d);
    return {DefaultRootWindow(d), DefaultVisual(d, screen), unsigned(DefaultDepth(d, screen)), true};
}

// The picture of a rectangle of `from` through shared memory; null when it cannot be read this
// way, and the caller reads it through the socket. Under the connection's lock.
QImage grab_shared(Display* d, const std::shared_ptr<SharedPictures>& pool, const Source& from, const QRect& r) {
    if (pool->unusable || !XShmQueryExtension(d)) return {};
    XShmSegmentInfo header{};
    XImage* img = XShmCreateImage(d, from.visual, from.depth, ZPixmap, nullptr, &header, unsigned(r.width()), unsigned(r.height()));
    if (!img) return {};
    const auto done = [img] {
        img->data = nullptr;
        XDestroyImage(img);
    };
    std::shared_ptr<SharedPiece> piece = take_piece(d, *pool, std::size_t(img->bytes_per_line) * std::size_t(img->height));
    if (!piece) {
        done();
        return {};
    }
    img->obdata = reinterpret_cast<char*>(&piece->info);
    img->data = piece->info.shmaddr;
    if (!XShmGetImage(d, from.drawable, img, r.x(), r.y(), AllPlanes)) {
        // The root always exists: failing on it means the server cannot attach the memory. A
        // window's picture may just be gone.
        if (from.root) pool->unusable = true;
        else give_back(new Lent{pool, piece});
        done();
        return {};
    }
    lay_out_as(img, from.visual);
    const bool direct = img->bits_per_pixel == 32 && img->red_mask == 0xFF0000 && img->green_mask == 0xFF00 &&
                        img->blue_mask == 0xFF && img->byte_order == LSBFirst;
    QImage out;
    if (direct) {
        for (int y = 0; y < img->height; ++y) {
            auto* line = reinterpret_cast<quint32*>(img->data + qsizetype(y) * img->bytes_per_line);
            for (int x = 0; x < img->width; ++x) line[x] |= 0xFF000000u;
        }
        out = QImage(reinterpret_cast<uchar*>(img->data), img->width, img->height, img->bytes_per_line, QImage::Format_RGB32,
                     give_back, new Lent{pool, piece});
    } else {
        out = to_picture(img);
        give_back(new Lent{pool, piece});
    }
    done();
    return out;
}

// Readies a piece for pictures of the whole screen: the first picture taken into new memory
// waits while the system hands it out on both sides. Under the connection's lock.
void ready_shared(Display* d, const std::shared_ptr<SharedPictures>& pool) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, DefaultRootWindow(d), &a)) return;
    // Taken and dropped at once: only the memory stays.
    (void)grab_shared(d, pool, root_source(d), QRect(0, 0, a.width, a.height));
}

// The picture of a root rectangle; parts outside the screen are colour 0. Null on failure.
// Under the connection's lock.
QImage grab_root(const x11::Connection::Lock& lock, const QRect& rect) {
    Display* d = lock.display();
    if (rect.width() <= 0 || rect.height() <= 0) return {};
    const Window root = DefaultRootWindow(d);
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, root, &a)) return {};
    const QRect on_screen = rect.intersected(QRect(0, 0, a.width, a.height));
    if (on_screen.isEmpty()) return {};
    std::shared_ptr<SharedPictures>& pool = lock.pictures();
    if (!pool) pool = std::make_shared<SharedPictures>();
    QImage part = grab_shared(d, pool, root_source(d), on_screen);
    if (part.isNull()) {
        XImage* img = XGetImage(d, root, on_screen.x(), on_screen.y(), unsigned(on_screen.width()),
                                unsigned(on_screen.height()), AllPlanes, ZPixmap);
        if (!img) return {};
        part = to_picture(img);
        XDestroyImage(img);
    }
    if (on_screen == rect) return part;
    QImage out(rect.size(), QImage::Format_RGB32);
    out.fill(0);
    for (int y = 0; y < part.height(); ++y)
        std::memcpy(out.scanLine(y + on_screen.y() - rect.y()) + (on_screen.x() - rect.x()) * 4, part.constScanLine(y),
                    size_t(part.width()) * 4);
    return out;
}

// Whether a viewable top-level window above `top` overlaps `area`.
bool covered(Display* d, Window top, const QRect& area) {
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n)) return true;
    bool above = false, hit = false;
    for (unsigned int i = 0; i < n && !hit; ++i) {  // bottom first
        if (kids[i] == top) {
            above = true;
            continue;
        }
        XWindowAttributes a{};
        if (above && XGetWindowAttributes(d, kids[i], &a) && a.map_state == IsViewable &&
            QRect(a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width).intersects(area))
            hit = true;
    }
    if (kids) XFree(kids);
    return hit || !above;
}

// Whether a compositing manager runs: it keeps every window's drawing off the screen already, so
// the drawing is whole the moment it is asked for.
bool compositor_running(Display* d) {
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(d));
    return XGetSelectionOwner(d, XInternAtom(d, name.constData(), False)) != None;
}

// How long a window may take to draw again what was covered before it counts as not answering.
constexpr int redraw_wait_ms = 500;

// The window's own drawing of the root rectangle `part`, read while the server redirects the
// window into a picture of its own; null where the server cannot redirect windows or the window
// does not draw its covered parts in time. Everything set up here is undone before it returns.
// Under the connection's lock.
QImage grab_redirected(const x11::Connection::Lock& lock, Window top, const QRect& part) {
    Display* d = lock.display();
    int event_base = 0, error_base = 0, major = 0, minor = 0, damage_base = 0;
    if (!XCompositeQueryExtension(d, &event_base, &error_base) || !XCompositeQueryVersion(d, &major, &minor) ||
        (major == 0 && minor < 2))  // naming a window's picture came with 0.2
        return {};
    if (!XDamageQueryExtension(d, &damage_base, &error_base)) return {};
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, top, &a) || a.map_state != IsViewable || !a.visual) return {};
    const QPoint outer(a.x, a.y);  // the picture holds the border, too
    const QRect in_picture = part.translated(-outer).intersected(
        QRect(0, 0, a.width + 2 * a.border_width, a.height + 2 * a.border_width));
    if (in_picture.isEmpty()) return {};

    // Redirected, the window keeps what the screen showed of it, and the server asks its program
    // to draw the rest again: the picture is whole once all of it has been drawn since. A
    // compositing manager has kept it whole all along.
    const Damage damage = XDamageCreate(d, top, XDamageReportRawRectangles);
    XCompositeRedirectWindow(d, top, CompositeRedirectAutomatic);
    const Pixmap pixmap = XCompositeNameWindowPixmap(d, top);
    XSync(d, False);
    const QPoint inner(a.border_width, a.border_width);  // drawing is reported inside the border
    QRegion missing = compositor_running(d) ? QRegion()
                                            : QRegion(in_picture.translated(-inner).intersected(QRect(0, 0, a.width, a.height)));
    const auto drain = [&] {
        XEvent e;
        while (XCheckTypedEvent(d, damage_base + XDamageNotify, &e)) {
            const auto& n = reinterpret_cast<const XDamageNotifyEvent&>(e);
            if (n.damage == damage) missing -= QRect(n.area.x, n.area.y, n.area.width, n.area.height);
        }
    };
    QElapsedTimer waited;
    waited.start();
    for (drain(); !missing.isEmpty(); drain()) {
        const qint64 left = redraw_wait_ms - waited.elapsed();
        if (left <= 0) break;
        // Woken by the server's next report, not by a clock. Events of other kinds (the server
        // sends some unasked) stay queued: only new ones count.
        const int others = XEventsQueued(d, QueuedAlready);
        if (XEventsQueued(d, QueuedAfterFlush) == others) {
            pollfd from_server{ConnectionNumber(d), POLLIN, 0};
            ::poll(&from_server, 1, int(left));
        }
    }
    QImage picture;
    if (missing.isEmpty()) {
        std::shared_ptr<SharedPictures>& pool = lock.pictures();
        if (!pool) pool = std::make_shared<SharedPictures>();
        picture = grab_shared(d, pool, Source{pixmap, a.visual, unsigned(a.depth), false}, in_picture);
    }
    if (missing.isEmpty() && picture.isNull()) {
        XImage* img = XGetImage(d, pixmap, in_picture.x(), in_picture.y(), unsigned(in_picture.width()),
                                unsigned(in_picture.height()), AllPlanes, ZPixmap);
        if (img) {
            lay_out_as(img, a.visual);
            picture = to_picture(img);
            XDestroyImage(img);
        }
    }
    XFreePixmap(d, pixmap);
    XCompositeUnredirectWindow(d, top, CompositeRedirectAutomatic);
    XDamageDestroy(d, damage);
    XSync(d, False);
    drain();
    return picture;
}

}  // namespace

bool X11SysUtil::can_read_screen(bool) {
    x11::Connection::Lock lock(x_->conn);
    return bool(lock);
}

QImage X11SysUtil::grab_screen(const QRect& rect) {
    x11::Connection::Lock lock(x_->conn);
    if (!lock) return {};
    return grab_root(lock, rect);
}

void X11SysUtil::prepare_capture() {
    x11::Connection::Lock lock(x_->conn);
    if (!lock) return;
    std::shared_ptr<SharedPictures>& pool = lock.pictures();
    if (!pool) pool = std::make_shared<SharedPictures>();
    ready_shared(lock.display(), pool);
}

QImage X11SysUtil::grab_window(WindowId window, const QRect& rect) {
    // An uncovered window is what the screen shows, read the quick way; a covered one is read
    // from its own drawing.
    const QRect whole = window_rect(window);
    if (whole.width() <= 0 || whole.height() <= 0) return {};
    QImage picture;
    QPoint origin = whole.topLeft();
    {
        x11::Connection::Lock lock(x_->conn);
        if (!lock) return {};
        Display* d = lock.display();
        const Window top = x11::top_level_window(d, Window(window.value()));
        if (!top) return {};
        if (!covered(d, top, whole)) {
            picture = grab_root(lock, whole);
        } else {
            const QRect part = rect.intersected(whole);
            picture = grab_redirected(lock, top, part);
            origin = part.topLeft();
        }
    }
    if (picture.isNull()) return {};
    return winutil::cut_window_picture(picture, origin, rect);
}

}  // namespace quarlo
