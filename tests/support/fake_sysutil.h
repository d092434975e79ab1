#pragma once
// A scripted OS layer for tests: processes, folders, the single-instance mark, the start-up list,
// windows, the screen, the clipboard, held shortcuts and the Recycle Bin are plain data a test
// sets and reads; input is recorded; pauses advance a clock of its own instead of waiting.
#include "os/program_version.h"
#include "os/winutil.h"
#include "os/winutil_rules.h"
#include "support/fake_drives.h"
#include "support/fake_processes.h"

#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

namespace quarlo::test {

class FakeSysUtil : public SysUtil {
public:
    FakeSysUtil();

    bool already_running(const QString& name) override;
    bool process_running(const QString& name_prefix) override;
    QString home_folder() override { return home; }
    QString local_app_data() override { return local; }
    QString roaming_app_data() override { return roaming; }
    Drives& drives() override { return fake_drives; }
    Processes& processes() override { return fake_processes; }
    std::optional<QString> user_registry_text(const QString& key, const QString& name) override;
    std::optional<QString> startup_entry(const QString& name) override;
    void set_startup_entry(const QString& name, const QString& command_line) override;
    bool remove_startup_entry(const QString& name) override;
    QString own_executable() override { return executable; }
    void prepare_app(QCoreApplication&) override { ++prepared; }
    QString tray_place() const override { return QStringLiteral("ליד השעון"); }

    WindowId traktor_window() override;
    QRect window_rect(WindowId window) override;
    QRect content_rect(WindowId window) override;
    std::optional<QRect> visible_rect(WindowId window) override;
    bool traktor_in_front() override;
    bool dj_in_front() override;
    double ui_scale(WindowId window, double px_per_coord) override;
    bool can_read_screen(bool prompt) override { return screen_readable; }
    QImage grab_screen(const QRect& rect) override;
    QImage grab_window(WindowId window, const QRect& rect) override;
    QPoint cursor_pos() override;
    void move_mouse(QPoint to) override;
    void left_down() override;
    void left_up() override;
    void click(QPoint at) override;
    void press_keys(const QString& combo) override;
    bool wait_modifiers_up(double timeout) override;
    bool has_permissions(bool prompt) override { return input_allowed; }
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
    // A real symbolic link, so tests see it on disk; recorded as "link -> target".
    bool make_shortcut(const QString& link, const QString& target) override;
    QStringList locked_by(const QString& path) override;
    bool install_english_ocr() override;
    bool start_detached(const QString& program, const QStringList& args) override;

    // Advances the fake's clock; every pause of the layer comes here.
    void pause(double seconds);
    // Presses the shortcut held under `hotkey_id` the way the system reports it: a native event
    // through the application's filters. True when a filter handled it.
    bool press_hotkey(int hotkey_id);
    // The native event type and message of a pressed shortcut.
    static inline const QByteArray HOTKEY_EVENT = QByteArrayLiteral("quarlo_fake_hotkey");
    struct HotkeyMessage {
        int hotkey_id;
    };

    // Scripted state.
    FakeDrives fake_drives;
    FakeProcesses fake_processes;
    QTemporaryDir root;
    QString home, local, roaming, executable;
    QStringList running;                       // executable file names of running processes
    std::set<QString> marks_held_elsewhere;    // single-instance marks another process holds
    std::set<QString> marks_held_here;
    std::map<QString, QString> startup_entries;
    // The current user's registry: (key, value name) to text, keys compared without letter case.
    std::map<std::pair<QString, QString>, QString> registry;
    bool startup_list_broken = false;          // every start-up list call fails
    int process_walks = 0;
    int startup_writes = 0;
    int prepared = 0;

    // Guards what the layer's operations touch: deck loading calls them from worker threads.
    std::recursive_mutex mutex;
    double now = 0.0;  // the monotonic clock, in seconds

    // Windows, top first, and the desktop.
    struct Window {
        WindowId id;
        QString title;
        QString class_name;
        QString process;  // executable name of the owning process
        QRect rect;
        bool visible = true;
        bool minimized = false;
        QImage drawing;   // what the window draws of itself, frame included; null when it cannot
        std::optional<QRect> content;  // the part inside its frame; none: the whole rect
    };
    std::vector<Window> windows;
    WindowId foreground;
    std::vector<QRect> monitors{QRect(0, 0, 1920, 1080)};
    std::optional<double> monitor_scale = 1.25;  // none: the scale cannot be read
    QImage screen;                               // the desktop's picture; its (0, 0) at screen_origin
    QPoint screen_origin;
    bool screen_readable = true;
    int window_walks = 0;
    std::vector<WindowId> brought_forward;       // set_foreground calls with a window
    std::map<const QWidget*, WindowId> widget_windows;  // the native window of each widget

    // Input: "move x,y", "left down", "left up", "down <key>", "up <key>".
    QStringList input;
    QPoint cursor;
    std::set<QString> held_modifiers;            // "ctrl", "shift", "alt" held by the user
    bool input_allowed = true;
    // Input operations that throw std::runtime_error: "move", "down", "up", "keys", "click".
    std::set<QString> failing_input;
    QString typed;                               // what Ctrl+V pasted into the focused field

    // The clipboard.
    ClipboardContent clipboard;
    int clipboard_busy = 0;                      // so many coming clipboard calls find it busy
    bool clipboard_refuses = false;              // it empties but refuses new data

    // Programs with a file version, by process id (they count as running processes too).
    struct Program {
        QString image;
        std::optional<QVersionNumber> version;  // none: the version cannot be read
    };
    std::map<qint64, Program> programs;
    int version_reads = 0;

    // Global shortcuts.
    std::map<int, QString> hotkeys_held;         // id -> canonical text
    std::set<QString> hotkeys_taken;             // canonical texts other programs hold
    QStringList hotkey_calls;                    // "register 1 ctrl+space", "unregister 1"

    // Files.
    QString recycle_bin;                         // where trashed files go
    QStringList trashed;
    std::set<QString> folders_without_bin;       // paths inside these have no Recycle Bin
    std::map<QString, QStringList> holders;      // programs holding a path open; trash refuses it
    QStringList revealed;
    QStringList shortcuts;
    bool shortcuts_fail = false;
    bool reveal_fails = false;
    bool ocr_install_accepted = false;
    int ocr_install_requests = 0;

    // Programs started detached, each as its Windows command line; `start_fails` refuses them.
    QStringList started;
    bool start_fails = false;

private:
    winutil::FrontCache front_{[this] { return now; }};
    winutil::TraktorVersions traktor_versions_;
};

// The installed fake; fails the test when the installed layer is not the fake.
FakeSysUtil& fake_os();

}  // namespace quarlo::test
