#pragma once
// A Traktor-like main window, drawn in code: dark-gray panels with black gaps between them,
// full-size decks with their SYNC and CUE buttons, small decks with a play box, the Favorites row
// with a "Preparation" slot, a header row and the browser with its playlist tree. The stand-in DJ
// program paints it, the screen-look tests read it offscreen and the benchmark measures on it.
//
// Sizes are Traktor's UI units times the display scale (1.25 at 125 %), rounded to whole pixels
// edge by edge, so the picture at scale 1.0 resized by 1.25 matches the one drawn at 1.25.
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>
#include <vector>

class QPainter;

namespace quarlo::test {

// normal: decks A-D full size; small: all four small; mixed: A and B full size, C and D small.
enum class TraktorLayout { normal, small, mixed };

std::optional<TraktorLayout> traktor_layout(const QString& name);
QString layout_name(TraktorLayout layout);

// A place where the program takes a dropped file: "A" to "D" (a deck's header and waveform part,
// or a whole small deck) and "prep" (the Preparation slot), in pixels of the window.
struct TraktorArea {
    QString name;
    QRect rect;
};

std::vector<TraktorArea> traktor_areas(TraktorLayout layout, QSize size, double scale);

// Whether Traktor shows the layout in a window of `size` pixels at `scale`: the window is at least
// 1000 units wide (the decks' drop points lie 264 units right of their SYNC buttons) and the
// browser keeps room for a few songs below the decks.
bool traktor_fits(TraktorLayout layout, QSize size, double scale);

// Paints the whole window onto the painter's device (its size is the window's size in pixels).
void paint_traktor(QPainter& painter, TraktorLayout layout, double scale);

// The window as a picture of `size` pixels.
QImage traktor_picture(TraktorLayout layout, QSize size, double scale);

}  // namespace quarlo::test
