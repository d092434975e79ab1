#pragma once
// The OS layer on Windows: converts between the program's Qt types and the plain types of the
// Win32 layer (win32_layer.h) and applies the rules every backend shares.
#include "os/win32/win32_drives.h"
#include "os/win32/win32_layer.h"
#include "os/win32/win32_processes.h"
#include "os/winutil.h"
#include "os/winutil_rules.h"
#include "os/program_version.h"

#include <QRect>
#include <QString>

namespace quarlo {

namespace win32 {
inline Text text(const QString& s) { return s.toStdU16String(); }
inline QString qtext(const Text& t) { return QString::fromStdU16String(t); }
inline QRect qrect(const Rect& r) { return QRect(QPoint(r.left, r.top), QSize(r.width(), r.height())); }
inline Rect rect(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }
// A path as Windows takes it: backslashes, no repeated separator, "." and ".." parts resolved,
// no trailing separator except a drive root's. Case, drive letter and relative paths stay.
QString native_path(const QString& path);
}  // namespace win32

class Win32SysUtil : public SysUtil {
public:
    Win32SysUtil();

    bool already_running(const QString& name) override;
    bool process_running(const QString& name_prefix) override;

    QString home_folder() override;
    QString local_app_data() override;
    QString roaming_app_data() override;

    Drives& drives() override { return drives_; }
    Processes& processes() override { return processes_; }
    std::optional<QString> user_registry_text(const QString& key, const QString& name) override;

    std::optional<QString> startup_entry(const QString& name) override;
    void set_startup_entry(const QString& name, const QString& command_line) override;
    bool remove_startup_entry(const QString& name) override;
    QString own_executable() override;

    // Qt makes the process per-monitor DPI aware when the application is created.
    void prepare_app(QCoreApplication&) override {}
    QString tray_place() const override;

    WindowId traktor_window() override;
    QRect window_rect(WindowId window) override;
    QRect content_rect(WindowId window) override;
    std::optional<QRect> visible_rect(WindowId window) override;
    bool traktor_in_front() override;
    bool dj_in_front() override;
    double ui_scale(WindowId window, double px_per_coord) override;

    bool can_read_screen(bool) override { return true; }
    QImage grab_screen(const QRect& rect) override;
    QImage grab_window(WindowId window, const QRect& rect) override;

    QPoint cursor_pos() override;
    void move_mouse(QPoint to) override;
    void left_down() override;
    void left_up() override;
    void click(QPoint at) override;
    void press_keys(const QString& combo) override;
    bool wait_modifiers_up(double timeout) override;
    bool has_permissions(bool) override { return true; }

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

    // The pauses of clicks, key presses and the paste; a test may make them instant.
    std::function<void(double seconds)> pause;
    // The monotonic clock of the foreground cache, in seconds.
    std::function<double()> clock;

private:
    Win32Drives drives_;
    Win32Processes processes_;
    winutil::FrontCache front_;
    winutil::TraktorVersions traktor_versions_;
};

}  // namespace quarlo
