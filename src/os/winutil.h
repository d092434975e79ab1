#pragma once
// The OS layer: every desktop service the program needs (processes and the single-instance mark,
// known folders, the start-with-the-computer entry, and, as they are built, windows, capture,
// input, focus, shortcuts and the Recycle Bin) behind one interface. Backends: x11 (this
// platform), a scripted fake for tests, win32 later. It speaks in the program's own words, never
// in a platform's types, and no header of a platform is included outside the backends.
#include "os/drives.h"

#include <QString>
#include <memory>
#include <optional>

class QCoreApplication;

namespace quarlo {

class SysUtil {
public:
    virtual ~SysUtil() = default;

    // --- Single instance and processes -------------------------------------------------------
    // Takes the named single-instance mark. True when another process holds it (this call then
    // keeps nothing); false when this process holds it now, for the rest of its life.
    virtual bool already_running(const QString& name = QStringLiteral("QuarloPC_single_instance")) = 0;
    // True when a running process's executable file name, in lower case, starts with the prefix.
    virtual bool process_running(const QString& name_prefix = QStringLiteral("traktor")) = 0;

    // --- Known folders -------------------------------------------------------------------------
    virtual QString home_folder() = 0;
    // Per-user folder for data that stays on this computer (logs, indexes, caches).
    virtual QString local_app_data() = 0;
    // Per-user folder for settings.
    virtual QString roaming_app_data() = 0;

    // --- Drives (kinds, labels, volumes, cloud-only files) -----------------------------------
    virtual Drives& drives() = 0;

    // --- Start with the computer ---------------------------------------------------------------
    // The command line stored under `name` in the start-with-the-computer list; none when absent.
    // Throws std::runtime_error when the list cannot be read at all.
    virtual std::optional<QString> startup_entry(const QString& name) = 0;
    // Writes the entry; throws std::runtime_error on failure.
    virtual void set_startup_entry(const QString& name, const QString& command_line) = 0;
    // Deletes the entry; false when there was none. Throws std::runtime_error on failure.
    virtual bool remove_startup_entry(const QString& name) = 0;
    // The running program's own executable file.
    virtual QString own_executable() = 0;

    // --- Platform set-up and texts ---------------------------------------------------------------
    virtual void prepare_app(QCoreApplication& app) = 0;
    // Where the tray icon lives, in the Hebrew words put inside messages.
    virtual QString tray_place() const = 0;
};

// The backend of the platform this program was built for.
std::unique_ptr<SysUtil> make_platform_sysutil();

}  // namespace quarlo

namespace quarlo::os {

// The last-resort start-up message, for when Qt itself cannot be used: the platform's own
// message box with an error icon, on top, right to left. Throws when it cannot be shown.
void last_resort_message(const QString& title, const QString& text);

}  // namespace quarlo::os
