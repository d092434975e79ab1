#pragma once
// The OS layer: every desktop service the program needs (windows and the foreground, screen
// capture, mouse and keyboard input, focus and the clipboard, processes and the single-instance
// mark, known folders and drives, the Recycle Bin and file locks, global shortcuts, the
// start-with-the-computer entry) behind one interface. Backends: x11 (this platform), a scripted
// fake for tests, win32 later. It speaks in the program's own words, never in a platform's types,
// and no header of a platform is included outside the backends.
//
// A refusal of the system is not an error here: a refused call gives false, none, an empty list
// or a neutral value, as each operation says. The operations keep no state of their own unless
// they say so, and may run on any thread, except those that take a widget and the global
// shortcuts, which belong to the UI thread.
#include "os/drives.h"

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVersionNumber>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QCoreApplication;
class QWidget;

namespace quarlo {

class Processes;

// A top-level window of the desktop, as the platform numbers it. The default value means no
// window. Handles keep their full 64-bit width.
class WindowId {
public:
    constexpr WindowId() = default;
    constexpr explicit WindowId(quint64 value) : value_(value) {}
    constexpr quint64 value() const { return value_; }
    constexpr explicit operator bool() const { return value_ != 0; }
    friend constexpr bool operator==(WindowId, WindowId) = default;

private:
    quint64 value_ = 0;
};

// Everything on the clipboard, one entry per format (a MIME type such as "text/plain"), so that
// it can be put back as it was. No entries: the clipboard is empty.
struct ClipboardContent {
    std::vector<std::pair<QString, QByteArray>> formats;
    bool empty() const { return formats.empty(); }
    friend bool operator==(const ClipboardContent&, const ClipboardContent&) = default;
};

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

    // --- Running programs, the machine's load, closing programs (os/processes.h) ---------------
    virtual Processes& processes() = 0;

    // --- Registry ------------------------------------------------------------------------------
    // A text value stored under a key of the current user's registry (`key` below
    // HKEY_CURRENT_USER, as "Software\\VirtualDJ"), as stored: environment variables in it are
    // not expanded. None when the key or value is missing, is not text, or cannot be read, and
    // always none where the system keeps no registry.
    virtual std::optional<QString> user_registry_text(const QString& key, const QString& name) = 0;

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

    // --- The DJ software's window and the foreground ---------------------------------------------
    // Rectangles and points are physical pixels of the whole desktop (all monitors); a QRect's
    // width and height are right - left and bottom - top.
    //
    // The main window of the DJ program followed now (djsoft::current, read at every call): the
    // highest visible, not minimized top-level window whose title in lower case starts with the
    // program's title prefix, whose class starts with its class prefix, and whose owning process's
    // executable name starts with its process name. No window when none qualifies.
    virtual WindowId traktor_window() = 0;
    // The whole window, frame included; an empty rectangle when the window is gone.
    virtual QRect window_rect(WindowId window) = 0;
    // What the program draws itself (the client area): the window without the frame and title bar
    // that the system or a window manager puts around it. An empty rectangle when the window is
    // gone; the whole window where the system cannot tell.
    virtual QRect content_rect(WindowId window) { return window_rect(window); }
    // The window's content (content_rect) clipped to its monitor; none when that part is 200
    // pixels or less wide or high. Points outside it would land on a frame or off the screen.
    virtual std::optional<QRect> visible_rect(WindowId window) = 0;
    // True when the DJ program's main window exists and is the foreground window.
    virtual bool traktor_in_front() = 0;
    // The same answer, cached for the DJ-key watch: the windows are walked again only when the
    // foreground window changed or more than 2.0 s passed. UI thread only.
    virtual bool dj_in_front() = 0;
    // The display scale of the window's monitor (1.25 for 125 %), or 1.25 when it cannot be read.
    // `px_per_coord` is the ratio of picture pixels to mouse coordinates the caller works with.
    virtual double ui_scale(WindowId window, double px_per_coord = 1.0) = 0;

    // --- Screen and window capture ----------------------------------------------------------------
    // Whether pictures of the screen can be taken; `prompt` may ask the user where a system asks.
    virtual bool can_read_screen(bool prompt = false) = 0;
    // What the screen shows inside `rect`, one pixel per screen pixel, Format_RGB32. A null
    // picture when the rectangle is empty or the capture failed, never an all-black stand-in.
    virtual QImage grab_screen(const QRect& rect) = 0;
    // The window's own drawing (also where other windows cover it) cut to `rect`; a null picture
    // when the window cannot draw itself here or the cut is blank.
    virtual QImage grab_window(WindowId window, const QRect& rect) = 0;
    // True would make the screen look use grab_window for every DJ program.
    virtual bool grab_window_always() const { return false; }
    // Gets the pictures' one-time costs (the memory they pass through) over with while nothing
    // waits for one; no picture is kept.
    virtual void prepare_capture() {}

