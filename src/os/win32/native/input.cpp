#include "w32.h"

namespace quarlo::win32 {

namespace {

void send_mouse(DWORD flags, LONG dx = 0, LONG dy = 0) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dx = dx;
    in.mi.dy = dy;
    in.mi.dwFlags = flags;
    SendInput(1, &in, sizeof(INPUT));
}

}  // namespace

Point cursor_pos() {
    POINT p{0, 0};
    if (!GetCursorPos(&p)) return {};
    return {p.x, p.y};
}

Rect virtual_desktop() {
    const int l = GetSystemMetrics(SM_XVIRTUALSCREEN), t = GetSystemMetrics(SM_YVIRTUALSCREEN);
    return {l, t, l + GetSystemMetrics(SM_CXVIRTUALSCREEN), t + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

void move_mouse(Point to) {
    const Point a = absolute_coords(to, virtual_desktop());
    send_mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK, a.x, a.y);
}

void left_down() { send_mouse(MOUSEEVENTF_LEFTDOWN); }
void left_up() { send_mouse(MOUSEEVENTF_LEFTUP); }

std::uint16_t scan_code(std::uint16_t vk) { return static_cast<std::uint16_t>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC)); }

void send_key(std::uint16_t vk, bool up) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.wScan = scan_code(vk);
    in.ki.dwFlags = KEYEVENTF_SCANCODE | (up ? KEYEVENTF_KEYUP : 0);
    SendInput(1, &in, sizeof(INPUT));
}

bool key_down(std::uint16_t vk) { return (GetAsyncKeyState(vk) & 0x8000) != 0; }

bool register_hotkey(int id, std::uint32_t modifiers, std::uint32_t vk) {
    return RegisterHotKey(nullptr, id, modifiers | MOD_NOREPEAT_BIT, vk) != FALSE;
}

void unregister_hotkey(int id) { UnregisterHotKey(nullptr, id); }

bool is_hotkey_msg(const void* message, int id) {
    if (!message) return false;
    const MSG* m = static_cast<const MSG*>(message);
    return m->message == WM_HOTKEY && m->wParam == static_cast<WPARAM>(id);
}

}  // namespace quarlo::win32
