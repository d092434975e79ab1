/*
 * Finds drop points in a picture of Serato's window by the colour of its pixels. For the decks it
 * fills connected blue regions, keeps the button-sized squares near the window's sides, and looks
 * for dark squares where a side has no blue one; the drop point lies a fixed way inward from the
 * square chosen. For the prepare list it starts from a recognised word in the right half and
 * follows the blue tab left of it down to the list. Nothing is kept between calls.
 */
#include "look/serato_view.h"

#include "look/reader_words.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace quarlo::traktor_view {
namespace {

QImage rgb32(const QImage& img) { return img.format() == QImage::Format_RGB32 ? img : img.convertToFormat(QImage::Format_RGB32); }

// Read access to an RGB32 picture's bytes: blue, green, red at y × bpl + 4 × x.
struct Pixels {
    // Borrowed from the QImage: the picture must stay alive and unchanged while this is used,
    // which is why callers keep it in a named local. at() checks no range, so coordinates must be
    // tested first.
    const uchar* buf;
    qsizetype bpl;
    int W, H;
    const uchar* at(int x, int y) const { return buf + qsizetype(y) * bpl + 4 * qsizetype(x); }
    bool blue(int x, int y) const {
        const uchar* p = at(x, y);
        return _serato_blue(p[0], p[1], p[2]);
    }
    bool black(int x, int y) const {
        const uchar* p = at(x, y);
        return std::max({p[0], p[1], p[2]}) < 20;
    }
};

// One filled region: the bounding box of the pixels taken and how many were taken.
struct Region {
    int l, t, r, b, n = 0;
    bool cut = false;
    // The box's edges are inclusive, hence the + 1: l = 10 and r = 33 make a width of 24.
    SeratoSquare square() const { return {l, t, r - l + 1, b - t + 1}; }
};

// A key-lock button's shape: a filled square of 22 to 38 pixels reaching into the outer 3.5 % of
// the window on either side.
bool button_shaped(const Region& g, int W) {
    const SeratoSquare s = g.square();
    // More than half of the box must be filled, so a thin frame or a diagonal fails: a 24 × 24 box
    // needs at least 289 pixels. In a window 1920 wide, the left edge must be at most 67 or the
    // right edge at least 1853.
    return s.w >= 22 && s.w <= 38 && s.h >= 22 && s.h <= 38 && std::abs(s.w - s.h) <= 6 && 2 * qint64(g.n) > qint64(s.w) * s.h &&
           (g.l < 0.035 * W || g.r > 0.965 * W);
}

const std::pair<int, int> STEPS[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};

}  // namespace

// Takes the bytes in the picture's order, blue first. (200, 120, 40) passes; greys and white fail
// because blue must lead red by more than 80.
bool _serato_blue(int b, int g, int r) { return b > 150 && b - r > 80 && g > 70; }

