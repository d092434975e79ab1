// Settings reads happen on every keystroke path that consults a preference; they must stay a
// pointer load and a map lookup, whatever a concurrent save is doing.
#include "core/settings.h"
#include "util/codepoints.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

void BM_SettingsRead(benchmark::State& state) {
    QTemporaryDir dir;
    quarlo::Settings s(dir.path() + QStringLiteral("/settings.json"));
    for (auto _ : state) benchmark::DoNotOptimize(s.flag("auto_positions"));
}
BENCHMARK(BM_SettingsRead);

void BM_ReverseByCodePoint(benchmark::State& state) {
    const QString text = QStringLiteral("שלום עולם 🎧 Artist - Title (Remix) ").repeated(4);
    for (auto _ : state) benchmark::DoNotOptimize(quarlo::cp::reversed(text));
}
BENCHMARK(BM_ReverseByCodePoint);

}  // namespace

BENCHMARK_MAIN();
