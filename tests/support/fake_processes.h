#pragma once
// A scripted process list for tests of the load check: each process has its two looks (the
// first and the second `use` call answer from `first` and `second`), a session, windows; closing
// and ending are recorded, and a well-behaved process leaves the list when asked to close.
#include "os/processes.h"

#include <QStringList>
#include <mutex>
#include <set>

namespace quarlo::test {

class FakeProcesses : public Processes {
public:
    struct Proc {
        Pid pid = 0;
        QString image;
        QString path;
        std::optional<ProcessUse> first;   // none: cannot be read at the first look
        std::optional<ProcessUse> second;  // none: cannot be read at the second look
        bool same_session = true;
        std::vector<WindowId> windows;     // qualifying top-level windows
        bool closes_on_request = true;     // leaves the list when one of its windows is asked to close
    };

    std::vector<ProcessEntry> snapshot() override;
    std::optional<ProcessUse> use(Pid pid) override;
    bool same_session(Pid pid) override;
    Pid own_pid() override { return own; }
    std::map<Pid, std::vector<WindowId>> windowed() override;
    MachineTimes machine_times() override;
    int cores() override { return n_cores; }
    std::optional<MachineMemory> memory() override { return mem; }
    std::optional<PowerState> power() override { return pow; }
    bool platform_protected(const QString& name, const QString& path) override;
    bool request_close(WindowId window) override;
    bool terminate(Pid pid) override;
    bool has_power_settings() override { return power_page; }
    void open_power_settings() override;

    std::recursive_mutex mutex;
    std::vector<Proc> procs;
    Pid own = 1000;
    int n_cores = 4;
    // The machine's times: the first call answers `times0`, every later one `times1`.
    MachineTimes times0, times1;
    std::optional<MachineMemory> mem;
    std::optional<PowerState> pow;
    std::set<QString> platform_names;  // names the platform protects
    bool power_page = false;
    bool power_page_fails = false;
    bool snapshot_throws = false;

    // What happened: "close <window>", "kill <pid>", "power".
    QStringList actions;
    int looks = 0;          // `use` rounds seen: a pid's first call answers `first`, later `second`
    int machine_reads = 0;

private:
    std::map<Pid, int> uses_;
};

}  // namespace quarlo::test
