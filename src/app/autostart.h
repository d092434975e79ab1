#pragma once
// Start with the computer: keeps the start-up entry in line with the setting `auto_start` and
// tells whether this run was started that way.
#include <QString>
#include <QStringList>

namespace quarlo {
class SysUtil;
}

namespace quarlo::autostart {

inline const QString FLAG = QStringLiteral("--autostart");
inline const QString STORE_AUTOSTART_EXE = QStringLiteral("DJ Sorvane Autostart.exe");
// "DJ Sorvane" in the tester profile, "DJ Sorvane (owner)" otherwise.
QString NAME();

bool started_by_login(const QStringList& args);
bool started_by_login();  // of this process's command line

// The command line elements that start this very copy with the computer.
QStringList command(SysUtil& os, const QStringList& args);
QStringList command();
// Joins elements by the Windows rules: one with a blank or a tab, or an empty one, is quoted.
QString join_command_line(const QStringList& elements);

// Makes the start-up entry match `enabled`; never throws (failures are logged).
void apply(bool enabled, SysUtil& os, const QStringList& args);
void apply(bool enabled);
// The registry (here: the OS layer's start-up list) work of apply; may throw.
void _apply_windows(bool enabled, SysUtil& os, const QStringList& args);

// Opens the system's page of start-up apps (store profile); never throws.
void open_store_startup_settings();

}  // namespace quarlo::autostart
