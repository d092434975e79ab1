#include "shell/shell.h"

#include "core/djsoft.h"
#include "duplicates/dup_dialog.h"
#include "hebrew/hebrew_library.h"
#include "hebrew/nml_patch.h"
#include "hebrew/store.h"
#include "core/settings.h"
#include "brand/brand.h"
#include "brand/question_box.h"
#include "library/collection_choice.h"
#include "library/library.h"
#include "os/hotkey.h"
#include "os/hotkeys.h"
#include "os/winutil.h"
#include "server/report.h"
#include "shell/shell_step.h"
#include "text/bidi.h"
#include "telegram/telegram_source.h"
#include "util/log.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <chrono>

namespace quarlo {

QString keys_text(const Settings& settings) {
    QStringList keys;
    if (settings.flag("hotkey_on")) keys << hotkeys::label(settings.text("hotkey"));
    if (settings.flag("dj_key_on")) {
        const QString dj = settings.text("dj_key");
        keys << hotkeys::label(dj.isEmpty() ? hotkeys::DJ_KEY_DEFAULT : dj);
    }
    const QString joined = keys.join(QStringLiteral(" או "));
    return joined.isEmpty() ? QStringLiteral("האייקון") : joined;
}

const QString Shell::SETTINGS_NOT_SAVED = QStringLiteral(
    "לא הצלחתי לשמור את ההגדרות: התיקייה שלהן לא ניתנת לכתיבה או שהדיסק מלא. "
    "השינויים שלך פעילים עד שהתוכנה תיסגר, ואז יאבדו.");

QString Shell::tooltip_for(const QString& keys) { return brand::APP_NAME + QStringLiteral("  (") + keys + QLatin1Char(')'); }

QString Shell::open_text_for(const QString& keys) { return QStringLiteral("פתח חיפוש   (") + keys + QLatin1Char(')'); }

Shell::Shell(Deps deps) : d_(std::move(deps)) {
    arm = [this](int ms, const char*, std::function<void()> fn) { QTimer::singleShot(ms, this, std::move(fn)); };
    clock = [] {
        using namespace std::chrono;
        return qint64(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    };
    const QString dj_spec = d_.settings.text("dj_key");
    hk = std::make_unique<Hotkey>(
        d_.app, d_.os,
        [this] {
            search_opening();
            if (d_.popup.toggle) d_.popup.toggle();
        },
        d_.settings.text("hotkey"), 1);
    dj_key = std::make_unique<Hotkey>(d_.app, d_.os, [this] { on_dj_key(); },
                                      dj_spec.isEmpty() ? hotkeys::DJ_KEY_DEFAULT : dj_spec, 2);
    tray.setToolTip(bidi::rtl(tooltip_for(keys_text())));
    build_menu();
    tray.setContextMenu(&menu);
    connect(&tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason != QSystemTrayIcon::Trigger || !d_.popup.toggle) return;
        search_opening();
        d_.popup.toggle();
    });

    if (d_.telegram) {
        tg_load.setSingleShot(true);
        tg_load.setInterval(15000);
        connect(&tg_load, &QTimer::timeout, this, [this] { load_telegram(); });
        tg_unload.setSingleShot(true);
        tg_unload.setInterval(60000);
        connect(&tg_unload, &QTimer::timeout, this, [this] { unload_telegram(); });
        tg_timer.setInterval(600000);
        connect(&tg_timer, &QTimer::timeout, this, [this] {
            if (state.active) d_.telegram->sync(true);
        });
        tg_timer.start();
    }

    dj_watch.setInterval(250);
    connect(&dj_watch, &QTimer::timeout, this, [this] { dj_watch_refresh(); });
    watcher.setInterval(2000);
    connect(&watcher, &QTimer::timeout, this, [this] { watch(); });
    if (auto* gui = qobject_cast<QGuiApplication*>(&d_.app))
        connect(gui, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState) { dj_watch_refresh(); });

    // Saves fail on whatever thread writes; the DJ hears of it once, from the UI thread.
    QPointer<Shell> self(this);
    d_.settings.on_save_failure([self] {
        QMetaObject::invokeMethod(
            qApp, [self] { if (self) self->notify(SETTINGS_NOT_SAVED); }, Qt::QueuedConnection);
    });
}

Shell::~Shell() { d_.settings.on_save_failure({}); }

// --- messages -------------------------------------------------------------------------------

QString Shell::keys_text() const { return quarlo::keys_text(d_.settings); }

void Shell::notify(const QString& text) {
    qCInfo(lcQuarlo, "notify: %s", qUtf8Printable(text));
    if (d_.popup.visible && d_.popup.visible() && d_.popup.show_message) {
        d_.popup.show_message(text);
        return;
    }
    if (!tray.isVisible()) {
        // A balloon of a hidden icon is lost on most desktops: keep it for when the icon shows.
        waiting_messages_.push_back(text);
        return;
    }
    tray.showMessage(brand::APP_NAME, bidi::rtl(text), tray.icon(), 4000);
}

