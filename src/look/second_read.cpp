#include "look/second_read.h"

#include "core/djsoft.h"
#include "look/reader_words.h"
#include "look/traktor_words.h"
#include "look/virtualdj_view.h"
#include "util/log.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <rapidfuzz/distance/Levenshtein.hpp>
#include <string>

namespace quarlo::traktor_view {
namespace {

constexpr int ENLARGE = 2, STRETCHED_ENLARGE = 3;
constexpr int MOST_AREAS = 4;
// A VirtualDJ tab's label is at most this wide, in pixels of the picture at the reference scale:
// the area read for the tab row reaches this far right of where the labels' left edges may stand.
constexpr int TAB_WIDTH = 120;
// Stretched contrast, in grey levels: a pixel this close to its area's ground is ground, one this
// far from it or farther full ink, and from BRIGHT_INK on text the first reading reads as it is.
constexpr int GROUND_NOISE = 8, FULL_INK = 56, BRIGHT_INK = 128;

const QLatin1String SYNC("SYNC"), CUE("CUE"), KEY("KEY"), LIST("LIST");

template <typename Where>
bool any_word(const std::vector<OcrWord>& words, QLatin1String label, const Where& where) {
    return std::any_of(words.begin(), words.end(), [&](const OcrWord& w) { return usable(w) && upper_is(w, label) && where(w); });
}

// Traktor: a deck's CUE label with no SYNC label above it, where a full-size deck puts its SYNC
// (the left edge at most 20 px right of the CUE's and less than 300 px higher). The partner sits
// at the deck's left edge, so the area reaches a little left of the CUE and a button's width
// right. A deck's CUE has the next transport button (CUP) right beside it; the mixer's CUE
// buttons stand far apart and have no SYNC anywhere, so they are not read again.
void traktor_areas(const std::vector<OcrWord>& words, std::vector<QRect>& out) {
    for (const OcrWord& c : words) {
        if (!usable(c) || !upper_is(c, CUE)) continue;
        const bool transport =
            std::any_of(words.begin(), words.end(), [&](const OcrWord& o) { return usable(o) && beside(c, o, 6, 0, 60, false); });
        if (!transport) continue;
        const bool paired = any_word(words, SYNC, [&](const OcrWord& s) {
            return s.x - 20 <= c.x && c.x - s.x < 200 && c.y - s.y > 0 && c.y - s.y < 300;
        });
        if (!paired) out.emplace_back(c.x - 40, c.y - 300, 160, 296);
    }
}

// Traktor: a word that reads nearly as the Preparation slot's label and does not match it
// ("Preparatian", "Pregaration"): the word alone, read again.
void traktor_prep_areas(const std::vector<OcrWord>& words, std::vector<QRect>& out) {
    static const std::u16string label = u"PREPARATION";
    for (const OcrWord& w : words)
        if (usable(w) && w.text.size() >= 9 && !PREP_RE.match(w.text).hasMatch() &&
            rapidfuzz::levenshtein_distance(w.text.left(label.size()).toUpper().toStdU16String(), label) <= 2)
            out.emplace_back(w.x - 8, w.y - 8, w.w + 16, w.h + 16);
}

// Rekordbox: a deck's KEY with no SYNC right beside it, or a SYNC with no KEY left of it.
void rekordbox_areas(const std::vector<OcrWord>& words, std::vector<QRect>& out) {
    for (const OcrWord& k : words) {
        if (!usable(k) || !upper_is(k, KEY)) continue;
        // The reader's own anchor rule.
        const bool paired = any_word(words, SYNC, [&](const OcrWord& s) { return beside(k, s, 6, 0, 40, true); });
        if (!paired) out.emplace_back(k.x - 10, k.y - 12, k.w + 130, k.h + 24);
    }
    for (const OcrWord& s : words) {
        if (!usable(s) || !upper_is(s, SYNC)) continue;
        const bool paired = any_word(words, KEY, [&](const OcrWord& k) { return beside(k, s, 6, 0, 40, true); });
        if (!paired) out.emplace_back(s.x - 110, s.y - 12, 110 + s.w + 10, s.h + 24);
    }
    // The open Tag List's header: "Tag" with no "List" right beside it (the browser's lone TAG
    // toggle is read again for nothing, a small part).
    for (const OcrWord& t : words) {
        if (!usable(t) || t.text.toLower() != QLatin1String("tag")) continue;
        const bool paired = any_word(words, LIST, [&](const OcrWord& l) { return beside(t, l, 6, 0, 20, false); });
        if (!paired) out.emplace_back(t.x - 10, t.y - 12, t.w + 90, t.h + 24);
    }
}

// Overlapping areas become one, so that no part is read twice.
std::vector<QRect> merged(std::vector<QRect> areas) {
    for (bool again = true; again;) {
        again = false;
        for (size_t i = 0; i < areas.size() && !again; ++i)
            for (size_t j = i + 1; j < areas.size() && !again; ++j)
                if (areas[i].intersects(areas[j])) {
                    areas[i] = areas[i].united(areas[j]);
                    areas.erase(areas.begin() + qsizetype(j));
                    again = true;
                }
    }
    return areas;
}

// VirtualDJ: the open Automix list's big title read cut ("AUTOM" "X"): the title's place read again.
void virtualdj_areas(const std::vector<OcrWord>& words, std::vector<QRect>& out) {
    for (const OcrWord& w : words)
        if (usable(w) && w.text.size() < 7 && w.text.size() >= 4 && w.text.toUpper() == w.text && QStringLiteral("AUTOMIX").startsWith(w.text))
            out.emplace_back(w.x - 10, w.y - 10, w.w * 7 / w.text.size() + 40, w.h + 20);
}

// The grey of a pixel as the text layer takes it.
int grey_of(QRgb p) { return (qRed(p) * 3 + qGreen(p) * 6 + qBlue(p)) / 10; }

// Every pixel becomes its distance from the part's ground (its most common grey), stretched:
// beside the bright songs of a list, the recogniser's threshold falls between them and a label
// drawn in a dim grey, which is then read as ground. Light text on dark and dark on light alike
// come out light on black. Text far enough from the ground for the first reading (the songs) was
// read there already: it becomes ground, with the soft edge around its strokes, so that the
// reading costs about what the dim labels cost.
QImage stretched(const QImage& part) {
    const QImage rgb = part.convertToFormat(QImage::Format_RGB32);
    const int w = rgb.width(), h = rgb.height();
    std::array<qint64, 256> count{};
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < w; ++x) ++count[size_t(grey_of(line[x]))];
    }
    const int ground = int(std::max_element(count.begin(), count.end()) - count.begin());
    std::vector<int> off(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < w; ++x) off[size_t(y) * size_t(w) + size_t(x)] = std::abs(grey_of(line[x]) - ground);
    }
    // Bright text's strokes with their soft edge, the pixels beside them: spreading further, along
    // every pixel off the ground, would also take a tab bar of its own grey with every label on it.
    std::vector<uchar> bright(off.size(), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (off[size_t(y) * size_t(w) + size_t(x)] < BRIGHT_INK) continue;
            for (int yy = std::max(0, y - 1); yy <= std::min(h - 1, y + 1); ++yy)
                std::fill_n(bright.begin() + qsizetype(yy) * w + std::max(0, x - 1), std::min(w - 1, x + 1) - std::max(0, x - 1) + 1, uchar(1));
        }
    QImage out(rgb.size(), QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            const int v = bright[i] || off[i] <= GROUND_NOISE ? 0 : std::min(255, (off[i] - GROUND_NOISE) * 255 / (FULL_INK - GROUND_NOISE));
            dst[x] = qRgb(v, v, v);
        }
    }
    return out;
}

