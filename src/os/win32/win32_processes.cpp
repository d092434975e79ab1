#include "os/win32/win32_processes.h"

#include "os/win32/win32_sysutil.h"

#include <stdexcept>

namespace quarlo {

namespace {
constexpr double MB = 1024.0 * 1024.0;
}

std::vector<ProcessEntry> Win32Processes::snapshot() {
    std::vector<ProcessEntry> out;
    for (const auto& p : win32::processes()) out.push_back({p.pid, win32::qtext(p.image)});
    return out;
}

std::optional<ProcessUse> Win32Processes::use(Pid pid) {
    // 0 is the idle process and 4 the system: neither is a program.
    if (pid == 0 || pid == 4) return std::nullopt;
    const auto u = win32::process_use(pid);
    if (!u) return std::nullopt;
    return ProcessUse{u->cpu_100ns, u->working_set / MB, win32::qtext(u->path)};
}

bool Win32Processes::same_session(Pid pid) {
    const auto theirs = win32::process_session(pid);
    return theirs && theirs == win32::process_session(win32::own_pid());
}

Pid Win32Processes::own_pid() { return win32::own_pid(); }

std::map<Pid, std::vector<WindowId>> Win32Processes::windowed() {
    std::map<Pid, std::vector<WindowId>> out;
    for (const auto& [pid, hwnd] : win32::app_windows()) out[pid].push_back(WindowId(hwnd));
    return out;
}

MachineTimes Win32Processes::machine_times() {
    const auto t = win32::machine_times();
    if (!t) return {};
    return {t->idle, t->total};
}

int Win32Processes::cores() { return std::max(1, win32::cores()); }

std::optional<MachineMemory> Win32Processes::memory() {
    const auto m = win32::memory();
    if (!m) return std::nullopt;
    return MachineMemory{m->total / MB, m->available / MB};
}

std::optional<PowerState> Win32Processes::power() {
    const auto p = win32::power();
    if (!p) return std::nullopt;
    return PowerState{p->on_battery, p->saver};
}

bool Win32Processes::request_close(WindowId window) { return win32::request_close(window.value()); }

bool Win32Processes::terminate(Pid pid) { return win32::terminate(pid); }

void Win32Processes::open_power_settings() {
    if (!win32::open_power_settings()) throw std::runtime_error("the shell cannot open ms-settings:powersleep");
}

}  // namespace quarlo
