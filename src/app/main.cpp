#include "app/main.h"

#include "app/application.h"
#include "app/args.h"
#include "app/autostart.h"
#include "app/instance.h"
#include "app/settings.h"
#include "app/startup.h"
#include "app/sysutil.h"
#include "brand/brand.h"
#include "library/data_dir.h"
#include "util/log.h"
#include "util/worker.h"

#include <QDir>
#include <QFile>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace quarlo::app {

int main(int argc, char** argv) {
    if (!has_sysutil()) install_sysutil(make_platform_sysutil());
    SysUtil& os = sysutil();

    // 1. The data folder and the log.
    const QString data = library::data_dir();
    if (!QDir().mkpath(data)) throw std::runtime_error("cannot create the data folder " + data.toStdString());
    log::open_file(data + QStringLiteral("/log.txt"));

    // 2. How this copy was started.
    const bool login = autostart::started_by_login();
    const QString show_request = data + QStringLiteral("/show_request");
    const bool updated = arguments().contains(QStringLiteral("--updated"));

    // 3. One copy at a time.
    if (second_copy([&] { return os.already_running(); }, updated)) {
        drop_show_request(show_request, login);
        return 0;
    }
    QFile::remove(show_request);  // left by an earlier run

    // 4. The application.
    if (!display_available()) throw std::runtime_error("no display to show windows on");
    Application app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(brand::APP_NAME);
    os.prepare_app(app);

    // 5-6. Settings and start with the computer.
    Settings settings;
    autostart::apply(settings.flag("auto_start"));

    struct State {
        bool shown_by_hand = false;
    } state;

    auto watch = [&] {
        if (take_show_request(show_request)) state.shown_by_hand = true;
    };
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, &app, watch);
    watcher.start(2000);
    QTimer::singleShot(0, &app, watch);

    qCInfo(lcQuarlo, "started (%s)", login ? "with the computer" : "by hand");
    startup::started = true;
    const int code = QApplication::exec();

    // The quit sequence: jobs that change files get a bounded chance to stop at a safe point;
    // nothing else is waited for.
    worker::stop_file_jobs();
    qCInfo(lcQuarlo, "quit by the user");
    log::close();
    std::fflush(stdout);
    std::_Exit(code);
}

}  // namespace quarlo::app
