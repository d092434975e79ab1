// Real text recognition on windows drawn differently from the stand-in's own drawings: other
// fonts (DejaVu Sans Condensed, Nimbus Sans), colours, label sizes and clutter, each within what
// the layout of its program shows. A reader tuned to one drawing fails here.
#include "look/analyze.h"
#include "look/ocr_tesseract.h"

#include "core/djsoft.h"
#include "look_fixtures.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

using namespace quarlo;
using namespace quarlo::test;
using namespace quarlo::traktor_view;

namespace {

using VariantLook = RealOcrLook;

// Decks A and B were both found, each where `on_deck` (side 0 for A, 1 for B) takes it.
void expect_both_decks(const LookResult& look, const std::string& name, const std::function<bool(int, QPoint)>& on_deck) {
    for (int side = 0; side < 2; ++side) {
        const QString letter = side ? QStringLiteral("B") : QStringLiteral("A");
        const auto p = look.decks.find(letter);
        ASSERT_TRUE(p) << name << ": deck " << letter.toStdString() << " in " << look.decks.text().toStdString();
        EXPECT_TRUE(on_deck(side, *p)) << name << ": deck " << letter.toStdString() << " at " << p->x() << "," << p->y();
    }
}

QFont font(const QString& family, int pixels, bool bold, int stretch = QFont::Unstretched) {
    QFont f(family);
    f.setPixelSize(pixels);
    f.setBold(bold);
    if (stretch != QFont::Unstretched) f.setStretch(stretch);
    return f;
}

// Text with its top-left corner at (x, y); returns its ink box.
QRect write(QPainter& p, const QFont& f, int x, int y, const QString& t, const QColor& ink) {
    p.setFont(f);
    p.setPen(ink);
    const QFontMetrics m(f);
    p.drawText(QPoint(x, y + m.ascent()), t);
    return m.tightBoundingRect(t).translated(x, y + m.ascent());
}

// --- VirtualDJ: two decks, each a jog wheel with CUE, PLAY and SYNC buttons under it ------------

struct VdjStyle {
    const char* name;
    QString family;
    int label_px;           // the button labels' size in pixels of the 125 % picture
    bool bold;
    QColor ground, deck, button, cue_ink, play_ink, sync_ink;
    bool cue_lit = false;   // the paused deck's CUE button lit (filled red)
    bool clutter = false;   // knobs, pads, pitch scale, song lines
    int stretch = QFont::Unstretched;
};

// A VirtualDJ-like window at 125 %. The jog wheel's middle lies where the program's skin puts it:
// 3.4 CUE-label widths right of the label and 4.6 above it (the label as drawn in this font).
QImage virtualdj(const VdjStyle& s, QSize size, std::vector<QPoint>* jogs, int* radius) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(s.ground);
    QPainter p(&img);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    const int W = size.width(), H = size.height();
    write(p, font(s.family, 16, true, s.stretch), 14, 10, QStringLiteral("VIRTUAL DJ"), QColor(210, 210, 210));
    write(p, font(s.family, 12, false, s.stretch), 220, 14, QStringLiteral("Settings   Record   Broadcast   Skin"), QColor(150, 150, 150));
    const QFont label = font(s.family, s.label_px, s.bold, s.stretch);
    const QFontMetrics m(label);
    const int cue_w = m.tightBoundingRect(QStringLiteral("CUE")).width();
    *radius = 0;
    for (int side = 0; side < 2; ++side) {
        const QRect deck(side == 0 ? 8 : W / 2 + 4, 70, W / 2 - 12, int(H * 0.55));
        p.fillRect(deck, s.deck);
        write(p, font(s.family, 15, false, s.stretch), deck.x() + 16, deck.y() + 10, side ? QStringLiteral("Night Drive") : QStringLiteral("Summer Nights"),
              QColor(230, 230, 230));
        write(p, font(s.family, 13, false, s.stretch), deck.x() + 16, deck.y() + 32, side ? QStringLiteral("Gamma") : QStringLiteral("DJ Alpha"),
              QColor(160, 160, 160));
        // The CUE label's place decides the jog's; the buttons sit on one row under the wheel.
        const int cue_x = side == 0 ? deck.x() + 120 : deck.right() - 420;
        const int cue_y = deck.bottom() - 60;
        const QPoint jog(cue_x + int(std::lround(3.4 * cue_w)), cue_y - int(std::lround(4.6 * cue_w)));
        const int r = std::min(int(3.0 * cue_w), jog.y() - deck.y() - 70);
        *radius = r;
        jogs->push_back(jog);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(QColor(110, 110, 120), 4));
        p.setBrush(QColor(45, 45, 52));
        p.drawEllipse(jog, r, r);
        p.setPen(QPen(QColor(200, 120, 40), 3));
        p.drawLine(jog, jog + QPoint(0, -r + 8));
        p.setBrush(Qt::NoBrush);
        p.setRenderHint(QPainter::Antialiasing, false);
        const int bh = m.height() + 12;
        const QString names[] = {QStringLiteral("CUE"), QStringLiteral("PLAY"), QStringLiteral("SYNC")};
        const QColor inks[] = {s.cue_ink, s.play_ink, s.sync_ink};
        int x = cue_x;
        for (int b = 0; b < 3; ++b) {
            const int tw = m.horizontalAdvance(names[b]);
            const QRect box(x - 12, cue_y - 6, tw + 24, bh);
            const bool lit = b == 0 && s.cue_lit && side == 1;
            p.fillRect(box, QColor(90, 90, 96));
            p.fillRect(box.adjusted(1, 1, -1, -1), lit ? QColor(200, 30, 30) : s.button);
            write(p, label, x, cue_y, names[b], lit ? QColor(255, 240, 240) : inks[b]);
            x += tw + 44;
        }
        if (s.clutter) {
            // Pitch scale and slider at the deck's outer edge, hot-cue pads and a loop row.
            const int px = side == 0 ? deck.x() + 20 : deck.right() - 40;
            for (int t = 0; t <= 10; ++t) p.fillRect(px, deck.y() + 80 + 18 * t, 14, 2, QColor(120, 120, 120));
            p.fillRect(px - 3, deck.y() + 150, 20, 10, QColor(220, 220, 220));
            const QFont small = font(s.family, 11, false, s.stretch);
            const int pads_x = side == 0 ? deck.right() - 300 : deck.x() + 60;
            for (int k = 0; k < 4; ++k) {
                const QRect pad(pads_x + 70 * k, deck.y() + 90, 60, 36);
                p.fillRect(pad, QColor(60 + 30 * k, 40, 120 - 20 * k));
                write(p, small, pad.x() + 8, pad.y() + 10, QString::number(k + 1), QColor(240, 240, 240));
            }
            write(p, small, pads_x, deck.y() + 140, QStringLiteral("LOOP  1/2  1  2  4  8"), QColor(170, 170, 170));
            write(p, small, pads_x, deck.y() + 170, QStringLiteral("BPM 124.00   KEY 8A"), QColor(170, 170, 170));
            // A waveform strip across the deck's top.
            for (int wx = deck.x() + 200; wx < deck.right() - 320; wx += 3) {
                const int a = 4 + int(18 * std::fabs(std::sin(wx * 0.05) * std::cos(wx * 0.013)));
                p.fillRect(wx, deck.y() + 40 - a / 2, 2, a, wx % 15 ? QColor(60, 140, 230) : QColor(240, 240, 240));
            }
        }
    }
    // The browser below: folders and song rows, one of them named like a button.
    const int by = int(H * 0.55) + 82;
    p.fillRect(QRect(8, by, W - 16, H - by - 8), QColor(24, 24, 28));
    const QFont rows = font(s.family, 13, false, s.stretch);
    const char* const songs[] = {"Cue The Lights", "Golden Hour", "Play It Again", "Sync Or Swim", "Blue Lagoon", "Moonlight"};
    for (int i = 0; i < 6 && by + 12 + 24 * i < H - 30; ++i)
        write(p, rows, 300, by + 12 + 24 * i, QString::fromLatin1(songs[i]), QColor(200, 200, 200));
    return img;
}

