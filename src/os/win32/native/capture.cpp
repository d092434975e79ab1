#include "w32.h"

namespace quarlo::win32 {

namespace {

// A memory bitmap compatible with `dc`, selected into a DC of its own; everything is released
// in reverse order when it goes out of scope.
class Canvas {
public:
    Canvas(HDC dc, int w, int h) : w_(w), h_(h) {
        mem_ = CreateCompatibleDC(dc);
        if (mem_) bmp_ = CreateCompatibleBitmap(dc, w, h);
        if (bmp_) old_ = SelectObject(mem_, bmp_);
    }
    ~Canvas() {
        if (old_) SelectObject(mem_, old_);
        if (bmp_) DeleteObject(bmp_);
        if (mem_) DeleteDC(mem_);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    bool ok() const { return old_ != nullptr; }
    HDC dc() const { return mem_; }

    // The bitmap's pixels, top row first; none when they cannot be read.
    std::optional<Pixels> pixels() {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = w_;
        bi.bmiHeader.biHeight = -h_;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        Pixels p;
        p.width = w_;
        p.height = h_;
        p.data.assign(static_cast<std::size_t>(w_) * static_cast<std::size_t>(h_), 0u);
        // The bitmap must not be selected while it is read.
        SelectObject(mem_, old_);
        const int lines = GetDIBits(mem_, bmp_, 0, static_cast<UINT>(h_), p.data.data(), &bi, DIB_RGB_COLORS);
        SelectObject(mem_, bmp_);
        if (lines != h_) return std::nullopt;
        return p;
    }

private:
    int w_, h_;
    HDC mem_ = nullptr;
    HBITMAP bmp_ = nullptr;
    HGDIOBJ old_ = nullptr;
};

}  // namespace

std::optional<Pixels> grab_screen(const Rect& rect) {
    if (rect.width() <= 0 || rect.height() <= 0) return std::nullopt;
    HDC screen = GetDC(nullptr);
    if (!screen) return std::nullopt;
    std::optional<Pixels> out;
    {
        Canvas c(screen, rect.width(), rect.height());
        // A failed copy gives no picture, never a black one that would pass for the screen.
        if (c.ok() && BitBlt(c.dc(), 0, 0, rect.width(), rect.height(), screen, rect.left, rect.top, SRCCOPY | CAPTUREBLT))
            out = c.pixels();
    }
    ReleaseDC(nullptr, screen);
    return out;
}

std::optional<Pixels> print_window(Hwnd window) {
    const auto r = window_rect(window);
    if (!r || r->width() <= 0 || r->height() <= 0) return std::nullopt;
    HWND hwnd = hwnd_of(window);
    HDC wdc = GetWindowDC(hwnd);
    if (!wdc) return std::nullopt;
    std::optional<Pixels> out;
    {
        Canvas c(wdc, r->width(), r->height());
        constexpr UINT PW_RENDERFULLCONTENT_FLAG = 2;
        if (c.ok() && PrintWindow(hwnd, c.dc(), PW_RENDERFULLCONTENT_FLAG)) out = c.pixels();
    }
    ReleaseDC(hwnd, wdc);
    return out;
}

}  // namespace quarlo::win32
