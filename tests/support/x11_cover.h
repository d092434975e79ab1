#pragma once
// For tests of covered windows: a window that the X server fills with one colour itself, so no
// program has to draw it, and no window manager frames, moves or lowers it.
#include "os/winutil.h"

#include <QRect>
#include <QString>

struct _XDisplay;

namespace quarlo::test {

class X11Cover {
public:
    // Covers `rect` (root coordinates) of the display `display` (the default one when empty) in
    // `rgb` (0xRRGGBB on a true-colour screen), above every other window.
    X11Cover(const QRect& rect, unsigned long rgb, const QString& display = {});
    ~X11Cover();
    X11Cover(const X11Cover&) = delete;
    X11Cover& operator=(const X11Cover&) = delete;

private:
    _XDisplay* display_ = nullptr;
    unsigned long window_ = 0;
};

// Whether any program has the server keep `window`'s drawing off the screen (the Composite
// extension's redirection): its off-screen picture can be named only then.
bool redirected(WindowId window);

// The highest viewable top-level window of the display `display`; 0 when there is none.
WindowId topmost(const QString& display);

// The top-level window holding `window` on the default display (a window manager's frame where
// there is one); 0 when it is gone.
WindowId top_level(WindowId window);

}  // namespace quarlo::test
