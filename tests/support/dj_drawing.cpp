/*
 * Paints imitation windows of Rekordbox, Serato and VirtualDJ and tells where their decks, drop
 * list and track rows lie. The function parts() lays a window out in UI units for a given size and
 * scale; the painters, other_areas and rekordbox_row_at start from that same layout, so a reported
 * place matches the drawing as long as they get the same layout, size, scale and prep_open. Px
 * turns units into pixels at the moment of drawing. The look also depends on kit::variant(), a
 * shared setting that shades the backgrounds and can add extra labels.
 */
#include "support/dj_drawing.h"

#include "support/drawing_kit.h"

#include <QPainter>
#include <cmath>

namespace quarlo::test {
namespace {

using kit::Px;
using kit::text;

// Text colours go to the kit as they are, while window and panel backgrounds pass through the
// variant's shading first.
const QColor OTHER_TEXT(222, 222, 222), OTHER_DIM(150, 150, 150);
const QColor ORANGE(230, 140, 40), WHITE_WAVE(200, 200, 200);
const QColor REKORDBOX_SELECTED(53, 113, 227);  // Rekordbox's selected row
// VirtualDJ's browser tabs: a dark skin draws their labels in a dim grey, about #6e6e6e on the
// browser's #1a1a1e, the open tab's too.
const QColor VDJ_TAB(110, 110, 110);

// Parts of every window, in UI units.
struct Parts {
    int w = 0, h = 0;
    // Index 0 is reported as deck A and index 1 as deck B.
    QRect deck[2];
    // Stays empty where the layout has no such list, so users test isEmpty() as well as prep_open.
    QRect prep;   // the list that takes a dropped file
    QRect browser;
};

// The scale must not be 0, which callers ensure with kit::scale_or_one. A window 1920 pixels wide
// at 1.25 is 1536 units wide, so half is 768: Rekordbox's decks then span 6 to 765 and 771 to
// 1530, with a gap of 6 between them and at both edges. With an odd width the right deck gets the
// extra unit.
Parts parts(OtherLayout layout, QSize size, double scale) {
    Parts s;
    s.w = int(size.width() / scale);
    s.h = int(size.height() / scale);
    const int half = s.w / 2;
    switch (layout) {
    case OtherLayout::rekordbox:
        s.deck[0] = QRect(6, 34, half - 9, 180);
        s.deck[1] = QRect(half + 3, 34, s.w - half - 9, 180);
        s.browser = QRect(6, 222, s.w - 12, s.h - 228);
        // Lies on the right end of the browser and shares its top and right edges, so
        // rekordbox_list has to make room when it is open.
        s.prep = QRect(s.w - 426, 222, 420, 200);
        break;
    case OtherLayout::rekordbox_export:
        // The two players lie one above the other over the full width, and no drop list is set.
        s.deck[0] = QRect(6, 34, s.w - 12, 130);
        s.deck[1] = QRect(6, 170, s.w - 12, 130);
        s.browser = QRect(6, 308, s.w - 12, s.h - 314);
        break;
    case OtherLayout::serato:
    case OtherLayout::serato_off:
        // The decks stay 36 units away from the window's sides, which leaves a strip for the edge
        // buttons that serato() draws there.
        s.deck[0] = QRect(36, 40, half - 39, 140);
        s.deck[1] = QRect(half + 3, 40, s.w - half - 39, 140);
        s.browser = QRect(6, 188, s.w - 12, s.h - 194);
        // Starts 34 below the browser's top, which keeps the row of tabs visible, and reaches down
        // and right to the browser's edges.
        s.prep = QRect(half - 300, 222, s.w - half + 294, s.h - 228);
        break;
    case OtherLayout::virtualdj:
    case OtherLayout::virtualdj_paused:
    case OtherLayout::virtualdj_small:
    case OtherLayout::virtualdj_empty:
        s.deck[0] = QRect(6, 50, half - 9, 370);
        s.deck[1] = QRect(half + 3, 50, s.w - half - 9, 370);
        s.browser = QRect(6, 428, s.w - 12, s.h - 434);
        // The last 34 units of the browser are left free for the tabs along its bottom.
        s.prep = QRect(6, 428, 600, s.h - 434 - 34);
        break;
    }
    return s;
}

void other_waveform(QPainter& p, const Px& px, const QRect& u, int seed) { kit::waveform(p, px, u, seed, ORANGE, WHITE_WAVE); }

// A button: a grey outline, `fill`, and its label centred in `ink`.
void other_button(QPainter& p, const Px& px, const QRect& u, const QString& label, double size, const QColor& fill, const QColor& ink) {
    kit::button(p, px, u, label, size, {QColor(70, 70, 70), fill, ink, true});
}

// The first twelve songs of the shared list.
constexpr int SONG_ROWS = 12;
using kit::SONGS;

void song_rows(QPainter& p, const Px& px, const QRect& list, int y, int first, std::optional<int> selected = std::nullopt,
               QColor selected_fill = QColor()) {
    // Rows are 20 units high and go on until the next would pass the list's bottom, so their
    // number follows from the height. The songs repeat after twelve: row 8 with first 5 shows song
    // (8 + 5) % 12 = 1. The argument selected counts rows from the top and not songs, and needs a
    // valid selected_fill with it.
    int row = 0;
    for (int ry = y; ry + 20 <= list.bottom(); ry += 20, ++row) {
        const auto& t = SONGS[(row + first) % SONG_ROWS];
        // Filled before the texts are drawn, as it would otherwise cover them.
        if (selected == row) p.fillRect(px(QRect(list.x() + 2, ry, list.width() - 4, 20)), selected_fill);
        text(p, px, list.x() + 10, ry + 3, QString::fromLatin1(t[0]), 11, OTHER_TEXT);
        text(p, px, list.x() + list.width() * 45 / 100, ry + 3, QString::fromLatin1(t[1]), 11, OTHER_TEXT);
        // The tempo follows the row and not the song, running from 120.00 to 126.00 and starting
        // over.
        text(p, px, list.x() + list.width() * 75 / 100, ry + 3, QStringLiteral("%1.00").arg(120 + row % 7), 11, OTHER_TEXT);
    }
}

// --- Rekordbox ---

// The main track list (right of the tree, left of an open Tag List) and the y of its header row.
QRect rekordbox_list(const Parts& s, bool prep_open) {
    const QRect& b = s.browser;
    // The layout test matters for the export window, which has no Tag List and keeps its full
    // width even with prep_open set. In a performance window 1536 units wide the list starts at
    // 226 and ends at 1102 with the Tag List open, 8 short of it.
    const int list_x = b.x() + 220, list_r = prep_open && !s.prep.isEmpty() ? s.prep.x() - 8 : b.right();
    return QRect(list_x, b.y(), list_r - list_x, b.height());
}
// Rows begin 18 units below this line. The painter and rekordbox_row_at both count from here, so
// the two must change together.
int rekordbox_head_y(const Parts& s) { return s.browser.y() + 28; }
// Must equal the step of 20 in song_rows, which draws the rows when no live list is given;
// rekordbox_row_at divides by this value in both cases.
constexpr int REKORDBOX_ROW_H = 20;

// Draws both Rekordbox modes; exporting changes the header and the decks, while the browser below
// is shared. With live null the list shows the sample songs and highlights the first. Otherwise it
// shows the caller's songs, selection and search text.
void rekordbox(QPainter& p, const Px& px, const Parts& s, bool exporting, bool prep_open, const RekordboxList* live) {
    p.fillRect(QRect(0, 0, px(s.w), px(s.h)), kit::variant().shaded(QColor(10, 10, 10)));
    text(p, px, 10, 8, exporting ? QStringLiteral("EXPORT") : QStringLiteral("rekordbox"), 11, OTHER_TEXT, true);
    text(p, px, 200, 8, exporting ? QStringLiteral("2 PLAYER") : QStringLiteral("PERFORMANCE"), 10, OTHER_DIM, true);
    for (int i = 0; i < 2; ++i) {
        const QRect& d = s.deck[i];
        p.fillRect(px(d), kit::variant().shaded(QColor(30, 30, 32)));
        if (exporting) {
            // Player B is drawn upside down: its MEMORY row above its strip.
            const int mem_y = i == 0 ? d.y() + 6 : d.y() + 6;
            text(p, px, d.x() + 14, mem_y, QStringLiteral("MEMORY"), 10, OTHER_DIM, true);
            // On the second player this label goes below the waveform, near the deck's lower edge,
            // and not at its top.
            text(p, px, d.right() - 110, i == 0 ? d.y() + 6 : d.bottom() - 20, QStringLiteral("MASTER"), 10, OTHER_DIM, true);
            text(p, px, d.x() + 120, d.y() + 6, QString::fromLatin1(SONGS[i][0]), 11, OTHER_TEXT);
            other_waveform(p, px, QRect(d.x() + 10, d.y() + 30, d.width() - 20, 70), i);
            // What follows in the loop belongs to performance decks, so an export player gets no
            // KEY, SYNC, CUE or PLAY.
            continue;
        }
        text(p, px, d.x() + 10, d.y() + 8, QString::number(i + 1), 16, OTHER_TEXT, true);
        text(p, px, d.x() + 40, d.y() + 8, QString::fromLatin1(SONGS[i][0]), 12, OTHER_TEXT);
        text(p, px, d.x() + 40, d.y() + 26, QString::fromLatin1(SONGS[i][1]), 11, OTHER_DIM);
        const double kx = d.right() - 180;
        // The width that text() returns places SYNC 12 units after the end of KEY, so the gap
        // holds whatever the font measures.
        const double kw = text(p, px, kx, d.y() + 10, QStringLiteral("KEY"), 10, OTHER_DIM, true);
        text(p, px, kx + kw + 12, d.y() + 10, QStringLiteral("SYNC"), 10, OTHER_DIM, true);
        other_waveform(p, px, QRect(d.x() + 8, d.y() + 50, d.width() - 16, 60), i + 3);
        other_button(p, px, QRect(d.x() + 10, d.y() + 140, 50, 24), QStringLiteral("CUE"), 10, kit::variant().shaded(QColor(45, 45, 45)), OTHER_TEXT);
        other_button(p, px, QRect(d.x() + 66, d.y() + 140, 50, 24), QStringLiteral("PLAY"), 10, kit::variant().shaded(QColor(45, 45, 45)), OTHER_TEXT);
        // Extra labels that a variant can switch on, to put more text around the ones a test looks
        // for.
        if (kit::variant().clutter) {
            text(p, px, d.right() - 80, d.y() + 30, QStringLiteral("%1.00").arg(124 + i), 11, OTHER_TEXT);
            text(p, px, d.right() - 80, d.y() + 120, QStringLiteral("-2.5%"), 10, OTHER_DIM);
            text(p, px, d.x() + 130, d.y() + 145, QStringLiteral("MASTER"), 10, OTHER_DIM, true);
        }
    }
    const QRect& b = s.browser;
    p.fillRect(px(b), kit::variant().shaded(QColor(22, 22, 24)));
    const QStringList tree = {"Collection", "Playlists", "Histories", "Explorer"};
    for (int i = 0; i < tree.size(); ++i) text(p, px, b.x() + 10, b.y() + 8 + 22 * i, tree[i], 11, OTHER_TEXT);
    const QRect list = rekordbox_list(s, prep_open);
    // The count covers the whole live list, even when the window is too low to show each song.
    const int shown = live ? int(live->songs.size()) : 12;
    text(p, px, list.x() + 10, b.y() + 6, QStringLiteral("(%1 Tracks)").arg(shown), 11, OTHER_TEXT);
    // The search box sits on the count's line, so its text is never taken for a column header.
    if (live) {
        const QRect box(list.x() + 160, b.y() + 3, 260, 20);
        p.fillRect(px(box), kit::variant().shaded(QColor(40, 40, 44)));
        text(p, px, box.x() + 6, box.y() + 3, live->search, 11, OTHER_TEXT);
    }
    const int head_y = rekordbox_head_y(s);
    // Offsets from the list's left edge. The rows start 80 units in, past the artwork, and put
    // their title another 10 in, which lands on the 90 of "Track Title".
    const int cols[] = {10, 90, list.width() * 45 / 100, list.width() * 75 / 100, list.width() * 88 / 100};
    const char* const heads[] = {"Artwork", "Track Title", "Artist", "BPM", "Time"};
    for (int c = 0; c < 5; ++c) text(p, px, list.x() + cols[c], head_y, QString::fromLatin1(heads[c]), 10, OTHER_DIM, true);
    const QRect rows(list.x() + 80, list.y(), list.width() - 80, list.height());
    if (!live) {
        song_rows(p, px, rows, head_y + 18, 0, 0, REKORDBOX_SELECTED);
    } else {
        // A row is drawn if it fits completely, by the same test as in song_rows. A selected index
        // past the last drawn row leaves the list without a highlight.
        for (int i = 0; i < shown && head_y + 18 + REKORDBOX_ROW_H * (i + 1) <= rows.bottom(); ++i) {
            const int ry = head_y + 18 + REKORDBOX_ROW_H * i;
            if (live->selected == i) p.fillRect(px(QRect(rows.x() + 2, ry, rows.width() - 4, REKORDBOX_ROW_H)), REKORDBOX_SELECTED);
            text(p, px, rows.x() + 10, ry + 3, live->songs[i].first, 11, OTHER_TEXT);
            text(p, px, rows.x() + rows.width() * 45 / 100, ry + 3, live->songs[i].second, 11, OTHER_TEXT);
            text(p, px, rows.x() + rows.width() * 75 / 100, ry + 3, QStringLiteral("%1.00").arg(120 + i % 7), 11, OTHER_TEXT);
        }
    }
    // Drawn over the browser's right end, after the main list, which rekordbox_list has already
    // narrowed so the two don't overlap.
    if (prep_open && !s.prep.isEmpty()) {
        const QRect& t = s.prep;
        p.fillRect(px(t), kit::variant().shaded(QColor(34, 34, 38)));
        // The heading is drawn as two separate words, the second placed by the measured width of
        // the first.
        const double tw = text(p, px, t.x() + 10, t.y() + 6, QStringLiteral("Tag"), 11, OTHER_TEXT, true);
        text(p, px, t.x() + 10 + tw + 4, t.y() + 6, QStringLiteral("List"), 11, OTHER_TEXT, true);
        text(p, px, t.x() + 30, t.y() + 28, QStringLiteral("Track"), 10, OTHER_DIM, true);
        text(p, px, t.x() + 220, t.y() + 28, QStringLiteral("Artist"), 10, OTHER_DIM, true);
        // Starts at the sixth song, so its top rows differ from those of the sample list beside
        // it.
        song_rows(p, px, QRect(t.x() + 20, t.y(), t.width() - 20, t.height()), t.y() + 50, 5);
    }
}

// --- Serato ---

const QColor SERATO_BLUE(30, 120, 230), KEY_BLACK(6, 6, 6), NOTE(165, 165, 165);

// One of the buttons down a deck header's outer edge: black with a grey sign, or blue.
void edge_button(QPainter& p, const Px& px, int x, int y, bool blue) {
    // From here on the rectangle is in pixels, so the sign's block is worked out from it directly
    // and must not go through px again. At scale 1 the block is 8 by 12 pixels, set 8 in and 6
    // down.
    const QRect r = px(QRect(x, y, 24, 24));
    p.fillRect(r, blue ? SERATO_BLUE : KEY_BLACK);
    if (!blue) p.fillRect(QRect(r.x() + r.width() / 3, r.y() + r.height() / 4, r.width() / 3, r.height() / 2), NOTE);
}

// The argument keylock_on lights the key lock button on both decks at once. The argument prep_open
// replaces the main song list by the Prepare panel; the crate names and tabs are drawn either way.
void serato(QPainter& p, const Px& px, const Parts& s, bool keylock_on, bool prep_open) {
    p.fillRect(QRect(0, 0, px(s.w), px(s.h)), kit::variant().shaded(QColor(30, 30, 30)));
    text(p, px, 12, 8, QStringLiteral("Serato DJ Pro"), 12, OTHER_TEXT, true);
    for (int i = 0; i < 2; ++i) {
        const QRect& d = s.deck[i];
        p.fillRect(px(d), kit::variant().shaded(QColor(42, 42, 42)));
        // The outer edge: three buttons in a column, the middle one key lock.
        const int bx = i == 0 ? 8 : s.w - 8 - 24;
        for (const int y : {52, 80, 108}) edge_button(p, px, bx, y, keylock_on && y == 80);
        text(p, px, d.x() + 14, d.y() + 8, QString::fromLatin1(SONGS[i + 2][0]), 12, OTHER_TEXT);
        text(p, px, d.x() + 14, d.y() + 26, QString::fromLatin1(SONGS[i + 2][1]), 11, OTHER_DIM);
        other_waveform(p, px, QRect(d.x() + 10, d.y() + 60, d.width() - 20, 60), i + 5);
        if (kit::variant().clutter) {
            text(p, px, d.right() - 130, d.y() + 8, QStringLiteral("%1.0 BPM").arg(122 + i), 11, OTHER_TEXT);
            text(p, px, d.right() - 130, d.y() + 26, QStringLiteral("-03:12.4"), 10, OTHER_DIM);
        }
    }
    const QRect& b = s.browser;
    p.fillRect(px(b), kit::variant().shaded(QColor(36, 36, 36)));
    const QStringList crates = {"All...", "Crates", "Warm Up", "Peak Time"};
    for (int i = 0; i < crates.size(); ++i) text(p, px, b.x() + 12, b.y() + 40 + 22 * i, crates[i], 11, OTHER_TEXT);
    // The library's tabs; the open one is filled with Serato's blue.
    double x = s.w / 2 + 100;
    for (const auto& [name, width] : {std::pair{"Files", 60}, std::pair{"Browse", 70}, std::pair{"Prepare", 80}}) {
        // Prepare is the one tab that can be shown as open; with prep_open false none is
        // highlighted.
        const bool open = prep_open && QLatin1String(name) == QLatin1String("Prepare");
        other_button(p, px, QRect(int(x), b.y() + 4, width, 24), QString::fromLatin1(name), 10, open ? SERATO_BLUE : kit::variant().shaded(QColor(52, 52, 52)),
                     open ? QColor(255, 255, 255) : OTHER_TEXT);
        x += width + 4;
    }
    text(p, px, x + 8, b.y() + 9, QStringLiteral("History"), 10, OTHER_TEXT, true);
    if (prep_open) {
        p.fillRect(px(s.prep), kit::variant().shaded(QColor(24, 24, 28)));
        // The panel and the main list start at different songs, so the two states differ in their
        // text as well as their place.
        song_rows(p, px, s.prep, s.prep.y() + 8, 7);
    } else {
        song_rows(p, px, QRect(b.x() + 200, b.y() + 34, b.width() - 200, b.height() - 34), b.y() + 40, 3);
    }
}

// --- VirtualDJ ---

enum class DeckB { plain, paused, small_labels };

// The argument empty_list takes effect together with prep_open: the Automix panel keeps its
// background and heading but has no songs.
void virtualdj(QPainter& p, const Px& px, const Parts& s, DeckB deck_b, bool prep_open, bool empty_list = false) {
    p.fillRect(QRect(0, 0, px(s.w), px(s.h)), kit::variant().shaded(QColor(18, 18, 22)));
    text(p, px, 12, 10, QStringLiteral("VirtualDJ"), 12, OTHER_TEXT, true);
    text(p, px, 140, 12, QStringLiteral("MIXER  VIDEO  SCRATCH  MASTER"), 9, OTHER_DIM);
    for (int i = 0; i < 2; ++i) {
        const QRect& d = s.deck[i];
        p.fillRect(px(d), kit::variant().shaded(QColor(34, 34, 40)));
        text(p, px, d.x() + 14, d.y() + 8, QString::fromLatin1(SONGS[i + 8][0]), 12, OTHER_TEXT);
        text(p, px, d.x() + 14, d.y() + 26, QString::fromLatin1(SONGS[i + 8][1]), 11, OTHER_DIM);
        // The jog wheel's middle lies 3.4 CUE-label widths right of the label, 4.6 above it.
        const double cue_x = d.x() + 40, cue_y = d.y() + 320;
        const bool lit = deck_b == DeckB::paused && i == 1;
        // A skin with small button labels: 8 px at 125 %, which the recogniser misses at that size
        // and reads once the picture is enlarged twice.
        const bool small = deck_b == DeckB::small_labels && i == 1;
        // A paused deck's CUE is lit red.
        const double cue_size = small ? 6.4 : 12;
        QFont f = kit::font(px, cue_size, true);
        // The font is measured in pixels, so the width is divided by the scale to get back to
        // units.
        const double cue_w = QFontMetrics(f).boundingRect(QStringLiteral("CUE")).width() / px.s;
        // The wheel is placed by the width of the label as drawn, so with the small label it moves
        // closer and the proportion holds. A label 25 units wide puts the middle 85 to the right
        // and 115 above.
        const QPointF jog(cue_x + 3.4 * cue_w, cue_y - 4.6 * cue_w);
        p.setRenderHint(QPainter::Antialiasing, true);
        // The radius is a fixed 80 units and does not shrink with the label.
        p.setPen(QPen(QColor(90, 90, 100), px(3)));
        p.setBrush(kit::variant().shaded(QColor(48, 48, 56)));
        p.drawEllipse(QPointF(px(jog.x()), px(jog.y())), px(80), px(80));
        // Brush and antialiasing are set back, so that the wheel's settings don't carry over into
        // the boxes and labels drawn next.
        p.setBrush(Qt::NoBrush);
        p.setRenderHint(QPainter::Antialiasing, false);
        const QRect cue_box(int(cue_x) - 8, int(cue_y) - 6, 56, 28);
        if (lit) {
            // The red is not shaded by the variant, so a lit button has the same fill in each of
            // them.
            p.fillRect(px(cue_box), QColor(190, 30, 30));
            text(p, px, cue_x, cue_y, QStringLiteral("CUE"), cue_size, QColor(255, 235, 235), true);
        } else {
            p.fillRect(px(cue_box), kit::variant().shaded(QColor(40, 40, 46)));
            text(p, px, cue_x, cue_y, QStringLiteral("CUE"), cue_size, OTHER_TEXT, true);
        }
        // Keeps the usual ratio of 11 to 12 between these labels and CUE: beside a CUE of 6.4 they
        // are about 5.9.
        const double label_size = small ? cue_size * 11 / 12 : 11;
        // The boxes follow one another to the right of CUE, whose box ends 48 units from cue_x:
        // PLAY from 60 to 116 and SYNC from 124 to 180.
        other_button(p, px, QRect(int(cue_x) + 60, int(cue_y) - 6, 56, 28), QStringLiteral("PLAY"), label_size, kit::variant().shaded(QColor(40, 40, 46)), OTHER_TEXT);
        other_button(p, px, QRect(int(cue_x) + 124, int(cue_y) - 6, 56, 28), QStringLiteral("SYNC"), label_size, kit::variant().shaded(QColor(40, 40, 46)), OTHER_TEXT);
        other_waveform(p, px, QRect(d.x() + 200, d.y() + 60, d.width() - 210, 120), i + 9);
        if (kit::variant().clutter) {
            // The loop buttons beside SYNC, and the tempo above the waveform.
            other_button(p, px, QRect(int(cue_x) + 188, int(cue_y) - 6, 48, 28), QStringLiteral("IN"), label_size, kit::variant().shaded(QColor(40, 40, 46)), OTHER_TEXT);
            other_button(p, px, QRect(int(cue_x) + 242, int(cue_y) - 6, 48, 28), QStringLiteral("OUT"), label_size, kit::variant().shaded(QColor(40, 40, 46)), OTHER_TEXT);
            text(p, px, d.x() + 200, d.y() + 190, QStringLiteral("%1.00 BPM   +0.0%").arg(126 + i), 11, OTHER_DIM);
        }
    }
    const QRect& b = s.browser;
    p.fillRect(px(b), kit::variant().shaded(QColor(26, 26, 30)));
    const int tabs_y = b.bottom() - 26;
    if (prep_open) {
        p.fillRect(px(s.prep), kit::variant().shaded(QColor(30, 30, 36)));
        text(p, px, s.prep.x() + 14, s.prep.y() + 8, QStringLiteral("AUTOMIX"), 16, OTHER_TEXT, true);
        // The rows begin 40 units down, below the heading.
        if (!empty_list) song_rows(p, px, QRect(s.prep.x(), s.prep.y(), s.prep.width(), s.prep.height()), s.prep.y() + 40, 2);
    } else {
        // The folder names share their place with the Automix panel, so they are drawn when it is
        // closed.
        const QStringList folders = {"Local Music", "Playlists", "History", "Filters"};
        for (int i = 0; i < folders.size(); ++i) text(p, px, b.x() + 14, b.y() + 10 + 22 * i, folders[i], 11, OTHER_TEXT);
    }
    // Drawn whether the panel is open or not. It starts 620 units in, clear of the panel's 600,
    // and stops 34 short of the bottom to leave the tabs free.
    song_rows(p, px, QRect(b.x() + 620, b.y(), b.width() - 620, b.height() - 34), b.y() + 10, 6);
    double x = b.x() + 14;
    // Each tab starts 22 units after the measured end of the one before.
    for (const char* tab : {"Automix", "Sidelist", "Remixes", "Sampler", "Karaoke"}) x += text(p, px, x, tabs_y, QString::fromLatin1(tab), 11, VDJ_TAB) + 22;
}

}  // namespace

// The names must match exactly, including case and hyphens; anything else gives nullopt and leaves
// the reaction to the caller.
std::optional<OtherLayout> other_layout(const QString& name) {
    if (name == QLatin1String("rekordbox")) return OtherLayout::rekordbox;
    if (name == QLatin1String("rekordbox-export")) return OtherLayout::rekordbox_export;
    if (name == QLatin1String("serato")) return OtherLayout::serato;
    if (name == QLatin1String("serato-off")) return OtherLayout::serato_off;
    if (name == QLatin1String("virtualdj")) return OtherLayout::virtualdj;
    if (name == QLatin1String("virtualdj-paused")) return OtherLayout::virtualdj_paused;
    if (name == QLatin1String("virtualdj-small")) return OtherLayout::virtualdj_small;
    if (name == QLatin1String("virtualdj-empty")) return OtherLayout::virtualdj_empty;
    return std::nullopt;
}

// Several layouts map to one program, so callers such as rekordbox_row_at can ask for the program
// without listing its variants.
QString program_of(OtherLayout layout) {
    switch (layout) {
    case OtherLayout::rekordbox:
    case OtherLayout::rekordbox_export: return QStringLiteral("rekordbox");
    case OtherLayout::serato:
    case OtherLayout::serato_off: return QStringLiteral("serato");
    case OtherLayout::virtualdj:
    case OtherLayout::virtualdj_paused:
    case OtherLayout::virtualdj_small:
    case OtherLayout::virtualdj_empty: return QStringLiteral("virtualdj");
    }
    // Reached just for a value outside the enum. The switch has no default, so compilers that warn
    // about unhandled enumerators point out a new layout here.
    return {};
}

// Returns the areas in pixels, A and B first. The entry "prep" is added when the list is open and
// the layout has one, so an export window gives two areas even with prep_open set. The size is
// that of the picture in pixels.
std::vector<TraktorArea> other_areas(OtherLayout layout, QSize size, double scale, bool prep_open) {
    const double s = kit::scale_or_one(scale);
    const Parts parts_ = parts(layout, size, s);
    const Px px{s};
    std::vector<TraktorArea> out{{QStringLiteral("A"), px(parts_.deck[0])}, {QStringLiteral("B"), px(parts_.deck[1])}};
    if (prep_open && !parts_.prep.isEmpty()) out.push_back({QStringLiteral("prep"), px(parts_.prep)});
    return out;
}

// Takes the window's size from the paint device and fills it from the top left corner, so the
// painter must be active on a picture of just that window. The list reaches the two Rekordbox
// layouts and is ignored by the others.
void paint_other(QPainter& p, OtherLayout layout, double scale, bool prep_open, const RekordboxList* list) {
    const double s = kit::scale_or_one(scale);
    const QSize size(p.device()->width(), p.device()->height());
    const Parts parts_ = parts(layout, size, s);
    const Px px{s};
    // Saved and restored around the drawing, so the caller gets its pen, brush and render hints
    // back.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    switch (layout) {
    case OtherLayout::rekordbox: rekordbox(p, px, parts_, false, prep_open, list); break;
    case OtherLayout::rekordbox_export: rekordbox(p, px, parts_, true, prep_open, list); break;
    case OtherLayout::serato: serato(p, px, parts_, true, prep_open); break;
    case OtherLayout::serato_off: serato(p, px, parts_, false, prep_open); break;
    case OtherLayout::virtualdj: virtualdj(p, px, parts_, DeckB::plain, prep_open); break;
    case OtherLayout::virtualdj_paused: virtualdj(p, px, parts_, DeckB::paused, prep_open); break;
    case OtherLayout::virtualdj_small: virtualdj(p, px, parts_, DeckB::small_labels, prep_open); break;
    case OtherLayout::virtualdj_empty: virtualdj(p, px, parts_, DeckB::plain, prep_open, true); break;
    }
    p.restore();
}

