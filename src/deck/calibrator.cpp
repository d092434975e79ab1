#include "deck/calibrator.h"

#include "core/settings.h"
#include "deck/messages.h"
#include "os/sysutil.h"
#include "ui/palette.h"
#include "ui/ui_log.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace quarlo {

namespace {

void build_overlay(QWidget& w, QLabel*& label, const QString& sizes) {
    w.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool | Qt::WindowTransparentForInput);
    w.setAttribute(Qt::WA_TranslucentBackground);
    w.setAttribute(Qt::WA_ShowWithoutActivating);
    label = new QLabel(&w);
    label->setStyleSheet(QStringLiteral("background:") + ui::BG + QStringLiteral("; color:") + ui::BRIGHT +
                         QStringLiteral("; border:2px solid ") + ui::ACCENT + sizes);
    auto* layout = new QVBoxLayout(&w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label);
}

// Top centre of the primary screen's available area, 30 pixels below its top.
void place_on_top(QWidget& w) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect g = screen->availableGeometry();
    const int dx = g.width() - w.width();
    w.move(g.x() + (dx >= 0 ? dx / 2 : (dx - 1) / 2), g.y() + 30);
}

const char* settings_key(int deck) { return deck == 0 ? "deck_a" : deck == 1 ? "deck_b" : "prep_pos"; }

}  // namespace

Calibrator::Calibrator(Settings& settings_) : QWidget(nullptr), settings(settings_) {
    build_overlay(*this, label, QStringLiteral(";border-radius:12px; padding:16px 24px; font-size:20px;"));
    timer = new QTimer(this);
    timer->setInterval(1000);
    connect(timer, &QTimer::timeout, this, &Calibrator::_tick);
}

void Calibrator::start(int deck_) {
    deck = deck_ == 0 || deck_ == 1 ? deck_ : 2;
    left = 5;
    _render();
    adjustSize();
    place_on_top(*this);
    show();
    timer->start();
}

void Calibrator::_render() {
    label->setText(deck::msg::calibrate_instruction(deck) + QStringLiteral("  ") + QString::number(left));
    adjustSize();
}

void Calibrator::_tick() {
    --left;
    if (left > 0) {
        _render();
        return;
    }
    timer->stop();
    const QPoint p = sysutil().cursor_pos();
    const char* key = settings_key(deck);
    const QString target = deck::msg::calibrate_target(deck);
    const bool saved = settings.set(key, Settings::Json::array({p.x(), p.y()}));
    hide();
    if (saved)
        qCInfo(lcUi, "%s position saved: [%d, %d]", key, p.x(), p.y());
    else
        qCWarning(lcUi, "%s position not saved: [%d, %d] (the settings file was not written)", key, p.x(), p.y());
    // "Saved" only when it was: a DJ who trusts an unsaved point would lose it at the next start.
    Q_EMIT done(saved ? deck::msg::calibrate_saved(target) : deck::msg::calibrate_not_saved(target));
}

Toast::Toast() : QWidget(nullptr) {
    build_overlay(*this, label, QStringLiteral(";border-radius:12px; padding:12px 20px; font-size:16px;"));
    label->setLayoutDirection(Qt::RightToLeft);
    timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, &QWidget::hide);
}

void Toast::show_text(const QString& text, int ms) {
    label->setText(text);
    adjustSize();
    place_on_top(*this);
    show();
    raise();
    timer->start(ms);
}

}  // namespace quarlo
