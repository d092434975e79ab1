#pragma once
// The few painting steps the stand-in DJ windows share: UI units to pixels at a display scale,
// text placed by its top-left corner, buttons, waveform strips and the song names they show.
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <algorithm>
#include <cstdint>
#include <cmath>
#include <functional>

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

// How one stand-in window is drawn within what its program's layout allows: the font family,
// the text sizes, the colours of texts and of grey panels, and a few labels more. Seed 0 is the
// plain look the screen-look tests are made on; other seeds show whether the readers hold on a
// window drawn otherwise.
struct Variant {
    unsigned seed = 0;
    QString family = QStringLiteral("DejaVu Sans");
    double text_scale = 1.0;
    int ink = 0;     // added to the channels of every text colour
    int tint = 0;    // added to the red and taken from the blue of every text colour
    int shade = 0;   // added to the channels of the grey panels and grounds
    bool clutter = false;

    QColor text(const QColor& c) const {
        return QColor(std::clamp(c.red() + ink + tint, 0, 255), std::clamp(c.green() + ink, 0, 255),
                      std::clamp(c.blue() + ink - tint, 0, 255));
    }
    QColor grey(int level) const {
        const int v = std::clamp(level + shade, 0, 255);
        return QColor(v, v, v);
    }
    QColor shaded(const QColor& c) const {
        return QColor(std::clamp(c.red() + shade, 0, 255), std::clamp(c.green() + shade, 0, 255),
                      std::clamp(c.blue() + shade, 0, 255));
    }
};

// A small fixed generator, so that a seed draws the same window on every machine: next(n) gives
// 0 to n - 1.
struct Dice {
    std::uint32_t x;
    Dice(unsigned seed, std::uint32_t salt, std::uint32_t mix) : x(seed * salt + mix) {}
    int operator()(int n) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return int(x % std::uint32_t(n));
    }
};

inline Variant variant_for(unsigned seed) {
    Variant v;
    v.seed = seed;
    if (seed == 0) return v;
    Dice next(seed, 2654435761u, 0x9e3779b9u);
    const char* const families[] = {"DejaVu Sans", "DejaVu Sans Condensed", "Nimbus Sans"};
    v.family = QString::fromLatin1(families[seed % 3]);
    v.text_scale = 0.92 + 0.02 * next(10);  // 0.92 to 1.10
    v.ink = next(41) - 25;                  // -25 to +15
    v.tint = next(21) - 10;                 // -10 to +10
    v.shade = next(16) - 3;                 // -3 to +12: Traktor's panel grey keeps its masked 0x101010
    v.clutter = next(3) != 0;
    return v;
}

// The variant every drawing of this process uses; a stand-in sets it once, before it paints.
inline Variant& variant() {
    static Variant v;
    return v;
}

inline QFont font(const Px& px, double units, bool bold = false) {
    QFont f(variant().family);
    f.setPixelSize(std::max(1, px(units * variant().text_scale)));
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

// Draws `t` with its top-left corner at (x, y) units; returns its width in units.
inline double text(QPainter& p, const Px& px, double x, double y, const QString& t, double size, const QColor& c, bool bold = false) {
    p.setFont(font(px, size, bold));
    p.setPen(variant().text(c));
    const QFontMetrics m(p.font());
    p.drawText(QPoint(px(x), px(y) + m.ascent()), t);
    return m.horizontalAdvance(t) / px.s;
}

// A scale of zero or less draws at 1.
inline double scale_or_one(double scale) { return scale > 0 ? scale : 1.0; }

// A button: a box with a one-pixel outline and a bold label, either 5 units in from the left
// edge or centred.
struct ButtonLook {
    QColor outline, fill, ink;
    bool centred = false;
};
inline void button(QPainter& p, const Px& px, const QRect& u, const QString& label, double size, const ButtonLook& look) {
    const QRect r = px(u);
    p.fillRect(r, look.outline);
    p.fillRect(r.adjusted(1, 1, -1, -1), look.fill);
    if (!look.centred) {
        text(p, px, u.x() + 5, u.y() + (u.height() - size * 1.2) / 2, label, size, look.ink, true);
        return;
    }
    p.setFont(font(px, size, true));
    const QFontMetrics m(p.font());
    p.setPen(variant().text(look.ink));
    p.drawText(QPoint(r.x() + (r.width() - m.horizontalAdvance(label)) / 2, r.y() + (r.height() + m.ascent() - m.descent()) / 2),
               label);
}

// A waveform strip: bars of `bar` with every fifth one `accent`, over a slightly lighter ground.
inline void waveform(QPainter& p, const Px& px, const QRect& u, int seed, const QColor& bar, const QColor& accent) {
    const QRect r = px(u);
    p.fillRect(r, QColor(26, 26, 26));
    const int mid = r.center().y();
    for (int x = r.left(); x <= r.right(); x += 2) {
        const double v = 0.25 + 0.7 * std::fabs(std::sin((x + seed * 37) * 0.043) * std::cos((x + seed * 11) * 0.011));
        const int a = int(v * r.height() / 2);
        p.fillRect(QRect(x, mid - a, 2, 2 * a), (x / 2) % 5 ? bar : accent);
    }
}

// Song titles and artists the windows show on their decks and in their lists.
inline constexpr int SONG_COUNT = 15;
inline const char* const SONGS[SONG_COUNT][2] = {
    {"Summer Nights", "DJ Alpha"}, {"Golden Hour", "Beta Waves"}, {"Night Drive", "Gamma"},     {"Blue Lagoon", "Delta Crew"},
    {"Sunrise", "Echo Lane"},      {"Moonlight", "Foxtrot"},      {"City Lights", "Golf Club"}, {"Deep Water", "Hotel Six"},
    {"Fire Dance", "India Ink"},   {"Slow Motion", "Juliet"},     {"Open Road", "Kilo Band"},   {"Last Call", "Lima Beat"},
    {"Starlight", "Mike Tempo"},   {"Red Planet", "November"},    {"Heat Wave", "Oscar Deep"}};

// A black picture of `size` with `paint` drawn over it.
inline QImage picture(QSize size, const std::function<void(QPainter&)>& paint) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    paint(p);
    return img;
}

}  // namespace quarlo::test::kit
