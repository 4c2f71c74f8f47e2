// Heap in use per instance, made, initialized, set up and active, counted
// with the C library's allocator statistics in this host process
// (tests/support/instance_heap.h): 1000 instances at a maximum block of 1024
// samples and 200 at 8192, of Lumavox, of the hand-written baseline module
// (bench/baseline), and of the parameters probe with one parameter, as it
// is and asking for the context's scratch buffers and a change per sample
// (whose storage grows with the block, as it must).
//
// The summary prints the bytes per instance next to the goals: Lumavox at
// 1024 at most 4x what a hand-written twin holds (12 KB: four times the
// 3 KB of one written on the SDK; one on DPF holds 6 KB), and Lumavox's
// figure the same at 8192 as at 1024, since it uses no per-sample buffer.
// TESSEL_INSTANCE_HEAP_BUNDLE=path measures another Lumavox bundle (an
// earlier build) in its place.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "tests/support/instance_heap.h"
#include "tools/hostlib/module.h"

namespace {

using tessel::host::Module;

enum Target : int64_t { kLumavox = 0, kBaseline = 1, kProbe = 2, kProbeStorage = 3 };
const char* kPaths[4] = {TESSEL_LUMAVOX_BUNDLE, TESSEL_BASELINE_BUNDLE, TESSEL_PARAMS_BUNDLE, TESSEL_PARAMS_BUNDLE};
constexpr const char* kNames[4] = {"Lumavox", "baseline", "params probe, 1 parameter",
                                   "  asking for scratch and a change per sample"};

std::map<std::string, double> figures;

std::string key(int64_t target, int64_t block) { return std::to_string(target) + "/" + std::to_string(block); }

void BM_InstanceHeap(benchmark::State& state) {
  const auto target = static_cast<Target>(state.range(0));
  const auto block = static_cast<int32_t>(state.range(1));
  static std::shared_ptr<Module> modules[4];
  setenv("TESSEL_PARAMS_PROBE_COUNT", "1", 1);
  if (target == kProbeStorage) {
    setenv("TESSEL_PARAMS_PROBE_STORAGE", "scratch,changes", 1);
  } else {
    unsetenv("TESSEL_PARAMS_PROBE_STORAGE");
  }
  if (!modules[target]) {
    auto m = Module::Load(kPaths[target]);
    if (!m) {
      state.SkipWithError(("load " + std::string(kPaths[target]) + ": " + m.error().Message()).c_str());
      return;
    }
    modules[target] = *m;
  }
  double bytes = NAN;
  for (auto _ : state) {
    auto per = tessel::testing::InstanceHeapPerInstance(
        *modules[target], {.count = block > 1024 ? 200 : 1000, .maxBlock = block, .sampleRate = 48000});
    if (!per) {
      state.SkipWithError(per.error().Message().c_str());
      return;
    }
    bytes = *per;
  }
  state.counters["bytes_per_instance"] = bytes;
  figures[key(target, block)] = bytes;
}
BENCHMARK(BM_InstanceHeap)
    ->ArgsProduct({{kLumavox, kBaseline, kProbe, kProbeStorage}, {1024, 8192}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

double figure(Target t, int block) {
  auto it = figures.find(key(t, block));
  return it == figures.end() ? NAN : it->second;
}

void printSummary() {
  std::printf("\nHeap per instance (bytes; made, initialized, set up, active)\n");
  std::printf("%-44s %12s %12s\n", "", "block 1024", "block 8192");
  for (Target t : {kLumavox, kBaseline, kProbe, kProbeStorage}) {
    std::printf("%-44s %12.0f %12.0f\n", kNames[t], figure(t, 1024), figure(t, 8192));
  }
  const double at1024 = figure(kLumavox, 1024), at8192 = figure(kLumavox, 8192);
  constexpr double kGoal = 4 * 3 * 1024.0;
  std::printf("\nLumavox at 1024: %.0f bytes, goal <= %.0f (4x a hand-written twin's 3 KB): %s\n", at1024, kGoal,
              at1024 <= kGoal ? "met" : "MISSED");
  // Within a few per cent: the allocator's own rounding moves with the
  // block size's other allocations.
  const double growth = at8192 / at1024;
  std::printf("Lumavox at 8192 / at 1024: %.2f, goal <= 1.05 (no per-sample buffer): %s\n", growth,
              growth <= 1.05 ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* other = std::getenv("TESSEL_INSTANCE_HEAP_BUNDLE"); other && *other) kPaths[kLumavox] = other;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  printSummary();
  benchmark::Shutdown();
  return 0;
}
