#include "util/thread_name.h"
#include "util/win32_text.h"

namespace quarlo::thread_name {

namespace {

// Looked up when first used: systems before Windows 10 1607 have no thread names.
using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
SetDescription set_description() {
    static const auto fn =
        reinterpret_cast<SetDescription>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    return fn;
}

}  // namespace

void set(const std::string& name) noexcept {
    const SetDescription describe = set_description();
    if (!describe) return;
    const int n = MultiByteToWideChar(CP_UTF8, 0, name.data(), int(name.size()), nullptr, 0);
    std::wstring wide(std::size_t(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, name.data(), int(name.size()), wide.data(), n);
    describe(GetCurrentThread(), wide.c_str());
}

}  // namespace quarlo::thread_name
