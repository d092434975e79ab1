// Closing programs the user chose after a load check: a gentle close request to their windows,
// a test whether they still run, and a forced end. Each call looks at the system afresh, and
// acts only on processes that still run the program's own executable.
#include "sysload/sysload.h"

#include "os/sysutil.h"
#include "util/log.h"

#include <map>

Q_DECLARE_LOGGING_CATEGORY(lcSysload)

namespace quarlo::sysload {
namespace {

std::map<Pid, QString> current_keys(Processes& processes) {
    std::map<Pid, QString> out;
    for (const ProcessEntry& e : processes.snapshot()) out[e.pid] = e.image.toLower();
    return out;
}

bool still_ours(const std::map<Pid, QString>& now, Pid pid, const QString& key) {
    const auto it = now.find(pid);
    return it != now.end() && it->second == key;
}

}  // namespace

bool close_app(Processes& processes, const App& app) {
    if (!app.closable) return false;
    qCInfo(lcSysload).noquote() << QStringLiteral("perf: gentle close %1 (%2)").arg(app.name, app.key);
    try {
        const auto now = current_keys(processes);
        const auto windows = processes.windowed();
        bool sent = false;
        for (Pid pid : app.pids) {
            if (!still_ours(now, pid, app.key)) continue;
            const auto it = windows.find(pid);
            if (it == windows.end()) continue;
            for (WindowId w : it->second)
                if (processes.request_close(w)) sent = true;
        }
        return sent;
    } catch (...) {
        log::error_current(lcSysload(), QStringLiteral("close_app"));
        return false;
    }
}

bool still_running(Processes& processes, const App& app) {
    const auto now = current_keys(processes);
    for (Pid pid : app.pids)
        if (still_ours(now, pid, app.key)) return true;
    return false;
}

bool force_close(Processes& processes, const App& app) {
    if (!app.closable) return false;
    qCInfo(lcSysload).noquote() << QStringLiteral("perf: FORCE close %1 (%2)").arg(app.name, app.key);
    try {
        const auto now = current_keys(processes);
        bool done = false;
        for (Pid pid : app.pids) {
            if (!still_ours(now, pid, app.key)) continue;
            if (processes.terminate(pid)) done = true;
        }
        return done;
    } catch (...) {
        log::error_current(lcSysload(), QStringLiteral("force_close"));
        return false;
    }
}

bool close_app(const App& app) { return close_app(sysutil().processes(), app); }
bool still_running(const App& app) { return still_running(sysutil().processes(), app); }
bool force_close(const App& app) { return force_close(sysutil().processes(), app); }

bool has_power_settings() { return sysutil().processes().has_power_settings(); }

void open_power_settings() {
    try {
        sysutil().processes().open_power_settings();
    } catch (...) {
        log::error_current(lcSysload(), QStringLiteral("open power settings"));
    }
}

}  // namespace quarlo::sysload
