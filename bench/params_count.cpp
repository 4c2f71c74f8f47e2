// Instruction counts of the parameters probe's costs, for callgrind: the
// same host code and the same units of work as tessel_params_bench, without
// the timing. Counts do not drift with the machine's load; with callgrind's
// cache simulation (--cache-sim=yes) the misses of the first- and last-level
// caches show what a larger parameter count costs in memory, the same on
// every run:
//
//   valgrind --tool=callgrind --collect-atstart=no
//     --toggle-collect='*countedCalls*' --callgrind-out-file=/dev/null
//     bench/tessel_params_count info 10000
//
// (one command line) prints the number of items the counted calls covered
// (parameters, for a setup too; changes for the blocks changing every
// parameter; else calls); callgrind's total ("Collected") divided by it is
// the cost of one. Arguments: the unit (process, changes, flush,
// twice, flushall, setup, insert, info, value, text, save, load,
// controller-save, controller-load, program), the parameter count, and
// optionally the number of units (enough to cover 100 000 items without).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/params_host.h"

namespace {

using namespace tessel::bench::params;

struct unitName {
  const char* name;
  int kind;  // a ProcessKind, kSetup, or a PerParam + kPerParamBase
};
constexpr int kSetup = 100;
constexpr int kPerParamBase = 200;
constexpr unitName kUnits[] = {
    {"process", kNoChange},
    {"changes", kChangesSpread},
    {"flush", kFlush},
    {"twice", kEveryTwice},
    {"flushall", kFlushEvery},
    {"setup", kSetup},
    {"insert", kPerParamBase + kInsert},
    {"info", kPerParamBase + kInfo},
    {"value", kPerParamBase + kValue},
    {"text", kPerParamBase + kText},
    {"save", kPerParamBase + kComponentSave},
    {"load", kPerParamBase + kComponentLoad},
    {"controller-save", kPerParamBase + kControllerSave},
    {"controller-load", kPerParamBase + kControllerLoad},
    {"program", kPerParamBase + kProgramChange},
};

// First-call costs (lazy binding, first touches) are not what is counted.
// (Its body differs from countedCalls', so that the compiler cannot fold
// the two into one function.)
template <class F>
[[gnu::noinline]] void warmUp(F& unit, int calls) {
  for (int i = 0; i < calls; ++i) {
    unit();
    benchmark::ClobberMemory();
  }
}

// The counted part: callgrind collects only inside this function.
template <class F>
[[gnu::noinline]] void countedCalls(F& unit, int calls) {
  for (int i = 0; i < calls; ++i) unit();
}

template <class F>
int run(F& unit, double itemsPerCall, int calls) {
  if (calls <= 0) calls = std::max(1, static_cast<int>(100000 / itemsPerCall));
  warmUp(unit, std::max(1, calls / 10));
  countedCalls(unit, calls);
  std::printf("%.0f\n", calls * itemsPerCall);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s unit parameters [units]\n", argv[0]);
    return 2;
  }
  if (const char* other = std::getenv("TESSEL_PARAMS_BENCH_BUNDLE"); other && *other) bundlePath = other;
  int kind = -1;
  for (const unitName& u : kUnits) {
    if (std::strcmp(argv[1], u.name) == 0) kind = u.kind;
  }
  const int32_t n = std::atoi(argv[2]);
  const int calls = argc > 3 ? std::atoi(argv[3]) : 0;
  if (kind < 0 || n < 1) {
    std::fprintf(stderr, "%s: unknown unit %s or parameter count %s\n", argv[0], argv[1], argv[2]);
    return 2;
  }
  const bool process = kind < kSetup;
  Side s = openSide(n, process);
  if (!s.error.empty()) {
    std::fprintf(stderr, "%s\n", s.error.c_str());
    return 1;
  }
  if (process) {
    const auto k = static_cast<ProcessKind>(kind);
    std::vector<float> audio(4 * kBlock + 64);
    const double changes = prepareProcess(s, k, audio.data());
    if (!s.error.empty()) {
      std::fprintf(stderr, "%s\n", s.error.c_str());
      return 1;
    }
    const int32_t samples = isFlush(k) ? 0 : kBlock;
    auto unit = [&] { benchmark::DoNotOptimize(s.processing->Process(samples)); };
    return run(unit, k == kEveryTwice || k == kFlushEvery ? changes : 1.0, calls);
  }
  if (kind == kSetup) {
    // Counted per parameter, as it grows with them.
    auto unit = [&] { setupAndActivate(s); };
    return run(unit, s.n + 1, calls);
  }
  perParamUnit unit{s, static_cast<PerParam>(kind - kPerParamBase)};
  if (std::string err = unit.prepare(); !err.empty()) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return 1;
  }
  return run(unit, unit.count, calls);
}
