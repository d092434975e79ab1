// A stand-in DJ program for the tests that drive a real X server: one window with the title and
// class a test asks for, painted in one colour or as a Traktor-like window, that reports on
// standard output what reaches it. Run it through a link named like a DJ program's executable
// ("Traktor.exe") to give its process that name.
//
//   --win-title T --wm-class C --rect x,y,w,h --color #rrggbb   the window (Qt itself takes
//                    "--title" and "--geometry", hence the longer names)
//   --layout normal|small|mixed   draws Traktor's window with its decks in that layout
//   --layout rekordbox|rekordbox-export|serato|serato-off|virtualdj|virtualdj-paused
//                    draws that program's window instead (see dj_drawing.h)
//   --prep closed    the other programs' preparation list (Tag List, Prepare, Automix) is closed
//   --scale S        the display scale the drawing is made for (1.0, 1.25)
//   --cover D        paints deck D (A to D) over with the panel colour; it takes no drop
//   --grab KEYS      takes a global shortcut through the X11 layer and reports "grab 1" or "grab 0"
//   --map FILE       keeps FILE mapped in memory, as Wine keeps a Windows program's file
//   --headless       no window (with --map)
//
// Output lines: "ready <window id>", "area <name> <x> <y> <w> <h>" (with --layout: where files can
// be dropped, A to D and prep, in screen coordinates), "press <x> <y>", "key <text>" and, for each
// dropped file, "drop <x> <y> <area|none> <copy|ignore> <path>" (screen coordinates). Like the real
// program, the Traktor window refuses a drop outside its areas; the plain window takes it anywhere
// (area "window").
#include "os/x11/x11_sysutil.h"
#include "support/dj_drawing.h"
#include "support/traktor_drawing.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace {

void say(const QString& line) {
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

class StandIn : public QWidget {
public:
    StandIn(QColor color, std::optional<quarlo::test::TraktorLayout> layout, std::optional<quarlo::test::OtherLayout> other,
            bool prep_open, double scale, QString covered)
        : color_(color), layout_(layout), other_(other), prep_open_(prep_open), scale_(scale), covered_(std::move(covered)) {
        setAcceptDrops(true);
    }

    // The drop areas in window pixels; the whole window without a layout.
    std::vector<quarlo::test::TraktorArea> areas() const {
        if (!layout_ && !other_) return {{QStringLiteral("window"), rect()}};
        std::vector<quarlo::test::TraktorArea> out;
        for (auto& a : layout_ ? quarlo::test::traktor_areas(*layout_, size(), scale_)
                               : quarlo::test::other_areas(*other_, size(), scale_, prep_open_))
            if (a.name != covered_) out.push_back(std::move(a));
        return out;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (layout_) {
            quarlo::test::paint_traktor(p, *layout_, scale_);
            // A covered deck is painted over with the panel colour, like a deck the user hid.
            for (const auto& a : quarlo::test::traktor_areas(*layout_, size(), scale_))
                if (a.name == covered_) p.fillRect(a.rect, QColor(19, 19, 19));
        } else if (other_)
            quarlo::test::paint_other(p, *other_, scale_, prep_open_);
        else
            p.fillRect(rect(), color_);
    }
    void mousePressEvent(QMouseEvent* e) override {
        say(QStringLiteral("press %1 %2").arg(e->position().toPoint().x()).arg(e->position().toPoint().y()));
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (!e->text().isEmpty()) say(QStringLiteral("key ") + e->text());
    }
    void dragEnterEvent(QDragEnterEvent* e) override {
        if (e->mimeData()->hasUrls()) e->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* e) override { e->acceptProposedAction(); }
    void dropEvent(QDropEvent* e) override {
        const QPoint at = e->position().toPoint();
        QString area = QStringLiteral("none");
        for (const auto& a : areas())
            if (a.rect.contains(at)) {
                area = a.name;
                break;
            }
        const bool taken = area != QLatin1String("none");
        const QPoint screen = mapToGlobal(at);
        for (const QUrl& u : e->mimeData()->urls())
            say(QStringLiteral("drop %1 %2 %3 %4 %5").arg(screen.x()).arg(screen.y()).arg(area, taken ? QStringLiteral("copy") : QStringLiteral("ignore"), u.toLocalFile()));
        if (taken) {
            e->setDropAction(Qt::CopyAction);
            e->accept();
        } else {
            e->ignore();
        }
    }

private:
    QColor color_;
    std::optional<quarlo::test::TraktorLayout> layout_;
    std::optional<quarlo::test::OtherLayout> other_;
    bool prep_open_;
    double scale_;
    QString covered_;
};

}  // namespace

int main(int argc, char** argv) {
    const bool headless = [&] {
        for (int i = 1; i < argc; ++i)
            if (QByteArray(argv[i]) == "--headless") return true;
        return false;
    }();
    // The drawing itself follows --scale; Qt must not scale it again from the X server's dpi.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    std::unique_ptr<QCoreApplication> app(headless ? new QCoreApplication(argc, argv) : new QApplication(argc, argv));

    QCommandLineParser args;
    args.addOptions({{"win-title", "", "text"}, {"wm-class", "", "name"}, {"rect", "", "x,y,w,h"},
                     {"color", "", "colour"}, {"grab", "", "shortcut"}, {"map", "", "file"}, {"headless", ""},
                     {"layout", "", "normal|small|mixed"}, {"scale", "", "factor"}, {"cover", "", "deck"},
                     {"prep", "", "open|closed"}});
    args.process(*app);

    QFile mapped(args.value("map"));
    if (args.isSet("map") && (!mapped.open(QIODevice::ReadOnly) || !mapped.map(0, mapped.size()))) return 2;

    if (headless) {
        say(QStringLiteral("ready 0"));
        return app->exec();
    }

    // Qt names the window's class after the application.
    if (args.isSet("wm-class")) QCoreApplication::setApplicationName(args.value("wm-class"));
    std::optional<quarlo::test::TraktorLayout> layout;
    std::optional<quarlo::test::OtherLayout> other;
    if (args.isSet("layout") && !(layout = quarlo::test::traktor_layout(args.value("layout"))) &&
        !(other = quarlo::test::other_layout(args.value("layout"))))
        return 2;
    const double scale = args.isSet("scale") ? args.value("scale").toDouble() : 1.0;
    if (!(scale > 0)) return 2;
    StandIn window(QColor(args.value("color").isEmpty() ? QStringLiteral("#3366cc") : args.value("color")), layout, other,
                   args.value("prep") != QLatin1String("closed"), scale, args.value("cover"));
    window.setWindowTitle(args.value("win-title"));
    const QStringList g = args.value("rect").split(QLatin1Char(','));
    if (g.size() == 4) window.setGeometry(g[0].toInt(), g[1].toInt(), g[2].toInt(), g[3].toInt());
    window.show();

    quarlo::X11SysUtil os;
    if (args.isSet("grab")) say(QStringLiteral("grab %1").arg(os.register_hotkey(args.value("grab"), 1) ? 1 : 0));
    // Reported once the window is on the screen.
    QTimer::singleShot(300, &window, [&] {
        if (layout || other)
            for (const auto& a : window.areas()) {
                const QPoint at = window.mapToGlobal(a.rect.topLeft());
                say(QStringLiteral("area %1 %2 %3 %4 %5").arg(a.name).arg(at.x()).arg(at.y()).arg(a.rect.width()).arg(a.rect.height()));
            }
        say(QStringLiteral("ready %1").arg(window.winId()));
    });
    return app->exec();
}
