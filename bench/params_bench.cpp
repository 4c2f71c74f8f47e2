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

#include "tests/support/instance_heap.h"
#include "tools/hostlib/instance.h"
#include "tools/hostlib/memory_stream.h"
#include "tools/hostlib/module.h"
#include "tools/hostlib/parameter_changes.h"
#include "tools/hostlib/processing.h"

namespace {

using namespace tessel;
using Clock = std::chrono::steady_clock;
using host::Instance;
using host::Module;
using host::Processing;

constexpr int32_t kCounts[] = {1, 100, 1000, 10000};
constexpr int32_t kBlock = 512;
constexpr int32_t kChanges = 64;
constexpr int kRounds = 40;

// TESSEL_PARAMS_BENCH_BUNDLE=path measures another build of the probe (an
// earlier one, for figures before and after a change).
const char* bundlePath = TESSEL_PARAMS_BUNDLE;

std::shared_ptr<Module> probeModule(std::string& error) {
  static std::shared_ptr<Module> m;
  static std::string loadError;
  if (!m && loadError.empty()) {
    auto loaded = Module::Load(bundlePath);
    if (loaded) {
      m = *loaded;
    } else {
      loadError = "load " + std::string(bundlePath) + ": " + loaded.error().Message();
    }
  }
  error = loadError;
  return m;
}

// Makes the probe's next instances with n parameters.
void useCount(int32_t n) { setenv("TESSEL_PARAMS_PROBE_COUNT", std::to_string(n).c_str(), 1); }

std::unique_ptr<Instance> makeInstance(int32_t n, std::string& error) {
  std::shared_ptr<Module> m = probeModule(error);
  if (!m) return nullptr;
  useCount(n);
  auto inst = Instance::CreateFirst(m);
  if (!inst) {
    error = "create instance: " + inst.error().Message();
    return nullptr;
  }
  if ((*inst)->ParameterCount() != n + 1) {
    error = "the probe has " + std::to_string((*inst)->ParameterCount()) + " parameters, not " +
            std::to_string(n + 1);
    return nullptr;
  }
  return std::move(*inst);
}

// One instance at N, and processing when the measurement needs it (declared
// after the instance, so that it stops first).
struct Side {
  int32_t n = 0;
  std::unique_ptr<Instance> instance;
  std::unique_ptr<Processing> processing;
  host::Ref<host::ParameterChanges> changes;  // the block's changes, filled once
  std::string error;

