#include "look/pixels.h"

#include <algorithm>

namespace quarlo::traktor_view {
namespace {

struct Channels {
    int r, g, b, spread;
};

Channels channels(const QImage& img, int x, int y) {
    const QRgb p = _rgb(img, x, y);
    const int r = int((p >> 16) & 255), g = int((p >> 8) & 255), b = int(p & 255);
    return {r, g, b, std::max({r, g, b}) - std::min({r, g, b})};
}

bool inside(const QImage& img, int x, int y) { return x >= 0 && y >= 0 && x < img.width() && y < img.height(); }

bool dark(int grey) { return grey >= 0 && grey <= 4; }

}  // namespace

int _gray(const QImage& img, int x, int y) {
    const Channels c = channels(img, x, y);
    return c.spread < 6 ? c.r : -1;
}

int _safe_gray(const QImage& img, int x, int y) { return inside(img, x, y) ? _gray(img, x, y) : -1; }

bool _lit(const QImage& img, int x, int y) {
    const Channels c = channels(img, x, y);
    return std::max({c.r, c.g, c.b}) >= 30 && c.spread >= 12;
}

bool _thick_dot(const QImage& img, int x, int y, bool vertical) {
    const int dx = vertical ? 1 : 0, dy = vertical ? 0 : 1;
    auto run = [&](int sign) {
        int n = 0;
        while (n < 6 && dark(_safe_gray(img, x + sign * dx * (n + 1), y + sign * dy * (n + 1)))) ++n;
        return n;
    };
    const int a = run(-1), b = run(+1);
    const int length = a + b + 1;
    if (length < 3 || length > 5 || a - b < 0 || a - b > 1) return false;
    auto plain = [&](int sign, int n) {
        for (int d = n + 2; d <= n + 4; ++d) {
            const int g = _safe_gray(img, x + sign * dx * d, y + sign * dy * d);
            if (g < 13 || g > 70) return false;
        }
        return true;
    };
    auto lit = [&](int sign, int n) {
        for (int d = n + 2; d <= n + 4; ++d) {
            const int px = x + sign * dx * d, py = y + sign * dy * d;
            if (!inside(img, px, py) || !_lit(img, px, py)) return false;
        }
        return true;
    };
    const bool plain_neg = plain(-1, a), plain_pos = plain(+1, b);
    if (plain_neg && plain_pos) return true;
    if (vertical) return false;
    return (plain_neg && lit(+1, b)) || (plain_pos && lit(-1, a));
}

bool _dot(const QImage& img, int x, int y, bool vertical) {
    if (x - 3 < 0 || x + 3 >= img.width() || y - 3 < 0 || y + 3 >= img.height()) return false;
    if (_gray(img, x, y) > 4) return false;
    if (_thick_dot(img, x, y, vertical)) return true;
    const int dx = vertical ? 1 : 0, dy = vertical ? 0 : 1;
    if (_gray(img, x - dx, y - dy) <= 4 && _gray(img, x + dx, y + dy) <= 4) return false;
    const int g1 = _gray(img, x - 3 * dx, y - 3 * dy), g2 = _gray(img, x + 3 * dx, y + 3 * dy);
    if (g1 >= 15 && g2 >= 15) return true;
    if (vertical) return false;
    return (g1 >= 15 && _lit(img, x + 3 * dx, y + 3 * dy)) || (g2 >= 15 && _lit(img, x - 3 * dx, y - 3 * dy));
}

}  // namespace quarlo::traktor_view
