/*
 * Takes a picture of the DJ program's window and turns it into drop points in mouse coordinates.
 * Control runs from capture, which fills a ScreenShot, to analyze, which brings the picture to the
 * reference scale, tries the memo, and otherwise reads words and hands them to the layout reader
 * of the current program. Words, deck points and memo records stay in pixels of the resized
 * picture; a Conversion turns points into mouse coordinates on the way out. The scale, pixel
 * density and origin in the shot must therefore describe the very picture it carries.
 */
#include "look/analyze.h"

#include "core/djsoft.h"
#include "look/rekordbox_view.h"
#include "look/second_read.h"
#include "look/serato_view.h"
#include "look/small_decks.h"
#include "look/traktor_words.h"
#include "look/virtualdj_view.h"
#include "os/winutil.h"
#include "util/log.h"

#include <QElapsedTimer>
#include <QPainter>
#include <cmath>
#include <mutex>
#include <stdexcept>

namespace quarlo::traktor_view {
namespace {

// One analysis at a time: the recogniser and the memo serve one look.
std::mutex _lock;

// analyze reads this table while holding _lock, but other_readers hands out a plain reference, so
// entries may be replaced only while no analysis runs.
OtherReaders g_readers = layout_readers();

// Under the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int nearest_int(double v) { return int(std::nearbyint(v)); }

int elapsed_ms(const QElapsedTimer& t) { return int(t.nsecsElapsed() / 1000000); }

QString points_text(const std::vector<QPoint>& points) {
    QStringList parts;
    for (const QPoint& p : points) parts << point_text(p);
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// match receives the text in upper case, so it must compare with capitals. The point kept is the
// top left corner of the word's box, not its middle.
std::vector<QPoint> word_points(const std::vector<OcrWord>& words, bool (*match)(const QString&)) {
    std::vector<QPoint> out;
    for (const OcrWord& w : words)
        if (match(w.text.toUpper())) out.emplace_back(w.x, w.y);
    return out;
}

// Why Traktor's deck A or B was missed, for the log: the labels seen and the panel borders.
void log_detail(const QImage& img, const std::vector<OcrWord>& words) {
    const auto syncs = word_points(words, [](const QString& t) { return t == QLatin1String("SYNC"); });
    const auto cues = word_points(words, [](const QString& t) { return t == QLatin1String("CUE"); });
    const auto preps = word_points(words, [](const QString& t) { return t.startsWith(QLatin1String("PREP")); });
    qCInfo(lcQuarlo, "traktor view detail: SYNC %s CUE %s", qUtf8Printable(points_text(syncs)), qUtf8Printable(points_text(cues)));
    QStringList borders;
    // One pixel column at 17 % and one at 77 % of the width stand for the left and right halves: a
    // picture 1000 pixels wide is probed at x 170 and 770.
    for (const double fraction : {0.17, 0.77}) {
        const int x = int(img.width() * fraction);
        QStringList rows;
        for (int y = 3; y < img.height() - 3; ++y)
            if (_is_line(img, x, y)) rows << QString::number(y);
        borders << QStringLiteral("%1: [%2]").arg(x).arg(rows.join(QStringLiteral(", ")));
    }
    qCInfo(lcQuarlo, "traktor view detail: image %dx%d borders {%s} PREP* %s", img.width(), img.height(),
           qUtf8Printable(borders.join(QStringLiteral(", "))), qUtf8Printable(points_text(preps)));
}

}  // namespace

// Undoes the resizing first and the pixel density second. With l = 100, f = 0.5 and ppc = 2, x =
// 300 is pixel 600 of the original picture, 300 coordinates from its left edge, so the result is
// 400.
QPoint Conversion::to_coord(int x, int y) const { return {nearest_int(l + x / f / ppc), nearest_int(t + y / f / ppc)}; }

OtherReaders& other_readers() { return g_readers; }

OtherReaders layout_readers() {
    OtherReaders r;
    r.find_rekordbox_browser = find_rekordbox_browser;
    r.rekordbox_row_selected = rekordbox_row_selected;
    r.find_rekordbox_decks = find_rekordbox_decks;
    r.find_rekordbox_taglist = find_rekordbox_taglist;
    r.find_serato_decks = find_serato_decks;
    r.find_serato_prepare = find_serato_prepare;
    r.vdj_decks = vdj_decks;
    r.find_vdj_automix = find_vdj_automix;
    return r;
}

// The list is taken by value and changed in place, so the caller's words keep their original
// pixels unless they are moved in.
std::vector<OcrWord> _words_at(std::vector<OcrWord> words, double f) {
    for (OcrWord& w : words) {
        w.x = nearest_int(w.x * f);
        w.y = nearest_int(w.y * f);
        w.w = nearest_int(w.w * f);
        w.h = nearest_int(w.h * f);
    }
    return words;
}

// A picture at ui_scale 2.5 gives f = 0.5, so 2000x1000 becomes 1000x500. Each side is kept at one
// pixel or more, because a size of zero would yield a null image. A null input passes through
// untouched.
std::pair<QImage, double> _at_ref_scale(const QImage& image, double ui_scale) {
    const double f = REF_SCALE / ui_scale;
    QImage img = image;
    if (std::fabs(f - 1.0) > 0.02 && !img.isNull())
        img = img.scaled(std::max(1, nearest_int(img.width() * f)), std::max(1, nearest_int(img.height() * f)), Qt::IgnoreAspectRatio,
                         Qt::FastTransformation);
    // The pixel tests read 32-bit scan lines directly.
    if (!img.isNull() && img.depth() != 32) img = img.convertToFormat(QImage::Format_RGB32);
    return {img, f};
}

void _place_in_window(ScreenShot& shot, const QRect& content) {
    const double ppc = shot.px_per_coord.value_or(1.0);
    const QSize size(nearest_int(content.width() * ppc), nearest_int(content.height() * ppc));
    // The offset is counted in image pixels: with the content starting at x = -100, the visible
    // part at 0 and ppc = 2, the picture is drawn 200 pixels from the left.
    const QPoint at(nearest_int((shot.rect.l - content.x()) * ppc), nearest_int((shot.rect.t - content.y()) * ppc));
    QImage whole(size, QImage::Format_RGB32);
    whole.fill(Qt::black);
    QPainter painter(&whole);
    painter.drawImage(at, shot.image);
    painter.end();
    shot.image = std::move(whole);
    // Only the origin moves. shot.rect still names the visible part, which is what lets analyze
    // find a deck in the black-padded picture and yet refuse points that are off the screen.
    shot.origin = content.topLeft();
}

// Every exception ends here as a log entry and an empty result, so a caller can't tell a failure
// from a missing window by the return value alone.
std::optional<ScreenShot> capture(SysUtil& os) {
    try {
        if (!os.can_read_screen(false)) return std::nullopt;
        const WindowId window = os.traktor_window();
        if (!window) return std::nullopt;
        const std::optional<QRect> visible = os.visible_rect(window);
        if (!visible) return std::nullopt;
        const WindowRect rect{visible->x(), visible->y(), visible->x() + visible->width(), visible->y() + visible->height()};
        const QRect content = os.content_rect(window);
        QImage image;
        const DJApp& app = djsoft::current();
        // For these programs, or when the system layer asks for it, the window itself is grabbed
        // first. A null picture isn't final: the screen grab below takes over.
        if (&app == &djsoft::REKORDBOX || &app == &djsoft::VIRTUALDJ || os.grab_window_always()) {
            image = os.grab_window(window, *visible);
            if (image.isNull())
                qCInfo(lcQuarlo, "window-only capture unavailable; using the screen");
            else
                qCInfo(lcQuarlo, "window-only capture %dx%d", image.width(), image.height());
        }
        if (image.isNull()) {
            image = os.grab_screen(*visible);
            if (image.isNull()) return std::nullopt;
        }
        // The density is measured from the picture received, not assumed: 2000 pixels for a
        // visible width of 1000 coordinates give 2.0. This must come before the image is moved
        // into the shot. The lower bound of 1 keeps an empty rectangle from dividing by zero.
        const double ppc = double(image.width()) / double(std::max(1, rect.r - rect.l));
        const double ui = os.ui_scale(window, ppc);
        ScreenShot shot{std::move(image), rect, ui, ppc};
        // Padding is needed only when the content reaches past the visible part on some side. If
        // it doesn't contain that part completely, the shot stays as grabbed and its origin
        // defaults to the corner of rect.
        if (content != *visible && content.contains(*visible)) _place_in_window(shot, content);
        return shot;
    } catch (...) {
        log::error_current(lcQuarlo(), QStringLiteral("traktor capture"));
        return std::nullopt;
    }
}

std::optional<LookResult> analyze(const ScreenShot& shot, bool reuse) {
    const WindowRect& rect = shot.rect;
    const double ui = shot.ui_scale.value_or(REF_SCALE), ppc = shot.px_per_coord.value_or(1.0);
    // Both values end up as divisors, so zero, a negative number, NaN or infinity would spoil each
    // point without any other sign.
    if (!std::isfinite(ui) || ui <= 0 || !std::isfinite(ppc) || ppc <= 0)
        throw std::invalid_argument("a screen shot needs a positive scale and pixels per coordinate");
    const auto [img, f] = _at_ref_scale(shot.image, ui);
    // Shrinking by dropping rows and columns drops one-pixel strokes too (KEY read as KLY at
    // 150 %): a picture larger than the reference scale is read as it came, and its words are
    // brought to the resized picture's pixels.
    const bool shrunk = f < 1.0 - 0.02 && !img.isNull();
    const QPoint origin = shot.origin.value_or(QPoint(rect.l, rect.t));
    const Conversion conv{f, ppc, origin.x(), origin.y()};
    // All four edges count as inside.
    auto inside = [&](QPoint p) { return rect.l <= p.x() && p.x() <= rect.r && rect.t <= p.y() && p.y() <= rect.b; };

    std::lock_guard lock(_lock);
    QElapsedTimer t0;
    t0.start();
    const DJApp& app = djsoft::current();
    // Whatever could shift the points without changing the labels belongs in this key. The scale
    // is held in whole hundredths, 1.25 as 125, so that tiny differences in the floating-point
    // value don't defeat a match.
    const ReuseKey key{app.key, rect, img.width(), img.height(), nearest_int(ui * 100), origin};
    const bool traktor_like = &app != &djsoft::REKORDBOX && &app != &djsoft::SERATO;
    const bool memo_app = &app == &djsoft::TRAKTOR || &app == &djsoft::VIRTUALDJ;

    if (reuse && memo_app) {
        if (const auto same = _reuse(img, key)) {
            LookResult out;
            // The memo holds picture pixels, so its points go through the same conversion and
            // window test as fresh ones. The browser state isn't part of the memo and stays empty
            // here.
            for (const auto& [letter, p] : same->first)
                if (const QPoint c = conv.to_coord(p); inside(c)) out.decks.set(letter, c);
            if (same->second)
                if (const QPoint c = conv.to_coord(*same->second); inside(c)) out.prep = c;
            qCInfo(lcQuarlo, "traktor view: same layout, decks=%s prep=%s (%d ms, no text reading)", qUtf8Printable(out.decks.text()),
                   qUtf8Printable(point_text(out.prep)), elapsed_ms(t0));
            out.rect = rect;
            out.at = wall_now();
            return out;
        }
    }

    Ocr& ocr = _ocr();
    std::vector<OcrWord> words = shrunk ? _words_at(ocr.words(shot.image.convertToFormat(QImage::Format_RGB32)), f) : ocr.words(img);
    // The state is asked after the reading, and anything but a definite true counts as
    // unavailable. This return leaves the memo as it was.
    if (ocr.ok() != true) return std::nullopt;
    // A label found without its partner: where the partner stands is read once more.
    if (const std::vector<QRect> areas = _partner_areas(words, img.size()); !areas.empty())
        words = _read_partners(shot.image, f, std::move(words), areas, ocr);
    // Labels a reader needs that may be drawn dim and were not read: their place read once more,
    // its contrast stretched (after the lone labels, which may have given the title they hang on).
    if (const std::vector<QRect> areas = _dim_label_areas(words, img.size()); !areas.empty())
        words = _read_partners(shot.image, f, std::move(words), areas, ocr, Contrast::stretched);

    DeckMap found;
    std::optional<QPoint> prep;
    std::optional<BrowserState> browser;
    const OtherReaders& rd = g_readers;
    if (&app == &djsoft::REKORDBOX) {
        if (rd.find_rekordbox_browser) browser = rd.find_rekordbox_browser(words);
        if (browser && browser->row) {
            // The selection test needs the row in picture pixels, so it must run before the next
            // statement overwrites the row with mouse coordinates.
            browser->selected = rd.rekordbox_row_selected && rd.rekordbox_row_selected(img, *browser->row);
            browser->row = conv.to_coord(*browser->row);
        }
        if (rd.find_rekordbox_decks) found = rd.find_rekordbox_decks(words, img.width());
        if (rd.find_rekordbox_taglist) prep = rd.find_rekordbox_taglist(words);
    } else if (&app == &djsoft::SERATO) {
        if (rd.find_serato_decks) found = rd.find_serato_decks(img);
        if (rd.find_serato_prepare) prep = rd.find_serato_prepare(img, words);
    } else if (&app == &djsoft::VIRTUALDJ) {
        if (rd.vdj_decks) found = rd.vdj_decks(img, words);
        if (rd.find_vdj_automix) prep = rd.find_vdj_automix(words, img.size());
    } else {
        prep = find_prep(words);
        // The preparation label is searched first because it bounds the small-deck scan: found at
        // y = 600, it ends the scan at 590; without it the scan covers the full height.
        const int y_end = prep ? prep->y() - 10 : img.height();
        found = _merge(words, find_small_decks(img, y_end), img.width());
    }

    std::vector<Fingerprint> prints;
    if (traktor_like) prints = _fingerprints(img, words);
    // A layout is remembered only with at least three labels to compare and at least one deck.
    // Otherwise the previous record is emptied, so an older layout can't answer for this one.
    // Rekordbox and Serato take no fingerprints and so always end in the second branch.
    if (prints.size() >= 3 && !found.empty()) {
        auto record = std::make_shared<MemoRecord>();
        record->key = key;
        record->prints = std::move(prints);
        record->found = found;
        record->prep = prep;
        record->at = wall_now();
        _memo_store(std::move(record));
    } else {
        forget_last_look();
    }

    LookResult out;
    DeckMap dropped;
    for (const auto& [letter, p] : found) {
        const QPoint c = conv.to_coord(p);
        if (inside(c))
            out.decks.set(letter, c);
        else
            dropped.set(letter, c);
    }
    // The preparation point too: a drop off the DJ window could land in another program.
    if (prep) {
        const QPoint c = conv.to_coord(*prep);
        if (inside(c))
            out.prep = c;
        else
            dropped.set(QStringLiteral("prep"), c);
    }
    if (!dropped.empty())
        qCInfo(lcQuarlo, "traktor view: dropped points outside the window %s: %s", qUtf8Printable(rect.text()), qUtf8Printable(dropped.text()));
    qCInfo(lcQuarlo, "traktor view: decks=%s prep=%s (%d ms OCR, %d words, ui %.2f, px/coord %.2f)", qUtf8Printable(out.decks.text()),
           qUtf8Printable(point_text(out.prep)), elapsed_ms(t0), int(words.size()), ui, ppc);
    // This tests found, not out.decks: a deck that was recognised but dropped for lying outside
    // the window doesn't count as missed.
    if (&app == &djsoft::TRAKTOR && (!found.contains(QStringLiteral("A")) || !found.contains(QStringLiteral("B")))) log_detail(img, words);
    out.browser = browser;
    out.rect = rect;
    out.at = wall_now();
    return out;
}

}  // namespace quarlo::traktor_view
