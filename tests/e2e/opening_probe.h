#pragma once
// Times an opening of the program's search window as the DJ sees it: from the shortcut pressed on
// the keyboard (XTest) to the window on the screen, holding the keyboard, its picture finished.
// Xlib stays inside the source file; this face is Qt-free.
#include <string>

namespace quarlo::test {

struct OpeningTimes {
    bool ok = false;
    std::string why;          // what was not seen, when not ok
    double keys_ms = -1;      // the window of `pid` took the keyboard (for good)
    double painted_ms = -1;   // the window's picture stopped changing (its final picture)
    double total_ms() const { return keys_ms > painted_ms ? keys_ms : painted_ms; }
};

// Presses Ctrl+Space and follows the display until a large window of process `pid` has the
// keyboard, then until its picture stays as it finally is; `timeout_ms` bounds the wait for the
// keyboard. A window of the process that already had the keyboard does not count.
OpeningTimes time_opening(long pid, int timeout_ms = 10000);

}  // namespace quarlo::test
