#include "look/small_decks.h"

#include "look/pixels.h"
#include "util/log.h"

#include <QHash>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>

namespace quarlo::traktor_view {
namespace {

constexpr quint32 MASK = 0xF0F0F0;
constexpr quint32 PANEL_GREY = 0x101010;

struct SmallDeck {
    QPoint drop;
    int height, top, bottom, width;
};

struct Where {
    int top, bottom, width;
};

QPoint drop_point(int left, int top, int bottom, int right) { return {left + ((right - left) * 45) / 100, (top + bottom) / 2}; }

bool deck_wide(const QImage& img, int left, int right) {
    const int w = right - left;
    return w > 300 && w < 0.6 * img.width();
}

bool readable(const QImage& img, int x, int y) { return x >= 0 && y >= 0 && x < img.width() && y < img.height(); }

}  // namespace

bool _is_line(const QImage& img, int x, int y) {
    if (!_dot(img, x, y, false)) return false;
    int hits = 0;
    for (const int d : {-120, -60, 60, 120}) hits += _dot(img, x + d, y, false);
    return hits >= 3;
}

int _side(const QImage& img, int x, int top, int bottom, int step) {
    const int mid = (top + bottom) / 2;
    const int span = std::max(10, (bottom - top) / 2 - 8);
    while (x >= 3 && x < img.width() - 3) {
        if (_dot(img, x, mid - span, true) && _dot(img, x, mid, true) && _dot(img, x, mid + span, true)) return x;
        x += step;
    }
    return x;
}

bool _play_box(const QImage& img, int left, int top, int bottom, int right) {
    const int width = img.width();
    // The box area: which masked colour fills it, counted in the order the samples are met.
    QHash<quint32, int> counts;
    std::vector<quint32> met;  // colours in the order first met: the first wins a tie
    int total = 0;
    for (int y = top + ((bottom - top) * 55) / 100; y < bottom - 8; y += 2)
        for (int x = left + 22; x < std::min(left + 86, width); x += 2) {
            if (!readable(img, x, y)) continue;
            const quint32 c = _rgb(img, x, y) & MASK;
            if (++counts[c] == 1) met.push_back(c);
            ++total;
        }
    if (total == 0) return false;
    quint32 top_colour = 0;
    int top_count = 0;
    for (const quint32 c : met)
        if (counts.value(c) > top_count) {
            top_count = counts.value(c);
            top_colour = c;
        }
    if (top_colour == PANEL_GREY) return false;
    if (top_count < 0.6 * total) return false;

    // The panel's left edge in the box's colour: a grey stripe, not a button.
    const quint32 box_blue = top_colour & 0xFF;
    int strip = 0, strip_same = 0;
    for (const int dx : {4, 6, 8, 10})
        for (int y = top + 8; y < bottom - 8; y += 3) {
            if (!readable(img, left + dx, y)) continue;
            ++strip;
            strip_same += ((_rgb(img, left + dx, y) & 0xFF) & 0xF0) == box_blue;
        }
    const bool grey_box = ((top_colour >> 8) & 0xFF) == box_blue;
    if (strip > 0 && strip_same > 0.5 * strip && grey_box) return false;

    // The rest of the deck must not be of the box's colour.
    int rest = 0, same = 0;
    for (int y = top + 8; y < bottom - 8; y += 4)
        for (int x = left + 100; x < std::min(right - 8, width); x += 4) {
            if (!readable(img, x, y)) continue;
            ++rest;
            same += (_rgb(img, x, y) & MASK) == top_colour;
        }
    return rest == 0 || same < 0.4 * rest;
}

DeckMap find_small_decks(const QImage& img, int y_end) {
    DeckMap decks;
    std::map<QString, Where> where;
    std::vector<int> unsure;
    const int width = img.width(), height = img.height();
    const int left_col = int(width * 0.17), right_col = int(width * 0.77);

    for (const auto& [col, column_letters] : {std::pair{left_col, QStringLiteral("AC")}, std::pair{right_col, QStringLiteral("BD")}}) {
        QString letters = column_letters;
        std::vector<int> lines;
        for (int y = 3; y < std::min(y_end, height - 3); ++y)
            if (_is_line(img, col, y)) lines.push_back(y);

        std::vector<SmallDeck> found;
        std::vector<int> others;
        size_t i = 0;
        while (i < lines.size()) {
            const int a = lines[i];
            std::vector<size_t> nxt;
            for (size_t j = i + 1; j < lines.size(); ++j)
                if (lines[j] - a > 40) nxt.push_back(j);
            if (!nxt.empty() && lines[nxt.front()] - a > 260) {
                // A tall panel (a full-size deck) at the top of the column takes its upper letter.
                const int distance = lines[nxt.front()] - a;
                if (found.empty() && others.empty() && distance < 600 && !letters.isEmpty()) letters.remove(0, 1);
                i = nxt.front();
                continue;
            }
            std::optional<size_t> lower;
            for (const size_t j : nxt) {
                const int b = lines[j];
                if (b - a > 260) break;
                const int top = a + 1, bottom = b - 1;
                const int left = _side(img, col, top, bottom, -1), right = _side(img, col, top, bottom, +1);
                if (deck_wide(img, left, right) && _play_box(img, left, top, bottom, right)) {
                    found.push_back({drop_point(left, top, bottom, right), bottom - top, top, bottom, right - left});
                    lower = j;
                    break;
                }
            }
            if (lower) {
                i = *lower;
                continue;
            }
            if (!nxt.empty() && found.empty()) {
                const int top = a + 1, bottom = lines[nxt.front()] - 1;
                const int left = _side(img, col, top, bottom, -1), right = _side(img, col, top, bottom, +1);
                if (deck_wide(img, left, right)) others.push_back(bottom - top);
            }
            ++i;
        }

        bool doubtful = false;
        for (const int h : others)
            for (const SmallDeck& f : found) doubtful = doubtful || std::abs(h - f.height) <= 6;
        if (doubtful || found.size() > 2) {
            qCWarning(lcQuarlo, "small decks: unsure in column %d (%d found) — not loading there", col, int(found.size()));
            unsure.push_back(col);
            continue;
        }
        for (int k = 0; k < letters.size() && k < int(found.size()); ++k) {
            const QString letter = letters.mid(k, 1);
            decks.set(letter, found[size_t(k)].drop);
            where[letter] = {found[size_t(k)].top, found[size_t(k)].bottom, found[size_t(k)].width};
        }
    }

    // A small deck brings its neighbour in the same row of the other column.
    const std::array<std::tuple<QString, QString, int>, 4> twins = {{{QStringLiteral("B"), QStringLiteral("A"), left_col},
                                                                      {QStringLiteral("A"), QStringLiteral("B"), right_col},
                                                                      {QStringLiteral("D"), QStringLiteral("C"), left_col},
                                                                      {QStringLiteral("C"), QStringLiteral("D"), right_col}}};
    for (const auto& [have, lost, col] : twins) {
        const auto seen = where.find(have);
        if (seen == where.end() || decks.contains(lost) || std::find(unsure.begin(), unsure.end(), col) != unsure.end()) continue;
        const auto [top, bottom, ws] = seen->second;
        const int left = _side(img, col, top, bottom, -1), right = _side(img, col, top, bottom, +1);
        if (std::abs(right - left - ws) <= std::max(12.0, 0.03 * ws) && _play_box(img, left, top, bottom, right)) {
            const QPoint p = drop_point(left, top, bottom, right);
            decks.set(lost, p);
            qCInfo(lcQuarlo, "small decks: %s found by its twin %s at %s", qUtf8Printable(lost), qUtf8Printable(have),
                   qUtf8Printable(point_text(p)));
        }
    }
    return decks;
}

}  // namespace quarlo::traktor_view
