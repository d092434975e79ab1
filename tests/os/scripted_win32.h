#pragma once
// A scripted Win32 layer: every call of win32_layer.h answers from `script()` and notes what it
// was asked, so the Qt adapter above it can be tested here.
#include "os/win32/win32_layer.h"

#include <map>
#include <string>
#include <vector>

namespace quarlo::win32 {

struct Script {
    std::vector<WindowInfo> windows;
    std::map<Hwnd, Rect> rects;
    std::map<Hwnd, Rect> clients;  // client areas; a window missing here has no frame
    std::optional<Rect> monitor;
    std::optional<std::uint32_t> dpi;
    Hwnd foreground = 0;
    std::optional<Pixels> screen, window_picture;
    Point cursor;
    std::map<std::uint16_t, bool> keys_down;
    std::optional<std::vector<ClipFormat>> clipboard = std::vector<ClipFormat>{};  // none: busy
    std::vector<ProcessImage> procs;
    std::map<ProcessId, Text> paths;
    std::map<Text, std::array<std::uint16_t, 4>> versions;
    Instance instance = Instance::Held;
    std::uint32_t registry_error = 0;
    std::map<Text, Text> run;
    TrashResult trash_result{0, false, false};
    Text refusal;
    std::optional<std::vector<FolderItem>> folder;
    std::uint32_t folder_error = 0;
    bool seal_ok = true;
    bool power_page_ok = true;
    std::vector<std::pair<int, std::uint32_t>> hotkeys_held;  // (id, modifiers << 16 | vk)

    // What was asked.
    std::vector<std::string> calls;
    std::vector<std::pair<std::uint16_t, bool>> keys_sent;
    std::vector<Point> moves;
    Text last_path, last_application, last_command_line;
    int print_window_calls = 0;
};

Script& script();
// A fresh script for each test.
void reset_script();

}  // namespace quarlo::win32
