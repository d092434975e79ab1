#include "support/traktor_drawing.h"

#include "support/drawing_kit.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cmath>
#include <cstdint>

namespace quarlo::test {
namespace {

constexpr int MARGIN = 6;   // the window's frame around the panels
constexpr int GAP = 3;      // black between two panels
constexpr int EDGE = MARGIN + GAP;
constexpr int HEADER_H = 30;
constexpr int FX_H = 50;
constexpr int SMALL_H = 80;
constexpr int ROW_H = 20;   // browser rows
constexpr int MIXER_W = 150;

// The greys follow the stand-in's variant; black stays black.
QColor panel() { return kit::variant().grey(19); }
QColor frame() { return kit::variant().grey(40); }
QColor button_fill() { return kit::variant().grey(46); }
QColor play_fill() { return kit::variant().grey(58); }
const QColor TEXT(214, 214, 214);
const QColor DIM(150, 150, 150);
const QColor SELECTED(40, 90, 160);

// What the layout leaves open about a full-size deck and its surroundings, chosen by the
// variant's seed (seed 0: the plain look): the header's height, the SYNC button's size and the
// gap between it and the waveform, the waveform's height, colours and density, whether SYNC is
// lit, the FX row and the Favorites row's height.
struct Geometry {
    int head = 52;      // deck header: letter, title, artist, tempo, key
    int sync_w = 54, sync_h = 22;
    int gap = 10;       // SYNC's right edge to the waveform
    int wave_h = 88;
    int label = 10;     // button label size
    int palette[2] = {0, 1};
    int density = 0;    // 0: a bar every 2 px; 1: every pixel; 2: a filled envelope; 3: sparse bars
    int sync_lit = 0;   // 0: grey; 1: lit light; 2: lit in colour
    bool fx = false;    // the FX row above the decks (only where the window is tall enough)
    int fav_h = 24;
};

Geometry geometry() {
    Geometry g;
    const unsigned seed = kit::variant().seed;
    if (seed == 0) return g;
    kit::Dice next(seed, 2246822519u, 0x27d4eb2fu);
    g.head = 46 + next(15);
    g.sync_w = 50 + next(9);
    g.sync_h = 20 + next(5);
    g.gap = 4 + next(17);
    g.wave_h = 76 + next(25);
    g.label = 9 + next(3);
    g.palette[0] = next(5);
    g.palette[1] = next(5);
    g.density = next(4);
    g.sync_lit = next(3);
    g.fx = next(2) != 0;
    g.fav_h = 24 + next(7);
    return g;
}

QColor wave_colour(int palette) {
    static const QColor colours[] = {QColor(120, 170, 255), QColor(230, 140, 40), QColor(205, 205, 205), QColor(80, 200, 120),
                                     QColor(170, 110, 230)};
    return colours[palette % 5];
}

// A full-size deck's parts from its top-left corner, in units.
struct FullDeck {
    int sync_y, master_y, wave_top, wave_x, transport_y, cues_y, height;
};
FullDeck full_parts(const Geometry& g) {
    FullDeck d{};
    d.wave_top = g.head + 6;
    d.sync_y = d.wave_top + 4;
    d.master_y = d.sync_y + g.sync_h + 4;
    d.wave_x = 6 + g.sync_w + g.gap;
    d.transport_y = d.wave_top + g.wave_h + 22;
    d.cues_y = d.transport_y + 28;
    d.height = d.cues_y + 18 + 6;
    return d;
}

struct Deck {
    QString letter;
    QRect box;  // units
    bool full = true;
    bool loaded = true;
};

// The window's parts in UI units.
struct Scene {
    int w = 0, h = 0;
    Geometry g;
    QRect header, fx, mixer, favorites, tree, list;
    std::vector<Deck> decks;
    QRect prep_cell;
    std::vector<std::pair<QString, QRect>> fav_cells;
};

Scene scene(TraktorLayout layout, QSize size, double scale) {
    Scene s;
    s.g = geometry();
    s.w = int(size.width() / scale);
    s.h = int(size.height() / scale);
    const int full_h = full_parts(s.g).height;
    const int inner = s.w - 2 * EDGE;
    s.header = QRect(EDGE, EDGE, inner, HEADER_H);
    int y = EDGE + HEADER_H + GAP;
    const int row1 = layout == TraktorLayout::small ? SMALL_H : full_h;
    const int row2 = layout == TraktorLayout::normal ? full_h : SMALL_H;
    // The FX row only where the browser keeps room for a dozen songs below it.
    if (s.g.fx && s.h - (y + FX_H + GAP + row1 + GAP + row2 + GAP + s.g.fav_h + GAP) >= 260) {
        s.fx = QRect(EDGE, y, inner, FX_H);
        y += FX_H + GAP;
    }
    // A wide window shows the mixer between the decks.
    const bool mixer = inner >= 1150;
    const int middle = mixer ? MIXER_W + 2 * GAP : GAP;
    const int left_w = (inner - middle) / 2;
    const int right_x = EDGE + left_w + middle;
    const int right_w = s.w - EDGE - right_x;
    // The mixer stands between the columns beside both rows of decks.
    if (mixer) s.mixer = QRect(EDGE + left_w + GAP, y, MIXER_W, row1 + GAP + row2);
    const bool full1 = layout != TraktorLayout::small, full2 = layout == TraktorLayout::normal;
    // In the small layouts deck D is empty: a small deck shows SYNC only with a song on it.
    s.decks = {{"A", QRect(EDGE, y, left_w, row1), full1, true},
               {"B", QRect(right_x, y, right_w, row1), full1, true},
               {"C", QRect(EDGE, y + row1 + GAP, left_w, row2), full2, true},
               {"D", QRect(right_x, y + row1 + GAP, right_w, row2), full2, full2}};
    y += row1 + GAP + row2 + GAP;
    s.favorites = QRect(EDGE, y, inner, s.g.fav_h);
    const QStringList names = {"Collection", "Party Set", "Preparation", "History", "Explorer", "Warm Up", "Sets 2024", "Remix"};
    const int cell = inner / int(names.size());
    for (int i = 0; i < names.size(); ++i) {
        const QRect r(EDGE + i * cell, y, i + 1 == names.size() ? inner - i * cell : cell, s.g.fav_h);
        s.fav_cells.emplace_back(names[i], r);
        if (names[i] == QLatin1String("Preparation")) s.prep_cell = r;
    }
    y += s.g.fav_h + GAP;
    const int tree_w = inner * 22 / 100;
    s.tree = QRect(EDGE, y, tree_w, s.h - EDGE - y);
    s.list = QRect(EDGE + tree_w + GAP, y, inner - tree_w - GAP, s.h - EDGE - y);
    return s;
}

using kit::Px;
using kit::text;

// A lighter box with a one-pixel black outline and its label.
void button(QPainter& p, const Px& px, const QRect& u, const QString& label, double size = 10) {
    kit::button(p, px, u, label, size, {Qt::black, button_fill(), TEXT});
}

// A full-size deck's buttons are flat: no black outline, which a row of them would turn into
// something like a panel border.
void flat_button(QPainter& p, const Px& px, const QRect& u, const QString& label, double size, const QColor& fill = {},
                 const QColor& ink = TEXT) {
    const QColor f = fill.isValid() ? fill : button_fill();
    kit::button(p, px, u, label, size, {f.darker(120), f, ink, true});
}

void waveform(QPainter& p, const Px& px, const QRect& u, int seed, const QColor& colour, int density) {
    const QRect r = px(u);
    p.fillRect(r, QColor(24, 24, 27));
    const int mid = r.center().y();
    const QColor light = colour.lighter(125);
    const int step = density == 1 ? 1 : density == 3 ? 4 : 2;
    for (int x = r.left(); x <= r.right(); x += step) {
        const double v = 0.2 + 0.75 * std::fabs(std::sin((x + seed * 37) * 0.043 / px.s) * std::cos((x + seed * 11) * 0.011 / px.s));
        const int a = std::max(1, int(v * r.height() / 2));
        const QColor c = (x / 2) % 5 ? colour : light;
        if (density == 2)
            p.fillRect(QRect(x, mid - a, step, 2 * a), c);
        else
            p.fillRect(QRect(x, mid - a, std::max(1, step - (density == 3 ? 2 : 0) - (density == 1 ? 0 : 1)), 2 * a), c);
    }
    // The play head.
    p.fillRect(QRect(r.x() + r.width() / 2, r.y(), std::max(1, px(1.5)), r.height()), QColor(230, 40, 40));
}

void play_box(QPainter& p, const Px& px, const QRect& u) {
    const QRect r = px(u);
    p.fillRect(r, play_fill());
    const QPointF c = r.center();
    const double a = r.height() * 0.2;
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 200, 200));
    p.drawPolygon(QPolygonF({QPointF(c.x() - a * 0.8, c.y() - a), QPointF(c.x() - a * 0.8, c.y() + a), QPointF(c.x() + a, c.y())}));
    p.setBrush(Qt::NoBrush);
    p.setRenderHint(QPainter::Antialiasing, false);
}