    // --- Mouse and keyboard input --------------------------------------------------------------
    // Real input events: other programs, and a drag in progress, see them as the user's own.
    virtual QPoint cursor_pos() = 0;
    virtual void move_mouse(QPoint to) = 0;
    virtual void left_down() = 0;
    virtual void left_up() = 0;
    // Moves there and clicks the left button (0.03 s pauses between the steps).
    virtual void click(QPoint at) = 0;
    // Presses a combination such as "ctrl+f" or "backspace": keys down in order, up in reverse,
    // by their place on the keyboard, so the layout in use does not matter. The keys are those of
    // winutil::input_keys(); a part outside it throws std::invalid_argument before any key moves.
    virtual void press_keys(const QString& combo) = 0;
    // True as soon as Ctrl, Shift and Alt are all up; false when `timeout` seconds pass first.
    virtual bool wait_modifiers_up(double timeout = 1.5) = 0;
    // Whether this program may send input to others; `prompt` may ask the user where a system asks.
    virtual bool has_permissions(bool prompt = true) = 0;
    // Switches the keyboard to English before keys are pressed, answering what keyboard_restore
    // needs; none where pressing keys does not depend on the layout.
    virtual std::optional<QVariant> keyboard_english() { return std::nullopt; }
    virtual void keyboard_restore(const QVariant& saved) {}
    // The shortcut that puts the cursor into Rekordbox's search box.
    virtual QString rb_search_key() const { return QStringLiteral("ctrl+f"); }

    // --- Focus, drag start and clipboard --------------------------------------------------------
    virtual WindowId foreground_window() = 0;
    // Brings the window to the foreground; no window does nothing. The system may refuse silently.
    virtual void set_foreground(WindowId window) = 0;
    // Widget operations: UI thread only.
    virtual bool is_own(WindowId window, QWidget& widget) = 0;
    virtual void activate_widget(QWidget& widget) = 0;
    // Where an automatic drag out of the search window starts: the middle of its bottom hint line.
    virtual QPoint drag_source(QWidget& widget) = 0;
    // Whether the program itself is the front application, and the front application's name for
    // the log; where the system cannot tell, false and "?".
    virtual bool own_app_in_front() { return false; }
    virtual QString front_app_name() { return QStringLiteral("?"); }

    // The clipboard's text; none when it is empty, holds no text or stays busy.
    virtual std::optional<QString> get_clipboard_text() = 0;
    // Replaces the whole clipboard by `text`; false when it stayed busy or refused the data.
    virtual bool set_clipboard_text(const QString& text) = 0;
    // Every format on the clipboard; none while another program keeps it busy.
    virtual std::optional<ClipboardContent> clipboard_content() = 0;
    // Puts back what clipboard_content gave (an empty content empties the clipboard).
    virtual bool set_clipboard_content(const ClipboardContent& content) = 0;
    // Types `text` into the focused field of the front window through the clipboard and Ctrl+V,
    // then puts the user's clipboard back as it was, every format. False, with nothing typed and
    // the clipboard as it was, when the clipboard could not be kept or would not take the text.
    virtual bool paste_text(const QString& text) = 0;

    // --- Processes and program versions ---------------------------------------------------------
    // (major, minor, build) of the running Traktor program; none when none runs, its version
    // cannot be read, or two running ones differ.
    virtual std::optional<QVersionNumber> traktor_version() = 0;

    // --- Global shortcuts (UI thread only; see Hotkey) -----------------------------------------
    // Takes the shortcut text system-wide under `hotkey_id`; false when the system or another
    // program (or this one under another id) holds the combination.
    virtual bool register_hotkey(const QString& shortcut, int hotkey_id = 1) = 0;
    // Releases `hotkey_id`; harmless when nothing is held under it.
    virtual void unregister_hotkey(int hotkey_id = 1) = 0;
    // True when the native event is the press of the shortcut held under `hotkey_id`.
    virtual bool is_hotkey_msg(const QByteArray& event_type, void* message, int hotkey_id = 1) = 0;

    // --- Recycle Bin, file locks and shell actions ---------------------------------------------
    // Shows the file in the desktop's file manager and returns at once, without waiting for it.
    // Throws std::runtime_error when it cannot be started; a failure known only later (a file
    // manager that refuses after the call returned) is logged.
    virtual void reveal(const QString& path) = 0;
    // Moves the file or folder to the Recycle Bin, without a question; true when it is gone from
    // its folder. Never deletes for good: where the drive has no bin it fails. A failure is
    // logged as a warning.
    virtual bool trash(const QString& path) = 0;
    // Makes a desktop shortcut at `link` that opens `target` (on this platform a symbolic link).
    // An existing entry at `link`, a broken link included, is never replaced: false then, and
    // false when the system refuses.
    virtual bool make_shortcut(const QString& link, const QString& target) = 0;
    // The names of the programs that hold the file open, at most 10; empty when none or unknown.
    virtual QStringList locked_by(const QString& path) = 0;
    // Asks the system to add its English text-recognition component; true when it accepted.
    virtual bool install_english_ocr() = 0;
    // Starts `program` with `args` as a process of its own that outlives this one (no window of
    // this program's, no inherited handles, not elevated) and does not wait; false when it could
    // not be started.
    virtual bool start_detached(const QString& program, const QStringList& args) = 0;
    // The settings key that holds the Rekordbox Tag List shortcut.
    virtual QString rb_tag_setting() const { return QStringLiteral("rb_tag_key"); }
};

// The backend of the platform this program was built for.
std::unique_ptr<SysUtil> make_platform_sysutil();

class Protector;
// That platform's protector of the credentials in settings.json; `scope` names the settings
// folder, so that two profiles or users never share a credential.
std::shared_ptr<Protector> make_platform_protector(const QString& scope);

}  // namespace quarlo

namespace quarlo::os {

// The last-resort start-up message, for when Qt itself cannot be used: the platform's own
// message box with an error icon, on top, right to left. Throws when it cannot be shown.
void last_resort_message(const QString& title, const QString& text);

}  // namespace quarlo::os
