#pragma once
// The product's name, the folder of the files shipped with the program, the icons drawn from the
// logo files and the opener of the illustrated guides. Pixmaps and icons are made on the UI
// thread only.
#include <QIcon>
#include <QLoggingCategory>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <array>
#include <concepts>

Q_DECLARE_LOGGING_CATEGORY(lcBrand)

namespace quarlo::brand {

// The product name: the application's name and the first part of every window title.
inline const QString APP_NAME = QStringLiteral("DJ Sorvane");

// The guide `open_guide` opens when it is given no name.
inline const QString TG_GUIDE = QStringLiteral("guide_tg_own_key.html");

// The icon sizes, in the order they join an icon.
inline constexpr std::array<int, 10> ICON_SIZES{16, 22, 24, 32, 44, 48, 64, 128, 256, 512};

// The folder of the shipped files (logo layers, guides): "assets" beside the program, so a
// copied or installed program keeps them. Every reader goes through here.
QString assets_dir();
// The assets folder for a program in `program_dir`: its "assets" folder when there is one, else
// the one the build came from (a program run in its build tree, the tests).
QString _assets_dir_for(const QString& program_dir);

// The path of `name` in the assets folder. Does not check that the file exists.
QString asset(const QString& name);

// The SVG file `name` of the assets folder drawn on a transparent pixmap of w × h logical pixels
// at device pixel ratio `dpr` (h of 0 means a square of side w). A missing or unreadable file
// gives a transparent pixmap, quietly.
QPixmap render(const QString& name, double w, double h = 0, double dpr = 1.0);

// Where the full profile's "PRO" tag lies on a pixmap of logical width s, and how it is drawn.
struct BadgeGeometry {
    QRectF rect;    // logical pixels
    double pen;     // outline width
    double radius;  // corner radius, both axes
    int font_px;
};
BadgeGeometry badge_geometry(double s);

// Paints the gold "PRO" tag into the bottom-right corner of `pm` itself and returns it.
QPixmap& pro_badge(QPixmap& pm);

// `name` rendered at every icon size, each with the tag when `full` (the full profile) is set.
QIcon _icon(const QString& name, bool full);
// The application icon (the whole logo) and the tray icon (the record alone), for this build.
QIcon app_icon();
QIcon tray_icon();

// Opens the shipped HTML guide `name` in the system's browser; false when it is not there or the
// system could not open it. Only a bare file name of an .html guide in the assets folder is
// accepted, never a path.
bool open_guide(const QString& name = TG_GUIDE);
// A button's clicked(bool) handed on as it is means the default guide.
template <class B>
    requires std::same_as<B, bool>
bool open_guide(B) {
    return open_guide(TG_GUIDE);
}

}  // namespace quarlo::brand
