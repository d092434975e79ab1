#include "app/main.h"

#include "app/application.h"
#include "app/args.h"
#include "app/autostart.h"
#include "core/edition.h"
#include "app/instance.h"
#include "app/online_wiring.h"
#include "core/settings.h"
#include "app/startup.h"
#include "os/sysutil.h"
#include "brand/brand.h"
#include "brand/privacy.h"
#include "brand/privacy_dialog.h"
#include "brand/splash.h"
#include "library/collection_choice.h"
#include "core/folders.h"
#include "library/library.h"
#include "look/ocr.h"
#include "look/screen_look.h"
#include "os/hotkey.h"
#include "search/history.h"
#include "search/search.h"
#include "ui/search_popup.h"
#include "app/nowplaying_wiring.h"
#include "shell/shell.h"
#include "util/log.h"
#include "util/worker.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace quarlo::app {

// Carries the library's change notice from whatever thread made it to the UI thread.
class LibSignals : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void changed();
};

int main(int argc, char** argv) {
    if (!has_sysutil()) install_sysutil(make_platform_sysutil());
    SysUtil& os = sysutil();

    // 1. The data folder and the log.
    const QString data = folders::data_dir();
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

    // 8. The privacy notice comes before anything is shown or sent.
    if (edition::TESTER && !privacy::seen(settings)) privacy::show(&settings);

    // 10. The splash, never at a start with the computer or right after an update.
    QPointer<Splash> splash;
    if (settings.flag("splash") && !login && !updated) splash = brand::show_splash();

    // 14-16. The library; nothing is read until a DJ program runs.
    LibSignals signals;
    Library library([&signals] { Q_EMIT signals.changed(); });
    library::set_collection_choice([&settings]() -> std::optional<QString> { return settings.text("traktor_folder"); });
    library.settings = &settings;
    library.readers = library::collection_readers();

    // 18-23. The search, its window and the play history behind the recommendations.
    Searcher searcher(library);
    SearchPopup popup(library, searcher, settings);
    QObject::connect(&signals, &LibSignals::changed, &popup, &SearchPopup::on_library_changed);
    History history(
        [&library] { return library.other_history(); },
        [&library] { return library.use(QStringLiteral("traktor")); });
    popup.history = &history;
    searcher.history = popup.history;
    ScreenLook look(os);
    popup.screen_look = &look;
    popup.look_async = [&look](bool front) { look.look_async(front); };

    // 25-28, 38. The DJ-set neighbours and, in the full profile, the online playlist sources.
    OnlineParts online(popup, library, settings);
    NowPlayingParts now_playing(popup, library, settings);

    // 30-45. The tray, its menu and the two shortcuts.
    QApplication::setWindowIcon(brand::app_icon());
    Ocr& ocr = traktor_view::_ocr();
    const OcrPort ocr_port{[&ocr] { return ocr.ok(); }, [&ocr] { return ocr.missing(); }, [&ocr] { ocr._init(); }};
    const PopupPort popup_port{
        [&popup] { popup.toggle(); },
        [&popup] { popup.show_popup(); },
        [&popup] { popup.hide(); },
        [&popup] { return popup.isVisible(); },
        [&popup] { return popup.isVisible() && popup.isActiveWindow(); },
        [&popup] { popup.cycle_mode(); },
        [&popup] { popup.update_hint(); },
        [&popup] { popup.reset_position(); },
        [&popup](const QString& text) { popup.show_message(text); },
    };
    Shell shell(Shell::Deps{app, settings, os, library, popup_port, ocr_port, login, show_request, edition::TESTER,
                            [&searcher] { searcher.warm(); }});
    online.attach(shell);
    shell.now_playing = [&now_playing](bool active) { now_playing.set_active(active); };
    if (login) {
        qCInfo(lcQuarlo, "started with the computer, waiting hidden for the DJ software (pid %lld)",
               static_cast<long long>(QCoreApplication::applicationPid()));
    } else {
        shell.show_tray();
        qCInfo(lcQuarlo, "started by hand (pid %lld)", static_cast<long long>(QCoreApplication::applicationPid()));
    }

    // 51. The watch; a DJ program that already runs is followed before the loop starts.
    shell.watcher.start();
    shell.watch();

    startup::started = true;
    const int code = QApplication::exec();

    // The quit sequence. Jobs that change files get a bounded chance to stop at a safe point;
    // nothing else is waited for.
    shell.hk->unregister();
    shell.hide_tray();
    now_playing.np.stop();
    worker::stop_file_jobs();
    qCInfo(lcQuarlo, "quit by the user");
    log::close();
    std::fflush(stdout);
    std::_Exit(code);
}

}  // namespace quarlo::app

#include "main.moc"
