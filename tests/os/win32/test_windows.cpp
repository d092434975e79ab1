#include "test_windows.h"

#include "../../../src/os/win32/native/w32.h"
#include "wine.h"

namespace quarlo::win32::test {

namespace {

struct Data {
    TestWindow* owner;
    COLORREF colour;
};

LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* d = reinterpret_cast<Data*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (msg) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            if (d) {
                HBRUSH b = CreateSolidBrush(d->colour);
                RECT r;
                GetClientRect(hwnd, &r);
                FillRect(dc, &r, b);
                DeleteObject(b);
                ++d->owner->paints;
            }
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;
        case WM_LBUTTONDOWN:
            if (d) d->owner->clicks.push_back({static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))});
            return 0;
        default:
            return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

}  // namespace

TestWindow::TestWindow(const std::u16string& title, const std::u16string& class_name, int x, int y, int w, int h,
                       std::uint32_t rgb, bool with_edit) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = reinterpret_cast<const wchar_t*>(class_name.c_str());
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    RegisterClassW(&wc);  // a second window of the same class finds it registered
    HWND hwnd = CreateWindowExW(0, wc.lpszClassName, reinterpret_cast<const wchar_t*>(title.c_str()),
                                WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, y, w, h, nullptr, nullptr, wc.hInstance, nullptr);
    auto* d = new Data{this, RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF)};
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(d));
    hwnd_ = id_of(hwnd);
    if (with_edit) {
        HWND e = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 10, 10, w / 2, 30, hwnd,
                                 nullptr, wc.hInstance, nullptr);
        edit_ = id_of(e);
    }
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
    pump_until([this] { return paints > 0; }, std::chrono::seconds(3));
}

TestWindow::~TestWindow() {
    HWND hwnd = hwnd_of(hwnd_);
    delete reinterpret_cast<Data*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    DestroyWindow(hwnd);
    pump_for(std::chrono::milliseconds(20));
}

Point TestWindow::to_screen(Point client) const {
    POINT p{client.x, client.y};
    ClientToScreen(hwnd_of(hwnd_), &p);
    return {p.x, p.y};
}

std::u16string TestWindow::edit_text() const {
    wchar_t buf[512];
    const int n = GetWindowTextW(hwnd_of(edit_), buf, 512);
    return std::u16string(reinterpret_cast<const char16_t*>(buf), n > 0 ? static_cast<std::size_t>(n) : 0);
}

void TestWindow::focus_edit() {
    set_foreground(hwnd_);
    SetFocus(hwnd_of(edit_));
    pump_for(std::chrono::milliseconds(50));
}

void TestWindow::minimize() {
    ShowWindow(hwnd_of(hwnd_), SW_MINIMIZE);
    pump_for(std::chrono::milliseconds(50));
}

}  // namespace quarlo::win32::test