DeckMap find_serato_decks(const QImage& picture) {
    if (picture.isNull()) return {};
    const QImage img = rgb32(picture);
    const Pixels px{img.constBits(), img.bytesPerLine(), img.width(), img.height()};
    const int W = px.W, H = px.H;
    const int y0 = 45, y1 = int(0.75 * H);
    std::vector<uint8_t> seen(std::size_t(W) * std::size_t(H), 0);
    auto mark = [&](int x, int y) -> uint8_t& { return seen[std::size_t(y) * std::size_t(W) + std::size_t(x)]; };
    std::vector<SeratoSquare> squares;
    std::vector<std::pair<int, int>> stack;
    // Starting points lie three pixels apart each way: a square of 22 pixels cannot slip between
    // them, and only a ninth of the pixels is tested.
    for (int y = y0; y < y1; y += 3)
        for (int x = 0; x < W; x += 3) {
            if (mark(x, y) || !px.blue(x, y)) continue;
            Region g{x, y, x, y};
            stack.assign(1, {x, y});
            mark(x, y) = 1;
            // The largest button has 38 × 38 = 1444 pixels, so a region stopped at 4000 cannot fit
            // a button's box and is rejected below.
            while (!stack.empty() && g.n < 4000) {
                const auto [a, b] = stack.back();
                stack.pop_back();
                ++g.n;
                g.l = std::min(g.l, a), g.r = std::max(g.r, a), g.t = std::min(g.t, b), g.b = std::max(g.b, b);
                for (const auto& [sx, sy] : STEPS) {
                    const int na = a + sx, nb = b + sy;
                    if (na < 0 || na >= W || nb < y0 || nb >= H || mark(na, nb) || !px.blue(na, nb)) continue;
                    // Marked when pushed, not when popped, so that no pixel gets onto the stack
                    // twice.
                    mark(na, nb) = 1;
                    stack.emplace_back(na, nb);
                }
            }
            if (button_shaped(g, W)) squares.push_back(g.square());
        }

    const int half = floor_div(W, 2);
    const bool has_l = std::any_of(squares.begin(), squares.end(), [&](const SeratoSquare& s) { return s.x < half; });
    const bool has_r = std::any_of(squares.begin(), squares.end(), [&](const SeratoSquare& s) { return s.x >= half; });
    // A dark square is taken only for a side without a blue one, so it never competes with a lit
    // button.
    if (!has_l || !has_r)
        for (const SeratoSquare& s : _serato_keylock_off(px.buf, px.bpl, W, H, y0, y1))
            if ((s.x < half && !has_l) || (s.x >= half && !has_r)) squares.push_back(s);
    if (squares.empty()) return {};

    // The highest square sets the row: with top = 100, squares starting below 115 are dropped.
    const int top = std::min_element(squares.begin(), squares.end(), [](auto& a, auto& b) { return a.y < b.y; })->y;
    std::vector<SeratoSquare> left, right;
    for (const SeratoSquare& s : squares) {
        if (std::abs(s.y - top) > 15) continue;
        (s.x < half ? left : right).push_back(s);
    }
    // The inward offset shrinks with a narrow window: at a width of 1000 it is at most 150.
    const int dx = std::min(SE_DX, int(0.15 * W));
    DeckMap out;
    if (!left.empty()) {
        const SeratoSquare s = *std::min_element(left.begin(), left.end());
        // Measured from the button's inner edge: x = 10, y = 100, a 24 × 24 square and dx = 150
        // give (184, 112).
        out.set(QStringLiteral("A"), QPoint(s.x + s.w + dx, s.y + floor_div(s.h, 2)));
    }
    if (!right.empty()) {
        const SeratoSquare s = *std::max_element(right.begin(), right.end());
        out.set(QStringLiteral("B"), QPoint(s.x - dx, s.y + floor_div(s.h, 2)));
    }
    return out;
}

