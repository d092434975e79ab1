#pragma once
#include "os/processes.h"

namespace quarlo {

class Win32Processes : public Processes {
public:
    std::vector<ProcessEntry> snapshot() override;
    std::optional<ProcessUse> use(Pid pid) override;
    bool same_session(Pid pid) override;
    Pid own_pid() override;
    std::map<Pid, std::vector<WindowId>> windowed() override;
    MachineTimes machine_times() override;
    int cores() override;
    std::optional<MachineMemory> memory() override;
    std::optional<PowerState> power() override;
    bool request_close(WindowId window) override;
    bool terminate(Pid pid) override;
    bool has_power_settings() override { return true; }
    void open_power_settings() override;
};

}  // namespace quarlo
