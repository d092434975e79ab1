#pragma once
// What the layer's sources share: the Windows headers and the conversions between the layer's
// UTF-16 text and the system's wide strings (the same code units).
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "os/win32/win32_layer.h"

#include <string>

namespace quarlo::win32 {

static_assert(sizeof(wchar_t) == sizeof(char16_t));

inline const wchar_t* w(const Text& t) { return reinterpret_cast<const wchar_t*>(t.c_str()); }
inline Text text_of(const wchar_t* s, std::size_t n) { return Text(reinterpret_cast<const char16_t*>(s), n); }
inline Text text_of(const wchar_t* s) { return s ? text_of(s, wcslen(s)) : Text(); }
inline HWND hwnd_of(Hwnd h) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(h)); }
inline Hwnd id_of(HWND h) { return static_cast<Hwnd>(reinterpret_cast<std::uintptr_t>(h)); }

// Closes a kernel handle when it goes out of scope.
class Handle {
public:
    explicit Handle(HANDLE h = nullptr) : h_(h) {}
    ~Handle() {
        if (ok()) CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool ok() const { return h_ && h_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return h_; }

private:
    HANDLE h_;
};

// Opens the clipboard without an owner window, retrying while another program holds it.
bool open_clipboard();

}  // namespace quarlo::win32