void knob(QPainter& p, const Px& px, double cx, double cy, double r, int turn) {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(QColor(30, 30, 30), std::max(1, px(1))));
    p.setBrush(QColor(120, 120, 120));
    p.drawEllipse(QPointF(px(cx), px(cy)), px(r), px(r));
    const double a = (turn % 7) * 0.7 - 2.1;
    p.setPen(QPen(QColor(20, 20, 20), std::max(1, px(1.5))));
    p.drawLine(QPointF(px(cx), px(cy)), QPointF(px(cx + r * 0.8 * std::sin(a)), px(cy - r * 0.8 * std::cos(a))));
    p.setBrush(Qt::NoBrush);
    p.setRenderHint(QPainter::Antialiasing, false);
}

using kit::SONGS;

void full_deck(QPainter& p, const Px& px, const Deck& d, int i, const Geometry& g) {
    const QRect& b = d.box;
    const FullDeck f = full_parts(g);
    const QColor colour = wave_colour(g.palette[i % 2]);
    // Header: the deck's letter in a box of its colour, the song, tempo, key and time.
    p.fillRect(px(QRect(b.x() + 8, b.y() + 8, 20, 20)), colour.darker(130));
    text(p, px, b.x() + 13, b.y() + 10, d.letter, 12, QColor(245, 245, 245), true);
    text(p, px, b.x() + 36, b.y() + 6, QString::fromLatin1(SONGS[i][0]), 13, TEXT, true);
    text(p, px, b.x() + 36, b.y() + 26, QString::fromLatin1(SONGS[i][1]), 11, DIM);
    text(p, px, b.right() - 74, b.y() + 6, QStringLiteral("%1.00").arg(122 + 2 * i), 15, TEXT, true);
    text(p, px, b.right() - 130, b.y() + 28, QStringLiteral("%1A").arg(8 - i), 11, QColor(110, 200, 170), true);
    text(p, px, b.right() - 70, b.y() + 28, QStringLiteral("-0%1:21").arg(3 + i), 11, colour, true);
    // SYNC at the deck's left edge with MASTER under it, the waveform beside them.
    const QRect sync(b.x() + 6, b.y() + f.sync_y, g.sync_w, g.sync_h);
    if (g.sync_lit == 1)
        flat_button(p, px, sync, QStringLiteral("SYNC"), g.label, QColor(210, 210, 210), QColor(25, 25, 25));
    else if (g.sync_lit == 2)
        flat_button(p, px, sync, QStringLiteral("SYNC"), g.label, colour, QColor(15, 15, 15));
    else
        flat_button(p, px, sync, QStringLiteral("SYNC"), g.label);
    flat_button(p, px, QRect(b.x() + 6, b.y() + f.master_y, g.sync_w, 18), QStringLiteral("MASTER"), g.label - 2, {}, DIM);
    knob(p, px, b.x() + 6 + g.sync_w / 2.0, b.y() + f.master_y + 40, 10, i);
    const int wave_right = b.right() - 36;
    waveform(p, px, QRect(b.x() + f.wave_x, b.y() + f.wave_top, wave_right - b.x() - f.wave_x, g.wave_h), i, colour, g.density);
    waveform(p, px, QRect(b.x() + f.wave_x, b.y() + f.wave_top + g.wave_h + 6, wave_right - b.x() - f.wave_x, 10), i + 7,
             colour.darker(115), 2);
    // The tempo fader.
    p.fillRect(px(QRect(b.right() - 22, b.y() + f.wave_top, 4, g.wave_h)), QColor(60, 60, 60));
    p.fillRect(px(QRect(b.right() - 30, b.y() + f.wave_top + g.wave_h / 2 - 5, 20, 10)), QColor(170, 170, 170));
    // Transport: CUE, CUP, play, the loop sizes, IN and OUT; the hot cues under it.
    const int ty = b.y() + f.transport_y;
    flat_button(p, px, QRect(b.x() + 6, ty, 48, 22), QStringLiteral("CUE"), g.label);
    flat_button(p, px, QRect(b.x() + 58, ty, 48, 22), QStringLiteral("CUP"), g.label);
    play_box(p, px, QRect(b.x() + 110, ty, 48, 22));
    int x = b.x() + 170;
    for (const char* loop : {"1/4", "1/2", "1", "2", "4", "8", "16"}) {
        if (x + 30 > wave_right - 90) break;
        flat_button(p, px, QRect(x, ty, 28, 22), QString::fromLatin1(loop), g.label - 1);
        x += 32;
    }
    flat_button(p, px, QRect(x + 10, ty, 34, 22), QStringLiteral("IN"), g.label);
    flat_button(p, px, QRect(x + 48, ty, 40, 22), QStringLiteral("OUT"), g.label);
    for (int c = 0; c < 4; ++c)
        flat_button(p, px, QRect(b.x() + 6 + c * 50, b.y() + f.cues_y, 44, 18), QString::number(c + 1), g.label,
                    kit::variant().grey(30), QColor(110, 160, 230));
}

