#include "app/main.h"

#include "app/application.h"
#include "app/args.h"
#include "app/autostart.h"
#include "core/edition.h"
#include "app/instance.h"
#include "app/online_wiring.h"
#include "core/protector.h"
#include "core/settings.h"
#include "app/startup.h"
#include "os/sysutil.h"
#include "brand/brand.h"
#include "brand/privacy.h"
#include "brand/privacy_dialog.h"
#include "brand/splash.h"
#include "deck/calibrator.h"
#include "deck/deck_loader.h"
#include "duplicates/duplicates.h"
#include "library/collection_choice.h"
#include "core/folders.h"
#include "core/leftovers.h"
#include "hebrew/hebtag.h"
#include "library/library.h"
#include "library/services.h"
#include "library/serato_db.h"
#include "look/ocr.h"
#include "look/screen_look.h"
#include "os/hotkey.h"
#include "search/history.h"
#include "search/search.h"
#include "server/report.h"
#include "server/server.h"
#include "server/update_windows.h"
#include "server/updater.h"
#include "ui/search_popup.h"
#include "app/nowplaying_wiring.h"
#include "shell/download_wiring.h"
#include "shell/shell.h"
#include "shell/window_look.h"
#include "shell/update_check.h"
#include "telegram/ports.h"
#include "telegram/telegram_source.h"
#include "telegram/tg_folder.h"
#include "telegram/tgkeys.h"
#include "support/bug_dialog.h"
#include "support/selfcheck.h"
#include "settings_window/settings_dialog.h"
#include "util/atomic_file.h"
#include "util/log.h"
#include "util/worker.h"