bool Shell::search_in_use() const {
    return (d_.popup.visible && d_.popup.visible()) || (d_.deck.busy && d_.deck.busy());
}

void Shell::when_quiet(const char* what, std::function<void()> ask, std::function<bool()> due) {
    const QString name = QString::fromLatin1(what);
    if (held(name)) return;
    // The spell counts only from a look: nobody watched the search window before.
    if (waiting_.empty() && !look_armed_) {
        quiet_since_ = clock();
        used_ = search_in_use();
    }
    waiting_.push_back(Question{name, std::move(ask), std::move(due)});
    qCInfo(lcQuarlo, "question %s waits for the search window to be left alone for %d s", what, QUIET_MS / 1000);
    arm_quiet_look();
}

void Shell::arm_quiet_look() {
    if (look_armed_ || waiting_.empty()) return;
    look_armed_ = true;
    // Looked at every second: the window has no signal for its closing, nor the loader for its end.
    arm(QUIET_POLL_MS, "quiet", [this] {
        look_armed_ = false;
        look_quiet();
        arm_quiet_look();
    });
}

void Shell::look_quiet() {
    const qint64 now = clock();
    if (search_in_use()) {
        used_ = true;
        quiet_since_ = now;
    } else if (used_) {
        // The spell begins at the first look that finds the window left, never before it.
        used_ = false;
        quiet_since_ = now;
    }
    if (waiting_.empty() || used_ || now - quiet_since_ < QUIET_MS) return;
    // One question at a time: a box on the screen, or one being made, is answered first.
    if (in_ask_ || question_box::showing()) return;
    // The question asked before, if any, has been answered or closed.
    asking_ = std::move(waiting_.front());
    waiting_.pop_front();
    if (asking_->due) {
        bool still = false;
        shell::step("question", "decision", [&] { still = asking_->due(); });
        asking_->due = {};
        if (!still) {
            asking_.reset();
            return;
        }
    }
    qCInfo(lcQuarlo, "question %s shows", qUtf8Printable(asking_->what));
    in_ask_ = true;
    {
        const question_box::Unasked unasked;
        // A copy: a box that steps back while it runs moves the question back into the queue.
        const std::function<void()> ask = asking_->ask;
        shell::step("question", "box", [&] { ask(); });
    }
    in_ask_ = false;
    // A box that stepped back meanwhile has been queued again already; a non-modal box keeps
    // `asking_` for as long as it shows.
    if (asking_ && !question_box::showing()) asking_.reset();
}

bool Shell::held(const QString& what) const {
    if (asking_ && asking_->what == what) return true;
    return std::any_of(waiting_.begin(), waiting_.end(), [&](const Question& q) { return q.what == what; });
}

void Shell::search_opening() {
    used_ = true;
    quiet_since_ = clock();
    if (!asking_ || !question_box::step_back()) return;
    Question q = std::move(*asking_);
    asking_.reset();
    qCInfo(lcQuarlo, "question %s steps back for the search window", qUtf8Printable(q.what));
    waiting_.push_front(std::move(q));
    arm_quiet_look();
}

void Shell::show_tray() {
    tray.show();
    std::vector<QString> waiting;
    waiting.swap(waiting_messages_);
    for (const QString& text : waiting) tray.showMessage(brand::APP_NAME, bidi::rtl(text), tray.icon(), 4000);
}

void Shell::hide_tray() { tray.hide(); }

void Shell::refresh_key_texts() {
    const QString keys = keys_text();
    tray.setToolTip(bidi::rtl(tooltip_for(keys)));
    if (open_act) open_act->setText(open_text_for(keys));
}

// --- standby and active -----------------------------------------------------------------------

void Shell::watch() {
    if (QFile::exists(d_.show_request)) {
        QFile::remove(d_.show_request);
        state.shown_by_hand = true;
        show_tray();
        if (!state.active) notify(brand::APP_NAME + QStringLiteral(" פועל ומחכה לתוכנת התקלוט."));
    }
    const DJApp* found = djsoft::detect(d_.os);
    if (found && state.active && found != &djsoft::current()) deactivate();
    if (found && !state.active) {
        djsoft::set_current(*found);
        activate();
    } else if (!found && state.active) {
        deactivate();
    }
}

using shell::step;

