/*
 * Computes the pose of every moving part of the splash from the time in seconds, and shapes and
 * paints the product name. Each movement follows one pattern: subtract a start time, divide by a
 * duration, clamp to 0..1, then apply an easing curve or keyframes. Before its start a part thus
 * rests at its first value, and after its end at its last. frame() works in canvas units and
 * leaves scaling to the caller, while the name functions take the scale k and work in logical
 * pixels.
 */
#include "brand/splash_frame.h"

#include "brand/brand.h"
#include "util/codepoints.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace quarlo::brand {

double _clamp(double x) {
    return x < 0 ? 0.0 : (x > 1 ? 1.0 : x);
}

// Fast start, slow finish: halfway through, the result is already 0.875.
double _ease_out(double x) {
    return 1 - std::pow(1 - x, 3);
}

double _ease_in_out(double x) {
    return x < 0.5 ? 4 * x * x * x : 1 - std::pow(2 - 2 * x, 3) / 2;
}

// Finds the first segment ending at or after x. Clamping gives the first value for an x before all
// keys; an x past them gets the last value, and an empty list gives 0.
double _keys(double x, Keys pts) {
    if (pts.size() == 0) return 0;
    for (const auto* it = pts.begin(); it + 1 != pts.end(); ++it) {
        const auto [a, va] = it[0];
        const auto [b, vb] = it[1];
        if (x <= b) return va + (vb - va) * _clamp((x - a) / (b - a));
    }
    return (pts.end() - 1)->second;
}

Frame frame(double t) {
    Frame f;
    f.arm_deg = -55 * (1 - _ease_out(_clamp(t / 0.7)));
    // Two full turns, from 0.5 s to 3.7 s, so the label ends upright.
    f.mark_deg = 720 * _ease_in_out(_clamp((t - 0.5) / 3.2));
    // Two beats between 1.0 s and 2.4 s: the scale peaks at 1.13 at about 1.17 s and at 1.08 at
    // about 1.5 s.
    const double b = _clamp((t - 1.0) / 1.4);
    f.heart_scale = _keys(b, {{0, 1}, {0.12, 1.13}, {0.24, 1}, {0.36, 1.08}, {0.5, 1}, {1, 1}});
    f.wave = _ease_out(_clamp((t - 0.7) / 0.6));

    for (size_t i = 0; i < STARS.size(); ++i) {
        const StarRow& row = STARS[i];
        // Stays at 1 once reached, so a star remains after its entrance. The first one peaks at
        // scale 1.3 × 1.1 = 1.43 at 1.48 s and settles at 0.88 from 2.2 s.
        const double a = _clamp((t - row.delay) / 1.2);
        if (a <= 0) continue;
        f.stars[i] = {true, _keys(a, {{0, 0}, {0.4, 1}, {1, 0.9}}),
                      _keys(a, {{0, 0}, {0.4, 1.3}, {1, 0.8}}) * row.size, 90 * a};
    }
    for (size_t i = 0; i < NOTES.size(); ++i) {
        const NoteRow& row = NOTES[i];
        const double a = _clamp((t - row.delay) / 1.8);
        // Unlike the stars, a note is gone when its time is up. The first drifts from (238, 170)
        // towards (256, 100) between 1.3 s and 3.1 s.
        if (a <= 0 || a >= 1) continue;
        const double q = _ease_out(a);
        f.notes[i] = {true, _keys(a, {{0, 0}, {0.2, 1}, {1, 0}}),
                      QPointF(row.x - 12 + row.dx * q, row.y - 30 - 70 * q)};
    }
    return f;
}

double window_opacity(double t, double total) {
    // With a total of 4.3 the fade starts at 3.8 s, and at 4.05 s the opacity is 0.5.
    return 1 - _clamp((t - (total - FADE)) / FADE);
}

