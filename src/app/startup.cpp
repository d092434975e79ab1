#include "app/startup.h"

#include "app/application.h"
#include "app/args.h"
#include "app/autostart.h"
#include "app/main.h"
#include "core/settings.h"
#include "os/winutil.h"
#include "server/report_scrub.h"
#include "server/server.h"
#include "util/errors.h"
#include "util/log.h"

#include <QMessageBox>
#include <QPushButton>
#include <QWidget>
#include <cstdlib>
#include <memory>

namespace quarlo::startup {

std::atomic<bool> started{false};

namespace {

BugDialogFn& bug_dialog() {
    static BugDialogFn fn;
    return fn;
}

const QChar RLM(0x200F);
const QChar LRI(0x2066);
const QChar PDI(0x2069);

[[noreturn]] void end_process(int code) {
    log::close();
    std::fflush(stderr);
    std::_Exit(code);
}

}  // namespace

void set_bug_dialog(BugDialogFn fn) { bug_dialog() = std::move(fn); }

bool _with_the_computer() {
    try {
        return autostart::started_by_login();
    } catch (...) {
        return false;
    }
}

QString short_text(std::exception_ptr e) {
    QString text;
    try {
        text = report::scrub(errors::describe(e));
    } catch (...) {
        text = errors::type_name(e);
    }
    const std::u32string u = text.toStdU32String();
    if (u.size() > 200) text = QString::fromStdU32String(u.substr(0, 200));
    return text;
}

void tell(std::exception_ptr e) {
    static int argc = 1;
    static char arg0[] = "djsorvane";
    static char* argv[] = {arg0, nullptr};
    std::unique_ptr<QApplication> own;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        if (QCoreApplication::instance() || !display_available()) throw std::runtime_error("Qt cannot be used here");
        own = std::make_unique<QApplication>(argc, argv);
    }
    QApplication::setQuitOnLastWindowClosed(false);
    for (QWidget* w : QApplication::topLevelWidgets()) w->hide();

    std::unique_ptr<Settings> settings;
    try {
        auto s = std::make_unique<Settings>();
        if (server::ready() && bug_dialog()) settings = std::move(s);
    } catch (...) {
        log::error_current(lcQuarlo(), QStringLiteral("startup message: settings"));
    }

    const QString line = short_text(e);
    QMessageBox box;
    box.setIcon(QMessageBox::Critical);
    box.setWindowTitle(TITLE);
    box.setText(QString(RLM) + INTRO + QLatin1Char('\n') + RLM + TRY);
    box.setLayoutDirection(Qt::RightToLeft);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    const QString hint = settings ? QStringLiteral("אם זה קורה שוב, לחץ \"שלח תקלה\".")
                                  : QStringLiteral("אם זה קורה שוב, צלם את ההודעה הזאת ושלח למי שנתן לך את התוכנה.");
    box.setInformativeText(QString(RLM) + hint + QLatin1Char('\n') + LRI + line + PDI);
    QPushButton* send = settings ? box.addButton(QStringLiteral("שלח תקלה"), QMessageBox::AcceptRole) : nullptr;
    box.addButton(QStringLiteral("סגור"), QMessageBox::RejectRole);
    box.exec();
    if (send && box.clickedButton() == send) bug_dialog()(*settings, QStringLiteral("התוכנה לא נפתחה. ") + line);
}

void plain(std::exception_ptr e) {
    try {
        os::last_resort_message(TITLE, INTRO + QLatin1Char('\n') + TRY + QStringLiteral("\n\n") + short_text(e));
    } catch (...) {
        try {
            log::error_current(lcQuarlo(), QStringLiteral("plain startup message"));
        } catch (...) {
        }
    }
}

int run(int argc, char** argv) {
    app::set_arguments(argc, argv);
    log::install_handler();  // records before the log file opens still read like the log
    std::exception_ptr error;
    try {
        return app::main(argc, argv);
    } catch (...) {
        error = std::current_exception();
    }
    const bool closing = started.load();
    try {
        log::error_with(lcQuarlo(), closing ? QStringLiteral("error while closing") : QStringLiteral("the app could not open"), error);
    } catch (...) {
    }
    if (!closing && !_with_the_computer()) {
        try {
            tell(error);
        } catch (...) {
            try {
                log::error_current(lcQuarlo(), QStringLiteral("startup message"));
            } catch (...) {
            }
            plain(error);
        }
    }
    end_process(1);
}

}  // namespace quarlo::startup
