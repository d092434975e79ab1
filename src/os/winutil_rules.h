#pragma once
// The parts of the OS layer that are the same on every platform: which window is the DJ
// program's, the cache of the foreground test, the keys that input may press, where a drag
// starts, how a window picture is cut and judged blank, and the clipboard paste that gives the
// user's clipboard back. The backends gather the platform's facts and call these.
#include "os/winutil.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace quarlo {
struct DJApp;
}

namespace quarlo::winutil {

// What the window search knows of one top-level window.
struct WindowFacts {
    WindowId id;
    QString title;
    QStringList classes;  // the window's class names (X11 has two: instance and class)
    QString process;      // executable name of the owning process; empty when unknown
    bool visible = true;
    bool minimized = false;
};

// Whether the window is the main window of `app`: visible, not minimized, its title in lower
// case starts with the title prefix, a class starts with the class prefix (case-sensitive; an
// empty prefix matches any class) and its process's executable name starts with the process
// name, so that a file manager or a browser titled like the DJ program never qualifies.
bool is_dj_window(const WindowFacts& window, const DJApp& app);
// The first qualifying window of a list ordered top first; no window when none qualifies.
WindowId find_dj_window(const std::vector<WindowFacts>& top_first, const DJApp& app);

// The window clipped to its monitor: the monitor with the largest share of the window, else the
// nearest one; unclipped when no monitor is known. None when the part left is 200 pixels or less
// wide or high.
std::optional<QRect> clip_to_monitor(const QRect& window, const std::vector<QRect>& monitors);

// The foreground test's cache: the DJ-key watch asks four times a second, and the windows are
// walked only when the foreground window changed or more than 2.0 s passed since the last walk.
class FrontCache {
public:
    using Clock = std::function<double()>;  // monotonic seconds
    explicit FrontCache(Clock clock) : clock_(std::move(clock)) {}
    // `foreground` is the foreground window now; `in_front` walks the windows.
    bool answer(WindowId foreground, const std::function<bool()>& in_front);

private:
    Clock clock_;
    std::optional<WindowId> fg_;  // none at start: equal to no reading, not even "no window"
    double at_ = 0.0;
    bool dj_ = false;
};

// A key that input may press: its name in a combination, the Windows virtual-key codes (generic
// for the modifier test, left-hand for sending) and the PC scan code of its place on the keyboard.
struct InputKey {
    QString name;
    int vk;
    int send_vk;
    int scan;
};
// The 42 keys: "ctrl", "shift", "alt", "backspace", "escape", "enter", "a".."z", "0".."9".
const std::vector<InputKey>& input_keys();
// The keys of a combination such as "ctrl+f", in the order written: lower-cased and split at
// "+", the parts not trimmed. Throws std::invalid_argument naming the first unknown part.
std::vector<InputKey> parse_combo(const QString& combo);

// The point where an automatic drag starts on a window: the middle of its width (rounded down)
// and 14 physical pixels above its bottom edge.
QPoint drag_point(const QRect& window);

// Whether a picture is blank: every pixel of a grid of about 12 by 12 samples starting at
// (10, 10) has colour 0 (alpha ignored). A picture of 10 pixels or less in either direction has
// no sample and counts as blank.
bool is_blank(const QImage& picture);
// The part `rect` of a window's whole picture taken at `window_origin`, with colour 0 outside
// the picture; a null picture when that part is blank.
QImage cut_window_picture(const QImage& whole, QPoint window_origin, const QRect& rect);

// The paste that keeps the user's clipboard: saves every format (none while busy: then nothing
// is done), places `text`, presses Ctrl+V, waits, and restores the saved content on every path.
// `pause` waits the given seconds.
bool paste_through_clipboard(SysUtil& os, const QString& text, const std::function<void(double)>& pause);

// A Windows command line: each part quoted where it needs it (empty, or holding a blank, a tab or
// a quote), backslashes before a quote doubled, so the program's argument parser gets the parts
// back unchanged.
QString command_line(const QString& program, const QStringList& args);

}  // namespace quarlo::winutil
