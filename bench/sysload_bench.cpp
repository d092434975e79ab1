// The load check's sampling work: the two looks, grouping and judging, without the wait between
// the looks. Goal: 100 ms or less of work for 500 processes (the 1.5 s wait comes on top). Over a
// scripted list of 500 processes, and over this machine's real /proc. Figures are printed, never
// enforced.
#include "os/x11/x11_processes.h"
#include "sysload/sysload.h"

#include <benchmark/benchmark.h>

namespace {

using namespace quarlo;

class Scripted : public Processes {
public:
    std::vector<ProcessEntry> snapshot() override {
        std::vector<ProcessEntry> out;
        for (Pid p = 1; p <= 500; ++p) out.push_back({p, QStringLiteral("program%1.exe").arg(p % 120)});
        return out;
    }
    std::optional<ProcessUse> use(Pid pid) override {
        return ProcessUse{std::uint64_t(pid) * 1000 + std::uint64_t(++n_), 50.0, QStringLiteral("/opt/p%1/run").arg(pid % 120)};
    }
    bool same_session(Pid pid) override { return pid % 7 != 0; }
    Pid own_pid() override { return 1; }
    std::map<Pid, std::vector<WindowId>> windowed() override {
        std::map<Pid, std::vector<WindowId>> out;
        for (Pid p = 2; p <= 500; p += 5) out[p] = {WindowId(p)};
        return out;
    }
    MachineTimes machine_times() override { return {1000, 10000 + std::uint64_t(n_)}; }
    int cores() override { return 2; }
    std::optional<MachineMemory> memory() override { return MachineMemory{16384, 8000}; }
    std::optional<PowerState> power() override { return PowerState{}; }
    bool request_close(WindowId) override { return false; }
    bool terminate(Pid) override { return false; }
    std::uint64_t n_ = 0;
};

void BM_SampleScripted500(benchmark::State& state) {
    Scripted os;
    for (auto _ : state) {
        const sysload::Report r = sysload::sample(os, 0.0);
        benchmark::DoNotOptimize(r.apps.size());
    }
}
BENCHMARK(BM_SampleScripted500)->Unit(benchmark::kMillisecond);

void BM_SampleRealProc(benchmark::State& state) {
    X11Processes os;
    std::size_t n = 0;
    for (auto _ : state) {
        const sysload::Report r = sysload::sample(os, 0.0);
        n = 0;
        for (const auto& a : r.apps) n += a.pids.size();
    }
    state.counters["processes"] = double(n);
}
BENCHMARK(BM_SampleRealProc)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
