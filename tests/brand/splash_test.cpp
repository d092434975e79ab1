#include "brand/splash.h"
#include "brand/splash_frame.h"

#include "support/temp_env.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

using namespace quarlo;
using namespace quarlo::brand;

namespace {

// Runs the event loop until `done` or `ms` have passed.
template <class F>
bool spin_until(F done, int ms = 2000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// A clock the test moves by hand.
struct FakeClock {
    qint64 now = 1000;
    Splash::Clock fn() {
        return [this] { return now; };
    }
    void at(double seconds_after_begin) { now = 1000 + std::llround(seconds_after_begin * 1000); }
};

QImage paint_frame(Splash& sp) {
    return sp.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

TEST(SplashMath, EasingAndKeyframes) {
    EXPECT_EQ(_clamp(-0.5), 0.0);
    EXPECT_EQ(_clamp(1.5), 1.0);
    EXPECT_EQ(_clamp(0.3), 0.3);
    EXPECT_DOUBLE_EQ(_ease_out(0.5), 0.875);
    EXPECT_DOUBLE_EQ(_ease_in_out(0.25), 0.0625);
    EXPECT_DOUBLE_EQ(_ease_in_out(0.5), 0.5);
    EXPECT_DOUBLE_EQ(_ease_in_out(0.75), 0.9375);

    const Keys heart = {{0, 1}, {0.12, 1.13}, {0.24, 1}, {0.36, 1.08}, {0.5, 1}, {1, 1}};
    EXPECT_NEAR(_keys(0.06, heart), 1.065, 1e-12);
    EXPECT_NEAR(_keys(0.3, heart), 1.04, 1e-12);
    EXPECT_NEAR(_keys(0.8, heart), 1.0, 1e-12);
    EXPECT_EQ(_keys(-1, {{0.2, 5}, {1, 7}}), 5);  // before the first position: the first value
    EXPECT_EQ(_keys(3, {{0.2, 5}, {1, 7}}), 7);   // beyond the last: the last value
    EXPECT_EQ(_keys(0.9, {{0.5, 4}}), 4);         // one pair
}

TEST(SplashFrame, TimeZeroIsTheRestingStart) {
    const Frame f = frame(0);
    EXPECT_DOUBLE_EQ(f.arm_deg, -55);
    EXPECT_DOUBLE_EQ(f.mark_deg, 0);
    EXPECT_DOUBLE_EQ(f.heart_scale, 1);
    EXPECT_DOUBLE_EQ(f.wave, 0);
    for (const StarPose& s : f.stars) EXPECT_FALSE(s.drawn);
    for (const NotePose& n : f.notes) EXPECT_FALSE(n.drawn);
    EXPECT_EQ(name_pose(0, QRectF(0, 0, 100, 20), 1).alpha, 0);
}

TEST(SplashFrame, Timeline) {
    struct Case {
        double t, arm, mark, heart, wave;
    } cases[] = {
        {0.35, -6.875, 0, 1, 0},
        {0.7, 0, 720 * _ease_in_out(0.2 / 3.2), 1, 0},
        {1.0, 0, 720 * _ease_in_out(0.5 / 3.2), 1, _ease_out(0.5)},
        {1.168, 0, 720 * _ease_in_out(0.668 / 3.2), 1.13, _ease_out(0.468 / 0.6)},
        {1.336, 0, 720 * _ease_in_out(0.836 / 3.2), 1, 1},
        {1.504, 0, 720 * _ease_in_out(1.004 / 3.2), 1.08, 1},
        {2.1, 0, 360, 1, 1},  // halfway through the turns
        {3.7, 0, 720, 1, 1},
        {9.0, 0, 720, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        const Frame f = frame(c.t);
        EXPECT_NEAR(f.arm_deg, c.arm, 1e-9);
        EXPECT_NEAR(f.mark_deg, c.mark, 1e-9);
        EXPECT_NEAR(f.heart_scale, c.heart, 1e-9);
        EXPECT_NEAR(f.wave, c.wave, 1e-9);
    }
}

TEST(SplashFrame, SparklesStayAndNotesVanish) {
    // The first sparkle at 40 % of its 1.2 s: the largest, fully opaque, turned 36°.
    Frame f = frame(1.0 + 0.48);
    EXPECT_TRUE(f.stars[0].drawn);
    EXPECT_NEAR(f.stars[0].opacity, 1.0, 1e-9);
    EXPECT_NEAR(f.stars[0].scale, 1.3 * 1.1, 1e-9);
    EXPECT_NEAR(f.stars[0].angle, 36, 1e-9);
    EXPECT_FALSE(f.stars[3].drawn);  // its delay is 1.7 s

    // Long after: every sparkle settled, no note left.
    f = frame(4.0);
    for (size_t i = 0; i < STARS.size(); ++i) {
        EXPECT_TRUE(f.stars[i].drawn);
        EXPECT_NEAR(f.stars[i].opacity, 0.9, 1e-9);
        EXPECT_NEAR(f.stars[i].scale, 0.8 * STARS[i].size, 1e-9);
        EXPECT_NEAR(f.stars[i].angle, 90, 1e-9);
    }
    // A note is drawn only strictly inside its 1.8 s.
    EXPECT_FALSE(frame(1.3).notes[0].drawn);
    EXPECT_FALSE(frame(1.3 + 1.8).notes[0].drawn);
    f = frame(1.3 + 0.9);
    ASSERT_TRUE(f.notes[0].drawn);
    const double q = _ease_out(0.5);
    EXPECT_NEAR(f.notes[0].top_left.x(), 250 - 12 + 18 * q, 1e-9);
    EXPECT_NEAR(f.notes[0].top_left.y(), 200 - 30 - 70 * q, 1e-9);
    EXPECT_NEAR(f.notes[0].opacity, _keys(0.5, {{0, 0}, {0.2, 1}, {1, 0}}), 1e-9);
}

TEST(SplashFrame, WindowFadesOverTheLastHalfSecond) {
    struct Case {
        double t, total, opacity;
    } cases[] = {
        {3.8, TOTAL, 1.0}, {4.05, TOTAL, 0.5}, {4.3, TOTAL, 0.0},
        {4.05, NAME_TOTAL, 1.0}, {4.75, NAME_TOTAL, 0.5}, {5.0, NAME_TOTAL, 0.0},
    };
    for (const Case& c : cases) EXPECT_NEAR(window_opacity(c.t, c.total), c.opacity, 1e-9) << c.t;
}

TEST(SplashName, FadesInRisesAndTheBandCrossesOnce) {
    const double k = 340.0 / 512;
    const QRectF box(50, 250, 120, 30);
    EXPECT_EQ(name_pose(2.3, box, k).alpha, 0);
    EXPECT_EQ(name_pose(2.4, box, k).alpha, 0);

    NamePose n = name_pose(2.85, box, k);
    EXPECT_NEAR(n.alpha, 0.875, 1e-9);
    EXPECT_NEAR(n.dy, 0.75 * k, 1e-9);
    EXPECT_FALSE(n.band);

    EXPECT_FALSE(name_pose(2.9, box, k).band);
    n = name_pose(3.35, box, k);
    EXPECT_TRUE(n.band);
    EXPECT_NEAR(n.band_x, box.center().x(), 1e-9);
    n = name_pose(3.8, box, k);
    EXPECT_FALSE(n.band);
    EXPECT_NEAR(n.alpha, 1, 1e-9);
    EXPECT_NEAR(n.dy, 0, 1e-9);
}

TEST(SplashName, LettersStandOnTheRecordsLowerArc) {
    const double k = 340.0 / 512;
    const QPainterPath path = _name_path(k);
    ASSERT_FALSE(path.isEmpty());
    const QPointF c = RECORD_CENTRE * k;
    const double r = NAME_RADIUS * k;
    const double font_px = 19;

    // Every point of every outline lies in the ring between the arc and a letter's height inside it.
    double lowest_angle = 10, highest_angle = -10;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPointF pt = path.elementAt(i);
        const double d = std::hypot(pt.x() - c.x(), pt.y() - c.y());
        EXPECT_LT(d, r + 0.3 * font_px);
        EXPECT_GT(d, r - 1.2 * font_px);
        const double a = std::atan2(pt.y() - c.y(), pt.x() - c.x());
        lowest_angle = std::min(lowest_angle, a);
        highest_angle = std::max(highest_angle, a);
    }
    // Below the centre, and centred about the lowest point of the circle.
    EXPECT_GT(lowest_angle, 0);
    EXPECT_LT(highest_angle, std::numbers::pi);
    EXPECT_NEAR((lowest_angle + highest_angle) / 2, std::numbers::pi / 2, 0.05);
    EXPECT_NEAR(path.boundingRect().center().x(), c.x(), 4);

    // A tiny splash keeps the name legible: the font never drops below 8 px.
    const QPainterPath tiny = _name_path(64.0 / 512);
    EXPECT_GT(tiny.boundingRect().height(), 6);
}

TEST(SplashName, NothingIsPaintedBeforeItsMoment) {
    const double k = 340.0 / 512;
    const QPainterPath path = _name_path(k);
    auto paint = [&](double t) {
        QImage img(340, 340, QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        QPainter p(&img);
        _paint_name(p, path, t, k);
        p.end();
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) n += qAlpha(img.pixel(x, y)) > 0;
        return n;
    };
    EXPECT_EQ(paint(2.0), 0);
    EXPECT_EQ(paint(2.4), 0);
    EXPECT_GT(paint(3.3), 200);
}

TEST(Splash, WindowIsASeeThroughSquareInTheMiddleOfTheScreen) {
    FakeClock clock;
    Splash sp(340, false, clock.fn());
    EXPECT_EQ(sp.size(), QSize(340, 340));
    EXPECT_EQ(sp.minimumSize(), sp.maximumSize());
    EXPECT_TRUE(sp.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(sp.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(sp.windowType(), Qt::SplashScreen);
    EXPECT_TRUE(sp.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(sp.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(sp.testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_FALSE(sp.isVisible());
    const QPoint c = QGuiApplication::primaryScreen()->availableGeometry().center();
    EXPECT_EQ(sp.pos(), QPoint(c.x() - 170, c.y() - 170));
    EXPECT_EQ(sp.total(), TOTAL);
    EXPECT_FALSE(sp.has_name());
    EXPECT_EQ(sp.elapsed(), 0);

    Splash named(340, true, clock.fn());
    EXPECT_EQ(named.total(), NAME_TOTAL);
    EXPECT_TRUE(named.has_name());
}

TEST(Splash, FramesFollowTheClock) {
    FakeClock clock;
    QPointer<Splash> sp = new Splash(340, true, clock.fn());
    sp->start();
    ASSERT_TRUE(spin_until([&] { return sp && sp->running(); }));
    // The logo is drawn, and the corners of the square stay see-through.
    QImage start = paint_frame(*sp);
    EXPECT_GT(qAlpha(start.pixel(170, 170)), 0);
    EXPECT_EQ(qAlpha(start.pixel(1, 1)), 0);
    // Where the name will stand under the record: not yet gold at 1 s, gold at 3.5 s.
    const QRect name = _name_path(340.0 / 512).boundingRect().toAlignedRect();
    auto goldish = [&](const QImage& img) {
        int n = 0;
        for (int y = name.top(); y <= name.bottom(); ++y)
            for (int x = name.left(); x <= name.right(); ++x) {
                const QRgb px = img.pixel(x, y);
                n += qRed(px) > 180 && qGreen(px) > 130 && qBlue(px) < 200;
            }
        return n;
    };
    clock.at(1.0);
    const int before = goldish(paint_frame(*sp));
    clock.at(3.5);
    const int after = goldish(paint_frame(*sp));
    EXPECT_GT(after, before + 100);
    sp->close();
    spin_until([&] { return sp.isNull(); });
}

TEST(Splash, FadesOutAndDestroysItselfAtTheEnd) {
    FakeClock clock;
    QPointer<Splash> sp = new Splash(340, false, clock.fn());
    sp->start();
    EXPECT_TRUE(splash_up(sp));
    ASSERT_TRUE(spin_until([&] { return sp && sp->running(); }));

    clock.at(4.05);
    ASSERT_TRUE(spin_until([&] { return sp && std::abs(sp->windowOpacity() - 0.5) < 0.02; }));
    EXPECT_TRUE(splash_up(sp));

    clock.at(4.3);
    EXPECT_TRUE(spin_until([&] { return sp.isNull(); }));
    EXPECT_FALSE(splash_up(sp));
}

TEST(Splash, AClickClosesItAtOnce) {
    FakeClock clock;
    QPointer<Splash> sp = new Splash(340, false, clock.fn());
    sp->start();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(170, 170), QPointF(170, 170), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(sp, &press);
    EXPECT_FALSE(splash_up(sp));
    EXPECT_TRUE(spin_until([&] { return sp.isNull(); }));
}

TEST(Splash, AModalWindowClosesItAtTheNextTick) {
    FakeClock clock;
    QPointer<Splash> sp = new Splash(340, false, clock.fn());
    sp->start();
    ASSERT_TRUE(spin_until([&] { return sp && sp->running(); }));
    QDialog modal;
    modal.setModal(true);
    modal.show();
    EXPECT_TRUE(spin_until([&] { return sp.isNull(); }));
    modal.close();
}

TEST(Splash, AModalLoopBeforeTheAnimationBeginsStillClosesIt) {
    FakeClock clock;
    QPointer<Splash> sp = new Splash(340, false, clock.fn());
    sp->start();
    // The modal window runs its own loop at once: the animation begins inside it, and the first
    // tick sees the modal window.
    QDialog modal;
    bool gone = false;
    QTimer::singleShot(300, &modal, [&] {
        gone = sp.isNull();
        modal.reject();
    });
    modal.exec();
    EXPECT_TRUE(gone);
}

TEST(ShowSplash, ReturnsTheRunningSplashOrNothing) {
    EXPECT_FALSE(splash_up(nullptr));

    QPointer<Splash> sp = show_splash();
    ASSERT_TRUE(sp);
    EXPECT_TRUE(splash_up(sp));
    sp->close();
    spin_until([&] { return sp.isNull(); });
    EXPECT_FALSE(splash_up(sp));

    test::LogCapture log;
    EXPECT_TRUE(show_splash([] { return new Splash(0); }).isNull());
    EXPECT_EQ(log.count(QStringLiteral("splash failed"), QStringLiteral("ERROR")), 1);
    const auto records = log.records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.front().name, QStringLiteral("quarlo.brand"));
    EXPECT_TRUE(records.front().message.contains(QStringLiteral("invalid_argument"))) << records.front().message.toStdString();
}
