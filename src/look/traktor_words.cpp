#include "look/traktor_words.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>

namespace quarlo::traktor_view {
namespace {

// Floor division, as the layout rules are written.
int half(int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

std::vector<QPoint> labels(const std::vector<OcrWord>& words, QLatin1String label) {
    std::vector<QPoint> out;
    for (const OcrWord& w : words)
        if (w.text.toUpper() == label) out.emplace_back(w.x, w.y);
    return out;
}

}  // namespace

const QRegularExpression PREP_RE(QStringLiteral("^PREP[AE]R[AE]TION"), QRegularExpression::CaseInsensitiveOption);

std::optional<QPoint> find_prep(const std::vector<OcrWord>& words) {
    std::vector<size_t> order(words.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return words[a].y < words[b].y; });
    for (const size_t i : order) {
        const OcrWord& c = words[i];
        if (!PREP_RE.match(c.text).hasMatch()) continue;
        // A playlist in the tree shows its count in parentheses right after its name.
        const bool counted = std::any_of(words.begin(), words.end(), [&](const OcrWord& o) {
            const int gap = o.x - (c.x + c.w);
            return o.text.startsWith(QLatin1Char('(')) && std::abs(o.y - c.y) <= 6 && gap >= 0 && gap < 25;
        });
        if (counted) continue;
        std::vector<const OcrWord*> row;
        for (const OcrWord& o : words)
            if (std::abs(o.y - c.y) <= 6 && o.x != c.x) row.push_back(&o);
        // The header row names the product and its load meter.
        const bool header = std::any_of(row.begin(), row.end(), [](const OcrWord* o) {
            const QString up = o->text.toUpper();
            return up == QLatin1String("CPU") || up == QLatin1String("TRAKTOR");
        });
        if (header || row.size() < 3) continue;
        const auto [lo, hi] = std::minmax_element(row.begin(), row.end(), [](const OcrWord* a, const OcrWord* b) { return a->x < b->x; });
        if ((*hi)->x - (*lo)->x > 500) return QPoint(c.x + half(c.w), c.y + half(c.h));
    }
    return std::nullopt;
}

QPoint _drop_point(QPoint sync, int right, const std::vector<QPoint>& cues) {
    const int sx = sync.x(), sy = sync.y();
    std::optional<int> cue_top;
    for (const QPoint& c : cues)
        if (c.y() > sy && c.y() < sy + 400 && c.x() >= sx - 20 && c.x() < right) cue_top = std::min(cue_top.value_or(c.y()), c.y());
    const int top = sy - DECK_TOP;
    const int bottom = cue_top ? *cue_top - DECK_BOTTOM : sy + 2 * DECK_DY + DECK_TOP;
    return {sx + DECK_DX, half(top + bottom)};
}

DeckMap _merge(const std::vector<OcrWord>& words, const DeckMap& small, int width) {
    std::vector<QPoint> syncs = labels(words, QLatin1String("SYNC"));
    std::stable_sort(syncs.begin(), syncs.end(), [](QPoint a, QPoint b) { return a.x() != b.x() ? a.x() < b.x() : a.y() < b.y(); });
    const std::vector<QPoint> cues = labels(words, QLatin1String("CUE"));
    std::vector<QPoint> smalls;
    for (const auto& item : small) smalls.push_back(item.second);

    const int middle = half(width);
    auto left = [&](int x) { return x < middle; };
    auto same = [&](QPoint p, QPoint q) { return left(p.x()) == left(q.x()); };

    struct Span {
        QPoint sync;
        int top, bottom;
    };
    std::vector<QPoint> points;
    std::vector<Span> spans;
    for (const QPoint& s : syncs) {
        std::optional<int> next_sync;
        for (const QPoint& o : syncs)
            if (std::abs(o.y() - s.y()) <= 15 && o.x() > s.x()) next_sync = std::min(next_sync.value_or(o.x()), o.x());
        const int right = next_sync ? *next_sync - 20 : width;
        std::optional<int> cue_top;
        for (const QPoint& c : cues)
            if (c.x() >= s.x() - 20 && c.x() < right && c.y() - s.y() > 0 && c.y() - s.y() < 300)
                cue_top = std::min(cue_top.value_or(c.y()), c.y());
        if (cue_top) {
            points.push_back(_drop_point(s, right, cues));
            spans.push_back({s, s.y() - DECK_TOP - 10, *cue_top + 60});
            continue;
        }
        // SYNC without a CUE row, as a loaded small deck shows it: its panel point stands for it.
        const bool panel = std::any_of(smalls.begin(), smalls.end(), [&](QPoint q) { return same(s, q) && std::abs(s.y() - q.y()) < 60; });
        if (!panel) points.push_back(_drop_point(s, right, cues));
    }
    for (const QPoint& q : smalls) {
        // Inner rows of a full-size deck can look like a small deck.
        const bool inner = std::any_of(spans.begin(), spans.end(), [&](const Span& sp) { return same(sp.sync, q) && sp.top < q.y() && q.y() < sp.bottom; });
        if (!inner) points.push_back(q);
    }

    std::vector<QPoint> ordered = points;
    std::stable_sort(ordered.begin(), ordered.end(), [](QPoint a, QPoint b) { return a.y() < b.y(); });
    DeckMap out;
    for (const QPoint& p : ordered) {
        const bool above = std::any_of(points.begin(), points.end(), [&](QPoint q) { return same(p, q) && q.y() < p.y() - 60; });
        const QString letter = left(p.x()) ? (above ? QStringLiteral("C") : QStringLiteral("A")) : (above ? QStringLiteral("D") : QStringLiteral("B"));
        if (!out.contains(letter)) out.set(letter, p);
    }
    // A and B far apart in height: the lower one is in the second row.
    const auto a = out.find(QStringLiteral("A")), b = out.find(QStringLiteral("B"));
    if (a && b && std::abs(a->y() - b->y()) > 150) {
        const QString from = a->y() > b->y() ? QStringLiteral("A") : QStringLiteral("B");
        const QString to = from == QLatin1String("A") ? QStringLiteral("C") : QStringLiteral("D");
        if (!out.contains(to)) {
            const QPoint p = *out.find(from);
            out.erase(from);
            out.set(to, p);
        }
    }
    return out;
}

}  // namespace quarlo::traktor_view
