#include "scripted_win32.h"

#include <algorithm>

namespace quarlo::win32 {

namespace {
Script g_script;
}

Script& script() { return g_script; }
void reset_script() { g_script = Script(); }

std::vector<WindowInfo> top_windows() { return g_script.windows; }
std::optional<Rect> window_rect(Hwnd w) {
    auto it = g_script.rects.find(w);
    if (it == g_script.rects.end()) return std::nullopt;
    return it->second;
}
std::optional<Rect> client_rect(Hwnd w) {
    auto it = g_script.clients.find(w);
    if (it == g_script.clients.end()) return window_rect(w);
    return it->second;
}
std::optional<Rect> monitor_rect(Hwnd) { return g_script.monitor; }
std::optional<std::uint32_t> monitor_dpi(Hwnd) { return g_script.dpi; }
Hwnd foreground_window() { return g_script.foreground; }
bool set_foreground(Hwnd w) {
    g_script.calls.push_back("set_foreground");
    g_script.foreground = w;
    return true;
}
bool make_dpi_aware() { return true; }

std::optional<Pixels> grab_screen(const Rect&) {
    g_script.calls.push_back("grab_screen");
    return g_script.screen;
}
std::optional<Pixels> print_window(Hwnd) {
    ++g_script.print_window_calls;
    return g_script.window_picture;
}

Point cursor_pos() { return g_script.cursor; }
Rect virtual_desktop() { return {0, 0, 1920, 1080}; }
void move_mouse(Point to) {
    g_script.moves.push_back(to);
    g_script.cursor = to;
}
void left_down() { g_script.calls.push_back("left_down"); }
void left_up() { g_script.calls.push_back("left_up"); }
void send_key(std::uint16_t vk, bool up) { g_script.keys_sent.push_back({vk, up}); }
std::uint16_t scan_code(std::uint16_t vk) { return vk; }
bool key_down(std::uint16_t vk) { return g_script.keys_down[vk]; }

std::optional<std::vector<ClipFormat>> clipboard_formats() { return g_script.clipboard; }
bool set_clipboard_formats(const std::vector<ClipFormat>& formats) {
    if (!g_script.clipboard) return false;
    g_script.clipboard = formats;
    return true;
}
std::optional<Text> clipboard_text() {
    if (!g_script.clipboard) return std::nullopt;
    for (const auto& f : *g_script.clipboard)
        if (f.id == CF_UNICODETEXT_ID) {
            Text t(reinterpret_cast<const char16_t*>(f.data.data()), f.data.size() / 2);
            return t.substr(0, t.find(u'\0'));
        }
    return std::nullopt;
}
bool set_clipboard_text(const Text& text) {
    if (!g_script.clipboard) return false;
    const auto* b = reinterpret_cast<const std::uint8_t*>(text.c_str());
    g_script.clipboard = std::vector<ClipFormat>{{CF_UNICODETEXT_ID, u"", {b, b + (text.size() + 1) * 2}}};
    return true;
}

bool register_hotkey(int id, std::uint32_t modifiers, std::uint32_t vk) {
    const std::uint32_t combo = modifiers << 16 | vk;
    for (const auto& [held_id, held] : g_script.hotkeys_held)
        if (held == combo) return false;
    g_script.hotkeys_held.push_back({id, combo});
    return true;
}
void unregister_hotkey(int id) {
    std::erase_if(g_script.hotkeys_held, [id](const auto& h) { return h.first == id; });
}
// The scripted message is two ints: the message number and the id.
bool is_hotkey_msg(const void* message, int id) {
    if (!message) return false;
    const int* m = static_cast<const int*>(message);
    return static_cast<std::uint32_t>(m[0]) == WM_HOTKEY_ID && m[1] == id;
}

std::vector<ProcessImage> processes() {
    g_script.calls.push_back("processes");
    return g_script.procs;
}
ProcessId own_pid() { return 4242; }
std::optional<Text> process_path(ProcessId pid) {
    g_script.calls.push_back("process_path");
    auto it = g_script.paths.find(pid);
    if (it == g_script.paths.end()) return std::nullopt;
    return it->second;
}
std::optional<std::array<std::uint16_t, 4>> file_version(const Text& path) {
    auto it = g_script.versions.find(path);
    if (it == g_script.versions.end()) return std::nullopt;
    return it->second;
}
Instance hold_single_instance(const Text& name) {
    g_script.last_path = name;
    return g_script.instance;
}
std::vector<Text> locked_by(const Text& path) {
    g_script.last_path = path;
    return std::vector<Text>(12, u"Traktor");
}
std::optional<ProcessUse> process_use(ProcessId pid) {
    if (pid == 7) return ProcessUse{1000, 3 * 1024 * 1024, u"C:\\x.exe"};
    return std::nullopt;
}
std::optional<std::uint32_t> process_session(ProcessId pid) {
    if (pid == 99) return std::nullopt;
    return pid == 5 ? 0u : 1u;
}
std::vector<std::pair<ProcessId, Hwnd>> app_windows() { return {{7, 70}, {7, 71}, {8, 80}}; }
std::optional<MachineTimes> machine_times() { return std::nullopt; }
int cores() { return 0; }
std::optional<Memory> memory() { return Memory{8ull << 30, 2ull << 30}; }
std::optional<Power> power() { return std::nullopt; }
bool request_close(Hwnd w) { return w != 0; }
bool terminate(ProcessId pid) { return pid != 0; }
bool start_process(const Text& application, const Text& command_line) {
    g_script.last_application = application;
    g_script.last_command_line = command_line;
    return true;
}

TrashResult trash(const Text& path) {
    g_script.last_path = path;
    return g_script.trash_result;
}
Text move_refusal(const Text&) { return g_script.refusal; }
bool reveal(const Text& path) {
    g_script.last_path = path;
    return !path.empty();
}
bool make_shortcut(const Text& link, const Text&) {
    g_script.last_path = link;
    return true;
}
bool install_english_ocr() { return false; }
bool open_power_settings() {
    g_script.calls.push_back("open_power_settings");
    return g_script.power_page_ok;
}
std::optional<Text> known_folder(KnownFolder f) {
    if (f == KnownFolder::Music) return std::nullopt;
    return u"C:\\Users\\dj";
}
Text own_executable() { return u"C:\\Program Files\\DJ Sorvane\\DJSorvane.exe"; }

std::vector<DriveInfo> drives() { return {{u'C', 3}, {u'E', 2}}; }
std::optional<Text> subst_target(char16_t letter) {
    if (letter == u'S') return u"C:\\Music";
    return std::nullopt;
}
Text volume_label(const Text&) { return u"USB \u05e9\u05d9\u05e8\u05d9\u05dd"; }
std::optional<std::uint64_t> free_bytes(const Text&) { return 1234; }
std::optional<std::vector<FolderItem>> list_folder(const Text& path, std::uint32_t& error) {
    g_script.last_path = path;
    error = g_script.folder_error;
    return g_script.folder;
}
std::optional<FileFacts> file_facts(const Text&) { return std::nullopt; }

std::optional<Text> user_registry_text(const Text&, const Text&) { return std::nullopt; }
std::optional<Text> run_entry(const Text& name, std::uint32_t& error) {
    error = g_script.registry_error;
    auto it = g_script.run.find(name);
    if (error || it == g_script.run.end()) return std::nullopt;
    return it->second;
}
bool set_run_entry(const Text& name, const Text& command_line, std::uint32_t& error) {
    error = g_script.registry_error;
    if (!error) g_script.run[name] = command_line;
    return !error;
}
bool remove_run_entry(const Text& name, std::uint32_t& error) {
    error = g_script.registry_error;
    return !error && g_script.run.erase(name) > 0;
}

// A stand-in seal that is easy to tell from the clear bytes: reversed and marked.
std::optional<std::vector<std::uint8_t>> protect(const std::vector<std::uint8_t>& clear) {
    if (!g_script.seal_ok) return std::nullopt;
    std::vector<std::uint8_t> out(clear.rbegin(), clear.rend());
    out.push_back(0xA5);
    return out;
}
std::optional<std::vector<std::uint8_t>> unprotect(const std::vector<std::uint8_t>& sealed) {
    if (sealed.empty() || sealed.back() != 0xA5) return std::nullopt;
    return std::vector<std::uint8_t>(sealed.rbegin() + 1, sealed.rend());
}
bool error_box(const Text&, const Text&) { return true; }

}  // namespace quarlo::win32
