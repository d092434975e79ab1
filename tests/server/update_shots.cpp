// Pictures of the update windows for a person to look at: the new-version question, the download
// under way, the installing note, the warnings and the after-update notice, written as PNG files
// into the folder given as the first argument. Under a real X server each picture is the whole
// screen. Not a test: it asserts nothing and runs only by hand.
#include "os/sysutil.h"
#include "server/server.h"
#include "server/update_windows.h"
#include "server/updater.h"
#include "signing.h"
#include "support/fake_sysutil.h"
#include "support/http_server.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <cstdio>

using namespace quarlo;

namespace {

QString g_out;

void shot(QWidget* w, const char* name) {
    QTest::qWait(300);
    const QString path = g_out + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png");
    const bool real_screen = QGuiApplication::platformName() == QLatin1String("xcb");
    (real_screen ? QGuiApplication::primaryScreen()->grabWindow(0) : w->grab()).save(path);
    std::printf("%s\n", qUtf8Printable(path));
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    g_out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("update_shots");
    QDir().mkpath(g_out);
    install_sysutil(std::make_unique<test::FakeSysUtil>());

    const QByteArray package(4 << 20, 'p');
    test::Signer signer;
    updater::_set_public_key(signer.public_base64());
    auto rel = signer.release(QStringLiteral("0.9.29"), package);
    rel["notes"] = "• חיפוש מהיר יותר בספריות גדולות\n• תיקון טעינה לדק B ב-Serato";
    test::HttpServer http([&package](const test::HttpRequestSeen&) {
        test::HttpReply r{200, {}, {}};
        for (qsizetype at = 0; at < package.size(); at += 65536) r.pieces.push_back(package.mid(at, 65536));
        r.piece_delay_ms = 40;
        return r;
    });
    server::_set_server_url(http.url(QStringLiteral("/")));

    Updater upd(app);
    int warnings = 0;
    upd.ask = [&warnings](QMessageBox& box) -> QAbstractButton* {
        box.show();
        box.raise();
        const bool question = box.text().startsWith(QStringLiteral("יש גרסה"));
        shot(&box, question ? "1_question" : warnings++ == 0 ? "4_warning_bad" : "6_warning_installer");
        for (QAbstractButton* b : box.buttons())
            if (b->text() == QStringLiteral("עדכן עכשיו")) return b;
        return nullptr;
    };
    upd.can_self_update = [] { return true; };
    upd.quit = [] {};
    upd.arm = [](int, std::function<void()>) {};  // the pictures need no installer
    upd.offer(rel);
    QTest::qWait(1500);
    if (upd.dlg) shot(upd.dlg, "2_download");
    (void)QTest::qWaitFor([&upd] { return !upd.busy; }, 30000);
    if (upd.note) shot(upd.note, "3_installing");
    if (upd.note) upd.note->close();

    auto tampered = rel;
    tampered["size"] = package.size() - 1;
    upd.start(tampered);
    (void)QTest::qWaitFor([&upd] { return !upd.busy; }, 30000);

    QMessageBox* notice = show_updated(QStringLiteral("0.9.29"));
    shot(notice, "5_after_update");
    notice->close();

    test::fake_os().start_fails = true;
    upd.run(updater::UPDATES() + QStringLiteral("/DJ Sorvane Setup 0.9.29.exe"));
    return 0;
}
