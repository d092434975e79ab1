// The tray menu with its Hebrew-after-download submenu open, and the text-recognition offer, for a
// person to look at (run by hand under an X server: shell_shots <folder>).
#include "shell/shell.h"

#include "core/settings.h"
#include "library/library.h"
#include "os/sysutil.h"
#include "support/fake_sysutil.h"
#include "support/fake_tdjson.h"
#include "telegram/telegram_source.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

using namespace quarlo;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    install_sysutil(std::make_unique<test::FakeSysUtil>());
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);
    QTemporaryDir dir;
    test::FakeSysUtil& os = test::fake_os();
    Settings settings(dir.filePath(QStringLiteral("settings.json")));
    settings.set("heb_invert", "always");
    Library library;
    auto td = std::make_shared<test::FakeTdJson>();
    TelegramSource telegram(settings, [td] { return td; }, dir.filePath(QStringLiteral("data")));
    Shell shell(Shell::Deps{app, settings, os, library, PopupPort{}, OcrPort{}, false, dir.filePath(QStringLiteral("req")),
                            false, {}, nullptr, &telegram});
    shell.add_source_entries([](const QString&) {});
    auto* settings_act = new QAction(QStringLiteral("⚙ הגדרות…"), &shell.menu);
    shell.add_settings_action(settings_act);

    // The menu at the right of the screen, as beside a tray, with submenu 8 open beside it.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    shell.menu.popup(QPoint(screen.width() - 40, 40));
    QTest::qWait(300);
    auto* sub = qobject_cast<QMenu*>(shell.heb_group->parent());
    for (QAction* a : shell.menu.actions())
        if (a->menu() == sub) shell.menu.setActiveAction(a);
    sub->popup(shell.menu.geometry().topLeft() - QPoint(sub->sizeHint().width(), -shell.menu.actionGeometry(sub->menuAction()).top()));
    QTest::qWait(500);
    QScreen* s = QGuiApplication::primaryScreen();
    const QRect both = shell.menu.geometry().united(sub->geometry()).adjusted(-10, -10, 10, 10);
    s->grabWindow(0, both.x(), both.y(), both.width(), both.height()).save(out + QStringLiteral("/tray_menu.png"));
    sub->hide();
    shell.menu.hide();

    // The offer where the component is a package the user installs.
    Shell offering(Shell::Deps{app, settings, os, library, PopupPort{}, OcrPort{[] { return std::optional<bool>(false); },
                                                                                [] { return QStringLiteral("no_latin"); },
                                                                                [] {},
                                                                                [] { return QStringLiteral("tesseract-ocr-eng"); }},
                               false, dir.filePath(QStringLiteral("req")), false, {}, nullptr, nullptr});
    offering.run_box = [&](QMessageBox& box) {
        box.show();
        QTest::qWait(500);
        box.grab().save(out + QStringLiteral("/ocr_offer.png"));
        box.close();
    };
    offering.offer_ocr_once();
    return 0;
}