NamePose name_pose(double t, const QRectF& box, double k) {
    NamePose n;
    n.alpha = _ease_out(_clamp((t - NAME_IN) / 0.9));
    if (n.alpha <= 0) return {};
    n.dy = 6 * k * (1 - n.alpha);
    // The band's bounds are compared as times, so that 2.9 s and 3.8 s are exactly its ends.
    const double from = NAME_IN + 0.5;
    const double s = _clamp((t - from) / 0.9);
    n.band = t > from && t < from + 0.9;
    // Runs from 40k left of the name to 40k right of it. The painted band reaches 30k to either
    // side of its middle, so it enters and leaves without touching the name's box.
    n.band_x = box.left() - 40 * k + (box.width() + 80 * k) * s;
    return n;
}

QPainterPath _name_path(double k) {
    QFont font(QStringLiteral("Segoe UI Light"));
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(QFont::Normal);
    font.setPixelSize(std::max(8, static_cast<int>(std::nearbyint(29 * k))));
    font.setLetterSpacing(QFont::AbsoluteSpacing, 3.2 * k);
    const QFontMetricsF metrics(font);

    const double r = NAME_RADIUS * k;
    const double cx = RECORD_CENTRE.x() * k;
    const double cy = RECORD_CENTRE.y() * k;

    struct Glyph {
        QString ch;
        double advance;
        double width;  // its stretch of the arc
    };
    std::vector<Glyph> glyphs;
    double sum = 0;
    // Goes by code point, so a character stored as two UTF-16 units stays whole.
    for (const char32_t c : cp::to_u32(APP_NAME)) {
        const QString ch = cp::from_code_point(c);
        const double advance = metrics.horizontalAdvance(ch);
        glyphs.push_back({ch, advance, advance + 3.2 * k});
        sum += glyphs.back().width;
    }

    // Angles run from +x towards +y (down on screen): π/2 is the record's lowest point, and the
    // name's left end lies at the larger angle.
    double a = std::numbers::pi / 2 + (sum / r) / 2;
    QPainterPath path;
    for (const Glyph& g : glyphs) {
        const double mid = a - (g.width / 2) / r;
        QPainterPath outline;
        // Centred on the origin with its baseline at 0, so the transform below places the middle
        // of the baseline on the circle.
        outline.addText(QPointF(-g.advance / 2, 0), font, g.ch);
        QTransform place;
        place.translate(cx + r * std::cos(mid), cy + r * std::sin(mid));
        // Upright at the lowest point, where mid is 90°; at 120°, on the left, the letter leans
        // 30° clockwise, along the arc.
        place.rotate(mid * 180 / std::numbers::pi - 90);
        path.addPath(place.map(outline));
        a -= g.width / r;
    }
    return path;
}

void _paint_name(QPainter& p, const QPainterPath& name, double t, double k) {
    // Measured before the rise is applied, so the gradients move together with the letters.
    const QRectF box = name.boundingRect();
    const NamePose n = name_pose(t, box, k);
    if (n.alpha <= 0) return;

    QLinearGradient gold(box.topLeft(), box.bottomRight());
    gold.setColorAt(0, QColor(QStringLiteral("#D4A537")));
    gold.setColorAt(0.5, QColor(QStringLiteral("#FFE9A8")));
    gold.setColorAt(1, QColor(QStringLiteral("#E8B84A")));

    p.save();
    p.setOpacity(n.alpha);
    p.setPen(Qt::NoPen);
    p.translate(0, n.dy);
    p.fillPath(name, gold);
    if (n.band) {
        // Beyond its ends the gradient continues its end colour, here fully transparent, so only a
        // strip 60k wide brightens the gold.
        QLinearGradient band(QPointF(n.band_x - 30 * k, 0), QPointF(n.band_x + 30 * k, 0));
        band.setColorAt(0, QColor(255, 244, 214, 0));
        band.setColorAt(0.5, QColor(255, 250, 235, 230));
        band.setColorAt(1, QColor(255, 244, 214, 0));
        p.fillPath(name, band);
    }
    p.restore();
}

}  // namespace quarlo::brand
