#include "w32.h"

#include <psapi.h>
#include <restartmanager.h>
#include <tlhelp32.h>

namespace quarlo::win32 {

std::vector<ProcessImage> processes() {
    std::vector<ProcessImage> out;
    Handle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snap.ok()) return out;
    PROCESSENTRY32W e{};
    e.dwSize = sizeof e;
    for (BOOL more = Process32FirstW(snap.get(), &e); more; more = Process32NextW(snap.get(), &e)) {
        e.szExeFile[MAX_PATH - 1] = 0;
        out.push_back({e.th32ProcessID, text_of(e.szExeFile)});
    }
    return out;
}

ProcessId own_pid() { return GetCurrentProcessId(); }

std::optional<Text> process_path(ProcessId pid) {
    Handle p(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!p.ok()) return std::nullopt;
    wchar_t buf[1024];
    DWORD size = 1024;
    if (!QueryFullProcessImageNameW(p.get(), 0, buf, &size)) return std::nullopt;
    return text_of(buf, size);
}

std::optional<std::array<std::uint16_t, 4>> file_version(const Text& path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(w(path), &ignored);
    if (!size) return std::nullopt;
    std::vector<std::uint8_t> block(size);
    if (!GetFileVersionInfoW(w(path), 0, size, block.data())) return std::nullopt;
    void* fixed = nullptr;
    UINT len = 0;
    if (!VerQueryValueW(block.data(), L"\\", &fixed, &len) || !fixed || len < sizeof(VS_FIXEDFILEINFO)) return std::nullopt;
    const auto* v = static_cast<const VS_FIXEDFILEINFO*>(fixed);
    if (v->dwSignature != 0xFEEF04BD) return std::nullopt;
    return std::array<std::uint16_t, 4>{HIWORD(v->dwFileVersionMS), LOWORD(v->dwFileVersionMS), HIWORD(v->dwFileVersionLS),
                                        LOWORD(v->dwFileVersionLS)};
}

Instance hold_single_instance(const Text& name) {
    HANDLE m = CreateMutexW(nullptr, FALSE, w(name));
    const DWORD err = GetLastError();
    if (!m) return err == ERROR_ACCESS_DENIED ? Instance::OtherHolds : Instance::Failed;
    if (err == ERROR_ALREADY_EXISTS) {
        CloseHandle(m);
        return Instance::OtherHolds;
    }
    // Kept open for the life of the process; the system releases it when the process ends.
    return Instance::Held;
}

std::vector<Text> locked_by(const Text& path) {
    std::vector<Text> out;
    DWORD session = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    if (RmStartSession(&session, 0, key) != ERROR_SUCCESS) return out;
    LPCWSTR files[] = {w(path)};
    if (RmRegisterResources(session, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS) {
        RM_PROCESS_INFO info[10] = {};
        UINT needed = 0, count = 10;
        DWORD reasons = 0;
        const DWORD rc = RmGetList(session, &needed, &count, info, &reasons);
        // ERROR_MORE_DATA leaves the count as no count of filled entries: take the room given.
        const UINT filled = rc == ERROR_SUCCESS ? count : rc == ERROR_MORE_DATA ? 10 : 0;
        for (UINT i = 0; i < filled && i < 10; ++i) {
            info[i].strAppName[CCH_RM_MAX_APP_NAME] = 0;
            out.push_back(text_of(info[i].strAppName));
        }
    }
    RmEndSession(session);
    return out;
}

std::optional<ProcessUse> process_use(ProcessId pid) {
    if (pid == 0) return std::nullopt;
    Handle p(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!p.ok()) return std::nullopt;
    FILETIME created, ended, kernel, user;
    if (!GetProcessTimes(p.get(), &created, &ended, &kernel, &user)) return std::nullopt;
    auto ticks = [](const FILETIME& f) { return (std::uint64_t(f.dwHighDateTime) << 32) | f.dwLowDateTime; };
    ProcessUse u;
    u.cpu_100ns = ticks(kernel) + ticks(user);
    PROCESS_MEMORY_COUNTERS mc{};
    mc.cb = sizeof mc;
    if (GetProcessMemoryInfo(p.get(), &mc, sizeof mc)) u.working_set = mc.WorkingSetSize;
    wchar_t buf[1024];
    DWORD size = 1024;
    if (QueryFullProcessImageNameW(p.get(), 0, buf, &size)) u.path = text_of(buf, size);
    return u;
}

std::optional<std::uint32_t> process_session(ProcessId pid) {
    DWORD s = 0;
    if (!ProcessIdToSessionId(pid, &s)) return std::nullopt;
    return s;
}

namespace {
BOOL CALLBACK collect_app_window(HWND hwnd, LPARAM out) {
    if (!IsWindowVisible(hwnd) || GetWindow(hwnd, GW_OWNER) || GetWindowTextLengthW(hwnd) == 0) return TRUE;
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    reinterpret_cast<std::vector<std::pair<ProcessId, Hwnd>>*>(out)->push_back({pid, id_of(hwnd)});
    return TRUE;
}
}  // namespace

std::vector<std::pair<ProcessId, Hwnd>> app_windows() {
    std::vector<std::pair<ProcessId, Hwnd>> out;
    EnumWindows(collect_app_window, reinterpret_cast<LPARAM>(&out));
    return out;
}

std::optional<MachineTimes> machine_times() {
    FILETIME idle, kernel, user;
    if (!GetSystemTimes(&idle, &kernel, &user)) return std::nullopt;
    auto ticks = [](const FILETIME& f) { return (std::uint64_t(f.dwHighDateTime) << 32) | f.dwLowDateTime; };
    // Kernel time includes the idle time.
    return MachineTimes{ticks(idle), ticks(kernel) + ticks(user)};
}

int cores() {
    SYSTEM_INFO si{};
    GetSystemInfo(&si);
    return si.dwNumberOfProcessors > 0 ? static_cast<int>(si.dwNumberOfProcessors) : 1;
}

std::optional<Memory> memory() {
    MEMORYSTATUSEX m{};
    m.dwLength = sizeof m;
    if (!GlobalMemoryStatusEx(&m)) return std::nullopt;
    return Memory{m.ullTotalPhys, m.ullAvailPhys};
}

std::optional<Power> power() {
    SYSTEM_POWER_STATUS s{};
    if (!GetSystemPowerStatus(&s)) return std::nullopt;
    if (s.ACLineStatus == 255) return std::nullopt;
    // The byte after the battery flag tells whether the battery saver is on (1); older headers
    // call it Reserved1.
    return Power{s.ACLineStatus == 0, s.Reserved1 == 1};
}

bool request_close(Hwnd window) { return window && PostMessageW(hwnd_of(window), WM_CLOSE, 0, 0) != FALSE; }

bool terminate(ProcessId pid) {
    Handle p(OpenProcess(PROCESS_TERMINATE, FALSE, pid));
    return p.ok() && TerminateProcess(p.get(), 1) != FALSE;
}

bool start_process(const Text& application, const Text& command_line) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // The command line buffer may be written to by the call.
    std::wstring line(reinterpret_cast<const wchar_t*>(command_line.c_str()), command_line.size());
    if (!CreateProcessW(w(application), line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr,
                        nullptr, &si, &pi))
        return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

}  // namespace quarlo::win32
