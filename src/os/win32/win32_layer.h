#pragma once
// The Windows services the OS layer needs, in plain types only: no Windows header and no Qt
// here, so the Qt adapter above it compiles on any platform and can be tested against a scripted
// implementation of these calls. Text is UTF-16 (std::wstring on Windows, where wchar_t is 16
// bits; the adapter converts through char16_t), rectangles are right/bottom exclusive in physical
// pixels of the whole virtual desktop, and a window travels as an opaque 64-bit number (0: none).
//
// Every call answers a refusal of the system with its neutral result (false, none, an empty
// list); none of them throws unless it says so.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarlo::win32 {

using Text = std::u16string;
using Hwnd = std::uint64_t;
using ProcessId = std::uint32_t;

struct Rect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    std::int32_t width() const { return right - left; }
    std::int32_t height() const { return bottom - top; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct Point {
    std::int32_t x = 0, y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// A picture: rows top to bottom, each pixel 0xAARRGGBB with the alpha byte of no meaning (the
// memory layout of a 32-bit BGRx bitmap, and of Qt's Format_RGB32).
struct Pixels {
    std::int32_t width = 0, height = 0;
    std::vector<std::uint32_t> data;
};

// --- Windows and the foreground --------------------------------------------------------------

struct WindowInfo {
    Hwnd hwnd = 0;
    Text title;       // at most 63 code units: the prefix tests never need more
    Text class_name;  // the same
    ProcessId pid = 0;
    bool visible = false;
    bool minimized = false;
};
// Every top-level window, topmost first (the system's Z order).
std::vector<WindowInfo> top_windows();
// The whole window, frame included; none when it is gone.
std::optional<Rect> window_rect(Hwnd window);
// The client area in screen pixels: what the program draws itself, without the frame, the title
// bar and the invisible resize borders; none when the window is gone.
std::optional<Rect> client_rect(Hwnd window);
// The full rectangle of the monitor that holds most of the window (else the nearest one).
std::optional<Rect> monitor_rect(Hwnd window);
// The effective DPI of that monitor (96 at 100 %); none when it cannot be read.
std::optional<std::uint32_t> monitor_dpi(Hwnd window);
Hwnd foreground_window();
// Asks the system to bring the window to the front; false when it refused.
bool set_foreground(Hwnd window);
// Declares the process per-monitor DPI aware; false when the system refused or cannot (the
// manifest declares it too, so false is not fatal).
bool make_dpi_aware();

// --- Capture -----------------------------------------------------------------------------------

// What the screen shows inside `rect`; none when the rectangle is empty or the copy failed.
std::optional<Pixels> grab_screen(const Rect& rect);
// The window's own drawing, frame included, as big as window_rect; none when the window is gone
// or would not draw itself.
std::optional<Pixels> print_window(Hwnd window);

// --- Input -------------------------------------------------------------------------------------

// The pointer position; (0, 0) when it cannot be read.
Point cursor_pos();
// The bounds of all monitors together.
Rect virtual_desktop();
// One absolute pointer move to the physical pixel `to`.
void move_mouse(Point to);
void left_down();
void left_up();
// One key event by the key's place on the keyboard (scan code of `vk`).
void send_key(std::uint16_t vk, bool up);
// The scan code of a virtual key; 0 when the keyboard has none for it.
std::uint16_t scan_code(std::uint16_t vk);
// Whether the key (a virtual-key code, 0x10 for either Shift) is down right now.
bool key_down(std::uint16_t vk);

// Absolute input coordinates (0..65535 across the virtual desktop, truncated toward zero) of a
// physical pixel.
inline Point absolute_coords(Point p, const Rect& desktop) {
    const double w = desktop.width() - 1 > 1 ? desktop.width() - 1 : 1;
    const double h = desktop.height() - 1 > 1 ? desktop.height() - 1 : 1;
    return {static_cast<std::int32_t>((p.x - desktop.left) * 65535.0 / w),
            static_cast<std::int32_t>((p.y - desktop.top) * 65535.0 / h)};
}

// --- Clipboard -----------------------------------------------------------------------------------

// One format of the clipboard: its number, its registered name (empty for the system's own
// formats) and its bytes.
struct ClipFormat {
    std::uint32_t id = 0;
    Text name;
    std::vector<std::uint8_t> data;
    friend bool operator==(const ClipFormat&, const ClipFormat&) = default;
};
constexpr std::uint32_t CF_UNICODETEXT_ID = 13;
// Every format whose data can be copied and put back, in the clipboard's order; none while
// another program keeps the clipboard open (tried for about 0.4 s). Formats that the system
// makes from others (a bitmap handle from a DIB, ANSI text from Unicode text) and handles that
// are no memory block are left out: putting back their source brings them back.
std::optional<std::vector<ClipFormat>> clipboard_formats();
// Replaces the whole clipboard by these formats (none: an empty clipboard); false when it stayed
// busy or a format was refused.
bool set_clipboard_formats(const std::vector<ClipFormat>& formats);
// The clipboard's Unicode text: none when it holds none or stays busy.
std::optional<Text> clipboard_text();
bool set_clipboard_text(const Text& text);

// --- Global shortcuts (the thread that registers gets the messages) ----------------------------

constexpr std::uint32_t WM_HOTKEY_ID = 0x0312;
constexpr std::uint32_t MOD_NOREPEAT_BIT = 0x4000;
// Takes the combination system-wide without a window; the "no repeat" bit is added. False when
// the system or another registration holds it.
bool register_hotkey(int id, std::uint32_t modifiers, std::uint32_t vk);
void unregister_hotkey(int id);
// Whether `message` (the address of a native MSG) is the press of the shortcut `id`.
bool is_hotkey_msg(const void* message, int id);

// --- Processes, the single instance and file versions -------------------------------------------

struct ProcessImage {
    ProcessId pid = 0;
    Text image;  // executable file name, as the system lists it
};
// Every process; empty when no snapshot can be taken.
std::vector<ProcessImage> processes();
ProcessId own_pid();
// The full path of a process's executable; none when it cannot be opened or read.
std::optional<Text> process_path(ProcessId pid);
// The file version (major, minor, build, private) of a program file; none when it has none.
std::optional<std::array<std::uint16_t, 4>> file_version(const Text& path);

enum class Instance { Held, OtherHolds, Failed };
// Creates the named mutex in the user's session and keeps it for the life of the process when
// this process is the first; OtherHolds closes what it opened.
Instance hold_single_instance(const Text& name);

// The names of the programs holding the file open (at most 10); empty when none or unknown.
std::vector<Text> locked_by(const Text& path);

// Process facts for the load check.
struct ProcessUse {
    std::uint64_t cpu_100ns = 0;
    std::uint64_t working_set = 0;  // bytes
    Text path;
};
std::optional<ProcessUse> process_use(ProcessId pid);
// The process's session and ours; none when it cannot be told.
std::optional<std::uint32_t> process_session(ProcessId pid);
// Visible, titled top-level windows owned by no other window, with their processes.
std::vector<std::pair<ProcessId, Hwnd>> app_windows();
struct MachineTimes {
    std::uint64_t idle = 0, total = 0;
};
std::optional<MachineTimes> machine_times();
int cores();
struct Memory {
    std::uint64_t total = 0, available = 0;  // bytes
};
std::optional<Memory> memory();
struct Power {
    bool on_battery = false, saver = false;
};
std::optional<Power> power();
// Asks the window to close, as its close button would; true when the request was posted.
bool request_close(Hwnd window);
bool terminate(ProcessId pid);

// Starts `application` (a full path) with `command_line` (whole, first element included) as a
// process of its own: no inherited handles, no console window, not waited for.
bool start_process(const Text& application, const Text& command_line);

// --- Files, shell and folders --------------------------------------------------------------------

// One move to the Recycle Bin, silently, with undo: the code the system returned, whether it
// aborted, and whether the path exists afterwards.
struct TrashResult {
    int code = 0;
    bool aborted = false;
    bool still_there = true;
};
TrashResult trash(const Text& path);
// Why a path could not be moved, found by renaming it to itself: "" when the rename succeeds,
// "in use by another program" for a lock or a sharing refusal, else the system's message.
Text move_refusal(const Text& path);
// Starts the file manager with the file selected; false when it could not be started.
bool reveal(const Text& path);
// A desktop shortcut file (.lnk) at `link` opening `target`; false when `link` exists or the
// system refused.
bool make_shortcut(const Text& link, const Text& target);
// Asks, elevated and hidden, to add the English text-recognition component; true when started.
bool install_english_ocr();
// Opens the system's power and sleep settings page without waiting; false when the shell could
// not open it.
bool open_power_settings();

enum class KnownFolder { Profile, LocalAppData, RoamingAppData, Documents, Music };
std::optional<Text> known_folder(KnownFolder folder);
Text own_executable();

// --- Drives ---------------------------------------------------------------------------------------

struct DriveInfo {
    char16_t letter = u'C';
    int kind = 3;  // the system's drive type: 2 removable, 3 fixed, 4 network, 5 optical, 6 RAM
};
std::vector<DriveInfo> drives();
// The folder a substitute drive stands for; none when the letter is no substitute.
std::optional<Text> subst_target(char16_t letter);
Text volume_label(const Text& root);
std::optional<std::uint64_t> free_bytes(const Text& root);

struct FileFacts {
    std::int64_t size = 0;
    std::int64_t write_time = 0;     // FILETIME ticks (100 ns since 1601)
    std::int64_t creation_time = 0;  // the same
    std::uint32_t attributes = 0;
    std::uint32_t reparse_tag = 0;
};
struct FolderItem {
    Text name;
    FileFacts facts;
};
// The entries of a folder; none with the system's error code in `error` when it cannot be listed.
std::optional<std::vector<FolderItem>> list_folder(const Text& path, std::uint32_t& error);
// The facts of a file, links followed; none when it cannot be read.
std::optional<FileFacts> file_facts(const Text& path);

// --- Registry, start with the computer and credentials -------------------------------------------

// A text value below HKEY_CURRENT_USER, as stored (no expansion).
std::optional<Text> user_registry_text(const Text& key, const Text& name);
// The start-with-the-computer list (the current user's Run key). `error` is the system's code
// when the list itself cannot be read or written.
std::optional<Text> run_entry(const Text& name, std::uint32_t& error);
bool set_run_entry(const Text& name, const Text& command_line, std::uint32_t& error);
// False with error 0 when there was no entry.
bool remove_run_entry(const Text& name, std::uint32_t& error);

// The current user's data protection: only this user on this computer can read the result back.
std::optional<std::vector<std::uint8_t>> protect(const std::vector<std::uint8_t>& clear);
std::optional<std::vector<std::uint8_t>> unprotect(const std::vector<std::uint8_t>& sealed);

// The last-resort message box: error icon, on top, right to left. False when it cannot be shown.
bool error_box(const Text& title, const Text& text);

}  // namespace quarlo::win32
