#include "w32.h"

#include <cstring>

namespace quarlo::win32 {

namespace {

class ClipboardOpen {
public:
    ClipboardOpen() : ok_(open_clipboard()) {}
    ~ClipboardOpen() {
        if (ok_) CloseClipboard();
    }
    ClipboardOpen(const ClipboardOpen&) = delete;
    ClipboardOpen& operator=(const ClipboardOpen&) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_;
};

// Formats whose data is a memory block that can be copied out and put back. The others are GDI
// handles or owner-drawn (the system makes a bitmap from a DIB, a metafile picture from an
// enhanced one) or private handles we cannot copy.
bool copyable(UINT id) {
    switch (id) {
        case CF_BITMAP:
        case CF_METAFILEPICT:
        case CF_PALETTE:
        case CF_ENHMETAFILE:
        case CF_OWNERDISPLAY:
        case CF_DSPBITMAP:
        case CF_DSPMETAFILEPICT:
        case CF_DSPENHMETAFILE:
        // Made by the system from CF_UNICODETEXT; saving them too would let an old code page
        // copy win over the Unicode text when both are put back.
        case CF_TEXT:
        case CF_OEMTEXT:
            return false;
        default:
            return !(id >= CF_PRIVATEFIRST && id <= CF_PRIVATELAST) && !(id >= CF_GDIOBJFIRST && id <= CF_GDIOBJLAST);
    }
}

std::optional<std::vector<std::uint8_t>> block_bytes(HANDLE h) {
    if (!h) return std::nullopt;
    const SIZE_T n = GlobalSize(h);
    const void* p = GlobalLock(h);
    if (!p) return std::nullopt;
    std::vector<std::uint8_t> out(static_cast<const std::uint8_t*>(p), static_cast<const std::uint8_t*>(p) + n);
    GlobalUnlock(h);
    return out;
}

HGLOBAL block_of(const void* data, std::size_t n) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, n ? n : 1);
    if (!h) return nullptr;
    void* p = GlobalLock(h);
    if (!p) {
        GlobalFree(h);
        return nullptr;
    }
    if (n) std::memcpy(p, data, n);
    GlobalUnlock(h);
    return h;
}

// Places one block; the system owns it once accepted, else it is ours to free.
bool place(UINT id, const void* data, std::size_t n) {
    HGLOBAL h = block_of(data, n);
    if (!h) return false;
    if (SetClipboardData(id, h)) return true;
    GlobalFree(h);
    return false;
}

}  // namespace

bool open_clipboard() {
    for (int i = 0; i < 20; ++i) {
        if (OpenClipboard(nullptr)) return true;
        Sleep(20);
    }
    return false;
}

std::optional<std::vector<ClipFormat>> clipboard_formats() {
    ClipboardOpen open;
    if (!open.ok()) return std::nullopt;
    std::vector<ClipFormat> out;
    for (UINT id = EnumClipboardFormats(0); id; id = EnumClipboardFormats(id)) {
        if (!copyable(id)) continue;
        auto bytes = block_bytes(GetClipboardData(id));
        if (!bytes) continue;
        ClipFormat f;
        f.id = id;
        wchar_t name[256];
        const int n = id >= 0xC000 ? GetClipboardFormatNameW(id, name, 256) : 0;
        if (n > 0) f.name = text_of(name, static_cast<std::size_t>(n));
        f.data = std::move(*bytes);
        out.push_back(std::move(f));
    }
    return out;
}

bool set_clipboard_formats(const std::vector<ClipFormat>& formats) {
    ClipboardOpen open;
    if (!open.ok()) return false;
    EmptyClipboard();
    bool all = true;
    for (const ClipFormat& f : formats) {
        // Registered numbers differ between sessions: the name finds this session's number.
        UINT id = f.id;
        if (!f.name.empty()) id = RegisterClipboardFormatW(w(f.name));
        if (!id || !place(id, f.data.data(), f.data.size())) all = false;
    }
    return all;
}

std::optional<Text> clipboard_text() {
    ClipboardOpen open;
    if (!open.ok()) return std::nullopt;
    HANDLE h = GetClipboardData(CF_UNICODETEXT);
    if (!h) return std::nullopt;
    const auto* p = static_cast<const wchar_t*>(GlobalLock(h));
    if (!p) return std::nullopt;
    // Up to the first zero, and never past the block.
    const std::size_t max = GlobalSize(h) / sizeof(wchar_t);
    std::size_t n = 0;
    while (n < max && p[n]) ++n;
    Text out = text_of(p, n);
    GlobalUnlock(h);
    return out;
}

bool set_clipboard_text(const Text& text) {
    ClipboardOpen open;
    if (!open.ok()) return false;
    EmptyClipboard();
    return place(CF_UNICODETEXT, text.c_str(), (text.size() + 1) * sizeof(char16_t));
}

}  // namespace quarlo::win32
