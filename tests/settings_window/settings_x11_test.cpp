// The settings window as the X server shows it: every page of every profile grabbed from the
// screen and checked by its pixels (the dark side panel on the right edge, the page title ending
// at the page's right margin, switches that are on with their knob at the right). The pictures
// are kept in the build folder for a person to look at.
#include "settings_window/settings_dialog.h"

#include "core/settings.h"
#include "hooks_recorder.h"
#include "test_paths.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QScreen>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace quarlo {
namespace {

const QColor SIDE(0x0E, 0x0D, 0x0C);
const QColor BG(0x12, 0x11, 0x10);
const QColor KNOB_ON(0xFF, 0xE9, 0xA8);

bool near(const QColor& a, const QColor& b, int tolerance = 6) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

QImage grab(QWidget& w) {
    QCoreApplication::processEvents();
    QTest::qWait(150);
    return w.screen()->grabWindow(0, w.x(), w.y(), w.width(), w.height()).toImage().convertToFormat(QImage::Format_RGB32);
}

// The rightmost column in rows [top, bottom) of `img` whose pixel differs from `bg`, -1 if none.
int rightmost_ink(const QImage& img, int left, int right, int top, int bottom, const QColor& bg) {
    for (int x = right - 1; x >= left; --x)
        for (int y = top; y < bottom; ++y)
            if (!near(img.pixelColor(x, y), bg, 24)) return x;
    return -1;
}

struct Profile {
    const char* name;
    edition::Profile profile;
    bool sources;
};

TEST(SettingsOnX11, EveryPageLooksRightToLeft) {
    const Profile profiles[] = {{"full", edition::derive(std::nullopt, std::nullopt), true},
                                {"tester", edition::derive("tester", false), false}};
    const QString shots = QStringLiteral(QUARLO_TEST_BINARY_DIR "/settings_shots");
    QDir().mkpath(shots);
    for (const Profile& pr : profiles) {
        SCOPED_TRACE(pr.name);
        QTemporaryDir dir;
        Settings settings(dir.filePath(QStringLiteral("settings.json")));
        test::HooksRecorder rec;
        rec.spots = true;
        SettingsDialog d(settings, rec.hooks(pr.sources, true), 0, pr.profile);
        int knobs = 0;
        d.move(40, 30);
        d.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
        for (int i = 0; i < d.nav->count(); ++i) {
            SCOPED_TRACE(i);
            d.nav->setCurrentRow(i);
            const QImage img = grab(d);
            img.save(QStringLiteral("%1/%2_%3.png").arg(shots, QString::fromLatin1(pr.name)).arg(i));
            const int w = img.width(), h = img.height();
            ASSERT_EQ(w, d.width());

            // The side panel: 230 px of the panel's colour at the right edge, below the list's
            // rows, with the gold line at its left edge and the page's background beyond it.
            const int y = h - 60;
            for (int x : {w - 228, w - 115, w - 2}) EXPECT_TRUE(near(img.pixelColor(x, y), SIDE)) << x;
            EXPECT_FALSE(near(img.pixelColor(w - 230, y), SIDE));
            EXPECT_TRUE(near(img.pixelColor(w - 232, h - 4), BG));

            // The title's text ends at the page's right margin of 26 px.
            Page* page = d.pages[std::size_t(i)];
            const QRect t(page->title->mapTo(&d, QPoint(0, 0)), page->title->size());
            const int page_right = w - 230;
            const int ink = rightmost_ink(img, page_right - 200, page_right, t.top(), t.bottom(), BG);
            EXPECT_LE(ink, page_right - 26);
            EXPECT_GE(ink, page_right - 26 - 8);

            // Each switch that is on shows its knob at its right.
            for (Toggle* sw : page->findChildren<Toggle*>()) {
                if (!sw->isVisible() || !sw->isChecked() || sw->visibleRegion().boundingRect() != sw->rect()) continue;
                ++knobs;
                const QPoint at = sw->mapTo(&d, QPoint(0, 0));
                EXPECT_TRUE(near(img.pixelColor(at + QPoint(sw->width() - 13, sw->height() / 2)), KNOB_ON));
                EXPECT_FALSE(near(img.pixelColor(at + QPoint(13, sw->height() / 2)), KNOB_ON));
            }
        }
        EXPECT_GE(knobs, 3);  // automatic positions, start with the computer, the splash
    }
}

}  // namespace
}  // namespace quarlo
