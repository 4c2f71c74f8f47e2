// How the framework's costs grow with the parameter count: the parameters
// probe (tests/testmodule/params_probe.cpp, N continuous parameters and a
// factory program list over all of them) at N = 1, 100, 1000 and 10 000,
// driven through the binary interface as a host drives it:
//   - a process call of 512 samples without changes; with 64 changes on 64
//     distinct parameters (all on the one parameter at N = 1) at distinct
//     offsets, in an order that is not the offsets'; a 0-sample flush call
//     without buses carrying 64 changes; and, per change, a block changing
//     every parameter twice (more changes than the storage holds) and a
//     flush of every parameter;
//   - setupProcessing with setActive on and off;
//   - what a host does when it inserts the plug-in: the count and every
//     parameter's info, value and text, together and each alone;
//   - the component's and the controller's state saved and loaded, and the
//     state's size;
//   - a program change that sets every parameter (from the controller,
//     processing off, so it is applied at once);
//   - heap per instance (tests/support/instance_heap.h), and what of it the
//     framework holds beyond the parameter objects the probe made.
//
// Every timing is taken in paired rounds: the instance at N and one at the
// reference count alternate, each round the same amount of work (calls, or
// parameters for the per-parameter costs), so both meet the same machine;
// the ratio reported is the median of the rounds' ratios. The reference is
// N = 1 for a process call without changes and N = 100 for everything else
// (the first count with 64 parameters to change). At the reference count
// itself the pair is two instances of that count: its ratio shows the
// noise.
//
// The summary prints the table over N and the ratios next to the goals:
// a process call without changes at 10 000 within 10 % of 1; with 64
// changes, and the flush, within 20 % of the reference at every N from 100
// on (at N = 1 the 64 changes are one parameter's queue, a single sorted
// run: cheaper, which is no growth, and printed beside); each
// per-parameter cost (info, value, text, state, program change) at 10 000
// within 1.5x of that at 100; heap per instance at most 256 bytes per
// parameter beyond the parameter objects.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/params_host.h"
#include "tests/support/instance_heap.h"

