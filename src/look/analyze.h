#pragma once
// One look at the DJ program's window: `capture` takes its picture, `analyze` finds where songs
// can be dropped (the decks, the preparation list) and gives those points in mouse coordinates.
// The layout readers count in pixels of a picture at REF_SCALE image pixels per UI unit of the DJ
// program (Windows at 125 %), so every picture is first resized to that scale, and the points
// found are converted back. Analyses take turns on one lock; an unchanged Traktor or VirtualDJ
// window is answered from the memo of the last look without reading text.
#include "look/deck_map.h"
#include "look/memo.h"
#include "look/ocr.h"

#include <QImage>
#include <QPoint>
#include <functional>
#include <optional>
#include <vector>

namespace quarlo {

class SysUtil;

// The picture of the DJ program's window: what it draws itself, without a frame. Where the
// window reaches past its monitor the picture still covers all of it, black where it is off the
// screen, so that the readers see the layout whole and never mistake a cut deck for another.
struct ScreenShot {
    QImage image;
    WindowRect rect;                      // the part on the screen, mouse coordinates
    std::optional<double> ui_scale;       // image pixels per UI unit; none: REF_SCALE
    std::optional<double> px_per_coord;   // image pixels per mouse coordinate; none: 1.0
    std::optional<QPoint> origin = std::nullopt;  // mouse coordinates of the picture's top left; none: rect's
};

// Rekordbox's main track list as one look saw it.
struct BrowserState {
    std::optional<QPoint> row;       // on the first song row; none without the column headers
    std::optional<int> count;        // N of its "(N Tracks)" label
    bool no_time = false;            // the list shows no Time column (row is then none)
    std::optional<bool> selected;    // only with a row: that row is selected and has the focus
};

// What one look found, in mouse coordinates.
struct LookResult {
    DeckMap decks;                   // only letters seen, only points inside rect
    std::optional<QPoint> prep;
    std::optional<BrowserState> browser;
    WindowRect rect;
    double at = 0.0;                 // wall-clock seconds when the look finished
};

// The layout readers of Rekordbox, Serato and VirtualDJ, in pixels of the resized picture. The
// analysis calls them through this table so that a test can put scripted readers in their place;
// an empty member finds nothing.
struct OtherReaders {
    std::function<std::optional<BrowserState>(const std::vector<OcrWord>&)> find_rekordbox_browser;
    std::function<bool(const QImage&, QPoint)> rekordbox_row_selected;
    std::function<DeckMap(const std::vector<OcrWord>&, int width)> find_rekordbox_decks;
    std::function<std::optional<QPoint>(const std::vector<OcrWord>&)> find_rekordbox_taglist;
    std::function<DeckMap(const QImage&)> find_serato_decks;
    std::function<std::optional<QPoint>(const QImage&, const std::vector<OcrWord>&)> find_serato_prepare;
    std::function<DeckMap(const QImage&, const std::vector<OcrWord>&)> vdj_decks;
    std::function<std::optional<QPoint>(const std::vector<OcrWord>&, QSize picture)> find_vdj_automix;
};

}  // namespace quarlo

namespace quarlo::traktor_view {

inline constexpr double REF_SCALE = 1.25;

// Points of the resized picture to mouse coordinates: round(l + x / f / ppc), halves to even.
struct Conversion {
    double f = 1.0;
    double ppc = 1.0;
    int l = 0, t = 0;
    QPoint to_coord(int x, int y) const;
    QPoint to_coord(QPoint p) const { return to_coord(p.x(), p.y()); }
};

// The picture of the followed DJ program's window; none when there is no window, no visible part
// of it, no permission or no picture. Runs on the caller's thread and touches no shared state.
std::optional<ScreenShot> capture(SysUtil& os);

// The drop points of one picture; none when the text recogniser is not available. With `reuse`
// an unchanged Traktor or VirtualDJ window is answered from the memo. Other failures pass on.
std::optional<LookResult> analyze(const ScreenShot& shot, bool reuse = false);

// Puts the picture of the window's visible part into a black picture of its whole content
// rectangle (mouse coordinates), which the shot then starts at.
void _place_in_window(ScreenShot& shot, const QRect& content);

// The picture at the reference scale (nearest neighbour, skipped within 0.02 of it), in a 32-bit
// format; and the factor f the conversion divides by.
std::pair<QImage, double> _at_ref_scale(const QImage& image, double ui_scale);

// Words read in a picture as it came, brought to the pixels of that picture resized by `f`.
std::vector<OcrWord> _words_at(std::vector<OcrWord> words, double f);

// The table the analysis uses (the real readers unless a test replaced them) and the real one.
OtherReaders& other_readers();
OtherReaders layout_readers();

}  // namespace quarlo::traktor_view
