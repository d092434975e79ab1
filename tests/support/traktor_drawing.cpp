#include "support/traktor_drawing.h"

#include "support/drawing_kit.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cmath>

namespace quarlo::test {
namespace {

constexpr int MARGIN = 6;   // the window's frame around the panels
constexpr int GAP = 3;      // black between two panels
constexpr int EDGE = MARGIN + GAP;
constexpr int HEADER_H = 30;
constexpr int FULL_H = 230;
constexpr int SMALL_H = 80;
constexpr int FAV_H = 24;
constexpr int ROW_H = 20;   // browser rows

// The greys follow the stand-in's variant; black stays black.
QColor panel() { return kit::variant().grey(19); }
QColor frame() { return kit::variant().grey(40); }
QColor button_fill() { return kit::variant().grey(46); }
QColor play_fill() { return kit::variant().grey(58); }
const QColor TEXT(214, 214, 214);
const QColor DIM(150, 150, 150);
const QColor SELECTED(40, 90, 160);

struct Deck {
    QString letter;
    QRect box;  // units
    bool full = true;
    bool loaded = true;
};

// The window's parts in UI units.
struct Scene {
    int w = 0, h = 0;
    QRect header, favorites, tree, list;
    std::vector<Deck> decks;
    QRect prep_cell;
    std::vector<std::pair<QString, QRect>> fav_cells;
};

Scene scene(TraktorLayout layout, QSize size, double scale) {
    Scene s;
    s.w = int(size.width() / scale);
    s.h = int(size.height() / scale);
    const int inner = s.w - 2 * EDGE;
    s.header = QRect(EDGE, EDGE, inner, HEADER_H);
    int y = EDGE + HEADER_H + GAP;
    const int left_w = (inner - GAP) / 2;
    const int right_x = EDGE + left_w + GAP;
    const int right_w = s.w - EDGE - right_x;
    const int row1 = layout == TraktorLayout::small ? SMALL_H : FULL_H;
    const int row2 = layout == TraktorLayout::normal ? FULL_H : SMALL_H;
    const bool full1 = layout != TraktorLayout::small, full2 = layout == TraktorLayout::normal;
    // In the small layouts deck D is empty: a small deck shows SYNC only with a song on it.
    s.decks = {{"A", QRect(EDGE, y, left_w, row1), full1, true},
               {"B", QRect(right_x, y, right_w, row1), full1, true},
               {"C", QRect(EDGE, y + row1 + GAP, left_w, row2), full2, true},
               {"D", QRect(right_x, y + row1 + GAP, right_w, row2), full2, full2}};
    y += row1 + GAP + row2 + GAP;
    s.favorites = QRect(EDGE, y, inner, FAV_H);
    const QStringList names = {"Collection", "Party Set", "Preparation", "History", "Explorer", "Warm Up", "Sets 2024", "Remix"};
    const int cell = inner / int(names.size());
    for (int i = 0; i < names.size(); ++i) {
        const QRect r(EDGE + i * cell, y, i + 1 == names.size() ? inner - i * cell : cell, FAV_H);
        s.fav_cells.emplace_back(names[i], r);
        if (names[i] == QLatin1String("Preparation")) s.prep_cell = r;
    }
    y += FAV_H + GAP;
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

void waveform(QPainter& p, const Px& px, const QRect& u, int seed) {
    kit::waveform(p, px, u, seed, QColor(222, 130, 40), QColor(70, 140, 220));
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

using kit::SONGS;

void full_deck(QPainter& p, const Px& px, const Deck& d, int i) {
    const QRect& b = d.box;
    text(p, px, b.x() + 8, b.y() + 5, QStringLiteral("DECK ") + d.letter, 10, DIM, true);
    text(p, px, b.x() + 70, b.y() + 4, QString::fromLatin1(SONGS[i][0]), 12, TEXT);
    text(p, px, b.x() + 70, b.y() + 20, QString::fromLatin1(SONGS[i][1]), 11, DIM);
    text(p, px, b.right() - 150, b.y() + 4, QStringLiteral("KEY"), 10, DIM, true);
    text(p, px, b.right() - 118, b.y() + 4, QStringLiteral("8A"), 11, TEXT);
    text(p, px, b.right() - 70, b.y() + 4, QStringLiteral("%1.00").arg(122 + 2 * i), 11, TEXT);
    waveform(p, px, QRect(b.x() + 6, b.y() + 38, b.width() - 12, 34), i);
    button(p, px, QRect(b.x() + 6, b.y() + 78, 44, 17), QStringLiteral("SYNC"));
    button(p, px, QRect(b.x() + 54, b.y() + 78, 60, 17), QStringLiteral("MASTER"));
    text(p, px, b.x() + 126, b.y() + 80, QStringLiteral("+0.0%"), 10, DIM);
    if (kit::variant().clutter) {
        button(p, px, QRect(b.x() + 176, b.y() + 78, 40, 17), QStringLiteral("FLUX"));
        button(p, px, QRect(b.x() + 220, b.y() + 78, 36, 17), QStringLiteral("REV"));
        text(p, px, b.right() - 150, b.y() + 20, QStringLiteral("-01:23"), 10, DIM);
    }
    waveform(p, px, QRect(b.x() + 6, b.y() + 104, b.width() - 12, 52), i + 7);
    button(p, px, QRect(b.x() + 6, b.y() + 168, 44, 19), QStringLiteral("CUE"));
    button(p, px, QRect(b.x() + 54, b.y() + 168, 44, 19), QStringLiteral("CUP"));
    play_box(p, px, QRect(b.x() + 102, b.y() + 168, 44, 19));
    int x = b.x() + 170;
    for (const char* loop : {"1", "2", "4", "8", "16", "32"}) {
        button(p, px, QRect(x, b.y() + 168, 26, 19), QString::fromLatin1(loop));
        x += 30;
    }
    button(p, px, QRect(x + 10, b.y() + 168, 34, 19), QStringLiteral("IN"));
    button(p, px, QRect(x + 48, b.y() + 168, 40, 19), QStringLiteral("OUT"));
}

void small_deck(QPainter& p, const Px& px, const Deck& d, int i) {
    const QRect& b = d.box;
    text(p, px, b.x() + 8, b.y() + 6, d.letter, 12, DIM, true);
    if (d.loaded) {
        text(p, px, b.x() + 28, b.y() + 6, QString::fromLatin1(SONGS[i][0]) + QStringLiteral(" - ") + QString::fromLatin1(SONGS[i][1]), 11, TEXT);
        button(p, px, QRect(b.right() - 120, b.y() + 6, 44, 17), QStringLiteral("SYNC"));
        button(p, px, QRect(b.right() - 72, b.y() + 6, 64, 17), QStringLiteral("MASTER"));
        waveform(p, px, QRect(b.x() + 90, b.y() + 50, b.width() - 100, 22), i);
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
        const QRect u = d.full ? QRect(d.box.x(), d.box.y(), d.box.width(), 168 - 24) : d.box;
        out.push_back({d.letter, px(u)});
    }
    out.push_back({QStringLiteral("prep"), px(s.prep_cell)});
    return out;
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

    for (size_t i = 0; i < s.decks.size(); ++i) {
        const Deck& d = s.decks[i];
        p.fillRect(px(d.box), panel());
        if (d.full)
            full_deck(p, px, d, int(i));
        else
            small_deck(p, px, d, int(i));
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
