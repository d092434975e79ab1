/*
 * Shows a frameless, translucent window that plays the logo animation and then closes itself. The
 * constructor renders the pixmaps once; start() paints the first frame and queues _begin(), which
 * notes the clock reading and starts the timer. From then on each tick either closes the window or
 * sets its opacity and asks for a repaint, and paintEvent() computes the whole picture from the
 * elapsed time. No pose is kept between frames, so a late tick skips ahead instead of slowing the
 * animation. The window deletes itself on close, so it must live on the heap and be held through a
 * QPointer.
 */
#include "brand/splash.h"

#include "brand/brand.h"
#include "brand/splash_frame.h"
#include "util/log.h"

#include <QApplication>
#include <QEventLoop>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <chrono>
#include <stdexcept>

namespace quarlo {

namespace {

// A steady clock, because a change of the system time would make the animation jump or run
// backwards.
qint64 steady_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

Splash::Splash(int size, bool tester, Clock clock)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      size_(size),
      total_(tester ? brand::NAME_TOTAL : brand::TOTAL),
      clock_(clock ? std::move(clock) : Clock(steady_ms)) {
    // show_splash() catches this, so a bad size costs the splash and not the start-up.
    if (size < 1) throw std::invalid_argument("splash size must be positive");
    setAttribute(Qt::WA_TranslucentBackground);
    // Keeps the splash from taking the keyboard focus from the window in use.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(size, size);

    // Without a primary screen the window is still built, at ratio 1 and without being centred.
    double dpr = 1.0;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        dpr = screen->devicePixelRatio();
        const QPoint c = screen->availableGeometry().center();
        move(c.x() - size / 2, c.y() - size / 2);
    }

    for (const QString& layer : brand::LAYERS)
        layers_[layer] = brand::render(QStringLiteral("l_") + layer + QStringLiteral(".svg"), size, size, dpr);
    // Pixels per canvas unit: at size 340, k is 340 / 512 ≈ 0.664, which makes the star about 13.3
    // pixels wide.
    const double k = size / brand::CANVAS;
    star_ = brand::render(QStringLiteral("l_star.svg"), 20 * k, 20 * k, dpr);
    note_ = brand::render(QStringLiteral("l_note.svg"), 32 * k, 36 * k, dpr);
    if (tester) name_ = brand::_name_path(k);

    timer_ = new QTimer(this);
    timer_->setInterval(16);
    connect(timer_, &QTimer::timeout, this, &Splash::_tick);
}

// Events handled inside show() and processEvents() can destroy the window, so `self` is checked
// before members are touched again.
void Splash::start() {
    QPointer<Splash> self(this);
    raise();
    show();
    if (!self) return;
    // Paints immediately; update() would only queue the paint for later.
    repaint();
    // Let the first frame reach the screen before the rest of start-up keeps the thread busy.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (!self) return;
    // Time starts counting in _begin(), so start-up work done before the event loop runs uses up
    // none of the animation. If the window is destroyed first, Qt drops the call.
    QTimer::singleShot(0, this, &Splash::_begin);
}

double Splash::elapsed() const {
    return began_ ? (clock_() - *began_) / 1000.0 : 0.0;
}

bool Splash::running() const {
    return timer_->isActive();
}

void Splash::_begin() {
    began_ = clock_();
    timer_->start();
}

void Splash::_tick() {
    const double t = elapsed();
    if (t >= total_ || QApplication::activeModalWidget()) {
        // Deletion comes only after close() returns, so the timer is stopped first to prevent
        // another tick in between.
        timer_->stop();
        close();
        return;
    }
    setWindowOpacity(brand::window_opacity(t, total_));
    update();
}

void Splash::mousePressEvent(QMouseEvent*) {
    close();
}

// Layers are rendered at full window size, so each one goes at the origin. at() throws for a name
// that is not in LAYERS.
void Splash::draw(QPainter& p, const QString& name) const {
    p.drawPixmap(0, 0, layers_.at(name));
}

// Turns a layer about a point given in canvas units. The painter applies the last call to the
// points first: the pivot moves to the origin, the layer turns, and the pivot moves back.
void Splash::_rotated(QPainter& p, const QString& name, double deg, double cx, double cy) const {
    const double k = size_ / brand::CANVAS;
    p.save();
    p.translate(cx * k, cy * k);
    p.rotate(deg);
    p.translate(-cx * k, -cy * k);
    draw(p, name);
    p.restore();
}

void Splash::paintEvent(QPaintEvent*) {
    using namespace brand;
    const double t = elapsed();
    const double k = size_ / CANVAS;
    const Frame f = frame(t);

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);

    // Drawing order is stacking order: each layer covers those before it, so the band hides parts
    // of the turning mark.
    draw(p, QStringLiteral("base"));
    _rotated(p, QStringLiteral("mark"), f.mark_deg, RECORD_CENTRE.x(), RECORD_CENTRE.y());
    draw(p, QStringLiteral("band"));

    p.save();
    p.translate(HEART_CENTRE.x() * k, HEART_CENTRE.y() * k);
    p.scale(f.heart_scale, f.heart_scale);
    p.translate(-HEART_CENTRE.x() * k, -HEART_CENTRE.y() * k);
    draw(p, QStringLiteral("heart"));
    // With f.wave at 0.5 the clip runs from canvas x 136 to 206, half of the line's 140 units. The
    // restore() below removes the clip along with the scaling.
    if (f.wave > 0) {
        // The pulse line scales with the beat, so it is clipped inside the heart's transform.
        p.setClipRect(QRectF(WAVE_LEFT * k, 0, WAVE_WIDTH * k * f.wave, size_));
        draw(p, QStringLiteral("wave"));
    }
    p.restore();

    draw(p, QStringLiteral("cups"));
    draw(p, QStringLiteral("armbase"));
    _rotated(p, QStringLiteral("arm"), f.arm_deg, ARM_PIVOT.x(), ARM_PIVOT.y());
    draw(p, QStringLiteral("top"));

    for (size_t i = 0; i < STARS.size(); ++i) {
        const StarPose& s = f.stars[i];
        if (!s.drawn) continue;
        p.save();
        p.setOpacity(s.opacity);
        p.translate(STARS[i].x * k, STARS[i].y * k);
        p.rotate(s.angle);
        p.scale(s.scale, s.scale);
        // Half the star's 20 units to the left and up, so that it turns and grows about its
        // centre.
        p.drawPixmap(QPointF(-10 * k, -10 * k), star_);
        p.restore();
    }
    for (const NotePose& n : f.notes) {
        if (!n.drawn) continue;
        p.save();
        p.setOpacity(n.opacity);
        p.drawPixmap(n.top_left * k, note_);
        p.restore();
    }
    if (name_) _paint_name(p, *name_, t, k);
}

namespace brand {

QPointer<Splash> show_splash(const std::function<Splash*()>& make) {
    QPointer<Splash> sp;
    try {
        sp = make();
        if (!sp) throw std::runtime_error("no splash window");
        sp->start();
        return sp;
    } catch (...) {
        log::error_current(lcBrand(), QStringLiteral("splash failed"));
        // Null if making the window failed or it has already gone, and deleting null does nothing.
        delete sp.data();
        return {};
    }
}

QPointer<Splash> show_splash() {
    return show_splash([] { return new Splash(); });
}

bool splash_up(const QPointer<Splash>& sp) {
    // A closed splash is hidden at once but destroyed a little later, so existence alone isn't
    // enough.
    return sp && sp->isVisible();
}

}  // namespace brand
}  // namespace quarlo