// The words a second reading adds: the labels the readers pair or look for.
bool wanted(const OcrWord& w) {
    const QString up = w.text.toUpper();
    return up == SYNC || up == CUE || up == KEY || up == LIST || w.text == QLatin1String("AUTOMIX") || PREP_RE.match(w.text).hasMatch() ||
           _automix_tab(w.text);
}

}  // namespace

std::vector<QRect> _dim_label_areas(const std::vector<OcrWord>& words, QSize picture) {
    if (&djsoft::current() != &djsoft::VIRTUALDJ) return {};
    // The open Automix list is placed by its tab row; a skin draws the tabs' labels in a grey
    // that the first reading often takes for ground.
    const std::optional<OcrWord> header = _automix_header(words);
    if (!header || _automix_tab_row(words, *header, _automix_tab)) return {};
    const QRect zone = _automix_tab_zone(*header);
    const QRect area = QRect(QPoint(zone.left() - 10, zone.top() - 10), QPoint(zone.right() + TAB_WIDTH, picture.height() - 1))
                           .intersected(QRect(QPoint(0, 0), picture));
    if (area.width() < 8 || area.height() < 8) return {};
    return {area};
}

std::vector<QRect> _partner_areas(const std::vector<OcrWord>& words, QSize picture) {
    std::vector<QRect> out;
    const DJApp& app = djsoft::current();
    if (&app == &djsoft::REKORDBOX)
        rekordbox_areas(words, out);
    else if (&app == &djsoft::VIRTUALDJ)
        virtualdj_areas(words, out);
    else if (&app != &djsoft::SERATO) {
        traktor_areas(words, out);
        traktor_prep_areas(words, out);
    }
    const QRect whole(QPoint(0, 0), picture);
    for (QRect& r : out) r = r.intersected(whole);
    out.erase(std::remove_if(out.begin(), out.end(), [](const QRect& r) { return r.width() < 8 || r.height() < 8; }), out.end());
    return merged(std::move(out));
}

