/*
 * Converts a drop point to fractions of the window and back, and edits the settings map that holds
 * them. with_spot writes what learned later reads, and both build the key with size_key, so a
 * change to its rounding orphans the stored spots. Stored data is checked at every level, and a
 * damaged part counts as missing. The functions keep no state and return new maps, which the
 * caller has to store.
 */
#include "deck/spots.h"

#include <cmath>
#include <limits>

namespace quarlo::spots {

namespace {

// Four decimals are fine enough to get the pixel back: across 1920 pixels the error is at most
// 0.00005 * 1920, about 0.1 pixel, and to_int rounds it away.
double round4(double v) { return std::nearbyint(v * 10000.0) / 10000.0; }

// Only a finite number; a damaged value counts as absent.
std::optional<double> number(const Json& v) {
    if (!v.is_number()) return std::nullopt;
    const double d = v.get<double>();
    return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

std::optional<int> to_int(double v) {
    const double r = std::nearbyint(v);
    // Converting a double outside int's range is undefined, so the range is tested first. The
    // negated form also rejects NaN, for which both comparisons are false.
    if (!(r >= double(std::numeric_limits<int>::min()) && r <= double(std::numeric_limits<int>::max()))) return std::nullopt;
    return int(r);
}

Json object_or_empty(const Json& v) { return v.is_object() ? v : Json::object(); }

}  // namespace

QString size_key(const WindowRect& rect) {
    // Widths 1915 to 1925 all give 1920: 191.5 and 192.5 both round to the even 192. A width of
    // 1926 already gives 1930.
    const auto tens = [](int span) { return static_cast<long long>(std::nearbyint(span / 10.0)) * 10; };
    return QStringLiteral("%1x%2").arg(tens(rect.r - rect.l)).arg(tens(rect.b - rect.t));
}

std::pair<double, double> fractions(QPoint pt, const WindowRect& rect) {
    const double w = rect.r - rect.l, h = rect.b - rect.t;
    // A window without width or height yields 0.0 instead of a division by zero.
    return {w != 0 ? round4((pt.x() - rect.l) / w) : 0.0, h != 0 ? round4((pt.y() - rect.t) / h) : 0.0};
}

std::optional<QPoint> learned(const Json& stored, const QString& letter, const WindowRect& rect) {
    if (letter.isEmpty() || !stored.is_object()) return std::nullopt;
    const auto size = stored.find(size_key(rect).toStdString());
    if (size == stored.end() || !size->is_object()) return std::nullopt;
    const auto pair = size->find(letter.toStdString());
    if (pair == size->end() || !pair->is_array() || pair->size() != 2) return std::nullopt;
    const auto fx = number((*pair)[0]), fy = number((*pair)[1]);
    if (!fx || !fy) return std::nullopt;
    // With [0.25, 0.5] and a 1920x1040 window at (100, 50) this gives 100 + 480 = 580 and 50 + 520
    // = 570. The current size is used, so small differences under one key scale along.
    const auto x = to_int(rect.l + *fx * (rect.r - rect.l)), y = to_int(rect.t + *fy * (rect.b - rect.t));
    if (!x || !y) return std::nullopt;
    return QPoint(*x, *y);
}

Json with_spot(const Json& stored, const QString& letter, QPoint pt, const WindowRect& rect) {
    Json out = object_or_empty(stored);
    const std::string key = size_key(rect).toStdString();
    // Spots of other decks at this size are carried over; a damaged entry is replaced by a fresh
    // map.
    Json inner = out.contains(key) ? object_or_empty(out[key]) : Json::object();
    const auto [fx, fy] = fractions(pt, rect);
    inner[letter.toStdString()] = Json::array({fx, fy});
    out[key] = std::move(inner);
    return out;
}

Json without_spot(const Json& stored, const std::optional<QString>& letter, const std::optional<WindowRect>& rect) {
    if (!letter) return Json::object();
    Json out = object_or_empty(stored);
    if (!rect) return out;
    const std::string key = size_key(*rect).toStdString();
    // Returns before out[key], which would otherwise insert an entry for a size that was never
    // stored.
    if (!out.contains(key)) return out;
    Json inner = object_or_empty(out[key]);
    inner.erase(letter->toStdString());
    out[key] = std::move(inner);
    return out;
}

bool any(const Json& stored) {
    if (!stored.is_object()) return false;
    // Looks inside the sizes because without_spot can leave an empty map behind, which must not
    // count as a spot.
    for (const auto& [key, inner] : stored.items())
        if (inner.is_object() && !inner.empty()) return true;
    return false;
}

}  // namespace quarlo::spots
