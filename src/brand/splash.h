#pragma once
// The animated splash: the logo's layers move for a few seconds in a see-through square window in
// the middle of the screen, then it fades out and destroys itself. A click, or any modal window
// opening meanwhile, closes it at once.
#include "core/edition.h"

#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>

class QTimer;

namespace quarlo {

class Splash : public QWidget {
    Q_OBJECT
public:
    // Monotonic milliseconds; tests drive the animation through their own clock.
    using Clock = std::function<qint64()>;

    // Builds the window, centres it on the primary screen and renders the layers; shows nothing.
    // `tester` adds the product name on the record's arc and the longer timeline.
    explicit Splash(int size = 340, bool tester = edition::TESTER, Clock clock = {});

    // Shows the frame of time 0 at once; the animation begins when the event loop is next free.
    void start();

    // Animation time in seconds: 0 until the animation has begun.
    double elapsed() const;
    double total() const { return total_; }
    bool has_name() const { return name_.has_value(); }
    bool running() const;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void _begin();
    void _tick();
    void _rotated(QPainter& p, const QString& name, double deg, double cx, double cy) const;
    void draw(QPainter& p, const QString& name) const;

    int size_;
    std::map<QString, QPixmap> layers_;
    QPixmap star_;
    QPixmap note_;
    double total_;
    std::optional<QPainterPath> name_;
    Clock clock_;
    std::optional<qint64> began_;  // clock reading when the animation began
    QTimer* timer_;
};

namespace brand {

// The running splash, or none when it could not be built or started ("splash failed" is logged
// and start-up goes on). The pointer empties itself when the splash closes.
QPointer<Splash> show_splash();
// The same, for any way of making the window (tests make one that fails).
QPointer<Splash> show_splash(const std::function<Splash*()>& make);

// True only while the splash exists and is visible.
bool splash_up(const QPointer<Splash>& sp);

}  // namespace brand
}  // namespace quarlo