void Shell::activate() {
    state.active = true;
    if (d_.reporter) step("activate", "session report", [&] { d_.reporter->session_start(djsoft::current().name); });
    step("activate", "ocr offer", [&] {
        arm(8000, "offer_ocr_once",
            [this] { when_quiet("offer_ocr_once", [this] { ask_ocr(); }, [this] { return ocr_offer_due(); }); });
    });
    if (&djsoft::current() == &djsoft::REKORDBOX && !heb_offer_armed_ && !d_.settings.flag("heb_rekordbox_asked")) {
        step("activate", "hebrew offer", [&] {
            heb_offer_armed_ = true;
            arm(5000, "offer_for_rekordbox", [this] {
                when_quiet("offer_for_rekordbox", [this] { heb_lib->offer_for_rekordbox(); }, [this] { return heb_offer_due(); });
            });
        });
    }
    step("activate", "tray", [&] { show_tray(); });
    step("activate", "library", [&] {
        if (state.started) {
            d_.library.reload_nml_if_changed();
            d_.library.rescan();
        } else {
            d_.library.start();
            state.started = true;  // only once the start went through: a failed one is tried again
        }
    });
    if (d_.telegram) {
        step("activate", "telegram", [&] {
            tg_unload.stop();
            d_.telegram->sync_failed_shown = false;
            tg_load.start();
        });
    }
    if (d_.warm_searcher) step("activate", "warm", [&] { arm(4000, "warm", d_.warm_searcher); });
    // Right after the activation's own work and ready message: a DJ who presses the shortcut while
    // the DJ program is still starting finds the window ready, and one who presses it even sooner
    // waits no longer than an unprepared opening would take.
    if (d_.popup.prepare_window) step("activate", "window", [&] { arm(0, "prepare_window", d_.popup.prepare_window); });
    step("activate", "dj key watch", [&] { dj_watch.start(); });
    if (now_playing) step("activate", "now playing", [&] { now_playing(true); });
    step("activate", "message", [&] { tell_activation(); });
    if (d_.popup.update_hint) step("activate", "hint", [&] { d_.popup.update_hint(); });
    qCInfo(lcQuarlo, "activated (%s running)", qUtf8Printable(djsoft::current().name));
}

void Shell::tell_activation() {
    const QString where = d_.os.tray_place();
    const DJApp& app = djsoft::current();
    if (d_.settings.flag("hotkey_on") && !hk->register_()) {
        notify(QStringLiteral("הקיצור ") + hotkeys::label(hk->shortcut) +
               QStringLiteral(" תפוס על ידי תוכנה אחרת. אפשר לבחור קיצור אחר ב-⚙ הגדרות, או לפתוח את החיפוש מהאייקון ") +
               where + QLatin1Char('.'));
    } else if (!(d_.settings.flag("deck_a") && d_.settings.flag("deck_b")) && !d_.settings.flag("auto_positions")) {
        notify(brand::APP_NAME + QStringLiteral(" מוכן! בתפריט האייקון ") + where + QStringLiteral(" סמן את מיקום דק A ודק B."));
    } else if (&app != &djsoft::TRAKTOR) {
        notify(brand::APP_NAME + QStringLiteral(" מוכן ל-") + app.name + QStringLiteral(" — ") + keys_text() +
               QStringLiteral(" לחיפוש."));
    } else {
        notify(brand::APP_NAME + QStringLiteral(" מוכן — ") + keys_text() + QStringLiteral(" לחיפוש."));
    }
    if (&app == &djsoft::TRAKTOR) {
        if (const auto mismatch = library::choice_mismatch())
            notify(QStringLiteral("פתוח ") + mismatch->second + QStringLiteral(", אבל בהגדרות בחרת את הספרייה של ") +
                   mismatch->first + QStringLiteral(". לשינוי: ⚙ ← ספרייה וכפולים."));
    }
}

void Shell::deactivate() {
    state.active = false;
    if (d_.reporter) step("standby", "session report", [&] { d_.reporter->session_end(); });
    if (d_.deck.end_session) step("standby", "deck loader", [&] { d_.deck.end_session(); });
    step("standby", "search shortcut", [&] { hk->unregister(); });
    step("standby", "dj key watch", [&] { dj_watch.stop(); });
    step("standby", "dj key", [&] { dj_key->unregister(); });
    if (now_playing) step("standby", "now playing", [&] { now_playing(false); });
    if (d_.popup.hide) step("standby", "search window", [&] { d_.popup.hide(); });
    step("standby", "tray", [&] {
        if (d_.login && !state.shown_by_hand) hide_tray();
    });
    qCInfo(lcQuarlo, "standby (%s closed)", qUtf8Printable(djsoft::current().name));
    if (d_.telegram) {
        step("standby", "telegram", [&] {
            tg_load.stop();
            tg_unload.start();
        });
    }
    step("standby", "hebrew names", [&] {
        if (hebtag::pending_count() != 0) arm(5000, "apply_hebrew_to_traktor", [this] { apply_hebrew_to_traktor(); });
    });
}

// --- Hebrew names for Traktor's collection ---------------------------------------------------

