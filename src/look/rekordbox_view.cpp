#include "look/rekordbox_view.h"

#include "look/reader_words.h"

#include <QRegularExpression>
#include <algorithm>
#include <cstdlib>
#include <limits>

namespace quarlo::traktor_view {
namespace {

bool one_of(const QString& t, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (t == QLatin1String(n)) return true;
    return false;
}

bool starts_with_one_of(const QString& t, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (t.startsWith(QLatin1String(n))) return true;
    return false;
}

// The count word, "(12" of "(12 Tracks)": the recogniser sometimes reads a zero as the letter O.
// Only ASCII digits are counted; Rekordbox writes no other.
const QRegularExpression COUNT_RE(QStringLiteral("^\\(([0-9Oo]+)$"));

bool less_xy(const QPoint& a, const QPoint& b) { return a.x() != b.x() ? a.x() < b.x() : a.y() < b.y(); }

}  // namespace

DeckMap find_rekordbox_decks(const std::vector<OcrWord>& all, int width) {
    const std::vector<OcrWord> words = usable_words(all);
    std::vector<QPoint> anchors;
    for (const OcrWord& key : words) {
        if (!upper_is(key, QLatin1String("KEY"))) continue;
        const bool paired = std::any_of(words.begin(), words.end(), [&](const OcrWord& s) {
            return upper_is(s, QLatin1String("SYNC")) && beside(key, s, 6, 0, 40, true);
        });
        if (paired) anchors.emplace_back(key.x, key.y);
    }
    if (anchors.empty()) return find_rekordbox_export_players(all, width);

    const int half = floor_div(width, 2);
    const int top = std::min_element(anchors.begin(), anchors.end(), [](QPoint a, QPoint b) { return a.y() < b.y(); })->y();
    std::vector<QPoint> row;
    for (const QPoint& a : anchors)
        if (std::abs(a.y() - top) <= 15) row.push_back(a);
    std::sort(row.begin(), row.end(), less_xy);

    if (row.size() == 1) {
        // The other deck's KEY was not read; its BEAT label, a fixed step right of where KEY
        // would be, stands in for it when it lies on the other half at the same height.
        const QPoint lone = row.front();
        const bool left = lone.x() < half;
        const int mirror = left ? lone.x() + half : lone.x() - half;
        std::optional<QPoint> best;
        for (const OcrWord& w : words) {
            if (w.text != QLatin1String("BEAT")) continue;
            const QPoint derived(w.x - RB_BEAT_DX, w.y + 5);
            if (std::abs(derived.y() - lone.y()) > 15 || (derived.x() < half) == left) continue;
            if (!best || std::abs(derived.x() - mirror) < std::abs(best->x() - mirror)) best = derived;
        }
        if (best) {
            row.push_back(*best);
            std::sort(row.begin(), row.end(), less_xy);
        }
    }

    const QPoint offset(RB_DX, RB_DY);
    DeckMap out;
    if (row.size() >= 2) {
        out.set(QStringLiteral("A"), row.front() + offset);
        out.set(QStringLiteral("B"), row.back() + offset);
    } else {
        out.set(row.front().x() < half ? QStringLiteral("A") : QStringLiteral("B"), row.front() + offset);
    }
    return out;
}

DeckMap find_rekordbox_export_players(const std::vector<OcrWord>& all, int width) {
    const std::vector<OcrWord> words = usable_words(all);
    const auto label = std::find_if(words.begin(), words.end(), [](const OcrWord& w) {
        return upper_is(w, QLatin1String("EXPORT")) && w.x < 200 && w.y < 150;
    });
    if (label == words.end()) return {};
    const int ey = label->y;

    int browser = 1000000;
    for (const OcrWord& w : words)
        if (one_of(w.text, {"Collection", "Preview", "Artwork"}) && w.y > ey) browser = std::min(browser, w.y);
    // FULL BROWSER: the list starts right under the top bar and no player is shown.
    if (browser - ey < 90) return {};

    const int x = int(width * 0.45);
    DeckMap out;
    out.set(QStringLiteral("A"), QPoint(x, ey + 85));

    // Player B (2 PLAYER) is drawn upside down at the bottom of the deck area: its MEMORY row is
    // a second MEMORY label far below player A's, its MASTER row a second MASTER label.
    std::vector<int> memory, master;
    for (const OcrWord& w : words) {
        if (w.y <= ey || w.y >= browser) continue;
        if (upper_is(w, QLatin1String("MEMORY")) && w.x < width * 0.6) memory.push_back(w.y);
        if (upper_is(w, QLatin1String("MASTER")) && w.x > width * 0.6) master.push_back(w.y);
    }
    std::sort(memory.begin(), memory.end());
    std::sort(master.begin(), master.end());
    if (memory.size() >= 2 && memory.back() - memory.front() > 150)
        out.set(QStringLiteral("B"), QPoint(x, memory.back() + 65));
    else if (master.size() >= 2 && master.back() - master.front() > 150)
        out.set(QStringLiteral("B"), QPoint(x, master.back() - 40));
    return out;
}

std::optional<QPoint> find_rekordbox_taglist(const std::vector<OcrWord>& all) {
    std::vector<OcrWord> words = usable_words(all);
    std::vector<OcrWord> by_y = words;
    std::stable_sort(by_y.begin(), by_y.end(), [](const OcrWord& a, const OcrWord& b) { return a.y < b.y; });
    // "Tag List": the browser's lone TAG toggle has no "list" beside it.
    const auto header = std::find_if(by_y.begin(), by_y.end(), [&](const OcrWord& tag) {
        if (tag.text.toLower() != QLatin1String("tag")) return false;
        return std::any_of(words.begin(), words.end(), [&](const OcrWord& l) {
            return l.text.toLower() == QLatin1String("list") && beside(tag, l, 6, 0, 20, false);
        });
    });
    if (header == by_y.end()) return std::nullopt;
    std::optional<int> row_y;
    for (const OcrWord& w : words) {
        const int dy = w.y - header->y;
        if (one_of(w.text, {"Preview", "Artwork", "Track", "Artist", "BPM", "Genre"}) && dy > 8 && dy < 60 && w.x > header->x)
            row_y = row_y ? std::min(*row_y, w.y) : w.y;
    }
    return QPoint(header->x + 480, row_y.value_or(header->y + 25) + 30);
}

std::optional<BrowserState> find_rekordbox_browser(const std::vector<OcrWord>& all) {
    const std::vector<OcrWord> words = usable_words(all);
    std::vector<std::pair<int, int>> counts;  // (y, N)
    std::vector<int> hints;
    for (const OcrWord& w : words) {
        if (const auto m = COUNT_RE.match(w.text); m.hasMatch()) {
            const bool line = std::any_of(words.begin(), words.end(), [&](const OcrWord& o) {
                return o.text.toLower().startsWith(QLatin1String("trac")) && beside(w, o, 6, 0, 20, false);
            });
            QString digits = m.captured(1);
            digits.replace(QLatin1Char('O'), QLatin1Char('0')).replace(QLatin1Char('o'), QLatin1Char('0'));
            bool ok = false;
            const int n = digits.toInt(&ok);
            if (line && ok) counts.emplace_back(w.y, n);
        }
        if (w.text == QLatin1String("Search")) {
            const bool box = std::any_of(words.begin(), words.end(),
                                         [&](const OcrWord& o) { return o.text == QLatin1String("within") && beside(w, o, 6, 0, 20, false); });
            if (box) hints.push_back(w.y);
        }
    }
    if (counts.empty() && hints.empty()) return std::nullopt;

    // The lowest count line is the main list's: the Tag List above it has a header row of its own.
    BrowserState state;
    int y = 0;
    if (!counts.empty()) {
        const auto line = *std::max_element(counts.begin(), counts.end());
        y = line.first;
        state.count = line.second;
    } else {
        y = *std::max_element(hints.begin(), hints.end());
    }
    std::optional<int> hy;
    for (const OcrWord& w : words) {
        const int dy = w.y - y;
        if (starts_with_one_of(w.text, {"Preview", "Artwork", "Track", "Artist", "BPM", "Rating"}) && dy > 8 && dy < 50)
            hy = hy ? std::min(*hy, w.y) : w.y;
    }
    if (!hy) return state;
    // "lime" and "Tirne" are how the recogniser misreads "Time".
    const auto time = std::find_if(words.begin(), words.end(), [&](const OcrWord& w) {
        return one_of(w.text, {"Time", "lime", "Tirne"}) && std::abs(w.y - *hy) <= 8;
    });
    if (time == words.end()) {
        state.no_time = true;
        return state;
    }
    state.row = QPoint(time->x + 30, *hy + 24);
    return state;
}

bool rekordbox_row_selected(const QImage& picture, QPoint row) {
    if (picture.isNull()) return false;
    const QImage img = picture.format() == QImage::Format_RGB32 ? picture : picture.convertToFormat(QImage::Format_RGB32);
    const uchar* bits = img.constBits();
    const qsizetype bpl = img.bytesPerLine();
    int total = 0, blue = 0;
    for (int dx = -60; dx <= 60; dx += 6)
        for (const int dy : {-3, 0, 3}) {
            // 64-bit sums: a point from a damaged look must not wrap into the picture.
            const qint64 px = qint64(row.x()) + dx, py = qint64(row.y()) + dy;
            if (px < 0 || py < 0 || px >= img.width() || py >= img.height()) continue;
            const uchar* p = bits + py * bpl + 4 * px;  // blue, green, red
            ++total;
            if (int(p[0]) - int(p[2]) > 100) ++blue;
        }
    return total > 0 && 2 * blue >= total;
}

}  // namespace quarlo::traktor_view