void mixer(QPainter& p, const Px& px, const QRect& m, const Geometry& g, bool cue_buttons) {
    p.fillRect(px(m), panel());
    const char* const names[] = {"GAIN", "HI", "MID", "LO", "FLT"};
    for (int r = 0; r < 5; ++r) {
        const int y = m.y() + 14 + r * 26;
        if (y + 20 > m.bottom() - 30) break;
        knob(p, px, m.x() + 30, y + 8, 8, r);
        knob(p, px, m.right() - 30, y + 8, 8, r + 3);
        text(p, px, m.x() + m.width() / 2 - 12, y + 2, QString::fromLatin1(names[r]), 8, DIM, true);
    }
    // The mixer's own CUE buttons (headphones) at its foot, beside full-size decks only: next to a
    // small deck's SYNC they would read as that deck's transport row.
    if (!cue_buttons) return;
    for (const int x : {m.x() + 14, m.right() - 56})
        flat_button(p, px, QRect(x, m.bottom() - 26, 42, 18), QStringLiteral("CUE"), g.label - 2, {}, DIM);
}

void small_deck(QPainter& p, const Px& px, const Deck& d, int i, const Geometry& g) {
    const QRect& b = d.box;
    text(p, px, b.x() + 8, b.y() + 6, d.letter, 12, DIM, true);
    if (d.loaded) {
        text(p, px, b.x() + 28, b.y() + 6, QString::fromLatin1(SONGS[i][0]) + QStringLiteral(" - ") + QString::fromLatin1(SONGS[i][1]), 11, TEXT);
        button(p, px, QRect(b.right() - 120, b.y() + 6, 44, 17), QStringLiteral("SYNC"));
        button(p, px, QRect(b.right() - 72, b.y() + 6, 64, 17), QStringLiteral("MASTER"));
        waveform(p, px, QRect(b.x() + 90, b.y() + 50, b.width() - 100, 22), i, wave_colour(g.palette[i % 2]), g.density);
    }
    play_box(p, px, QRect(b.x() + 14, b.y() + 42, 58, 34));
}

