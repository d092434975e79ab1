// A stand-in DJ program for the tests that drive a real X server: one window with the title and
// class a test asks for, painted in one colour, that reports on standard output what reaches it.
// Run it through a link named like a DJ program's executable ("Traktor.exe") to give its process
// that name.
//
//   --win-title T --wm-class C --rect x,y,w,h --color #rrggbb   the window (Qt itself takes
//                    "--title" and "--geometry", hence the longer names)
//   --grab KEYS      takes a global shortcut through the X11 layer and reports "grab 1" or "grab 0"
//   --map FILE       keeps FILE mapped in memory, as Wine keeps a Windows program's file
//   --headless       no window (with --map)
//
// Output lines: "ready <window id>", "press <x> <y>", "key <text>", "drop <path>".
#include "os/x11/x11_sysutil.h"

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

namespace {

void say(const QString& line) {
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

class StandIn : public QWidget {
public:
    explicit StandIn(QColor color) : color_(color) { setAcceptDrops(true); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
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
        for (const QUrl& u : e->mimeData()->urls()) say(QStringLiteral("drop ") + u.toLocalFile());
        e->acceptProposedAction();
    }

private:
    QColor color_;
};

}  // namespace

int main(int argc, char** argv) {
    const bool headless = [&] {
        for (int i = 1; i < argc; ++i)
            if (QByteArray(argv[i]) == "--headless") return true;
        return false;
    }();
    std::unique_ptr<QCoreApplication> app(headless ? new QCoreApplication(argc, argv) : new QApplication(argc, argv));

    QCommandLineParser args;
    args.addOptions({{"win-title", "", "text"}, {"wm-class", "", "name"}, {"rect", "", "x,y,w,h"},
                     {"color", "", "colour"}, {"grab", "", "shortcut"}, {"map", "", "file"}, {"headless", ""}});
    args.process(*app);

    QFile mapped(args.value("map"));
    if (args.isSet("map") && (!mapped.open(QIODevice::ReadOnly) || !mapped.map(0, mapped.size()))) return 2;

    if (headless) {
        say(QStringLiteral("ready 0"));
        return app->exec();
    }

    // Qt names the window's class after the application.
    if (args.isSet("wm-class")) QCoreApplication::setApplicationName(args.value("wm-class"));
    StandIn window(QColor(args.value("color").isEmpty() ? QStringLiteral("#3366cc") : args.value("color")));
    window.setWindowTitle(args.value("win-title"));
    const QStringList g = args.value("rect").split(QLatin1Char(','));
    if (g.size() == 4) window.setGeometry(g[0].toInt(), g[1].toInt(), g[2].toInt(), g[3].toInt());
    window.show();

    quarlo::X11SysUtil os;
    if (args.isSet("grab")) say(QStringLiteral("grab %1").arg(os.register_hotkey(args.value("grab"), 1) ? 1 : 0));
    // Reported once the window is on the screen.
    QTimer::singleShot(300, &window, [&] { say(QStringLiteral("ready %1").arg(window.winId())); });
    return app->exec();
}
