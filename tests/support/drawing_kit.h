#pragma once
// The few painting steps the stand-in DJ windows share: UI units to pixels at a display scale,
// and text placed by its top-left corner.
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QRect>
#include <algorithm>
#include <cmath>

namespace quarlo::test::kit {

// Units to pixels, each edge rounded on its own so that neighbouring parts meet exactly.
struct Px {
    double s;
    int operator()(double u) const { return int(std::lround(u * s)); }
    QRect operator()(const QRect& u) const {
        const int l = (*this)(u.x()), t = (*this)(u.y());
        return QRect(l, t, (*this)(u.x() + u.width()) - l, (*this)(u.y() + u.height()) - t);
    }
};

inline QFont font(const Px& px, double units, bool bold = false) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(std::max(1, px(units)));
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

// Draws `t` with its top-left corner at (x, y) units; returns its width in units.
inline double text(QPainter& p, const Px& px, double x, double y, const QString& t, double size, const QColor& c, bool bold = false) {
    p.setFont(font(px, size, bold));
    p.setPen(c);
    const QFontMetrics m(p.font());
    p.drawText(QPoint(px(x), px(y) + m.ascent()), t);
    return m.horizontalAdvance(t) / px.s;
}

}  // namespace quarlo::test::kit
