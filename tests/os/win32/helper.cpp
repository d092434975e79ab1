// The tests' second process: it holds what a test needs held by another program, or reports what
// it was given.
#include "../../../src/os/win32/native/w32.h"

#include <shellapi.h>

#include <string>

namespace {

HANDLE event_named(const wchar_t* name) { return OpenEventW(EVENT_MODIFY_STATE, FALSE, name); }

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 2) return 10;
    const std::wstring mode = argv[1];
    if (mode == L"mutex" && argc >= 3) {
        using quarlo::win32::Instance;
        const std::u16string name(argv[2], argv[2] + wcslen(argv[2]));
        const Instance got = quarlo::win32::hold_single_instance(name);
        return got == Instance::Held ? 0 : got == Instance::OtherHolds ? 1 : 2;
    }
    if (mode == L"hold-file" && argc >= 4) {
        // Open without any sharing: nobody may read, write, rename or delete it meanwhile.
        HANDLE f = CreateFileW(argv[2], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (f == INVALID_HANDLE_VALUE) return 3;
        SetEvent(event_named(argv[3]));
        Sleep(30000);
        return 0;
    }
    if (mode == L"hold-clipboard" && argc >= 4) {
        // Held by a window, as a program holds it (Wine lets two owner-less openers share it).
        HWND owner = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        if (!OpenClipboard(owner)) return 3;
        SetEvent(event_named(argv[2]));
        Sleep(static_cast<DWORD>(_wtoi(argv[3])));
        CloseClipboard();
        return 0;
    }
    if (mode == L"write" && argc >= 4) {
        // Writes its third argument, as it arrived, to the file named by the second.
        HANDLE f = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (f == INVALID_HANDLE_VALUE) return 3;
        std::wstring all;
        for (int i = 3; i < argc; ++i) all += std::wstring(argv[i]) + L"\n";
        DWORD done = 0;
        WriteFile(f, all.data(), static_cast<DWORD>(all.size() * sizeof(wchar_t)), &done, nullptr);
        CloseHandle(f);
        return 0;
    }
    if (mode == L"sleep" && argc >= 3) {
        Sleep(static_cast<DWORD>(_wtoi(argv[2])));
        return 0;
    }
    return 11;
}