  vst3::IEditController* ec() const noexcept { return instance->Controller(); }
};

Side openSide(int32_t n, bool process) {
  Side s;
  s.n = n;
  s.instance = makeInstance(n, s.error);
  if (!s.instance || !process) return s;
  auto p = Processing::Start(*s.instance, {.maxSamplesPerBlock = kBlock});
  if (!p) {
    s.error = "start processing: " + p.error().Message();
    return s;
  }
  s.processing = std::move(*p);
  return s;
}

enum ProcessKind : int64_t { kNoChange = 0, kChangesSpread = 1, kFlush = 2, kEveryTwice = 3, kFlushEvery = 4 };
constexpr const char* kProcessNames[] = {"process", "process 64 changes", "flush 64 changes",
                                         "process, every param twice", "flush of every param"};
constexpr bool isFlush(ProcessKind k) { return k == kFlush || k == kFlushEvery; }

// The parameters a block's 64 changes go to: spread over all N, or all on
// the one parameter at N = 1.
vst3::ParamID changedID(int32_t n, int32_t k) {
  return static_cast<vst3::ParamID>(n >= kChanges ? k * (n / kChanges) : k % n);
}

// Fills the side's own changes. For 64 changes, change k goes to parameter
// changedID(k), at distinct offsets (or all at 0) in an order that is not
// the queues': the block's changes must be sorted. Every parameter twice:
// at two offsets that follow the parameter's index around the first and
// the second half of the block, one change more than the storage holds
// for each parameter. A flush of every parameter: one change each, at 0.
// Process calls read them without clearing them, so every block carries
// the same changes. Returns the number of changes, 0 when the host's
// storage refused one.
int32_t fillChanges(Side& s, ProcessKind kind) {
  const int32_t params = s.n + 1;  // the program parameter too
  if (kind == kEveryTwice || kind == kFlushEvery) {
    s.changes = host::MakeRef<host::ParameterChanges>(params, 2);
    for (int32_t k = 0; k < params; ++k) {
      const auto id = static_cast<vst3::ParamID>(k);
      // The program parameter stays at its program (a change to another
      // would load it over every parameter).
      const bool program = k == s.n;
      const double first = program ? 0 : 0.25, second = program ? 0 : 0.75;
      if (kind == kFlushEvery) {
        if (!s.changes->AddPoint(id, 0, first)) return 0;
      } else if (!s.changes->AddPoint(id, k % (kBlock / 2), first) ||
                 !s.changes->AddPoint(id, kBlock / 2 + k % (kBlock / 2), second)) {
        return 0;
      }
    }
    s.processing->Data().inputParameterChanges = s.changes->Iface();
    return kind == kFlushEvery ? params : 2 * params;
  }
  s.changes = host::MakeRef<host::ParameterChanges>(kChanges, kChanges);
  for (int32_t k = 0; k < kChanges; ++k) {
    const int32_t offset = kind == kFlush ? 0 : ((k * 23) % kChanges) * (kBlock / kChanges) + 3;
    if (!s.changes->AddPoint(changedID(s.n, k), offset, (k % 3) / 2.0)) return 0;
  }
  s.processing->Data().inputParameterChanges = s.changes->Iface();
  return kChanges;
}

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
  std::vector<float> audio(4 * kBlock + 64);
  double changes[2] = {1, 1};  // per side: the changes a call carries (the items of a per-change cost)
  for (int i = 0; i < 2; ++i) {
    Side& s = sides[i];
    if (!s.error.empty()) return skip(state, s.error);
    Processing& p = *s.processing;
    // Both sides process the same buffers, so where they lie cannot differ.
    for (int32_t c = 0; c < 2; ++c) {
      p.BindInput(0, c, audio.data() + c * kBlock);
      p.BindOutput(0, c, audio.data() + (2 + c) * kBlock + 32);
    }
    if (kind != kNoChange) {
      const int32_t count = fillChanges(s, kind);
      if (count == 0) return skip(state, "the host's changes are full");
      if (kind == kEveryTwice || kind == kFlushEvery) changes[i] = count;
    }
    if (isFlush(kind)) {
      vst3::ProcessData& d = p.Data();
      d.numInputs = d.numOutputs = 0;
      d.inputs = d.outputs = nullptr;
    }
    if (p.Process(isFlush(kind) ? 0 : kBlock) != vst3::kResultOk) return skip(state, "process failed");
    // The changes reached the parameters: the last one's value is there.
    if (kind == kChangesSpread || kind == kFlush) {
      const vst3::ParamID id = changedID(s.n, kChanges - 1);
      const double want = s.n >= kChanges ? ((kChanges - 1) % 3) / 2.0 : NAN;
      if (!std::isnan(want) && s.instance->GetNormalized(id) != want) return skip(state, "a change was lost");
    } else if (kind == kEveryTwice || kind == kFlushEvery) {
      const double want = kind == kFlushEvery ? 0.25 : 0.75;
      if (s.instance->GetNormalized(static_cast<vst3::ParamID>(s.n - 1)) != want) {
        return skip(state, "a change was lost");
      }
    }
  }
  const int32_t samples = isFlush(kind) ? 0 : kBlock;
  auto call = [&](Side& s) { benchmark::DoNotOptimize(s.processing->Process(samples)); };
  // About the same work a round on each side: 1000 calls, or 200 000
  // changes.
  auto calls = [&](int i) { return changes[i] > 1 ? std::max(1, static_cast<int>(200000 / changes[i])) : 1000; };
  record(state, kProcessNames[kind], n,
         pairedRounds(
             state, [&] { call(sides[0]); }, calls(0), changes[0], [&] { call(sides[1]); }, calls(1), changes[1]));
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
  auto setup = [](Side& s) {
    vst3::IComponent* c = s.instance->Component();
    vst3::IAudioProcessor* ap = s.instance->Processor();
    vst3::ProcessSetup ps{vst3::kRealtime, vst3::kSample32, kBlock, 48000};
    benchmark::DoNotOptimize(ap->lpVtbl->setupProcessing(ap, &ps));
    benchmark::DoNotOptimize(c->lpVtbl->setActive(c, 1));
    benchmark::DoNotOptimize(c->lpVtbl->setActive(c, 0));
  };
  constexpr int kCalls = 20;
  record(state, "setup and activate", n,
         pairedRounds(
             state, [&] { setup(sides[0]); }, kCalls, 1, [&] { setup(sides[1]); }, kCalls, 1));
}
BENCHMARK(BM_Setup)->ArgsProduct({{1, 100, 1000, 10000}})->Iterations(kRounds)->Unit(benchmark::kMicrosecond);

// ---- Per parameter ------------------------------------------------------------

enum PerParam : int64_t {
  kInsert = 0,
  kInfo,
  kValue,
  kText,
  kComponentSave,
  kComponentLoad,
  kControllerSave,
  kControllerLoad,
  kProgramChange,
};
constexpr const char* kPerParamNames[] = {
    "insert (info, value, text)", "info", "value", "text", "component state save", "component state load",
    "controller state save", "controller state load", "program change"};

// One unit of a per-parameter measurement on one side: a walk over every
// parameter, a state saved or loaded, a program change.
struct perParamUnit {
  Side& s;
  PerParam what;
  host::Ref<host::MemoryStream> stream = host::MakeRef<host::MemoryStream>();
  int32_t program = 0;
  int32_t count = 0;

