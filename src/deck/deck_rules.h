#pragma once
// The rules of an automatic load that need no window: deck letters, the mouse glide, the check
// that a drop point lies on the DJ program's window, how a drag's result is judged, what counts
// as Serato's proof of a load, the search texts of Rekordbox's Tag List, and the timing of it all
// (one place, so tests can run it at zero delay).
#include "library/track.h"
#include "look/memo.h"

#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <Qt>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace quarlo::deck {

// "A" for deck 0, "B" for deck 1, "" for the preparation list.
QString letter_of(int deck);

// The window rectangle of the OS layer (width = r - l) as (l, t, r, b).
WindowRect window_rect(const QRect& r);
// On the window or its edge, as the look keeps its points.
bool on_window(const WindowRect& r, QPoint p);

// Whether the song's file is still there to be dropped: a regular file that opens for reading.
// A file moved or deleted after the last scan would otherwise reach the DJ program as a drop
// of nothing, which some programs take and show as loaded.
bool file_readable(const QString& path);

// --- the mouse script ---
inline constexpr int GLIDE_STEPS = 14;
// The glide from `src` to `target`: step i lands on src + (target - src) * i / steps, divided
// with rounding towards minus infinity, so the last step is the target itself.
std::vector<QPoint> glide(QPoint src, QPoint target, int steps = GLIDE_STEPS);
// The small wiggle at the target that makes a drop target notice the file: +3, -3, 0 in x.
std::array<QPoint, 3> nudge(QPoint target);

// Every wait of a load, in milliseconds.
struct Timing {
    // the mouse script (worker thread)
    int at_source = 30;
    int after_press = 60;
    int start_wait = 2000;   // longest wait for the UI thread to start the drag
    int after_start = 80;
    int glide_step = 12;
    int nudge_step = 45;
    int before_release = 50;
    // the UI thread
    int watchdog = 4000;
    int cursor_back = 60;
    int retry_look = 300;
    int look_settle = 50;
    int step_aside = 40;
    int serato_first = 800;
    int serato_next = 700;
};

// A flag one thread sets and another waits for, with a time limit.
class OneShot {
public:
    void set();
    bool is_set() const;
    // True when set within `wait`.
    bool wait_for(std::chrono::milliseconds wait) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool set_ = false;
};

// --- judging ---
// "Copy", "Move", "Link" or "Ignore", for the log.
QString action_name(Qt::DropAction a);

// A drag's result as the deck took it: taken, or missed with the kind "list" (dropped on a list:
// a Link) or "none" (refused).
struct DropVerdict {
    bool taken = false;
    QString kind;  // "list" or "none" for a miss
};
// Copy is taken; Link is taken by VirtualDJ only; anything else is a miss.
DropVerdict judge_drop(Qt::DropAction result, bool virtualdj);

// Serato's record of the song on one deck.
struct SeratoDeck {
    double loaded = 0;  // Unix seconds
    QString path;
    bool operator==(const SeratoDeck&) const = default;
};
using SeratoDecks = std::map<std::int64_t, SeratoDeck>;

// How far Serato's load time may lie before the drag's start and still count.
inline constexpr double SERATO_TOLERANCE = 2.0;
// Whether Serato's record `got` shows the song at `path` loaded by this drag: the record must be
// of that file (path keys equal) and new, that is loaded at or after `drag_start` (with the
// tolerance) or different from the record read before the drag (when that read finished;
// `before` holds none for a deck that was empty then).
bool serato_took(const std::optional<SeratoDeck>& got, const QString& path, double drag_start,
                 const std::optional<std::optional<SeratoDeck>>& before);

// --- Rekordbox's Tag List ---
inline constexpr int TAG_LIST_MAX = 10;
// The texts searched for one song, in order: "title artist", the title, the file name without
// folder and extension; empty and repeated ones left out. Line breaks and tabs are taken out, so
// a pasted text cannot press Enter or move the focus in Rekordbox.
QStringList rb_queries(const Track& t);
// The song's name in the script's notes: its display text, else the file name with extension.
QString rb_name(const Track& t);

}  // namespace quarlo::deck