Scene checked_scene(TraktorLayout layout, QSize size, double scale) { return scene(layout, size, kit::scale_or_one(scale)); }

}  // namespace

std::optional<TraktorLayout> traktor_layout(const QString& name) {
    if (name == QLatin1String("normal")) return TraktorLayout::normal;
    if (name == QLatin1String("small")) return TraktorLayout::small;
    if (name == QLatin1String("mixed")) return TraktorLayout::mixed;
    return std::nullopt;
}

QString layout_name(TraktorLayout layout) {
    switch (layout) {
    case TraktorLayout::normal: return QStringLiteral("normal");
    case TraktorLayout::small: return QStringLiteral("small");
    case TraktorLayout::mixed: return QStringLiteral("mixed");
    }
    return {};
}

std::vector<TraktorArea> traktor_areas(TraktorLayout layout, QSize size, double scale) {
    const Scene s = checked_scene(layout, size, scale);
    const Px px{kit::scale_or_one(scale)};
    std::vector<TraktorArea> out;
    for (const Deck& d : s.decks) {
        // A full-size deck takes a drop above its transport row only.
        const QRect u = d.full ? QRect(d.box.x(), d.box.y(), d.box.width(), full_parts(s.g).transport_y - 4) : d.box;
        out.push_back({d.letter, px(u)});
    }
    out.push_back({QStringLiteral("prep"), px(s.prep_cell)});
    return out;
}

