// One load sample: two looks at every process `wait` seconds apart, grouped into one App per
// executable name and judged for closing, plus the machine's processor, memory and power.
#include "sysload/sysload.h"

#include "os/sysutil.h"
#include "util/log.h"

#include <QSet>
#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

QUARLO_LOGGER(lcSysload, "quarlo.sysload")

namespace quarlo::sysload {
namespace {

using Look = std::vector<std::pair<Pid, ProcessUse>>;

// Process id 0 and processes whose use cannot be read are left out, so the result may be shorter
// than `names`.
Look look_at(Processes& processes, const std::vector<ProcessEntry>& names) {
    Look out;
    out.reserve(names.size());
    for (const ProcessEntry& e : names) {
        if (e.pid == 0) continue;
        if (auto u = processes.use(e.pid)) out.emplace_back(e.pid, std::move(*u));
    }
    return out;
}

// The steady clock keeps the measured span right even if the system time is changed during a
// check.
double seconds_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// Both looks go over the same snapshot, so a process started after it is not measured. The second
// look decides which processes are counted; the first only supplies the starting processor times.
Report _sample(Processes& processes, double wait) {
    const std::vector<ProcessEntry> names = processes.snapshot();
    std::map<Pid, QString> image_of;
    for (const ProcessEntry& e : names) image_of[e.pid] = e.image;  // a later entry wins

    // The machine's own counters are read outside both looks, so their span covers the whole
    // measurement. t0 and t1 are each taken just before a look, which makes their difference close
    // to the gap between two readings of one process.
    const MachineTimes s0 = processes.machine_times();
    const double t0 = seconds_now();
    const Look a = look_at(processes, names);
    if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
    const double t1 = seconds_now();
    const Look b = look_at(processes, names);
    const MachineTimes s1 = processes.machine_times();

    // The span in units of 100 ns, the scale the processor times are divided by, and at least 0.2
    // s so that a tiny wait cannot inflate shares. Over 1.5 s, a process that used 6,000,000 units
    // on 8 cores gets 6,000,000 / 15,000,000 / 8 * 100 = 5%.
    const double wall = std::max(0.2, t1 - t0) * 10000000.0;
    const int cores = std::max(1, processes.cores());
    const Pid own = processes.own_pid();
    const std::map<Pid, std::vector<WindowId>> windows = processes.windowed();

    std::map<Pid, std::uint64_t> first;
    for (const auto& [pid, u] : a) first[pid] = u.cpu;

    struct Group {
        App app;
        QSet<QString> paths;
    };
    std::vector<Group> groups;
    // Holds positions in `groups` rather than pointers, because push_back may move the elements.
    std::map<QString, size_t> by_key;
    int went_down = 0;
    for (const auto& [pid, u] : b) {
        const QString image = image_of[pid];
        const QString key = image.toLower();
        double share = 0.0;
        if (auto it = first.find(pid); it != first.end()) {
            // The times are unsigned, so subtracting a larger first value would wrap to a huge
            // share. Such a process, like one missing from the first look, adds no processor share
            // but still adds its memory and id.
            if (u.cpu >= it->second) share = double(u.cpu - it->second) / wall / cores * 100.0;
            else ++went_down;  // the id now belongs to another process
        }
        auto [slot, fresh] = by_key.try_emplace(key, groups.size());
        if (fresh) {
            Group g;
            g.app.name = display_name(image);
            g.app.key = key;
            groups.push_back(std::move(g));
        }
        Group& g = groups[slot->second];
        g.app.cpu += share;
        g.app.mem_mb += u.mem_mb;
        g.app.pids.push_back(pid);
        g.paths.insert(u.path);
    }
    if (went_down)
        qCInfo(lcSysload).noquote() << QStringLiteral("sysload: %1 processes were replaced between the looks").arg(went_down);

    // The verdict is for the whole group: one protected path, or one process of another session,
    // rules out every process of that name, while one window is enough to count as windowed.
    for (Group& g : groups) {
        App& app = g.app;
        const bool mine = std::find(app.pids.begin(), app.pids.end(), own) != app.pids.end();
        const bool guarded = std::any_of(g.paths.begin(), g.paths.end(), [&](const QString& p) {
            return is_protected(app.name, p) || processes.platform_protected(app.name, p);
        });
        // A process whose executable cannot be read cannot be told apart from a system one.
        const bool user = !g.paths.contains(QString()) &&
                          std::all_of(app.pids.begin(), app.pids.end(), [&](Pid p) { return processes.same_session(p); });
        const bool windowed =
            std::any_of(app.pids.begin(), app.pids.end(), [&](Pid p) { return windows.count(p) != 0; });
        // The order picks the reason shown when several apply, with protection first. closable
        // starts false and is set only once every check has passed.
        if (mine || guarded) app.why_not = WHY_PROTECTED;
        else if (!user) app.why_not = WHY_SYSTEM;
        else if (!windowed) app.why_not = WHY_NO_WINDOW;
        else app.closable = true;
    }

    Report rep;
    for (Group& g : groups) rep.apps.push_back(std::move(g.app));
    // 2000 MB weigh as much as 1% of processor: 2% with 4000 MB scores 4 and comes before 3% with
    // 1000 MB, which scores 3.5.
    std::stable_sort(rep.apps.begin(), rep.apps.end(), [](const App& x, const App& y) {
        return x.cpu + x.mem_mb / 2000.0 > y.cpu + y.mem_mb / 2000.0;
    });
    // Without progress in the total there is nothing to divide by, and cpu_total stays 0. If the
    // total grew by 1000 and idle by 250, the load is 75%.
    if (s1.total > s0.total) {
        const double total = double(s1.total - s0.total);
        const double idle = s1.idle >= s0.idle ? double(s1.idle - s0.idle) : 0.0;
        rep.cpu_total = std::max(0.0, std::min(100.0, (total - idle) / total * 100.0));
    }
    for (const App& app : rep.apps)
        if (_is_dj(app.name)) rep.dj_cpu += app.cpu;
    // When memory is not reported both values stay 0, which Report::level() takes as unknown.
    if (const auto mem = processes.memory()) {
        rep.mem_total_mb = mem->total_mb;
        rep.mem_free_mb = mem->available_mb;
    }
    if (const auto pw = processes.power()) {
        rep.on_battery = pw->on_battery;
        rep.low_power = pw->low_power;
    }
    return rep;
}

// Builds a new Report on failure, so no half-filled sample gets out.
Report sample(Processes& processes, double wait) {
    try {
        return _sample(processes, wait);
    } catch (...) {
        log::error_current(lcSysload(), QStringLiteral("sysload.sample"));
        Report rep;
        try {
            // Throwing the current exception again is how its type is found out inside catch
            // (...); one that is not a std::exception leaves the error empty for the fallback
            // below.
            std::rethrow_exception(std::current_exception());
        } catch (const std::exception& e) {
            rep.error = QString::fromUtf8(e.what());
        } catch (...) {
        }
        // A failure without words must still read as a failure.
        if (rep.error.isEmpty()) rep.error = QStringLiteral("unknown failure");
        return rep;
    }
}

// The inner overload already turns its own failures into a Report, so this catch is for sysutil()
// itself.
Report sample(double wait) {
    try {
        return sample(sysutil().processes(), wait);
    } catch (...) {
        // No OS layer installed: as any other failure.
        log::error_current(lcSysload(), QStringLiteral("sysload.sample"));
        Report rep;
        rep.error = QStringLiteral("no OS layer");
        return rep;
    }
}

}  // namespace quarlo::sysload