std::vector<SeratoSquare> _serato_keylock_off(const uchar* buf, qsizetype bpl, int W, int H, int y0, int y1) {
    if (!buf || W <= 0 || H <= 0) return {};
    y0 = std::max(0, y0);
    const Pixels px{buf, bpl, W, H};
    // At a width of 1920 the strip is 115 columns, enough for the widest button that starts within
    // the outer 3.5 %.
    const int strip = int(0.06 * W);
    std::vector<SeratoSquare> found;
    std::vector<std::pair<int, int>> stack;
    for (const auto& [lo, hi] : {std::pair{0, strip}, std::pair{W - strip, W}}) {
        const int sw = hi - lo;
        if (sw <= 0) continue;
        std::vector<uint8_t> seen(std::size_t(sw) * std::size_t(H), 0);
        auto mark = [&](int x, int y) -> uint8_t& { return seen[std::size_t(y) * std::size_t(sw) + std::size_t(x - lo)]; };
        for (int y = y0; y < std::min(y1, H); y += 3)
            for (int x = lo; x < hi; x += 3) {
                if (mark(x, y) || !px.black(x, y)) continue;
                Region g{x, y, x, y};
                stack.assign(1, {x, y});
                mark(x, y) = 1;
                while (!stack.empty()) {
                    const auto [a, b] = stack.back();
                    stack.pop_back();
                    if (++g.n > 2000) {
                        g.cut = true;
                        break;
                    }
                    g.l = std::min(g.l, a), g.r = std::max(g.r, a), g.t = std::min(g.t, b), g.b = std::max(g.b, b);
                    for (const auto& [sx, sy] : STEPS) {
                        const int na = a + sx, nb = b + sy;
                        if (na >= lo && na < hi && nb >= y0 && nb < H) {
                            if (!mark(na, nb) && px.black(na, nb)) {
                                mark(na, nb) = 1;
                                stack.emplace_back(na, nb);
                            }
                        } else if (na >= 0 && na < W && nb >= y0) {
                            // Black that goes on past the strip's inner side or off the bottom is
                            // part of something larger than a button.
                            g.cut = true;
                        }
                    }
                }
                if (g.cut) g.n = std::min(g.n, 2000);
                if (g.cut || !button_shaped(g, W)) continue;
                // The dark square must also hold at least 15 light, nearly neutral pixels; a plain
                // black patch has none and is dropped.
                int grey = 0;
                for (int yy = g.t; yy <= g.b; ++yy)
                    for (int xx = g.l; xx <= g.r; ++xx) {
                        const uchar* p = px.at(xx, yy);
                        const int b = p[0], gr = p[1], r = p[2];
                        if (r >= 128 && r <= 200 && std::abs(r - gr) < 12 && std::abs(r - b) < 12) ++grey;
                    }
                if (grey >= 15) found.push_back(g.square());
            }
    }
    // A button in the off state is the middle one of a column of like squares (the deck header's
    // other buttons): one 24 to 44 rows above it and one as far below, within 4 columns.
    auto near = [&](const SeratoSquare& s, int dy) {
        return std::any_of(found.begin(), found.end(), [&](const SeratoSquare& o) {
            // `dy` picks the direction: with dy = -1, a square at y = 70 counts as 30 above one at
            // y = 100.
            const int d = (o.y - s.y) * dy;
            return std::abs(o.x - s.x) <= 4 && d >= 24 && d <= 44;
        });
    };
    std::vector<SeratoSquare> out;
    for (const SeratoSquare& s : found)
        if (near(s, -1) && near(s, +1)) out.push_back(s);
    return out;
}

std::optional<QPoint> find_serato_prepare(const QImage& picture, const std::vector<OcrWord>& all) {
    if (picture.isNull()) return std::nullopt;
    const QImage img = rgb32(picture);
    const Pixels px{img.constBits(), img.bytesPerLine(), img.width(), img.height()};
    const int W = px.W, H = px.H, half = floor_div(W, 2);
    for (const OcrWord& w : usable_words(all)) {
        // "History" in Serato's languages: History, HISTORIAL, Historique, …
        if (!w.text.toLower().startsWith(QLatin1String("hist")) || w.x < half) continue;
        const qint64 row_end = std::min<qint64>(H, qint64(w.y) + w.h + 8);
        // Tries every second row from 8 above the word to 8 below it, since a single row may miss
        // the blue. The sums are 64-bit so that extreme word positions cannot overflow.
        for (qint64 cy = std::max<qint64>(0, qint64(w.y) - 8); cy < row_end; cy += 2) {
            const int y = int(cy);
            int bx = w.x - 6;
            // The walk left ends at most 130 pixels from the word; reaching `stop` means this row
            // has no tab.
            const int stop = std::max(0, w.x - 130);
            while (bx > stop && (bx >= W || !px.blue(bx, y))) --bx;
            if (bx <= stop) continue;
            int x0 = bx;
            while (x0 > 0 && px.blue(x0 - 1, y)) --x0;
            if (bx - x0 < 35) continue;  // a narrower blue run is not the open tab
            int y1 = y;
            // The middle column of the blue run is followed down to find the tab's lower edge.
            const int mid = floor_div(x0 + bx, 2);
            while (y1 + 1 < H && px.blue(mid, y1 + 1)) ++y1;
            // The list under the tab must be inside the picture: a point off it would drop the
            // song on whatever lies there.
            if (y1 + 60 >= H) return std::nullopt;
            // With H = 1080, a tab ending at row 1019 still gives a point on the last row, 1079.
            return QPoint(half, y1 + 60);
        }
    }
    return std::nullopt;
}

}  // namespace quarlo::traktor_view