namespace {

using namespace tessel;
using namespace tessel::bench::params;
using Clock = std::chrono::steady_clock;

constexpr int32_t kCounts[] = {1, 100, 1000, 10000};
constexpr int kRounds = 40;

struct Paired {
  double ns = NAN;     // per item at N
  double refNs = NAN;  // per item at the reference count
  double ratio = NAN;  // median of the rounds' ratios
};

double median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::nth_element(v.begin(), v.begin() + static_cast<ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// Alternates rounds of the reference and the side under test, the one or
// the other first in turn (whichever runs second finds the caches the
// first left): a round is `calls` calls of the side's unit, each worth
// `items` items (one call, or the parameters it covers). Returns the
// per-item medians and the median of the rounds' ratios.
template <class Ref, class Test>
Paired pairedRounds(benchmark::State& state, Ref&& ref, int refCalls, double refItems, Test&& test, int testCalls,
                    double testItems) {
  std::vector<double> a, b, r;
  auto timed = [](auto& unit, int calls) {
    const auto t0 = Clock::now();
    for (int i = 0; i < calls; ++i) unit();
    return std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
  };
  bool refFirst = true;
  for (auto _ : state) {
    double refTime, testTime;
    if (refFirst) {
      refTime = timed(ref, refCalls);
      testTime = timed(test, testCalls);
    } else {
      testTime = timed(test, testCalls);
      refTime = timed(ref, refCalls);
    }
    refFirst = !refFirst;
    const double refNs = refTime / (refCalls * refItems), testNs = testTime / (testCalls * testItems);
    a.push_back(testNs);
    b.push_back(refNs);
    r.push_back(testNs / refNs);
  }
  return {median(a), median(b), median(r)};
}

// Figures for the summary: "what/N" to a Paired.
std::map<std::string, Paired> results;
std::map<std::string, double> sizes;

std::string key(const char* what, int32_t n) { return std::string(what) + "/" + std::to_string(n); }

void record(benchmark::State& state, const char* what, int32_t n, const Paired& p) {
  state.counters["ns"] = p.ns;
  state.counters["ref_ns"] = p.refNs;
  state.counters["ratio"] = p.ratio;
  results[key(what, n)] = p;
}

void skip(benchmark::State& state, const std::string& error) {
  state.SkipWithError(error.c_str());
  for (auto _ : state) {
  }
}

// ---- The audio path ---------------------------------------------------------


void BM_Process(benchmark::State& state) {
  const auto kind = static_cast<ProcessKind>(state.range(0));
  const auto n = static_cast<int32_t>(state.range(1));
  const int32_t refN = kind == kNoChange ? 1 : 100;
  Side sides[2] = {openSide(refN, true), openSide(n, true)};
  // Both sides process the same buffers, so where they lie cannot differ.
  std::vector<float> audio(4 * kBlock + 64);
  double changes[2];  // per side: the changes a call carries (the items of a per-change cost)
  for (int i = 0; i < 2; ++i) {
    changes[i] = prepareProcess(sides[i], kind, audio.data());
    if (!sides[i].error.empty()) return skip(state, sides[i].error);
  }
  const int32_t samples = isFlush(kind) ? 0 : kBlock;
  auto call = [&](Side& s) { benchmark::DoNotOptimize(s.processing->Process(samples)); };
  // About the same work a round on each side: 1000 calls, or 200 000
  // changes.
  auto calls = [&](int i) {
    return kind == kEveryTwice || kind == kFlushEvery ? std::max(1, static_cast<int>(200000 / changes[i])) : 1000;
  };
  // A per-change cost for the blocks changing every parameter, else a
  // per-call one.
  auto items = [&](int i) { return kind == kEveryTwice || kind == kFlushEvery ? changes[i] : 1.0; };
  record(state, kProcessNames[kind], n,
         pairedRounds(
             state, [&] { call(sides[0]); }, calls(0), items(0), [&] { call(sides[1]); }, calls(1), items(1)));
}
BENCHMARK(BM_Process)
    ->ArgsProduct({{kNoChange, kChangesSpread, kFlush, kEveryTwice, kFlushEvery}, {1, 100, 1000, 10000}})
    ->Iterations(kRounds)
    ->Unit(benchmark::kMicrosecond);

// ---- Setup ------------------------------------------------------------------

void BM_Setup(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  Side sides[2] = {openSide(100, false), openSide(n, false)};
  for (Side& s : sides) {
    if (!s.error.empty()) return skip(state, s.error);
  }
  constexpr int kCalls = 20;
  record(state, "setup and activate", n,
         pairedRounds(
             state, [&] { setupAndActivate(sides[0]); }, kCalls, 1, [&] { setupAndActivate(sides[1]); }, kCalls, 1));
}
BENCHMARK(BM_Setup)->ArgsProduct({{1, 100, 1000, 10000}})->Iterations(kRounds)->Unit(benchmark::kMicrosecond);

// ---- Per parameter ------------------------------------------------------------

// Against one instance at 100 parameters, or (sameMemory) against as many
// instances at 100 as make up N, taken in turn: the reference then walks as
// many distinct parameters as the side under test, so what remains of the
// ratio is what grows with one instance's count rather than with the
// memory that many more parameters take.
void BM_PerParameter(benchmark::State& state) {
  const auto what = static_cast<PerParam>(state.range(0));
  const auto n = static_cast<int32_t>(state.range(1));
  const bool sameMemory = state.range(2) != 0;
  const size_t refs = sameMemory ? static_cast<size_t>(std::max(1, n / 100)) : 1;
  std::vector<Side> refSides;
  refSides.reserve(refs);
  for (size_t i = 0; i < refs; ++i) refSides.push_back(openSide(100, false));
  Side side = openSide(n, false);
  for (const Side& s : refSides) {
    if (!s.error.empty()) return skip(state, s.error);
  }
  if (!side.error.empty()) return skip(state, side.error);
  std::vector<perParamUnit> refUnits;
  refUnits.reserve(refs);
  for (Side& s : refSides) refUnits.push_back({s, what});
  perParamUnit unit{side, what};
  for (perParamUnit* u : {&refUnits[0], &unit}) {
    if (std::string err = u->prepare(); !err.empty()) return skip(state, err);
    if (u->stateBytes) sizes[key("state bytes", u->s.n)] = static_cast<double>(u->stateBytes);
  }
  for (size_t i = 1; i < refs; ++i) {
    if (std::string err = refUnits[i].prepare(); !err.empty()) return skip(state, err);
  }
  // Each round covers about 20 000 parameters on each side (at least one
  // walk over each). Every unit covers every parameter (the program-change
  // parameter too).
  const double items[2] = {static_cast<double>(refUnits[0].count), static_cast<double>(unit.count)};
  const int calls[2] = {std::max(static_cast<int>(refs), static_cast<int>(20000 / items[0])),
                        std::max(1, static_cast<int>(20000 / items[1]))};
  size_t next = 0;
  auto ref = [&] {
    refUnits[next]();
    next = next + 1 == refs ? 0 : next + 1;
  };
  const Paired p = pairedRounds(
      state, ref, calls[0], items[0], [&] { unit(); }, calls[1], items[1]);
  if (sameMemory) {
    results[key(kPerParamNames[what], n) + "/same"] = p;
    state.counters["ratio"] = p.ratio;
  } else {
    record(state, kPerParamNames[what], n, p);
  }
}
BENCHMARK(BM_PerParameter)
    ->ArgsProduct({{kInsert, kInfo, kValue, kText, kComponentSave, kComponentLoad, kControllerSave, kControllerLoad,
                    kProgramChange},
                   {1, 100, 1000, 10000},
                   {0}})
    ->ArgsProduct({{kInsert, kInfo, kValue, kText, kComponentSave, kComponentLoad, kControllerSave, kControllerLoad,
                    kProgramChange},
                   {10000},
                   {1}})
    ->Iterations(kRounds)
    ->Unit(benchmark::kMillisecond);

// ---- Heap -------------------------------------------------------------------

// Bytes per instance at N, and the bytes the probe's own parameter objects
// took in the last instance made.
void BM_Heap(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  std::string error;
  std::shared_ptr<Module> m = probeModule(error);
  if (!m) return skip(state, error);
  int64_t (*paramBytes)() = nullptr;
  if (void* h = dlopen(m->LibraryPath().c_str(), RTLD_NOW | RTLD_NOLOAD)) {
    paramBytes = reinterpret_cast<int64_t (*)()>(dlsym(h, "tesselParamsProbeParameterBytes"));
    dlclose(h);
  }
  if (!paramBytes) return skip(state, "the probe does not export its parameter bytes");
  useCount(n);
  double perInstance = NAN;
  for (auto _ : state) {
    auto per = testing::InstanceHeapPerInstance(*m, {.count = std::clamp(20000 / n, 10, 1000), .maxBlock = 1024});
    if (!per) return skip(state, per.error().Message());
    perInstance = *per;
  }
  sizes[key("heap", n)] = perInstance;
  sizes[key("parameter objects", n)] = static_cast<double>(paramBytes());
  state.counters["bytes_per_instance"] = perInstance;
  state.counters["parameter_bytes"] = static_cast<double>(paramBytes());
}
BENCHMARK(BM_Heap)->ArgsProduct({{1, 100, 1000, 10000}})->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- Summary ------------------------------------------------------------------

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

double figure(const char* what, int32_t n, double Paired::*field) {
  auto it = results.find(key(what, n));
  return it == results.end() ? NAN : it->second.*field;
}

double size(const char* what, int32_t n) {
  auto it = sizes.find(key(what, n));
  return it == sizes.end() ? NAN : it->second;
}

void printSummary() {
  std::printf("\nCosts over the parameter count N (medians of %d paired rounds; NaN: not run)\n", kRounds);
  std::printf("%-30s %-8s", "", "unit");
  for (int32_t n : kCounts) std::printf(" %10s", ("N=" + std::to_string(n)).c_str());
  std::printf("   ratio to the reference count (%s)\n", "N=1 for process, else N=100");
  std::printf("%-30s %-8s %43s   %27s %s\n", "", "", "", "", "N=10000 against 100 x N=100");
  auto row = [](const char* what, const char* unit, double scale) {
    std::printf("%-30s %-8s", what, unit);
    for (int32_t n : kCounts) std::printf(" %10.1f", figure(what, n, &Paired::ns) * scale);
    std::printf("  ");
    for (int32_t n : kCounts) std::printf(" %6.2f", figure(what, n, &Paired::ratio));
    auto same = results.find(key(what, 10000) + "/same");
    if (same != results.end()) std::printf("   %6.2f", same->second.ratio);
    std::printf("\n");
  };
  for (int k = kNoChange; k <= kFlushEvery; ++k) row(kProcessNames[k], k >= kEveryTwice ? "ns/chg" : "ns/call", 1);
  row("setup and activate", "us/call", 1e-3);
  for (const char* what : kPerParamNames) row(what, "ns/param", 1);
  std::printf("%-30s %-8s", "state size", "bytes");
  for (int32_t n : kCounts) std::printf(" %10.0f", size("state bytes", n));
  std::printf("\n%-30s %-8s", "heap per instance", "bytes");
  for (int32_t n : kCounts) std::printf(" %10.0f", size("heap", n));
  std::printf("\n%-30s %-8s", "  of it the parameter objects", "bytes");
  for (int32_t n : kCounts) std::printf(" %10.0f", size("parameter objects", n));
  std::printf("\n");
  auto setupPerCall = [](int32_t n) { return figure("setup and activate", n, &Paired::ns); };
  std::printf("%-30s %-8s", "setup and activate", "ns/param");
  for (int32_t n : kCounts) std::printf(" %10.1f", setupPerCall(n) / (n + 1));
  std::printf("\n");

  std::printf("\nGoals\n");
  const double noChange = figure("process", 10000, &Paired::ratio);
  std::printf("%-52s %6.2f   goal <= 1.10: %s\n", "process, no change: N=10000 / N=1", noChange,
              verdict(noChange <= 1.10));
  for (const char* what : {kProcessNames[kChangesSpread], kProcessNames[kFlush]}) {
    double lo = INFINITY, hi = -INFINITY;
    for (int32_t n : kCounts) {
      if (n < kChanges) continue;
      const double r = figure(what, n, &Paired::ratio);
      lo = std::min(lo, r);
      hi = std::max(hi, r);
    }
    std::printf("%-52s %6.2f..%.2f   goal 0.80..1.20: %s (N=1, one queue: %.2f)\n",
                (std::string(what) + ": every N >= 100 / N=100").c_str(), lo, hi, verdict(lo >= 0.8 && hi <= 1.2),
                figure(what, 1, &Paired::ratio));
  }
  for (const char* what : kPerParamNames) {
    const double r = figure(what, 10000, &Paired::ratio);
    auto same = results.find(key(what, 10000) + "/same");
    std::printf("%-52s %6.2f   goal <= 1.50: %s (against as many parameters in instances of 100: %.2f)\n",
                (std::string(what) + " per param: N=10000 / N=100").c_str(), r, verdict(r <= 1.5),
                same == results.end() ? NAN : same->second.ratio);
  }
  // What the framework holds for each parameter: the growth of an instance
  // from N=1 to N=10000 beyond the growth of the parameter objects.
  const double frameworkGrowth = (size("heap", 10000) - size("parameter objects", 10000)) -
                                 (size("heap", 1) - size("parameter objects", 1));
  const double perParam = frameworkGrowth / (10000 - 1);
  std::printf("%-52s %6.1f   goal <= 256: %s\n", "heap beyond the parameter objects, bytes/param", perParam,
              verdict(perParam <= 256));
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* other = std::getenv("TESSEL_PARAMS_BENCH_BUNDLE"); other && *other) bundlePath = other;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("bundle: %s\n", bundlePath);
  std::fflush(stdout);
  benchmark::RunSpecifiedBenchmarks();
  printSummary();
  benchmark::Shutdown();
  return 0;
}