// --- Rekordbox: two decks side by side, each headed by its KEY and SYNC labels -----------------

struct RbStyle {
    const char* name;
    QString family;
    int label_px;
    bool bold;
    QColor ground, deck, key_ink, sync_ink;
    bool sync_lit = false;  // SYNC on: a filled button behind the label
    bool clutter = false;
    int stretch = QFont::Unstretched;
};

// A Rekordbox-like window at 125 %: the decks' drop area is the deck panel, whose waveform lies
// 420 pixels left of and 60 below the KEY label's corner.
QImage rekordbox(const RbStyle& s, QSize size, std::vector<QRect>* decks) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(s.ground);
    QPainter p(&img);
    const int W = size.width(), H = size.height();
    write(p, font(s.family, 14, true, s.stretch), 12, 10, QStringLiteral("rekordbox"), QColor(220, 220, 220));
    write(p, font(s.family, 12, true, s.stretch), 240, 12, QStringLiteral("PERFORMANCE"), QColor(150, 150, 150));
    const QFont label = font(s.family, s.label_px, s.bold, s.stretch);
    const QFontMetrics m(label);
    for (int side = 0; side < 2; ++side) {
        const QRect deck(side == 0 ? 8 : W / 2 + 4, 46, W / 2 - 12, 240);
        decks->push_back(deck);
        p.fillRect(deck, s.deck);
        write(p, font(s.family, 22, true, s.stretch), deck.x() + 12, deck.y() + 10, QString::number(side + 1), QColor(230, 230, 230));
        write(p, font(s.family, 15, false, s.stretch), deck.x() + 50, deck.y() + 10, side ? QStringLiteral("Golden Hour") : QStringLiteral("Blue Lagoon"),
              QColor(230, 230, 230));
        write(p, font(s.family, 13, false, s.stretch), deck.x() + 50, deck.y() + 32, side ? QStringLiteral("Beta Waves") : QStringLiteral("Delta Crew"),
              QColor(160, 160, 160));
        const int kx = deck.right() - 220, ky = deck.y() + 14;
        const QRect key = write(p, label, kx, ky, QStringLiteral("KEY"), s.key_ink);
        const int sx = key.right() + 16;
        if (s.sync_lit) p.fillRect(QRect(sx - 6, ky - 4, m.horizontalAdvance(QStringLiteral("SYNC")) + 12, m.height() + 8), QColor(40, 90, 200));
        write(p, label, sx, ky, QStringLiteral("SYNC"), s.sync_ink);
        // The waveform across the deck, and below it the play controls.
        for (int wx = deck.x() + 10; wx < deck.right() - 10; wx += 2) {
            const int a = 6 + int(40 * std::fabs(std::sin(wx * 0.031 + side) * std::cos(wx * 0.007)));
            p.fillRect(wx, deck.y() + 110 - a / 2, 2, a, wx % 10 ? QColor(30, 110, 220) : QColor(230, 230, 230));
        }
        if (s.clutter) {
            const QFont small = font(s.family, 12, true, s.stretch);
            write(p, small, deck.x() + 12, deck.y() + 200, QStringLiteral("CUE"), QColor(230, 150, 40));
            write(p, small, deck.x() + 80, deck.y() + 200, QStringLiteral("PLAY"), QColor(60, 200, 90));
            write(p, small, deck.right() - 220, deck.y() + 44, QStringLiteral("128.00"), QColor(230, 230, 230));
            write(p, small, deck.right() - 120, deck.y() + 44, QStringLiteral("-03:21"), QColor(230, 230, 230));
            write(p, small, deck.right() - 120, deck.y() + 14, QStringLiteral("MASTER"), QColor(140, 140, 140));
        }
    }
    // The browser: tree, column headers and rows.
    const int by = 300;
    p.fillRect(QRect(8, by, W - 16, H - by - 8), QColor(22, 22, 24));
    const QFont rows = font(s.family, 13, false, s.stretch);
    write(p, rows, 20, by + 10, QStringLiteral("Collection"), QColor(200, 200, 200));
    write(p, rows, 20, by + 34, QStringLiteral("Playlists"), QColor(200, 200, 200));
    const char* const heads[] = {"Track Title", "Artist", "BPM", "Key", "Time"};
    for (int c = 0; c < 5; ++c) write(p, font(s.family, 12, true, s.stretch), 300 + 220 * c, by + 10, QString::fromLatin1(heads[c]), QColor(150, 150, 150));
    const char* const songs[] = {"Summer Nights", "Night Drive", "Key To The City", "Sunrise", "Moonlight"};
    for (int i = 0; i < 5; ++i) write(p, rows, 300, by + 40 + 24 * i, QString::fromLatin1(songs[i]), QColor(200, 200, 200));
    return img;
}

}  // namespace

