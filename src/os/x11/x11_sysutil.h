#pragma once
#include "os/winutil.h"
#include "os/x11/x11_drives.h"
#include "os/x11/x11_processes.h"

#include <memory>

namespace quarlo {

namespace x11 {
struct State;
}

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
    Processes& processes() override { return processes_; }
    // No registry on this platform.
    std::optional<QString> user_registry_text(const QString&, const QString&) override { return std::nullopt; }

    std::optional<QString> startup_entry(const QString& name) override;
    void set_startup_entry(const QString& name, const QString& command_line) override;
    bool remove_startup_entry(const QString& name) override;
    QString own_executable() override;

    void prepare_app(QCoreApplication& app) override;
    QString tray_place() const override;

    WindowId traktor_window() override;
    QRect window_rect(WindowId window) override;
    QRect content_rect(WindowId window) override;
    std::optional<QRect> visible_rect(WindowId window) override;
    bool traktor_in_front() override;
    bool dj_in_front() override;
    double ui_scale(WindowId window, double px_per_coord) override;

    bool can_read_screen(bool prompt) override;
    QImage grab_screen(const QRect& rect) override;
    void prepare_capture() override;
    QImage grab_window(WindowId window, const QRect& rect) override;

    QPoint cursor_pos() override;
    void move_mouse(QPoint to) override;
    void left_down() override;
    void left_up() override;
    void click(QPoint at) override;
    void press_keys(const QString& combo) override;
    bool wait_modifiers_up(double timeout) override;
    bool has_permissions(bool prompt) override;

    WindowId foreground_window() override;
    void set_foreground(WindowId window) override;
    bool is_own(WindowId window, QWidget& widget) override;
    void activate_widget(QWidget& widget) override;
    QPoint drag_source(QWidget& widget) override;
    std::optional<QString> get_clipboard_text() override;
    bool set_clipboard_text(const QString& text) override;
    std::optional<ClipboardContent> clipboard_content() override;
    bool set_clipboard_content(const ClipboardContent& content) override;
    bool paste_text(const QString& text) override;

    std::optional<QVersionNumber> traktor_version() override;

    bool register_hotkey(const QString& shortcut, int hotkey_id) override;
    void unregister_hotkey(int hotkey_id) override;
    bool is_hotkey_msg(const QByteArray& event_type, void* message, int hotkey_id) override;

    void reveal(const QString& path) override;
    bool trash(const QString& path) override;
    bool make_shortcut(const QString& link, const QString& target) override;
    QStringList locked_by(const QString& path) override;
    bool install_english_ocr() override;
    bool start_detached(const QString& program, const QStringList& args) override;

    // The programs that may show a folder for `reveal`, by absolute path (never looked up by a
    // bare name); the first that exists is started with the folder as its one argument.
    QStringList folder_openers{QStringLiteral("/usr/bin/xdg-open"), QStringLiteral("/usr/local/bin/xdg-open"),
                               QStringLiteral("/bin/xdg-open")};
    // How long `reveal` lets the desktop's file manager take to answer before it opens the file's
    // folder instead. Nothing waits for the answer, so the limit need not be short; it is long
    // so that a file manager the bus has to start first, or one that is busy, shows the file
    // before the limit passes rather than after the folder was opened as well: a call once
    // delivered cannot be taken back. The bus's usual limit for a call.
    int file_manager_timeout_ms = 25000;
    // The executable file of a process: the mapped Windows program for one run under Wine, else
    // the process's own executable.
    static QString process_program_file(qint64 pid, const QString& image);

    // The XDG autostart file that holds the entry `name`.
    static QString autostart_file(const QString& name);
    // The executable name of a process as /proc tells it: the file name of its command, so a
    // Windows program run under Wine ("Traktor.exe") reads as it does on Windows.
    static QString process_image_name(const QString& proc_dir);

private:
    std::unique_ptr<x11::State> x_;  // connection, caches and held shortcuts
    int instance_fd_ = -1;
    X11Drives drives_;
    X11Processes processes_;
};

}  // namespace quarlo
