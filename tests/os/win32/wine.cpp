#include "wine.h"

#include "../../../src/os/win32/native/w32.h"

#include <thread>

namespace quarlo::win32::test {

std::string wine_version() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    using Fn = const char*(__cdecl*)();
    auto fn = ntdll ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version"))) : nullptr;
    return fn ? std::string(fn()) : std::string();
}

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return done();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

void pump_for(std::chrono::milliseconds time) {
    pump_until([] { return false; }, time);
}

std::u16string u16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::uint64_t start_helper(const std::u16string& args) {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring dir(self, n);
    dir.resize(dir.find_last_of(L"\\/") + 1);
    const std::wstring exe = dir + L"" QUARLO_WIN32_HELPER;
    std::wstring line = L"\"" + exe + L"\" " + std::wstring(args.begin(), args.end());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 0;
    CloseHandle(pi.hThread);
    return reinterpret_cast<std::uintptr_t>(pi.hProcess);
}

int wait_helper(std::uint64_t process, std::chrono::milliseconds timeout) {
    HANDLE h = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(process));
    int rc = -1;
    if (WaitForSingleObject(h, static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0) {
        DWORD code = 0;
        GetExitCodeProcess(h, &code);
        rc = static_cast<int>(code);
    } else {
        TerminateProcess(h, 99);
    }
    CloseHandle(h);
    return rc;
}

std::u16string scratch_folder(const std::string& name) {
    wchar_t tmp[MAX_PATH];
    const DWORD n = GetTempPathW(MAX_PATH, tmp);
    std::wstring dir = std::wstring(tmp, n) + L"quarlo-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                       std::wstring(name.begin(), name.end());
    CreateDirectoryW(dir.c_str(), nullptr);
    return std::u16string(dir.begin(), dir.end());
}

}  // namespace quarlo::win32::test
