#pragma once
// What the load check reads of the running programs and how it closes them: a snapshot of the
// processes, their processor time and memory, whose they are, which of them show a window of
// their own, the whole machine's times, memory and power, and the two ways of ending a program.
// Reached as sysutil().processes(). Every call looks at the system afresh and keeps nothing.
#include "os/winutil.h"

#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace quarlo {

using Pid = std::uint32_t;

// One process of a snapshot: its id and executable file name as the system gives it (with its
// extension and case on Windows).
struct ProcessEntry {
    Pid pid = 0;
    QString image;
};

// One look at a process.
struct ProcessUse {
    std::uint64_t cpu = 0;  // processor time so far, kernel plus user, in 100-ns units
    double mem_mb = 0.0;    // resident memory (working set), MB of 1,048,576 bytes; 0 when unknown
    QString path;           // the full path of its executable; empty when it cannot be read
};

// The whole machine's processor times in 100-ns units: idle, and all time of all processors.
struct MachineTimes {
    std::uint64_t idle = 0;
    std::uint64_t total = 0;
};

struct MachineMemory {
    double total_mb = 0.0;
    double available_mb = 0.0;
};

struct PowerState {
    bool on_battery = false;  // running on its battery, not on mains power
    bool low_power = false;   // the system's battery saver (power saving mode) is on
};

class Processes {
public:
    virtual ~Processes() = default;

    // Every process, in the system's order; empty when no snapshot can be taken.
    virtual std::vector<ProcessEntry> snapshot() = 0;
    // One look at a process; none when it cannot be read (ended, not allowed). Pid 0 and the
    // system's own pseudo-processes never answer.
    virtual std::optional<ProcessUse> use(Pid pid) = 0;
    // True when the process runs in the user's own session, as this program does.
    virtual bool same_session(Pid pid) = 0;
    // This program's own process id.
    virtual Pid own_pid() = 0;
    // The processes that show a visible, titled top-level window that no other window owns, with
    // those windows in the system's order.
    virtual std::map<Pid, std::vector<WindowId>> windowed() = 0;
    // The machine's processor times; zeros when they cannot be read.
    virtual MachineTimes machine_times() = 0;
    // Logical processors the system reports; at least 1.
    virtual int cores() = 0;
    // None when the system does not tell.
    virtual std::optional<MachineMemory> memory() = 0;
    virtual std::optional<PowerState> power() = 0;
    // Names and paths this platform keeps out of reach of the load check besides the shared
    // word list (its window system, desktop, audio servers and system folders).
    virtual bool platform_protected(const QString& name, const QString& path) { return false; }

    // Asks the window to close as the user's own close would (the program may ask to save or
    // refuse); true when the request was delivered.
    virtual bool request_close(WindowId window) = 0;
    // Ends the process at once; true when the system accepted.
    virtual bool terminate(Pid pid) = 0;
    // Whether this system has a power settings page to open.
    virtual bool has_power_settings() { return false; }
    // Opens it without waiting; throws std::runtime_error when it cannot be opened.
    virtual void open_power_settings() {}
};

}  // namespace quarlo
