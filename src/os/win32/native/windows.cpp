#include "w32.h"

#include <shellscalingapi.h>

namespace quarlo::win32 {

namespace {

BOOL CALLBACK collect_window(HWND hwnd, LPARAM out) {
    WindowInfo info;
    info.hwnd = id_of(hwnd);
    wchar_t buf[64];
    int n = GetWindowTextW(hwnd, buf, 64);
    info.title = text_of(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
    n = GetClassNameW(hwnd, buf, 64);
    info.class_name = text_of(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    info.pid = pid;
    info.visible = IsWindowVisible(hwnd) != FALSE;
    info.minimized = IsIconic(hwnd) != FALSE;
    reinterpret_cast<std::vector<WindowInfo>*>(out)->push_back(std::move(info));
    return TRUE;
}

}  // namespace

std::vector<WindowInfo> top_windows() {
    std::vector<WindowInfo> out;
    EnumWindows(collect_window, reinterpret_cast<LPARAM>(&out));
    return out;
}

std::optional<Rect> window_rect(Hwnd window) {
    RECT r{};
    if (!window || !IsWindow(hwnd_of(window)) || !GetWindowRect(hwnd_of(window), &r)) return std::nullopt;
    return Rect{r.left, r.top, r.right, r.bottom};
}

std::optional<Rect> client_rect(Hwnd window) {
    RECT r{};
    if (!window || !IsWindow(hwnd_of(window)) || !GetClientRect(hwnd_of(window), &r)) return std::nullopt;
    POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
    // Zero is also the answer for a window at the desktop's origin; only the error code tells.
    SetLastError(0);
    if (!MapWindowPoints(hwnd_of(window), nullptr, corners, 2) && GetLastError() != 0) return std::nullopt;
    return Rect{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

std::optional<Rect> monitor_rect(Hwnd window) {
    HMONITOR m = MonitorFromWindow(hwnd_of(window), MONITOR_DEFAULTTONEAREST);
    if (!m) return std::nullopt;
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    if (!GetMonitorInfoW(m, &mi)) return std::nullopt;
    return Rect{mi.rcMonitor.left, mi.rcMonitor.top, mi.rcMonitor.right, mi.rcMonitor.bottom};
}

std::optional<std::uint32_t> monitor_dpi(Hwnd window) {
    HMONITOR m = MonitorFromWindow(hwnd_of(window), MONITOR_DEFAULTTONEAREST);
    if (!m) return std::nullopt;
    // Bound when asked: systems before Windows 8.1 have no such library.
    HMODULE shcore = LoadLibraryW(L"shcore.dll");
    if (!shcore) return std::nullopt;
    using Fn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")));
    std::optional<std::uint32_t> out;
    UINT x = 0, y = 0;
    if (fn && fn(m, 0 /* effective DPI */, &x, &y) == S_OK && x > 0) out = x;
    FreeLibrary(shcore);
    return out;
}

Hwnd foreground_window() { return id_of(GetForegroundWindow()); }

bool set_foreground(Hwnd window) { return window && SetForegroundWindow(hwnd_of(window)) != FALSE; }

bool make_dpi_aware() {
    HMODULE user = GetModuleHandleW(L"user32.dll");
    using Fn = BOOL(WINAPI*)(HANDLE);
    auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(user, "SetProcessDpiAwarenessContext")));
    // -4: per-monitor aware, version 2.
    return fn && fn(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-4))) != FALSE;
}

}  // namespace quarlo::win32
