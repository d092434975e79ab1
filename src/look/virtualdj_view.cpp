#include "look/virtualdj_view.h"

#include "look/reader_words.h"
#include "util/log.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <tuple>

namespace quarlo::traktor_view {
namespace {

const QString A = QStringLiteral("A"), B = QStringLiteral("B");

// Halves go to the even neighbour.
int rounded(double v) { return int(std::nearbyint(v)); }

QString side_of(int x, int w, int width) { return x + w / 2.0 < width / 2.0 ? A : B; }

struct Hit {
    QString label, side;
    int x, y, w;
};

// "['A', 'B']", as the log writes a list of letters.
QString letters_text(const DeckMap& decks) {
    QStringList letters;
    for (const auto& [letter, p] : decks) letters << QStringLiteral("'%1'").arg(letter);
    letters.sort();
    return QLatin1Char('[') + letters.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// A before B, whatever order the sides were found in.
DeckMap ordered(const DeckMap& decks) {
    DeckMap out;
    for (const QString& side : {A, B})
        if (const auto p = decks.find(side)) out.set(side, *p);
    return out;
}

}  // namespace

DeckMap find_vdj_decks(const std::vector<OcrWord>& words, int width, int height) {
    std::vector<Hit> hits;
    for (const OcrWord& w : usable_words(words)) {
        const QString label = w.text.toUpper();
        if (label != QLatin1String("CUE") && label != QLatin1String("SYNC") && label != QLatin1String("IN") && label != QLatin1String("OUT"))
            continue;
        // The top strip holds menus and the browser's tabs, no deck label.
        if (w.y > 0.12 * height && w.w > 4) hits.push_back({label, side_of(w.x, w.w, width), w.x, w.y, w.w});
    }
    using Anchor = std::tuple<int, QString, int, int>;  // label y, side, point x, point y
    std::vector<Anchor> anchors;
    for (const Hit& h : hits) {
        if (h.label == QLatin1String("CUE")) {
            anchors.emplace_back(h.y, h.side, rounded(h.x + 3.4 * h.w), rounded(h.y - 4.6 * h.w));
        } else if (h.label == QLatin1String("SYNC")) {
            // The recogniser also reads SYNC in the browser; a deck's stands on a row of buttons.
            const bool confirmed = std::any_of(hits.begin(), hits.end(), [&](const Hit& o) {
                return o.label != QLatin1String("SYNC") && std::abs(o.y - h.y) <= 5 && o.side == h.side;
            });
            if (confirmed) anchors.emplace_back(h.y, h.side, rounded(h.x - 1.77 * h.w), rounded(h.y - 3.63 * h.w));
        }
    }
    std::sort(anchors.begin(), anchors.end());
    DeckMap found;
    for (const auto& [y, side, px, py] : anchors)
        if (!found.contains(side)) found.set(side, QPoint(px, py));
    return ordered(found);
}

DeckMap vdj_decks(const QImage& img, const std::vector<OcrWord>& words) {
    const int W = img.width(), H = img.height();
    DeckMap decks = find_vdj_decks(words, W, H);
    if (decks.contains(A) && decks.contains(B)) return decks;
    const QImage top = img.copy(0, 0, W, int(0.65 * H));
    if (top.isNull()) return decks;
    for (const int s : {2, 3}) {
        const QImage big = top.scaled(top.width() * s, top.height() * s, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        std::vector<OcrWord> back;
        for (const OcrWord& w : _ocr().words(big)) back.push_back({w.text, w.x / s, w.y / s, w.w / s, w.h / s});
        const DeckMap again = find_vdj_decks(back, W, H);
        qCInfo(lcQuarlo, "virtualdj: %dx look found %s (had %s)", s, qUtf8Printable(letters_text(again)),
               qUtf8Printable(letters_text(decks)));
        // A point of an earlier reading is never replaced.
        for (const auto& [side, p] : again)
            if (!decks.contains(side)) decks.set(side, p);
        if (decks.contains(A) && decks.contains(B)) break;
    }
    return ordered(decks);
}

std::optional<OcrWord> _automix_header(const std::vector<OcrWord>& words) {
    // The open panel's big title; its own bottom tab reads "Automix" and is no header.
    std::optional<OcrWord> header;
    for (const OcrWord& w : words)
        if (usable(w) && w.text == QLatin1String("AUTOMIX") && (!header || w.y < header->y)) header = w;
    return header;
}

bool _automix_tab(const QString& text) {
    return text == QLatin1String("Sidelist") || text == QLatin1String("Remixes") || text == QLatin1String("Sampler") ||
           text == QLatin1String("Karaoke");
}

QRect _automix_tab_zone(const OcrWord& header) {
    // More than 100 px below the title's top, less than 400 px to either side of its left edge.
    return QRect(QPoint(header.x - 399, header.y + 101), QPoint(header.x + 399, std::numeric_limits<int>::max() / 2));
}

std::optional<int> _automix_tab_row(const std::vector<OcrWord>& words, const OcrWord& header, bool (*is_tab)(const QString&)) {
    const QRect zone = _automix_tab_zone(header);
    std::optional<int> top;
    for (const OcrWord& w : words)
        if (usable(w) && is_tab(w.text) && zone.contains(w.x, w.y)) top = top ? std::min(*top, w.y) : w.y;
    return top;
}

std::optional<QPoint> find_vdj_automix(const std::vector<OcrWord>& words, QSize picture) {
    const std::optional<OcrWord> header = _automix_header(words);
    if (!header) return std::nullopt;
    const int x = header->x + 150;
    // A song dropped just above the tab row goes to the end of the list.
    if (const auto tabs = _automix_tab_row(words, *header, _automix_tab)) return QPoint(x, *tabs - 35);
    // Without the other tabs the list's end is taken 300 px below its title, but only as far down
    // as the panel is seen to reach: to just above its own Automix tab, else to the middle of the
    // lowest of its songs read (a word under the title's left part; the tabs may lie off the
    // screen).
    if (const auto own = _automix_tab_row(words, *header, [](const QString& t) { return t == QLatin1String("Automix"); }))
        return QPoint(x, std::min(header->y + 300, *own - 35));
    std::optional<int> lowest;
    for (const OcrWord& w : words)
        if (usable(w) && w.y > header->y + header->h && w.x >= header->x - 20 && w.x < x)
            lowest = std::max(lowest.value_or(w.y + w.h / 2), w.y + w.h / 2);
    if (lowest) return QPoint(x, std::min(header->y + 300, *lowest));
    // With neither the list may simply be empty, as it is when many sets begin: the point 300 px
    // below the title stands while it lies in the picture; off the window a dropped song would go
    // to whatever lies there.
    const QPoint guess(x, header->y + 300);
    if (!QRect(QPoint(0, 0), picture).contains(guess)) return std::nullopt;
    return guess;
}

}  // namespace quarlo::traktor_view