TEST_F(VariantLook, RekordboxDecksInOtherFontsAndColours) {
    djsoft::set_current(djsoft::REKORDBOX);
    const QColor grey(150, 150, 150), light(225, 225, 225), orange(240, 150, 40);
    const RbStyle styles[] = {
        {"condensed", "DejaVu Sans Condensed", 14, true, QColor(10, 10, 10), QColor(28, 28, 30), grey, grey},
        {"nimbus, sync lit", "Nimbus Sans", 15, true, QColor(6, 6, 8), QColor(24, 24, 28), light, light, true, true},
        {"narrow, coloured", "Nimbus Sans Narrow", 13, true, QColor(14, 14, 16), QColor(32, 32, 36), grey, orange, false, true},
    };
    for (const QSize size : {QSize(1920, 1080), QSize(1600, 900)})
        for (const RbStyle& s : styles) {
            std::vector<QRect> decks;
            const QImage img = rekordbox(s, size, &decks);
            const std::string name = std::string(s.name) + " " + std::to_string(size.width());
            const auto look = analyze(ScreenShot{img, {0, 0, size.width(), size.height()}, 1.25, 1.0});
            ASSERT_TRUE(look) << name;
            expect_both_decks(*look, name, [&](int side, QPoint p) { return decks[size_t(side)].contains(p); });
        }
}

