#include "brand/brand.h"

#include "support/temp_env.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QUrl>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quarlo;

namespace {

int opaque_pixels(const QImage& img) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += qAlpha(img.pixel(x, y)) > 0;
    return n;
}

QImage image_of(const QPixmap& pm) {
    return pm.toImage().convertToFormat(QImage::Format_ARGB32);
}

// Receives what the desktop services would hand to the browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    UrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl& url) { urls << url; }
};

}  // namespace

TEST(Render, SizeAndRatioFollowTheArguments) {
    struct Case {
        double w, h, dpr;
        int dev_w, dev_h;
    } cases[] = {
        {32, 0, 1.0, 32, 32},
        {340, 0, 1.5, 510, 510},
        {100, 50, 1.25, 125, 62},  // 62.5 cut to its whole part
        {100, 0, 1.0, 100, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "@" << c.dpr);
        const QPixmap pm = brand::render(QStringLiteral("logo.svg"), c.w, c.h, c.dpr);
        EXPECT_EQ(pm.width(), c.dev_w);
        EXPECT_EQ(pm.height(), c.dev_h);
        EXPECT_DOUBLE_EQ(pm.devicePixelRatio(), c.dpr);
    }
}

TEST(Render, EveryShippedDrawingRendersSomething) {
    QStringList names{QStringLiteral("logo.svg"), QStringLiteral("tray.svg"), QStringLiteral("l_star.svg"),
                      QStringLiteral("l_note.svg")};
    for (const char* layer : {"base", "mark", "band", "heart", "wave", "cups", "armbase", "arm", "top"})
        names << QStringLiteral("l_%1.svg").arg(QLatin1String(layer));
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(QFileInfo::exists(brand::asset(name)));
        EXPECT_GT(opaque_pixels(image_of(brand::render(name, 64))), 0);
    }
}

TEST(Render, MissingFileGivesATransparentPixmapQuietly) {
    test::LogCapture log;
    const QPixmap pm = brand::render(QStringLiteral("no_such_layer.svg"), 40, 20);
    EXPECT_EQ(pm.size(), QSize(40, 20));
    EXPECT_EQ(opaque_pixels(image_of(pm)), 0);
    EXPECT_TRUE(log.records().empty()) << log.lines().join(u'\n').toStdString();
}

TEST(Assets, PathsLieInTheOneAssetsFolder) {
    EXPECT_TRUE(QDir::isAbsolutePath(brand::assets_dir()));
    EXPECT_EQ(brand::asset(QStringLiteral("x.svg")), brand::assets_dir() + QStringLiteral("/x.svg"));
    EXPECT_EQ(QFileInfo(brand::assets_dir()).fileName(), QStringLiteral("assets"));
}

TEST(Assets, ACopiedOrInstalledProgramReadsTheFolderBesideIt) {
    QTemporaryDir dir;
    const QString program = dir.path() + QStringLiteral("/opt/djsorvane");
    ASSERT_TRUE(QDir().mkpath(program + QStringLiteral("/assets")));
    EXPECT_EQ(brand::_assets_dir_for(program), program + QStringLiteral("/assets"));
    EXPECT_EQ(brand::_assets_dir_for(program + QStringLiteral("/")), program + QStringLiteral("/assets"));
    // Without one beside it (a program run in its build tree): the build's own folder, which holds them.
    const QString bare = brand::_assets_dir_for(dir.path());
    EXPECT_NE(bare, dir.path() + QStringLiteral("/assets"));
    EXPECT_TRUE(QFileInfo::exists(bare + QStringLiteral("/logo.svg")));
}

TEST(ProBadge, GeometryAtEveryIconSize) {
    struct Row {
        double s, left, top, width, height, pen, radius;
        int font;
    } rows[] = {
        {16, 6.08, 10.88, 9.92, 5.12, 1.0, 1.536, 5},       {22, 8.36, 14.96, 13.64, 7.04, 1.0, 2.112, 5},
        {24, 9.12, 16.32, 14.88, 7.68, 1.0, 2.304, 5},      {32, 12.16, 21.76, 19.84, 10.24, 1.0, 3.072, 7},
        {44, 16.72, 29.92, 27.28, 14.08, 1.32, 4.224, 10},  {48, 18.24, 32.64, 29.76, 15.36, 1.44, 4.608, 11},
        {64, 24.32, 43.52, 39.68, 20.48, 1.92, 6.144, 14},  {128, 48.64, 87.04, 79.36, 40.96, 3.84, 12.288, 29},
        {256, 97.28, 174.08, 158.72, 81.92, 7.68, 24.576, 58},
        {512, 194.56, 348.16, 317.44, 163.84, 15.36, 49.152, 117},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.s);
        const brand::BadgeGeometry g = brand::badge_geometry(r.s);
        EXPECT_NEAR(g.rect.left(), r.left, 1e-9);
        EXPECT_NEAR(g.rect.top(), r.top, 1e-9);
        EXPECT_NEAR(g.rect.width(), r.width, 1e-9);
        EXPECT_NEAR(g.rect.height(), r.height, 1e-9);
        EXPECT_NEAR(g.pen, r.pen, 1e-9);
        EXPECT_NEAR(g.radius, r.radius, 1e-9);
        EXPECT_EQ(g.font_px, r.font);
    }
}