  void operator()() {
    vst3::IEditController* ec = s.ec();
    vst3::IComponent* c = s.instance->Component();
    switch (what) {
      case kInsert:
      case kInfo:
      case kValue:
      case kText: {
        const int32_t total = ec->lpVtbl->getParameterCount(ec);
        for (int32_t i = 0; i < total; ++i) {
          vst3::ParameterInfo info{};
          vst3::ParamID id = static_cast<vst3::ParamID>(i);
          if (what == kInsert || what == kInfo) {
            ec->lpVtbl->getParameterInfo(ec, i, &info);
            id = info.id;
          }
          double v = 0;
          if (what == kInsert || what == kValue) v = ec->lpVtbl->getParamNormalized(ec, id);
          if (what == kInsert || what == kText) {
            vst3::String128 text;
            ec->lpVtbl->getParamStringByValue(ec, id, v, text);
            benchmark::DoNotOptimize(text);
          }
          benchmark::DoNotOptimize(info);
          benchmark::DoNotOptimize(v);
        }
        break;
      }
      case kComponentSave:
        stream->SetPosition(0);
        benchmark::DoNotOptimize(c->lpVtbl->getState(c, stream->Iface()));
        break;
      case kControllerSave:
        stream->SetPosition(0);
        benchmark::DoNotOptimize(ec->lpVtbl->getState(ec, stream->Iface()));
        break;
      case kComponentLoad:
        stream->SetPosition(0);
        benchmark::DoNotOptimize(c->lpVtbl->setState(c, stream->Iface()));
        break;
      case kControllerLoad:
        stream->SetPosition(0);
        benchmark::DoNotOptimize(ec->lpVtbl->setState(ec, stream->Iface()));
        break;
      case kProgramChange:
        program = (program + 1) % 4;
        benchmark::DoNotOptimize(ec->lpVtbl->setParamNormalized(ec, static_cast<vst3::ParamID>(s.n), program / 3.0));
        break;
    }
  }

  // Readies the unit and checks that it does what it claims; returns an
  // error text, empty when it holds.
  std::string prepare() {
    count = s.instance->ParameterCount();
    if (what == kComponentLoad || what == kControllerLoad) {
      auto bytes = s.instance->GetState();
      if (!bytes) return "get state: " + bytes.error().Message();
      stream = host::MakeRef<host::MemoryStream>(*bytes);
      sizes[key("state bytes", s.n)] = static_cast<double>(bytes->size());
    }
    (*this)();
    if (what == kProgramChange) {
      // Program 1 sets parameter k to ((7k + 31) mod 97) / 96.
      const double want = static_cast<double>((7 * (s.n - 1) + 31) % 97) / 96.0;
      if (s.instance->GetNormalized(static_cast<vst3::ParamID>(s.n - 1)) != want) return "the program was not applied";
    }
    return {};
  }
};

void BM_PerParameter(benchmark::State& state) {
  const auto what = static_cast<PerParam>(state.range(0));
  const auto n = static_cast<int32_t>(state.range(1));
  Side sides[2] = {openSide(100, false), openSide(n, false)};
  for (Side& s : sides) {
    if (!s.error.empty()) return skip(state, s.error);
  }
  perParamUnit units[2] = {{sides[0], what}, {sides[1], what}};
  for (perParamUnit& u : units) {
    if (std::string err = u.prepare(); !err.empty()) return skip(state, err);
  }
  // Each round covers about 20 000 parameters on each side. Every unit
  // covers every parameter (the program-change parameter too).
  const double items[2] = {static_cast<double>(units[0].count), static_cast<double>(units[1].count)};
  const int calls[2] = {std::max(1, static_cast<int>(20000 / items[0])),
                        std::max(1, static_cast<int>(20000 / items[1]))};
  record(state, kPerParamNames[what], n,
         pairedRounds(
             state, [&] { units[0](); }, calls[0], items[0], [&] { units[1](); }, calls[1], items[1]));
}
BENCHMARK(BM_PerParameter)
    ->ArgsProduct({{kInsert, kInfo, kValue, kText, kComponentSave, kComponentLoad, kControllerSave, kControllerLoad,
                    kProgramChange},
                   {1, 100, 1000, 10000}})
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
  auto row = [](const char* what, const char* unit, double scale) {
    std::printf("%-30s %-8s", what, unit);
    for (int32_t n : kCounts) std::printf(" %10.1f", figure(what, n, &Paired::ns) * scale);
    std::printf("  ");
    for (int32_t n : kCounts) std::printf(" %6.2f", figure(what, n, &Paired::ratio));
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
    std::printf("%-52s %6.2f   goal <= 1.50: %s\n", (std::string(what) + " per param: N=10000 / N=100").c_str(), r,
                verdict(r <= 1.5));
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