#include <QDir>
#include <QFile>
#include <QAction>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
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

    // The start-up failure message offers the fault report from here on.
    startup::set_bug_dialog([](Settings& s, const QString& text) { bug_dialog::open_dialog(s, text); });

    // 1. The data folder and the log. The folder is the user's alone: it holds the log, the
    // Telegram session and the indexes.
    const QString data = folders::data_dir();
    if (!atomic_file::make_private_dir(data)) throw std::runtime_error("cannot create the data folder " + data.toStdString());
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
    // Half-written files of a run that was killed; no other copy can be writing them now.
    leftovers::clean(leftovers::own());

    // 4. The application.
    if (!display_available()) throw std::runtime_error("no display to show windows on");
    Application app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(brand::APP_NAME);
    os.prepare_app(app);
    window_look::install(app);

    // 5-6. Settings and start with the computer. Their credentials go to the platform's secret
    // store where there is one.
    install_protector(make_platform_protector(folders::settings_dir()));
    Settings settings;
    autostart::apply(settings.flag("auto_start"));

    // 7. The session reports: report::current() from here on.
    Reporter reporter(settings);

    // 8. The privacy notice comes before anything is shown or sent.
    if (edition::TESTER && !privacy::seen(settings)) privacy::show(&settings);

    // 9. The first start after an update tells so (and shows no splash).
    std::optional<QString> done_ver = updater::just_updated(report::VERSION);
    if (!done_ver && updated) done_ver = report::VERSION;

    // 10. The splash, never at a start with the computer or right after an update.
    QPointer<Splash> splash;
    if (settings.flag("splash") && !login && !done_ver) splash = brand::show_splash();

    // 12-13. Reports left from earlier runs, and the owner's switches, in the background.
    // The owner's Telegram identity switch reaches the Telegram keys, and the Telegram source reads
    // the switches and the version through the reports.
    report::install_set_remote([](Settings& s, const QString& value) { return tgkeys::set_remote(s, value); });
    telegram::install_refresh_switches([] { return report::refresh_switches(); });
    telegram::install_app_version(report::VERSION);
    // Songs in Telegram's automatic download folders count as downloads when duplicates are ranked.
    duplicates::install_telegram_dirs([] {
        QStringList dirs{telegram::HOME_DIR()};
        if (const QString d = telegram::D_DIR(); !d.isEmpty()) dirs << d;
        return dirs;
    });
    telegram::install_hebrew(telegram::HebrewPort{
        [](const QString& path, bool traktor, const QString& name) { return hebtag::invert_file(path, traktor, name); },
        [](const QString& path) { return hebtag::needs_question(path); },
        [](const QString& path) { return hebtag::was_reversed(path); }});
    reporter.send_waiting();
    if (reporter.on) report::refresh_switches_async();

    // 11. Songs whose tag writing a crash cut short are put back from their safety copies,
    // in the background; tag writes of this run wait until it is done.
    worker::start_worker(QStringLiteral("song recovery"), [] {
        hebtag::recover();
        hebtag::prune_collection_backups();
        hebtag::remove_collection_leftovers(library::_collections());
    });
    worker::start_worker(QStringLiteral("duplicates leftovers"), [] { duplicates::clean_leftovers(); });

    // 14-16. The library; nothing is read until a DJ program runs. Songs whose Hebrew tags this
    // program reversed are shown in normal order.
    hebtag::install_registry();
    LibSignals signals;
    Library library([&signals] { Q_EMIT signals.changed(); });
    library::set_collection_choice([&settings]() -> std::optional<QString> { return settings.text("traktor_folder"); });
    library.settings = &settings;
    library.readers = library::collection_readers();

    // 17. The Telegram source, in builds with the Telegram features; it loads nothing yet.
    std::unique_ptr<TelegramSource> telegram;
    if (edition::TELEGRAM) telegram = std::make_unique<TelegramSource>(settings);
    TelegramSource* tg = telegram.get();
    std::optional<TelegramPort> tg_port;
    if (tg) {
        library::install_telegram_tracks([tg] { return tg->tracks(); });
        tg_port = shell::telegram_port(*tg);
    }

    // 18-23. The search, its window and the play history behind the recommendations.
    Searcher searcher(library, tg ? Searcher::TelegramSource([tg] { return tg->tracks(); }) : Searcher::TelegramSource());
    SearchPopup popup(library, searcher, settings, tg_port);
    popup.hebrew = shell::hebrew_port();
    QObject::connect(&signals, &LibSignals::changed, &popup, &SearchPopup::on_library_changed);
    History history(
        [&library] { return library.other_history(); },
        [&library] { return library.use(QStringLiteral("traktor")); });
    popup.history = &history;
    searcher.history = popup.history;
    popup.count = [](const QString& what) { report::count(what); };
    ScreenLook look(os);
    popup.screen_look = &look;
    popup.look_async = [&look](bool front) { look.look_async(front); };

    // 20-21, 29. Deck loading: the loader takes the window's requests; the calibrator and the
    // toast wait hidden.
    DeckLoader loader(popup, settings);
    Calibrator calibrator(settings);
    Toast toast;
    QObject::connect(&popup, &SearchPopup::deckRequested, &loader, &DeckLoader::load);
    QObject::connect(&popup, &SearchPopup::manualDrag, &loader, &DeckLoader::manual_drag);
    QObject::connect(&popup, &SearchPopup::spotAnswered, &loader, &DeckLoader::answer_spot);
    QObject::connect(&popup, &SearchPopup::tagAnswered, &loader, &DeckLoader::answer_tag);
    // Serato's own record of what its decks hold judges a Serato load.
    loader.serato = SeratoReader{
        [&settings] { return serato_db::find_dirs(&settings); },
        [](const QStringList& dirs) {
            deck::SeratoDecks decks;
            for (const auto& [n, song] : serato_db::loaded_now_any(dirs)) decks[n] = deck::SeratoDeck{song.loaded, song.path};
            return decks;
        },
        serato_db::live_session,
    };
    const DeckPort deck_port{
        [&loader] { loader.end_session(); },
        [&loader] {
            loader.end_session();
            loader.forget();
        },
        [&loader] { return !loader.session_spots.empty() || loader.has_learned(); },
        [&calibrator](int deck) { calibrator.start(deck); },
        [&loader] { return loader.busy.load(); },
    };

    // 25-28, 38. The DJ-set neighbours and, in the full profile, the online playlist sources.
    OnlineParts online(popup, library, settings);
    // The set lookups also find songs of the Telegram list.
    if (tg) online.telegram_tracks = [tg] { return tg->tracks(); };
    NowPlayingParts now_playing(popup, library, settings);

    // 30-45. The tray, its menu and the two shortcuts.
    QApplication::setWindowIcon(brand::app_icon());
    Ocr& ocr = traktor_view::_ocr();
    const OcrPort ocr_port{[&ocr] { return ocr.ok(); }, [&ocr] { return ocr.missing(); }, [&ocr] { ocr._init(); },
                           [&ocr] { return ocr.package(); }};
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
        [&popup](bool restore_focus) { popup.hide_popup(restore_focus); },
        [&popup] { popup.update_now_line(); },
        [&popup] { popup.show_help(); },
        [&history] { history.reload_if_changed(); },
        [&popup] { popup.prepare_first_opening(); },
    };
    Shell shell(Shell::Deps{app, settings, os, library, popup_port, ocr_port, login, show_request, edition::TESTER,
                            [&searcher] { searcher.warm(); }, &reporter, tg,
                            shell::download_port(popup, [](const QString& what) { report::count(what); }), deck_port});

    // The fault report (search window's 🐞, tray, settings) and the self-check (settings).
    popup.open_bug_report = [](Settings& s) { bug_dialog::open_dialog(s); };
    shell.open_bug_report = [&settings] { bug_dialog::open_dialog(settings); };
    shell.open_self_check = [&settings, &library, tg, &loader, &popup] {
        selfcheck::open_dialog(settings, library, tg, &loader, &popup);
    };

    // 37. What the Telegram source tells reaches the window and the user.
    if (tg) {
        QObject::connect(tg, &TelegramSource::changed, &popup, &SearchPopup::on_library_changed);
        shell::connect_downloads(*tg, popup, shell);
        QObject::connect(tg, &TelegramSource::notice, &shell, &Shell::notify);
    }
    // 31, 36. What deck loading has to say goes through the shell's one channel.
    QObject::connect(&loader, &DeckLoader::message, &shell, &Shell::notify);
    QObject::connect(&calibrator, &Calibrator::done, &shell, &Shell::notify);
    online.attach(shell);
    shell.now_playing = [&now_playing](bool active) { now_playing.set_active(active); };
    shell.now_receiver = [&now_playing] { return &now_playing.np; };

    // 32-35. The version check and the updater; the check runs at start in the tester profile.
    Updater upd(app);
    // A release found by a check the user asked for in the settings window is offered there and
    // then; one found by the background checks waits for the DJ to leave the search window alone.
    UpdateCheck update_check(UpdateCheck::Deps{
        settings, [&upd](const nlohmann::ordered_json& rel, bool) { upd.offer(rel); },
        [&splash] { return brand::splash_up(splash); }, edition::STORE,
        [&shell](std::function<void()> ask) { shell.when_quiet("offer_update", std::move(ask)); }});
    if (edition::TESTER && server::ready()) update_check.start_check();
    if (tg) QObject::connect(tg, &TelegramSource::login_changed, &update_check, [&update_check] { update_check.start_check(); });
    if (edition::TESTER && server::ready())
        shell.check_update = [&update_check](std::function<void(const QString&)> write) {
            update_check.check_update_now(std::move(write));
        };

    // 40-41. The settings window, from the tray's second entry and the search window's ⚙ button,
    // always on its first page.
    settings_dialog::autostart() = {[](bool on) { autostart::apply(on); }, [] { autostart::open_store_startup_settings(); }};
    auto* settings_act = new QAction(QStringLiteral("⚙ הגדרות…"), &shell.menu);
    QObject::connect(settings_act, &QAction::triggered, &shell, [&shell] { shell.open_settings(); });
    shell.add_settings_action(settings_act);
    QObject::connect(&popup, &SearchPopup::settingsRequested, &shell, [&shell] { shell.open_settings(); });

    if (login) {
        qCInfo(lcQuarlo, "started with the computer, waiting hidden for the DJ software (pid %lld)",
               static_cast<long long>(QCoreApplication::applicationPid()));
    } else {
        shell.show_tray();
        qCInfo(lcQuarlo, "started by hand (pid %lld)", static_cast<long long>(QCoreApplication::applicationPid()));
    }

    // 44. The after-update notice, kept alive until it is closed.
    QPointer<QMessageBox> state_upd;
    if (done_ver) {
        qCInfo(lcQuarlo, "update finished: now %s", qUtf8Printable(*done_ver));
        shell.arm(800, "show_updated", [&shell, &state_upd, ver = *done_ver] {
            shell.when_quiet("show_updated", [&state_upd, ver] { state_upd = show_updated(ver); });
        });
    }

    // 50. Hebrew names queued for Traktor's collection are written soon after start while it is closed.
    shell.arm_hebrew_at_start();

    // 51. The watch; a DJ program that already runs is followed before the loop starts.
    shell.watcher.start();
    shell.watch();

    startup::started = true;
    const int code = QApplication::exec();

    // The quit sequence. Jobs that change files get a bounded chance to stop at a safe point;
    // nothing else is waited for.
    shell.hk->unregister();
    if (shell.state.active) reporter.session_end(false);  // stored now, sent at the next start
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
