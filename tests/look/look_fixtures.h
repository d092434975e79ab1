#pragma once
// Small pictures of Traktor-like panels made in code.
#include "core/djsoft.h"
#include "look/deck_map.h"
#include "look/memo.h"
#include "look/ocr.h"
#include "look/ocr_tesseract.h"
#include "support/printers.h"

#include <QImage>
#include <QPainter>
#include <QRect>
#include <gtest/gtest.h>
#include <memory>

namespace quarlo {
inline void PrintTo(const DeckMap& m, std::ostream* os) { *os << m.text().toStdString(); }
}  // namespace quarlo

namespace quarlo::test {

inline const QColor PANEL_GREY(19, 19, 19);

// Looks with the platform's real recogniser, each from an empty memo; Traktor is followed again
// afterwards.
struct RealOcrLook : ::testing::Test {
    void SetUp() override {
        traktor_view::forget_last_look();
        previous = traktor_view::install_ocr(std::make_shared<Ocr>(make_platform_ocr_backend()));
    }
    void TearDown() override {
        djsoft::set_current(djsoft::TRAKTOR);
        traktor_view::forget_last_look();
        traktor_view::install_ocr(previous);
    }
    std::shared_ptr<Ocr> previous;
};

// A window picture: a grey frame, black behind the panels, panels of grey 19.
class Board {
public:
    explicit Board(int w = 1920, int h = 1080) : img(w, h, QImage::Format_RGB32) {
        img.fill(QColor(40, 40, 40));
        fill(QRect(6, 6, w - 12, h - 12), Qt::black);
    }
    Board& fill(const QRect& r, const QColor& c) {
        QPainter p(&img);
        p.fillRect(r, c);
        return *this;
    }
    Board& panel(const QRect& r) { return fill(r, PANEL_GREY); }
    // A small deck: a panel with the play box at its lower left.
    Board& small_deck(const QRect& r, const QColor& box = QColor(58, 58, 58)) {
        panel(r);
        return fill(QRect(r.x() + 18, r.y() + r.height() / 2, 72, r.height() / 2 - 4), box);
    }
    QImage img;
};

}  // namespace quarlo::test