TEST_F(VariantLook, VirtualDjDecksInOtherSkins) {
    djsoft::set_current(djsoft::VIRTUALDJ);
    const QColor light(225, 225, 225), orange(240, 150, 40), green(60, 200, 90), blue(70, 150, 240), black(15, 15, 15);
    const VdjStyle styles[] = {
        {"condensed, grey", "DejaVu Sans Condensed", 16, true, QColor(12, 12, 14), QColor(30, 30, 34), QColor(52, 52, 58), light, light, light},
        {"nimbus, coloured labels", "Nimbus Sans", 17, true, QColor(8, 8, 10), QColor(26, 28, 34), QColor(38, 38, 44), orange, green, blue,
         false, true},
        {"nimbus, light buttons", "Nimbus Sans", 15, false, QColor(20, 20, 24), QColor(40, 40, 46), QColor(200, 200, 205), black, black,
         black, false, true},
        {"condensed, paused deck lit", "DejaVu Sans Condensed", 14, true, QColor(16, 16, 20), QColor(34, 34, 40), QColor(46, 46, 52),
         orange, light, light, true, true},
        {"narrow, small labels", "Nimbus Sans Narrow", 12, true, QColor(10, 10, 10), QColor(28, 28, 28), QColor(48, 48, 48), light, light,
         light, false, true},
    };
    for (const QSize size : {QSize(1920, 1080), QSize(1600, 900)})
        for (const VdjStyle& s : styles) {
            forget_last_look();
            std::vector<QPoint> jogs;
            int radius = 0;
            const QImage img = virtualdj(s, size, &jogs, &radius);
            const std::string name = std::string(s.name) + " " + std::to_string(size.width());
            const auto look = analyze(ScreenShot{img, {0, 0, size.width(), size.height()}, 1.25, 1.0});
            ASSERT_TRUE(look) << name;
            // On the jog wheel.
            expect_both_decks(*look, name, [&](int side, QPoint p) {
                const QPoint d = p - jogs[size_t(side)];
                return std::hypot(d.x(), d.y()) <= radius;
            });
        }
}
