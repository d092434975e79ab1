#include "support/fake_processes.h"

#include <stdexcept>

namespace quarlo::test {

std::vector<ProcessEntry> FakeProcesses::snapshot() {
    std::lock_guard lock(mutex);
    if (snapshot_throws) throw std::runtime_error("process snapshot refused");
    std::vector<ProcessEntry> out;
    for (const Proc& p : procs) out.push_back({p.pid, p.image});
    return out;
}

std::optional<ProcessUse> FakeProcesses::use(Pid pid) {
    std::lock_guard lock(mutex);
    const int n = uses_[pid]++;
    for (const Proc& p : procs)
        if (p.pid == pid) {
            std::optional<ProcessUse> u = n == 0 ? p.first : p.second;
            if (u && u->path.isEmpty()) u->path = p.path;
            return u;
        }
    return std::nullopt;
}

bool FakeProcesses::same_session(Pid pid) {
    std::lock_guard lock(mutex);
    for (const Proc& p : procs)
        if (p.pid == pid) return p.same_session;
    return false;
}

std::map<Pid, std::vector<WindowId>> FakeProcesses::windowed() {
    std::lock_guard lock(mutex);
    std::map<Pid, std::vector<WindowId>> out;
    for (const Proc& p : procs)
        if (!p.windows.empty()) out[p.pid] = p.windows;
    return out;
}

MachineTimes FakeProcesses::machine_times() {
    std::lock_guard lock(mutex);
    return machine_reads++ == 0 ? times0 : times1;
}

bool FakeProcesses::platform_protected(const QString& name, const QString&) {
    std::lock_guard lock(mutex);
    return platform_names.count(name.toLower()) != 0;
}

bool FakeProcesses::request_close(WindowId window) {
    std::lock_guard lock(mutex);
    for (auto it = procs.begin(); it != procs.end(); ++it)
        for (WindowId w : it->windows)
            if (w == window) {
                actions << QStringLiteral("close %1").arg(window.value());
                if (it->closes_on_request) procs.erase(it);
                return true;
            }
    return false;
}

bool FakeProcesses::terminate(Pid pid) {
    std::lock_guard lock(mutex);
    for (auto it = procs.begin(); it != procs.end(); ++it)
        if (it->pid == pid) {
            actions << QStringLiteral("kill %1").arg(pid);
            procs.erase(it);
            return true;
        }
    return false;
}

void FakeProcesses::open_power_settings() {
    std::lock_guard lock(mutex);
    if (power_page_fails) throw std::runtime_error("no settings page");
    actions << QStringLiteral("power");
}

}  // namespace quarlo::test
