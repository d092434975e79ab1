// The Linux process interface's readers of /proc and /sys, over odd texts and the real files.
#include "os/x11/x11_processes.h"

#include <QFileInfo>
#include <gtest/gtest.h>
#include <unistd.h>

namespace quarlo {
namespace {

TEST(ProcFiles, StatTicksSurviveOddNamesAndBrokenLines) {
    EXPECT_EQ(X11Processes::stat_ticks("42 (my (odd) prog) S 1 42 42 0 -1 4194560 100 0 0 0 150 25 0 0 20 0 1 0"),
              std::optional<std::uint64_t>(175));
    EXPECT_EQ(X11Processes::stat_ticks("42 (a) S 1 2"), std::nullopt);
    EXPECT_EQ(X11Processes::stat_ticks("garbage"), std::nullopt);
    EXPECT_EQ(X11Processes::stat_ticks(""), std::nullopt);
}

TEST(ProcFiles, StatusMeminfoAndCpuLine) {
    const QByteArray status = "Name:\tx\nUid:\t1000\t1000\t1000\t1000\nVmRSS:\t  2048 kB\n";
    EXPECT_EQ(X11Processes::status_rss_kb(status), std::optional<std::uint64_t>(2048));
    EXPECT_EQ(X11Processes::status_uid(status), std::optional<std::uint64_t>(1000));
    EXPECT_EQ(X11Processes::status_rss_kb("Name:\tkthreadd\n"), std::nullopt);
    const QByteArray meminfo = "MemTotal:       16000000 kB\nMemFree: 1 kB\nMemAvailable:    8000000 kB\n";
    EXPECT_EQ(X11Processes::meminfo_kb(meminfo, "MemAvailable"), std::optional<std::uint64_t>(8000000));
    EXPECT_EQ(X11Processes::meminfo_kb(meminfo, "SwapTotal"), std::nullopt);
    const auto line = X11Processes::cpu_line("cpu  10 1 5 100 4 0 2 0 3 0\ncpu0 1 1 1 1\n");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->first, 104u);
    EXPECT_EQ(line->second, 122u);
    EXPECT_EQ(X11Processes::cpu_line("intr 1 2 3"), std::nullopt);
}

TEST(ProcFiles, PowerFromSupplies) {
    using S = X11Processes::Supply;
    struct Case {
        std::vector<S> supplies;
        QString profile;
        bool battery, low;
    } cases[] = {
        {{}, {}, false, false},
        {{{"Mains", "1", ""}, {"Battery", "", "Charging"}}, {}, false, false},
        {{{"Mains", "0", ""}, {"Battery", "", "Full"}}, {}, true, false},
        {{{"Battery", "", "Discharging"}}, "low-power", true, true},
        {{{"Mains", "0", ""}}, {}, false, false},
    };
    for (const Case& c : cases) {
        const auto p = X11Processes::power_of(c.supplies, c.profile);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->on_battery, c.battery);
        EXPECT_EQ(p->low_power, c.low);
    }
}

TEST(ProcFiles, OwnProcessThroughTheRealProc) {
    X11Processes procs;
    const Pid me = procs.own_pid();
    bool listed = false;
    for (const ProcessEntry& e : procs.snapshot()) listed = listed || e.pid == me;
    EXPECT_TRUE(listed);
    const auto use = procs.use(me);
    ASSERT_TRUE(use);
    EXPECT_EQ(use->path, QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
    EXPECT_GT(use->mem_mb, 0.0);
    EXPECT_TRUE(procs.same_session(me));
    EXPECT_FALSE(procs.use(0));
    EXPECT_FALSE(procs.terminate(0));
    EXPECT_FALSE(procs.terminate(me));
    EXPECT_FALSE(procs.terminate(Pid(0xFFFFFFFFu)));
    const MachineTimes t = procs.machine_times();
    EXPECT_GT(t.total, t.idle);
    EXPECT_GE(procs.cores(), 1);
    EXPECT_TRUE(procs.memory());
    EXPECT_TRUE(procs.platform_protected("Xvfb", "/usr/bin/Xvfb"));
    EXPECT_TRUE(procs.platform_protected("helper", "/usr/libexec/helper"));
    EXPECT_FALSE(procs.platform_protected("firefox", "/usr/lib/firefox/firefox"));
}

}  // namespace
}  // namespace quarlo