std::vector<OcrWord> _read_partners(const QImage& source, double f, std::vector<OcrWord> words, const std::vector<QRect>& areas, Ocr& ocr,
                                    Contrast contrast) {
    int read = 0;
    const size_t first = words.size();
    for (const QRect& r : areas) {
        if (read++ == MOST_AREAS) break;
        const QRect in_source = QRect(int(std::floor(r.x() / f)), int(std::floor(r.y() / f)), std::max(1, int(std::ceil(r.width() / f))),
                                      std::max(1, int(std::ceil(r.height() / f))))
                                    .intersected(source.rect());
        QImage part = source.copy(in_source);
        if (part.isNull()) continue;
        if (contrast == Contrast::stretched) part = stretched(part);
        // A whole factor repeats every pixel alike, so strokes stay as sharp as the screen drew them.
        // A stretched part is enlarged at least three times: a hairline stroke (the l of a small
        // Sidelist) enlarged twice is as thin as a waveform's bar, which the text layer drops.
        const int k = std::max(contrast == Contrast::stretched ? STRETCHED_ENLARGE : ENLARGE, int(std::lround(ENLARGE * f)));
        const QImage big = part.scaled(part.width() * k, part.height() * k, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        const auto at_ref = [&](double v, int origin) { return int(std::lround((origin + v / k) * f)); };
        for (const OcrWord& w : ocr.words(big)) {
            if (!wanted(w)) continue;
            const QString up = w.text.toUpper();
            const OcrWord back{w.text, at_ref(w.x, in_source.x()), at_ref(w.y, in_source.y()), int(std::lround(w.w * f / k)),
                               int(std::lround(w.h * f / k))};
            // A label the first reading had already is not added again.
            const bool known = std::any_of(words.begin(), words.end(), [&](const OcrWord& o) {
                return o.text.toUpper() == up && std::abs(o.x - back.x) <= 8 && std::abs(o.y - back.y) <= 8;
            });
            if (!known) words.push_back(back);
        }
    }
    QStringList added;
    for (size_t i = first; i < words.size(); ++i) added << QStringLiteral("%1 (%2, %3)").arg(words[i].text).arg(words[i].x).arg(words[i].y);
    QStringList parts;
    for (size_t i = 0; i < areas.size() && i < size_t(MOST_AREAS); ++i)
        parts << QStringLiteral("(%1, %2, %3x%4)").arg(areas[i].x()).arg(areas[i].y()).arg(areas[i].width()).arg(areas[i].height());
    qCInfo(lcQuarlo, "traktor view: read again %s %s, found [%s]",
           contrast == Contrast::stretched ? "with stretched contrast for dim labels" : "for lone labels",
           qUtf8Printable(parts.join(QStringLiteral(", "))), qUtf8Printable(added.join(QStringLiteral(", "))));
    return words;
}

}  // namespace quarlo::traktor_view
