#pragma once
// A frame around a top-level window, made the way a reparenting window manager makes one (a
// window of its own with a title bar, the application's window moved inside it and marked with
// WM_STATE), so that tests see a framed window on a bare X server without running a window
// manager that other tests on the same server would feel.
#include "os/winutil.h"

#include <QRect>

struct _XDisplay;

namespace quarlo::test {

class X11Frame {
public:
    // Frames `client` in place: its own area stays where it was on the screen, the frame reaches
    // `sides` pixels left, right and below it and `title` pixels above it.
    X11Frame(WindowId client, int sides = 1, int title = 22);
    ~X11Frame();
    X11Frame(const X11Frame&) = delete;
    X11Frame& operator=(const X11Frame&) = delete;

    explicit operator bool() const { return frame_ != 0; }
    // The whole frame, in root coordinates.
    QRect rect() const { return rect_; }

private:
    _XDisplay* display_ = nullptr;
    unsigned long client_ = 0, frame_ = 0;
    QRect rect_;
    QPoint client_at_;
};

}  // namespace quarlo::test
