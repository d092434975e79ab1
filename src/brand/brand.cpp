#include "brand/brand.h"

#include "core/edition.h"
#include "util/log.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPen>
#include <QSvgRenderer>
#include <QUrl>
#include <algorithm>

QUARLO_LOGGER(lcBrand, "quarlo.brand")

namespace quarlo::brand {

QString _assets_dir_for(const QString& program_dir) {
    if (!program_dir.isEmpty()) {
        const QString beside = QDir(program_dir).filePath(QStringLiteral("assets"));
        if (QFileInfo(beside).isDir()) return QDir::cleanPath(beside);
    }
    // A program run where it was built, and the tests, read the folder the build came from.
    return QDir::cleanPath(QStringLiteral(QUARLO_ASSETS_DIR));
}

QString assets_dir() {
    // Beside the program, wherever it was copied or installed to; never the working directory.
    return _assets_dir_for(QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString());
}

QString asset(const QString& name) {
    return assets_dir() + QLatin1Char('/') + name;
}

QPixmap render(const QString& name, double w, double h, double dpr) {
    const double height = h != 0 ? h : w;
    QPixmap pm(static_cast<int>(w * dpr), static_cast<int>(height * dpr));
    if (pm.isNull()) return pm;
    pm.fill(Qt::transparent);
    // Read the bytes ourselves: the SVG renderer would log its own warning for a missing file,
    // and a missing layer is meant to be blank and quiet.
    QFile file(asset(name));
    if (file.open(QIODevice::ReadOnly)) {
        QSvgRenderer svg(file.readAll());
        if (svg.isValid()) {
            QPainter p(&pm);
            p.setRenderHint(QPainter::Antialiasing);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            svg.render(&p, QRectF(0, 0, pm.width(), pm.height()));
        }
    }
    pm.setDevicePixelRatio(dpr);
    return pm;
}

BadgeGeometry badge_geometry(double s) {
    const double width = 0.62 * s;
    const double h = 0.32 * s;
    return {QRectF(s - width, s - h, width, h), std::max(1.0, 0.03 * s), 0.3 * h,
            std::max(5, static_cast<int>(0.72 * h))};
}

QPixmap& pro_badge(QPixmap& pm) {
    if (pm.isNull()) return pm;
    const double s = pm.width() / pm.devicePixelRatio();
    const BadgeGeometry g = badge_geometry(s);

    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(g.rect.topLeft(), g.rect.bottomLeft());
    fill.setColorAt(0, QColor(QStringLiteral("#FFE9A8")));
    fill.setColorAt(0.45, QColor(QStringLiteral("#E8B84A")));
    fill.setColorAt(1, QColor(QStringLiteral("#B8892A")));
    p.setPen(QPen(QColor(QStringLiteral("#121110")), g.pen));
    p.setBrush(fill);
    p.drawRoundedRect(g.rect, g.radius, g.radius);

    QFont font(QStringLiteral("Segoe UI"));
    font.setBold(true);
    font.setPixelSize(g.font_px);
    p.setFont(font);
    p.setPen(QColor(QStringLiteral("#14110A")));
    p.drawText(g.rect, Qt::AlignCenter, QStringLiteral("PRO"));
    p.end();
    return pm;
}

QIcon _icon(const QString& name, bool full) {
    QIcon icon;
    for (const int s : ICON_SIZES) {
        QPixmap pm = render(name, s, s, 1.0);
        if (full) pro_badge(pm);
        icon.addPixmap(pm, QIcon::Normal, QIcon::Off);
    }
    return icon;
}

QIcon app_icon() {
    return _icon(QStringLiteral("logo.svg"), edition::FULL);
}

QIcon tray_icon() {
    return _icon(QStringLiteral("tray.svg"), edition::FULL);
}

namespace {

// A guide is named, never located: a bare file name of an HTML page, so a caller's text can
// never send the browser to another file of the computer.
bool is_guide_name(const QString& name) {
    return !name.isEmpty() && !name.startsWith(QLatin1Char('.')) && !name.contains(QLatin1Char('/')) &&
           !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1Char(':')) &&
           name.endsWith(QStringLiteral(".html"), Qt::CaseInsensitive);
}

}  // namespace

bool open_guide(const QString& name) {
    if (!is_guide_name(name)) {
        qCCritical(lcBrand, "guide refused: %s", qUtf8Printable(name));
        return false;
    }
    const QString path = asset(name);
    if (!QFileInfo::exists(path)) {
        qCCritical(lcBrand, "guide missing: %s", qUtf8Printable(path));
        return false;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

}  // namespace quarlo::brand
