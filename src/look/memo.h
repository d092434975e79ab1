#pragma once
// The memory of the last full look. When the DJ program still shows the same layout, its drop
// points have not moved: the window's own labels (SYNC, CUE, KEY, PREPARATION and the like) are
// fingerprinted at a full look, and a later look that finds each of them in the same place with
// the same shape is answered from memory instead of reading the window again. A record answers at
// most REUSE_MAX looks within REUSE_SECONDS of its full look.
//
// The record is replaced, emptied or taken whole (a shared pointer swapped under a short guard),
// so forget_last_look may run on any thread while an analysis is under way.
#include "look/deck_map.h"
#include "look/ocr.h"

#include <QImage>
#include <QRect>
#include <QSet>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quarlo {

// The window in mouse coordinates: left, top, right, bottom (right and bottom just outside).
struct WindowRect {
    int l = 0, t = 0, r = 0, b = 0;
    friend bool operator==(const WindowRect&, const WindowRect&) = default;
    QString text() const { return QStringLiteral("(%1, %2, %3, %4)").arg(l).arg(t).arg(r).arg(b); }
};

// The conditions of a look: the DJ program followed, the window, the picture's size after
// resizing and the display scale in hundredths, and where the picture starts.
struct ReuseKey {
    QString program;
    WindowRect rect;
    int width = 0, height = 0;
    int scale_hundredths = 0;
    QPoint origin;
    friend bool operator==(const ReuseKey&, const ReuseKey&) = default;
};

// The pixels of a label that stand out from its background, as (dx, dy) from the patch's top
// left, packed as dy << 16 | dx and sorted.
using Mask = std::vector<quint32>;

struct Fingerprint {
    QRect box;  // the label word's box (x, y, w, h) in the resized picture
    Mask mask;  // never empty
};

struct MemoRecord {
    ReuseKey key;
    std::vector<Fingerprint> prints;
    DeckMap found;                // resized-picture pixels; never empty
    std::optional<QPoint> prep;
    double at = 0.0;              // wall-clock seconds of the full look
    mutable std::atomic<int> uses{0};
};

}  // namespace quarlo

namespace quarlo::traktor_view {

extern const QSet<QString> LABELS;
inline constexpr int REUSE_MAX = 8;
inline constexpr double REUSE_SECONDS = 300;

// The mask of the patch around a box (the box grown by 2 pixels, clipped); none when the patch is
// under 4 pixels wide or high.
std::optional<Mask> _mask(const QImage& img, int x, int y, int w, int h);
// Two masks are alike when they share at least 70 % of their union; none is never alike.
bool _alike(const std::optional<Mask>& a, const std::optional<Mask>& b);
// At most 12 fingerprints of the label words, spread from the top of the window down.
std::vector<Fingerprint> _fingerprints(const QImage& img, const std::vector<OcrWord>& words);
// The remembered deck points and preparation point when the record still holds for this
// picture; counts one use.
std::optional<std::pair<DeckMap, std::optional<QPoint>>> _reuse(const QImage& img, const ReuseKey& key);

// The memo itself: the record, or null.
std::shared_ptr<const MemoRecord> _memo_last();
void _memo_store(std::shared_ptr<const MemoRecord> record);
// Empties the memo, so that the next look reads the whole window again.
void forget_last_look();

// The wall clock of the looks, seconds since the Unix epoch; tests install their own (an empty
// function brings back the system's).
double wall_now();
void set_wall_clock(std::function<double()> clock);

}  // namespace quarlo::traktor_view
