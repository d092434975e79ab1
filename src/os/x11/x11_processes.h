#pragma once
// The process interface on Linux with X11: /proc for processes, times and memory,
// /sys/class/power_supply for power, the X server's top-level windows for the windowed
// programs, WM_DELETE_WINDOW for a gentle close and SIGKILL for a forced one.
#include "os/processes.h"

#include <memory>

namespace quarlo {

namespace x11 {
class Connection;
}

class X11Processes : public Processes {
public:
    X11Processes();
    ~X11Processes() override;

    std::vector<ProcessEntry> snapshot() override;
    std::optional<ProcessUse> use(Pid pid) override;
    bool same_session(Pid pid) override;
    Pid own_pid() override;
    std::map<Pid, std::vector<WindowId>> windowed() override;
    MachineTimes machine_times() override;
    int cores() override;
    std::optional<MachineMemory> memory() override;
    std::optional<PowerState> power() override;
    bool platform_protected(const QString& name, const QString& path) override;
    bool request_close(WindowId window) override;
    bool terminate(Pid pid) override;
    // No power settings page that a program may open here: the button is left out.
    bool has_power_settings() override { return false; }

    // Readers of the /proc texts, apart so that tests can feed them odd files.
    // utime + stime of a /proc/<pid>/stat line, in clock ticks; none when it cannot be parsed.
    static std::optional<std::uint64_t> stat_ticks(const QByteArray& stat);
    // VmRSS of /proc/<pid>/status in kB; none when absent (kernel threads).
    static std::optional<std::uint64_t> status_rss_kb(const QByteArray& status);
    // The real uid of /proc/<pid>/status; none when absent.
    static std::optional<std::uint64_t> status_uid(const QByteArray& status);
    // (idle, total) in clock ticks from the first line of /proc/stat.
    static std::optional<std::pair<std::uint64_t, std::uint64_t>> cpu_line(const QByteArray& stat);
    // A field of /proc/meminfo in kB.
    static std::optional<std::uint64_t> meminfo_kb(const QByteArray& meminfo, const char* field);
    // The power state from the supplies' (type, online, status) texts of /sys/class/power_supply
    // and the platform profile; none when there is no battery and no mains supply to tell.
    struct Supply {
        QString type, online, status;
    };
    static std::optional<PowerState> power_of(const std::vector<Supply>& supplies, const QString& platform_profile);

    QString proc_root = QStringLiteral("/proc");
    QString power_root = QStringLiteral("/sys/class/power_supply");

private:
    std::unique_ptr<x11::Connection> conn_;
};

}  // namespace quarlo