TEST(ProBadge, WorksInLogicalPixelsOfAHighRatioPixmap) {
    QPixmap pm(128, 128);
    pm.fill(Qt::transparent);
    pm.setDevicePixelRatio(2.0);
    brand::pro_badge(pm);
    const QImage img = image_of(pm);
    // s = 64: the tag spans logical x 24.32..64 and y 43.52..64, that is device 48.6..128.
    EXPECT_GT(qAlpha(img.pixel(60, 100)), 0);
    EXPECT_EQ(qAlpha(img.pixel(40, 100)), 0);
    EXPECT_EQ(qAlpha(img.pixel(100, 80)), 0);
    // Gold, not black, in the tag's upper middle (clear of the letters).
    const QRgb gold = img.pixel(60, 92);
    EXPECT_GT(qRed(gold), 180);
    EXPECT_GT(qGreen(gold), 140);
}

TEST(Icons, TenSizesWithTheTagOnlyInTheFullProfile) {
    test::LogCapture log;
    for (const bool full : {true, false}) {
        SCOPED_TRACE(full ? "full" : "tester");
        const QIcon icon = brand::_icon(QStringLiteral("no_such_icon.svg"), full);
        const QList<QSize> sizes = icon.availableSizes();
        ASSERT_EQ(sizes.size(), 10);
        for (int i = 0; i < 10; ++i) {
            const int s = brand::ICON_SIZES[i];
            EXPECT_EQ(sizes[i], QSize(s, s));
            const QImage img = image_of(icon.pixmap(QSize(s, s)));
            // The drawing is missing, so the tag is all there is: bottom-right corner only.
            const QPoint inside(s - s * 0.31, s - s * 0.16);
            EXPECT_EQ(qAlpha(img.pixel(inside)) > 0, full) << s;
            EXPECT_EQ(qAlpha(img.pixel(1, 1)), 0) << s;
        }
    }
    EXPECT_TRUE(log.records().empty());  // a missing drawing is quiet
}

TEST(Icons, AppAndTrayIconsAreDrawnFromTheLogo) {
    for (const QIcon& icon : {brand::app_icon(), brand::tray_icon()}) {
        EXPECT_EQ(icon.availableSizes().size(), 10);
        const QImage img = image_of(icon.pixmap(QSize(64, 64)));
        // The record's middle is drawn (the gold heart), the very corner of the tray's disc is not.
        EXPECT_GT(qAlpha(img.pixel(26, 32)), 0);
    }
    EXPECT_EQ(qAlpha(image_of(brand::tray_icon().pixmap(QSize(64, 64))).pixel(0, 0)), 0);
}

TEST(OpenGuide, OpensTheShippedGuideByName) {
    UrlCatcher browser;
    test::LogCapture log;
    EXPECT_TRUE(brand::open_guide());
    EXPECT_TRUE(brand::open_guide(true));  // a button's clicked(bool)
    EXPECT_TRUE(brand::open_guide(false));
    EXPECT_TRUE(brand::open_guide(brand::TG_GUIDE));
    ASSERT_EQ(browser.urls.size(), 4);
    for (const QUrl& url : browser.urls) EXPECT_EQ(url, QUrl::fromLocalFile(brand::asset(brand::TG_GUIDE)));
    EXPECT_TRUE(log.records().empty());
}

TEST(OpenGuide, MissingGuideIsLoggedWithItsFullPath) {
    UrlCatcher browser;
    test::LogCapture log;
    EXPECT_FALSE(brand::open_guide(QStringLiteral("guide_missing.html")));
    EXPECT_TRUE(browser.urls.isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("guide missing: ") + brand::asset(QStringLiteral("guide_missing.html")),
                        QStringLiteral("ERROR")),
              1);
}

TEST(OpenGuide, NeverOpensAPathOrAnotherKindOfFile) {
    UrlCatcher browser;
    test::LogCapture log;
    const QString names[] = {
        QStringLiteral("../assets/guide_tg_own_key.html"), QStringLiteral("/etc/passwd"),
        QStringLiteral("sub/guide.html"),  QStringLiteral("..\\guide.html"),
        QStringLiteral("C:guide.html"),    QStringLiteral("logo.svg"),
        QStringLiteral(".html"),           QString(),
    };
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(brand::open_guide(name));
    }
    EXPECT_TRUE(browser.urls.isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("guide refused: "), QStringLiteral("ERROR")), int(std::size(names)));
}

#include "icons_test.moc"
