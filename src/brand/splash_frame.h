#pragma once
// The splash animation as pure functions of its time: where every moving layer, sparkle and note
// stands at t seconds, and the product name laid on the record's arc. The window (splash.h) only
// draws what these say, so the whole timeline can be checked without a screen.
#include <QPainterPath>
#include <QPointF>
#include <QString>
#include <array>
#include <initializer_list>
#include <utility>

class QPainter;

namespace quarlo::brand {

inline constexpr double TOTAL = 4.3;       // animation length, seconds
inline constexpr double NAME_TOTAL = 5.0;  // the same when the name is drawn (tester profile)
inline constexpr double FADE = 0.5;        // the fade-out at the end of either length
inline constexpr double NAME_IN = 2.4;     // the moment the name starts to appear

// The logo canvas: every layer is drawn on one shared 512 × 512 canvas.
inline constexpr double CANVAS = 512;
inline constexpr QPointF RECORD_CENTRE{206, 256};
inline constexpr QPointF HEART_CENTRE{206, 272};
inline constexpr QPointF ARM_PIVOT{430, 110};
inline constexpr double WAVE_LEFT = 136;
inline constexpr double WAVE_WIDTH = 140;
inline constexpr double NAME_RADIUS = 167;

// The layers in drawing order; each is the file "l_<name>.svg".
inline const std::array<QString, 9> LAYERS{
    QStringLiteral("base"), QStringLiteral("mark"), QStringLiteral("band"),
    QStringLiteral("heart"), QStringLiteral("wave"), QStringLiteral("cups"),
    QStringLiteral("armbase"), QStringLiteral("arm"), QStringLiteral("top")};

struct StarRow {
    double x, y, size, delay;  // centre in canvas units, size factor, seconds
};
inline constexpr std::array<StarRow, 4> STARS{{
    {168, 222, 1.1, 1.0},
    {262, 300, 0.8, 1.25},
    {330, 150, 0.9, 1.5},
    {84, 330, 0.7, 1.7},
}};

struct NoteRow {
    double x, y, dx, delay;  // anchor and sideways drift in canvas units, seconds
};
inline constexpr std::array<NoteRow, 3> NOTES{{
    {250, 200, 18, 1.3},
    {160, 205, -22, 1.6},
    {300, 250, 26, 1.9},
}};

// Interpolation helpers.
double _clamp(double x);
double _ease_out(double x);
double _ease_in_out(double x);
using Keys = std::initializer_list<std::pair<double, double>>;
// Piecewise-linear value of (position, value) keyframes in rising position order.
double _keys(double x, Keys pts);

struct StarPose {
    bool drawn = false;
    double opacity = 0;
    double scale = 0;  // size factor included
    double angle = 0;  // degrees, clockwise
};

struct NotePose {
    bool drawn = false;
    double opacity = 0;
    QPointF top_left;  // canvas units
};

// Everything that moves, at one moment.
struct Frame {
    double arm_deg = 0;      // tonearm about its pivot, clockwise
    double mark_deg = 0;     // the label about the record's centre
    double heart_scale = 1;  // the heart (and the pulse line) about the heart's centre
    double wave = 0;         // revealed share of the pulse line, 0 to 1
    std::array<StarPose, 4> stars;
    std::array<NotePose, 3> notes;
};
Frame frame(double t);

// The window's opacity at t: 1 until the last FADE seconds of `total`, then falling to 0.
double window_opacity(double t, double total);

// The product name on the arc: its fade and rise, and the band of light crossing it.
struct NamePose {
    double alpha = 0;      // 0 draws nothing
    double dy = 0;         // logical pixels below its place
    bool band = false;     // the band of light is crossing
    double band_x = 0;     // the band's middle, logical pixels
};
NamePose name_pose(double t, const QRectF& box, double k);

// The outline of the product name laid along the record's lower arc, for scale k (logical pixels
// per canvas unit).
QPainterPath _name_path(double k);
// Fills `name` for animation time t (draws nothing before the name appears).
void _paint_name(QPainter& p, const QPainterPath& name, double t, double k);

}  // namespace quarlo::brand
