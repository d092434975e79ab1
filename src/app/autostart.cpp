/*
 * Builds a command line for this copy, ending in FLAG, and stores it under NAME() through the
 * SysUtil layer, or removes that entry. When the entry later starts the program, started_by_login
 * finds the flag among the arguments. apply is the entry point that does not throw: it leaves the
 * store edition alone and logs what _apply_windows throws.
 */
#include "app/autostart.h"

#include "app/args.h"
#include "core/edition.h"
#include "os/sysutil.h"
#include "util/log.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

QUARLO_LOGGER(lcAutostart, "quarlo.autostart")

namespace quarlo::autostart {

QString NAME() { return edition::TESTER ? QStringLiteral("DJ Sorvane") : QStringLiteral("DJ Sorvane (owner)"); }

bool started_by_login(const QStringList& args) {
    if (args.contains(FLAG)) return true;
    if (args.isEmpty() || args.first().isEmpty()) return false;
    QString first = args.first();
    // A bare name gives -1 for both searches, so mid(0) keeps it whole; `C:\Apps\X.exe` cuts at 7
    // and leaves `X.exe`.
    const qsizetype cut = std::max(first.lastIndexOf(QLatin1Char('/')), first.lastIndexOf(QLatin1Char('\\')));
    return first.mid(cut + 1).compare(STORE_AUTOSTART_EXE, Qt::CaseInsensitive) == 0;
}

bool started_by_login() { return started_by_login(app::arguments()); }

QStringList command(SysUtil& os, const QStringList& args) {
    // Made absolute because a relative path would depend on the working directory at login.
    const QString me = args.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(args.first()).absoluteFilePath());
    if (!args.isEmpty() && !args.first().isEmpty()) {
        if (QFileInfo(me).isFile()) return {QDir::toNativeSeparators(me), FLAG};
        // Windows lets a program be started without its extension: `app` is then no file, but
        // `app.exe` is.
        if (QFileInfo(me + QStringLiteral(".exe")).isFile()) return {QDir::toNativeSeparators(me + QStringLiteral(".exe")), FLAG};
    }
    const QString exe = os.own_executable();
    // Reached when the arguments lead to no file; `me` is the last resort even if it is empty, so
    // the list still has two elements.
    return {QDir::toNativeSeparators(!exe.isEmpty() && QFileInfo(exe).isFile() ? exe : me), FLAG};
}

QStringList command() { return command(sysutil(), app::arguments()); }

QString join_command_line(const QStringList& elements) {
    QStringList parts;
    for (const QString& e : elements) {
        if (e.isEmpty() || e.contains(QLatin1Char(' ')) || e.contains(QLatin1Char('\t')))
            parts << QLatin1Char('"') + e + QLatin1Char('"');
        else
            parts << e;
    }
    return parts.join(QLatin1Char(' '));
}

void _apply_windows(bool enabled, SysUtil& os, const QStringList& args) {
    const QString name = NAME();
    if (enabled) {
        const QString line = join_command_line(command(os, args));
        std::optional<QString> current;
        try {
            current = os.startup_entry(name);
        } catch (...) {
            current.reset();  // unreadable counts as different
        }
        // The exact text is compared, so a copy that moved rewrites its entry, while an unchanged
        // line causes no write and no log message.
        if (current && *current == line) return;
        os.set_startup_entry(name, line);
        qCInfo(lcAutostart, "autostart on: %s", qUtf8Printable(line));
    } else {
        if (os.remove_startup_entry(name)) qCInfo(lcAutostart, "autostart off");
    }
}

void apply(bool enabled, SysUtil& os, const QStringList& args) {
    if (edition::STORE) return;
    try {
        _apply_windows(enabled, os, args);
    } catch (...) {
        log::error_current(lcAutostart(), QStringLiteral("autostart %1").arg(enabled ? QStringLiteral("on") : QStringLiteral("off")));
    }
}

void apply(bool enabled) {
    try {
        // sysutil() is evaluated before the inner apply enters its own try, so a failure there
        // needs this outer catch.
        apply(enabled, sysutil(), app::arguments());
    } catch (...) {
        log::error_current(lcAutostart(), QStringLiteral("autostart %1").arg(enabled ? QStringLiteral("on") : QStringLiteral("off")));
    }
}

void open_store_startup_settings() {
    try {
        // openUrl reports failure by returning false; throwing sends that through the same logging
        // as an exception.
        if (!QDesktopServices::openUrl(QUrl(QStringLiteral("ms-settings:startupapps"))))
            throw std::runtime_error("the start-up apps page could not be opened");
    } catch (...) {
        log::error_current(lcAutostart(), QStringLiteral("startupapps"));
    }
}

}  // namespace quarlo::autostart