void Shell::arm_hebrew_at_start() {
    if (hebtag::pending_count() != 0 && !d_.os.process_running(QStringLiteral("traktor")))
        arm(3000, "apply_hebrew_to_traktor", [this] { apply_hebrew_to_traktor(); });
}

void Shell::apply_hebrew_to_traktor() {
    // Traktor rewrites its collection when it exits: the names stay queued until it is closed.
    if (d_.os.process_running(QStringLiteral("traktor"))) return;
    const QString what = QStringLiteral("hebrew -> Traktor collection");
    hebtag::apply_to_traktor_later(this, what, [this, what](std::optional<hebtag::Patched> n) {
        if (!n || n->updated == 0) return;
        try {
            d_.library.reload_nml_if_changed();
            notify(QStringLiteral("עדכנתי את העברית ב-Traktor ") +
                   (n->updated == 1 ? QStringLiteral("בשיר אחד")
                                    : QStringLiteral("ב-") + QString::number(n->updated) + QStringLiteral(" שירים")) +
                   QStringLiteral(" ✔"));
        } catch (const std::exception&) {
            log::error_current(lcQuarlo(), what);
        }
    });
}

// --- Rekordbox's Hebrew offer -------------------------------------------------------------------

bool Shell::heb_offer_due() {
    if (d_.settings.flag("heb_rekordbox_asked")) return false;
    // Written as the box shows, not when it was armed: a program that ends before its quiet spell
    // still owes the question, and one that shows it asks once, whatever the answer.
    d_.settings.set("heb_rekordbox_asked", true);
    return true;
}

// --- text recognition offer ---------------------------------------------------------------------

void Shell::offer_ocr_once() {
    if (ocr_offer_due()) ask_ocr();
}

bool Shell::ocr_offer_due() {
    if (d_.settings.flag("ocr_offered") || !d_.ocr.ok) return false;
    if (!d_.ocr.ok().has_value()) d_.ocr.init();
    if (d_.ocr.missing().isEmpty()) return false;
    d_.settings.set("ocr_offered", true);  // asked once, whatever the answer
    return true;
}

void Shell::ask_ocr() {
    QMessageBox box;
    box.setWindowTitle(brand::APP_NAME);
    box.setWindowIcon(QApplication::windowIcon());
    QPushButton* install = nullptr;
    if (const QString package = (d_.ocr.package ? d_.ocr.package() : QString()); !package.isEmpty()) {
        // Here the program cannot add the component itself: it tells what the user installs,
        // rather than offering an installation that can only fail.
        box.setText(QStringLiteral("כדי ש-Shift+חץ ימצא את הדקים, צריך רכיב קריאת מסך באנגלית — והוא חסר במחשב הזה."));
        box.setInformativeText(ocr_package_text(package));
        box.addButton(QStringLiteral("הבנתי"), QMessageBox::AcceptRole);
    } else {
        box.setText(QStringLiteral("כדי ש-Shift+חץ ימצא את הדקים, Windows צריך רכיב קריאת מסך באנגלית — והוא חסר במחשב הזה."));
        box.setInformativeText(
            QStringLiteral("רכיב רשמי של Microsoft. ההתקנה לוקחת כמה דקות וצריכה אינטרנט. Windows ישאל 'כן' פעם אחת."));
        install = box.addButton(QStringLiteral("התקן עכשיו"), QMessageBox::AcceptRole);
        box.addButton(QStringLiteral("לא עכשיו"), QMessageBox::RejectRole);
    }
    QAbstractButton* clicked = nullptr;
    if (run_box) {
        run_box(box);
        clicked = box.clickedButton();
    } else {
        clicked = question_box::exec(box);
    }
    if (install && clicked == install) install_ocr();
}

QString Shell::ocr_package_text(const QString& package) {
    return QStringLiteral("יש להתקין את החבילה ") + bidi::ltr(package) + QStringLiteral(" (למשל: ") +
           bidi::ltr(QStringLiteral("sudo apt install ") + package) + QStringLiteral("), ואחר כך לצאת מהתוכנה ולפתוח אותה שוב.");
}

void Shell::install_ocr() {
    if (const QString package = (d_.ocr.package ? d_.ocr.package() : QString()); !package.isEmpty()) {
        notify(QStringLiteral("לזיהוי הדקים חסר רכיב קריאת מסך באנגלית. ") + ocr_package_text(package));
        return;
    }
    if (d_.os.install_english_ocr())
        notify(QStringLiteral("Windows מתקין את רכיב קריאת המסך (כמה דקות, צריך אינטרנט). אחר כך צא מהתוכנה ופתח אותה שוב."));
    else
        notify(QStringLiteral("ההתקנה לא התחילה (לא אושרה?). אפשר לנסות שוב מהתפריט."));
}

}  // namespace quarlo
