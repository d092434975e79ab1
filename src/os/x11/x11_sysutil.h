#pragma once
#include "os/winutil.h"
#include "os/x11/x11_drives.h"

namespace quarlo {

class X11SysUtil : public SysUtil {
public:
    X11SysUtil();
    ~X11SysUtil() override;

    bool already_running(const QString& name) override;
    bool process_running(const QString& name_prefix) override;

    QString home_folder() override;
    QString local_app_data() override;
    QString roaming_app_data() override;

    Drives& drives() override { return drives_; }

    std::optional<QString> startup_entry(const QString& name) override;
    void set_startup_entry(const QString& name, const QString& command_line) override;
    bool remove_startup_entry(const QString& name) override;
    QString own_executable() override;

    void prepare_app(QCoreApplication& app) override;
    QString tray_place() const override;

    // The XDG autostart file that holds the entry `name`.
    static QString autostart_file(const QString& name);
    // The executable name of a process as /proc tells it: the file name of its command, so a
    // Windows program run under Wine ("Traktor.exe") reads as it does on Windows.
    static QString process_image_name(const QString& proc_dir);

private:
    int instance_fd_ = -1;
    X11Drives drives_;
};

}  // namespace quarlo
