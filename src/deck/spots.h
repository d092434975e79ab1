#pragma once
// Drop spots learned per window size: where the user dropped a song on a deck that the screen
// look could not find, kept as fractions of the DJ program's window under a key of the window's
// size rounded to 10 pixels, so a spot follows a moved window and is used again only while the
// window keeps about the same size (and so the same layout). The stored value is the settings
// map {"<W>x<H>": {"A": [fx, fy], ...}, ...}; every change makes a new map.
#include "look/memo.h"

#include <QPoint>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace quarlo::spots {

using Json = nlohmann::ordered_json;

// "1920x1040": width and height rounded to tens, halves to even.
QString size_key(const WindowRect& rect);
// The point's place in the window, rounded to 4 decimals; not clamped.
std::pair<double, double> fractions(QPoint pt, const WindowRect& rect);

// The spot of `letter` for windows of this size, placed in `rect`; none when there is none or the
// stored value is not a map of pairs of numbers.
std::optional<QPoint> learned(const Json& stored, const QString& letter, const WindowRect& rect);
// A copy of the map with the spot of `letter` for this size set to `pt`.
Json with_spot(const Json& stored, const QString& letter, QPoint pt, const WindowRect& rect);
// A copy without the spot of `letter` for this size (the size's map may stay empty); without a
// letter an empty map; with a letter but no rectangle the same map.
Json without_spot(const Json& stored, const std::optional<QString>& letter, const std::optional<WindowRect>& rect);
// True when some size holds at least one spot.
bool any(const Json& stored);

}  // namespace quarlo::spots