// Turns a pixel position in the picture into a row number counted from 0, or nullopt outside the
// rows or for another program. The number is not checked against the songs drawn, so a point in
// the empty space below a short list still gives a row, and the caller has to compare it with the
// list's length.
std::optional<int> rekordbox_row_at(OtherLayout layout, QSize size, double scale, bool prep_open, QPoint at) {
    if (program_of(layout) != QLatin1String("rekordbox")) return std::nullopt;
    const double sc = kit::scale_or_one(scale);
    const Parts s = parts(layout, size, sc);
    const QRect list = rekordbox_list(s, prep_open);
    // Back to units, with y measured from the top of the first row. In a performance window at
    // 1.25, the pixel height 400 is 320 units; the rows start at 222 + 28 + 18 = 268, which leaves
    // 52 and so row 2.
    const double x = at.x() / sc, y = at.y() / sc - (rekordbox_head_y(s) + 18);
    // Negative heights must be turned away before the conversion below, because int() cuts towards
    // zero and would make row 0 out of a point just above it. The artwork column counts as part of
    // the row.
    if (x < list.x() || x > list.right() || y < 0 || y >= list.bottom() - rekordbox_head_y(s) - 18) return std::nullopt;
    return int(y) / REKORDBOX_ROW_H;
}

// Passes no song list on, so the picture shows the sample songs.
QImage other_picture(OtherLayout layout, QSize size, double scale, bool prep_open) {
    return kit::picture(size, [&](QPainter& p) { paint_other(p, layout, scale, prep_open); });
}

}  // namespace quarlo::test