bool traktor_fits(TraktorLayout layout, QSize size, double scale) {
    const Scene s = checked_scene(layout, size, scale);
    return s.w >= 1000 && s.list.height() >= 90;
}

void paint_traktor(QPainter& p, TraktorLayout layout, double scale) {
    const QSize size(p.device()->width(), p.device()->height());
    const Scene s = checked_scene(layout, size, scale);
    const Px px{kit::scale_or_one(scale)};
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.fillRect(QRect(QPoint(0, 0), size), frame());
    p.fillRect(px(QRect(MARGIN, MARGIN, s.w - 2 * MARGIN, s.h - 2 * MARGIN)), Qt::black);

    // Header: the product, the load meters, the clock.
    p.fillRect(px(s.header), panel());
    text(p, px, s.header.x() + 10, s.header.y() + 7, QStringLiteral("TRAKTOR PRO 4"), 12, TEXT, true);
    text(p, px, s.header.x() + 260, s.header.y() + 9, QStringLiteral("CPU"), 10, DIM, true);
    p.fillRect(px(QRect(s.header.x() + 292, s.header.y() + 11, 60, 8)), QColor(60, 160, 80));
    text(p, px, s.header.x() + 380, s.header.y() + 9, QStringLiteral("MAIN"), 10, DIM, true);
    text(p, px, s.header.right() - 60, s.header.y() + 8, QStringLiteral("22:41"), 11, TEXT);
    if (kit::variant().clutter) {
        text(p, px, s.header.x() + 470, s.header.y() + 9, QStringLiteral("REC"), 10, DIM, true);
        text(p, px, s.header.x() + 520, s.header.y() + 9, QStringLiteral("BAT 98%"), 10, DIM, true);
    }

    if (!s.fx.isEmpty()) {
        p.fillRect(px(s.fx), panel());
        const char* const fx[] = {"FX 1", "DELAY", "REVERB", "FLANGER", "DRY/WET", "FX 2", "GATER", "FILTER", "BEATMASHER", "DRY/WET"};
        const int step = s.fx.width() / 10;
        for (int k = 0; k < 10; ++k) {
            text(p, px, s.fx.x() + 14 + k * step, s.fx.y() + 4, QString::fromLatin1(fx[k]), 9, DIM, true);
            knob(p, px, s.fx.x() + 40 + k * step, s.fx.y() + 32, 10, k);
        }
    }
    if (!s.mixer.isEmpty()) mixer(p, px, s.mixer, s.g, layout == TraktorLayout::normal);
    for (size_t i = 0; i < s.decks.size(); ++i) {
        const Deck& d = s.decks[i];
        p.fillRect(px(d.box), panel());
        if (d.full)
            full_deck(p, px, d, int(i), s.g);
        else
            small_deck(p, px, d, int(i), s.g);
    }

    // Favorites: one cell highlighted, one-pixel lines between the cells.
    p.fillRect(px(s.favorites), panel());
    for (size_t i = 0; i < s.fav_cells.size(); ++i) {
        const QRect& c = s.fav_cells[i].second;
        if (i == 0) p.fillRect(px(c).adjusted(1, 0, -1, 0), SELECTED);
        if (i > 0) p.fillRect(QRect(px(c.x()), px(c.y()), 1, px(c.y() + c.height()) - px(c.y())), Qt::black);
        text(p, px, c.x() + 10, c.y() + 5, s.fav_cells[i].first, 11, TEXT);
    }

    // Browser: the tree (its Preparation playlist is not the Favorites slot) and the list.
    p.fillRect(px(s.tree), panel());
    const char* const tree[] = {"Track Collection", "Playlists", "   Preparation (12)", "   Party Set (40)",
                                "   Warm Up (18)", "Explorer", "History", "Audio Recordings"};
    int ty = s.tree.y() + 6;
    for (const char* item : tree) {
        if (ty + ROW_H > s.tree.bottom()) break;
        text(p, px, s.tree.x() + 10, ty + 3, QString::fromLatin1(item), 11, TEXT);
        ty += ROW_H;
    }
    p.fillRect(px(s.list), panel());
    const int lw = s.list.width();
    const int cols[] = {8, 40, lw * 42 / 100, lw * 66 / 100, lw * 76 / 100, lw * 86 / 100};
    const char* const heads[] = {"#", "Title", "Artist", "BPM", "KEY", "Time"};
    for (int c = 0; c < 6; ++c) text(p, px, s.list.x() + cols[c], s.list.y() + 5, QString::fromLatin1(heads[c]), 10, DIM, true);
    int row = 0;
    for (int ry = s.list.y() + 6 + ROW_H; ry + ROW_H <= s.list.bottom(); ry += ROW_H, ++row) {
        const auto& t = SONGS[(row + 4) % kit::SONG_COUNT];
        if (row == 2) p.fillRect(px(QRect(s.list.x() + 2, ry, lw - 4, ROW_H)), QColor(44, 44, 44));
        const QString cells[] = {QString::number(row + 1), QString::fromLatin1(t[0]), QString::fromLatin1(t[1]),
                                 QStringLiteral("%1.00").arg(118 + row % 9 * 2), QStringLiteral("%1%2").arg(1 + row % 12).arg(row % 2 ? 'A' : 'B'),
                                 QStringLiteral("%1:%2").arg(3 + row % 4).arg(10 + row * 7 % 50)};
        for (int c = 0; c < 6; ++c) text(p, px, s.list.x() + cols[c], ry + 3, cells[c], 11, TEXT);
    }
    p.restore();
}

QImage traktor_picture(TraktorLayout layout, QSize size, double scale) {
    return kit::picture(size, [&](QPainter& p) { paint_traktor(p, layout, scale); });
}

}  // namespace quarlo::test
