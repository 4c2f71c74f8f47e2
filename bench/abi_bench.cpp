// The built Lumavox bundle driven through the binary interface exactly as a
// host drives it (tools/hostlib: dlopen, factory, IComponent and
// IAudioProcessor tables, host-side parameter changes), stereo 32-bit float,
// against a baseline: TesselBaseline.vst3 (bench/baseline), the same channel
// switch written by hand on the binary-interface definitions without the
// framework, loaded and driven by the same host code.
//
// After the runs a summary prints the medians of the repetitions and their
// ratios next to the goals:
//   - a process call without parameter changes, at 32 and at 512 samples:
//     at most 1.5x the baseline's;
//   - 16 changes at distinct offsets in a 512-sample block (17 sub-blocks
//     for both): at most 1.5x the baseline's;
//   - 8 instances on 8 threads at once: per-call cost at most 1.5x one
//     instance on one thread.
// The ratios to the baseline that count are those of the paired runs
// (BM_Paired): bundle and baseline alternate every thousand calls on the
// same buffers, so both meet the same machine. The separate runs give the
// absolute figures; their ratios also carry the drift between runs and
// where each run's buffers happen to lie.
//
// TESSEL_ABI_BENCH_BUNDLE=path measures another Lumavox bundle (an earlier
// build) against the same baseline.
//
// On a shared machine the paired medians still move by some per cent from
// run to run, and a loaded machine slows the bundle (which touches more
// code and data per call) somewhat more than the baseline. Instruction
// counts do not move: tessel_abi_count (abi_count.cpp) drives the same
// blocks under callgrind, and the ratio of the two counts is the figure to
// compare changes by.
//
// Further runs tell costs apart and have no goal: one change per block, the
// 16 changes all at offset 0 (the changes without the sub-blocks they
// start), the threaded run with every instance created on one thread, as
// hosts do, and memcpy of the same audio as the floor.
//
// Multi-threaded runs use wall-clock time. Google Benchmark reports the wall
// time of a threaded run divided by the iterations of all threads together,
// so one thread's cost per call is the reported time times the thread count;
// the summary does that conversion. memcpy and the baseline on the same
// threads are the controls: they show what the machine itself loses when
// eight cores run at once.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/change_plan.h"
#include "bench/median_reporter.h"
#include "tools/hostlib/instance.h"
#include "tools/hostlib/module.h"
#include "tools/hostlib/parameter_changes.h"
#include "tools/hostlib/processing.h"

namespace {

using tessel::bench::MedianReporter;

using tessel::bench::ChangePlan;
using tessel::host::Instance;
using tessel::host::Module;
using tessel::host::ParameterChanges;
using tessel::host::Processing;
using tessel::host::ProcessingOptions;

constexpr int kRepetitions = 5;
constexpr int kThreads = 8;

// What a run drives: the first argument of every process benchmark. The
// environment variable TESSEL_ABI_BENCH_BUNDLE names another Lumavox bundle
// to measure against the same baseline (an earlier build, for a figure
// before and after a change).
enum Target : int64_t { kBundle = 0, kBaseline = 1 };
const char* kTargetPaths[2] = {TESSEL_LUMAVOX_BUNDLE, TESSEL_BASELINE_BUNDLE};
constexpr const char* kTargetNames[2] = {"bundle", "baseline"};

// Each module is loaded once for the whole binary and released after the
// last benchmark, so no run pays for dlopen and no run unloads a module
// under another.
std::mutex moduleMu;
std::shared_ptr<Module> loadedModules[2];
std::string moduleErrors[2];

std::shared_ptr<Module> module(Target t, std::string& error) {
  std::lock_guard lock(moduleMu);
  if (!loadedModules[t] && moduleErrors[t].empty()) {
    auto m = Module::Load(kTargetPaths[t]);
    if (m) {
      loadedModules[t] = std::move(*m);
    } else {
      moduleErrors[t] = std::string("load ") + kTargetPaths[t] + ": " + std::string(m.error().Message());
    }
  }
  error = moduleErrors[t];
  return loadedModules[t];
}

void releaseModules() {
  std::lock_guard lock(moduleMu);
  for (auto& m : loadedModules) m.reset();
}

Target target(const benchmark::State& state) { return state.range(0) == kBaseline ? kBaseline : kBundle; }

// One instance, set up and processing: what a host holds per plug-in on an
// audio track. The processing is declared after the instance so that it
// stops first.
struct Session {
  std::unique_ptr<Instance> instance;
  std::unique_ptr<Processing> processing;
  std::string error;

  explicit operator bool() const noexcept { return error.empty(); }
};

// Instances on the benchmark threads are created one at a time: setup is
// not what is measured.
std::mutex setupMu;

Session openSession(Target t, int32_t blockSize) {
  std::lock_guard lock(setupMu);
  Session s;
  std::shared_ptr<Module> m = module(t, s.error);
  if (!m) return s;
  auto inst = tessel::host::Instance::CreateFirst(m);
  if (!inst) {
    s.error = "create instance: " + std::string(inst.error().Message());
    return s;
  }
  s.instance = std::move(*inst);
  ProcessingOptions opt;
  opt.maxSamplesPerBlock = blockSize;
  auto proc = Processing::Start(*s.instance, opt);
  if (!proc) {
    s.error = "start processing: " + std::string(proc.error().Message());
    return s;
  }
  s.processing = std::move(*proc);
  Processing& p = *s.processing;
  if (p.InputBusCount() < 1 || p.OutputBusCount() < 1 || p.InputChannels(0) != 2 || p.OutputChannels(0) != 2) {
    s.error = std::string(kTargetNames[t]) + " does not have a stereo input and a stereo output bus";
    return s;
  }
  for (int32_t c = 0; c < 2; ++c) {
    float* in = p.Input(0, c);
    for (int32_t i = 0; i < blockSize; ++i) {
      in[i] = (c == 0 ? 0.5f : -0.25f) * std::sin(0.01f * static_cast<float>(i + 1));
    }
  }
  // One block before timing: the switches are on by default, so the output
  // must carry the input. A module that answers without copying (an
  // unmapped bus, a refused block) would make every figure meaningless.
  if (tessel::vst3::tresult r = p.Process(blockSize); r != tessel::vst3::kResultOk) {
    s.error = "process: result " + std::to_string(r);
    return s;
  }
  for (int32_t c = 0; c < 2; ++c) {
    if (std::memcmp(p.Output(0, c), p.Input(0, c), static_cast<size_t>(blockSize) * sizeof(float)) != 0) {
      s.error = "the first block's output is not its input";
      return s;
    }
  }
  return s;
}

// Reports a failed setup. Every thread of a run must still enter the timed
// loop (the loop's start is a barrier for all threads); after an error it
// ends at once.
void skip(benchmark::State& state, const std::string& error) {
  state.SkipWithError(error.c_str());
  for (auto _ : state) {
  }
}

// Stereo audio of n samples per channel and an output to copy it to.
struct StereoCopy {
  explicit StereoCopy(size_t n) : n(n), inL(n, 0.5f), inR(n, -0.25f), outL(n), outR(n) {}
  size_t n;
  std::vector<float> inL, inR, outL, outR;

  void run() noexcept {
    std::memcpy(outL.data(), inL.data(), n * sizeof(float));
    std::memcpy(outR.data(), inR.data(), n * sizeof(float));
    benchmark::DoNotOptimize(outL.data());
    benchmark::DoNotOptimize(outR.data());
    benchmark::ClobberMemory();
  }
};

void BM_Memcpy(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  StereoCopy copy(n);
  benchmark::DoNotOptimize(copy.inL.data());
  benchmark::DoNotOptimize(copy.inR.data());
  for (auto _ : state) copy.run();
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(2 * n));
}

// One process call per iteration, no parameter changes, no events.
void processLoop(benchmark::State& state, Processing& p, int32_t n) {
  for (auto _ : state) {
    tessel::vst3::tresult r = p.Process(n);
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 2 * n);
}

void BM_Process(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(1));
  Session s = openSession(target(state), n);
  if (!s) return skip(state, s.error);
  processLoop(state, *s.processing, n);
}

void processWithChanges(benchmark::State& state, bool spread) {
  const int32_t n = static_cast<int32_t>(state.range(1));
  const int32_t count = static_cast<int32_t>(state.range(2));
  Session s = openSession(target(state), n);
  if (!s) return skip(state, s.error);
  Processing& p = *s.processing;
  ParameterChanges& changes = p.InputChanges();
  ChangePlan plan(n, count, spread);

  // Before timing: the first block's first point switches "Left" off at its
  // offset, so from there on the left output is silent and before it the
  // input.
  plan.fill(changes);
  if (changes.Refused() != 0) return skip(state, "the host's parameter changes refused points");
  if (p.Process(n) != tessel::vst3::kResultOk) return skip(state, "process with parameter changes failed");
  const int32_t first = plan.offsets[0];
  const float* outL = p.Output(0, 0);
  const float* inL = p.Input(0, 0);
  if (spread && (std::memcmp(outL, inL, static_cast<size_t>(first) * sizeof(float)) != 0 || outL[first] != 0.0f)) {
    return skip(state, "the parameter change did not switch the left channel at its offset");
  }

  for (auto _ : state) {
    plan.fill(changes);
    tessel::vst3::tresult r = p.Process(n);
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
  if (changes.Refused() != 0) state.SkipWithError("the host's parameter changes refused points");
  state.SetItemsProcessed(state.iterations() * 2 * n);
}

// The changes spread over the block: each one starts a sub-block.
void BM_ProcessChanges(benchmark::State& state) { processWithChanges(state, true); }

// The same changes all at offset 0: what the changes cost without the
// sub-blocks (no goal; it tells the two costs apart).
void BM_ProcessChangesAtStart(benchmark::State& state) { processWithChanges(state, false); }

// The bundle and the baseline in alternation: each iteration times a round
// of kRoundCalls calls of one and then of the other, the same blocks and the
// same changes, so both see the same machine (frequency, other load) and
// the ratio is steady where the absolute figures drift. Reports the
// per-call medians over the rounds and the median of the rounds' ratios.
constexpr int kRoundCalls = 1000;

struct PairedSide {
  Session session;
  ChangePlan plan;
  std::vector<double> perCall;
};

void BM_Paired(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const int32_t count = static_cast<int32_t>(state.range(1));
  PairedSide sides[2] = {{openSession(kBundle, n), ChangePlan(n, count, true), {}},
                         {openSession(kBaseline, n), ChangePlan(n, count, true), {}}};
  for (PairedSide& side : sides) {
    if (!side.session) return skip(state, side.session.error);
  }
  // Both process the same host buffers: where buffers lie relative to each
  // other changes what a copy costs, and that must not differ between them.
  std::vector<float> audio(4 * static_cast<size_t>(n) + 64);
  for (PairedSide& side : sides) {
    Processing& p = *side.session.processing;
    for (int32_t c = 0; c < 2; ++c) {
      float* in = audio.data() + static_cast<size_t>(c) * static_cast<size_t>(n);
      std::memcpy(in, p.Input(0, c), static_cast<size_t>(n) * sizeof(float));
      p.BindInput(0, c, in);
      p.BindOutput(0, c, audio.data() + static_cast<size_t>(2 + c) * static_cast<size_t>(n) + 32);
    }
  }
  std::vector<double> ratios;
  for (auto _ : state) {
    double ns[2];
    for (int t = 0; t < 2; ++t) {
      PairedSide& side = sides[t];
      Processing& p = *side.session.processing;
      const auto start = std::chrono::steady_clock::now();
      for (int k = 0; k < kRoundCalls; ++k) {
        if (count > 0) side.plan.fill(p.InputChanges());
        tessel::vst3::tresult r = p.Process(n);
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
      }
      ns[t] = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / kRoundCalls;
      side.perCall.push_back(ns[t]);
    }
    ratios.push_back(ns[0] / ns[1]);
  }
  auto median = [](std::vector<double> v) -> double {
    if (v.empty()) return NAN;
    std::nth_element(v.begin(), v.begin() + static_cast<ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  state.counters["bundle_ns"] = median(sides[0].perCall);
  state.counters["baseline_ns"] = median(sides[1].perCall);
  state.counters["ratio"] = median(ratios);
}

// One instance per thread, each processing its own blocks at the same time
// as the others. The body runs once on every thread of a run, so each
// thread sets up its own instance here, before the timed loop.
void BM_ProcessThreads(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(1));
  Session s = openSession(target(state), n);
  if (!s) return skip(state, s.error);
  processLoop(state, *s.processing, n);
}

// The same, with the instances created one after another on one thread
// before the threads start, as hosts create plug-ins on their user
// interface thread and process them on a pool of audio threads. Their
// objects then come from one heap arena, side by side, so a block write
// that lands on a cache line of another instance shows up here.
std::vector<Session> hostPool;

void setupHostPool(const benchmark::State& state) {
  hostPool.clear();
  for (int t = 0; t < state.threads(); ++t) {
    hostPool.push_back(openSession(target(state), static_cast<int32_t>(state.range(1))));
  }
}

void teardownHostPool(const benchmark::State&) { hostPool.clear(); }

void BM_ProcessThreadsOneSetupThread(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(1));
  Session& s = hostPool[static_cast<size_t>(state.thread_index())];
  if (!s) return skip(state, s.error);
  processLoop(state, *s.processing, n);
}

void BM_MemcpyThreads(benchmark::State& state) { BM_Memcpy(state); }

BENCHMARK(BM_Memcpy)
    ->Arg(32)
    ->Arg(512)
    ->Arg(4096)
    ->Unit(benchmark::kNanosecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Process)
    ->ArgsProduct({{kBundle, kBaseline}, {32, 512, 4096}})
    ->Unit(benchmark::kNanosecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ProcessChanges)
    ->ArgsProduct({{kBundle, kBaseline}, {512}, {1, 16}})
    ->Unit(benchmark::kNanosecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ProcessChangesAtStart)
    ->ArgsProduct({{kBundle, kBaseline}, {512}, {16}})
    ->Unit(benchmark::kNanosecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Paired)
    ->Args({32, 0})
    ->Args({512, 0})
    ->Args({512, 16})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ProcessThreads)
    ->ArgsProduct({{kBundle, kBaseline}, {512}})
    ->Threads(1)
    ->Threads(kThreads)
    ->UseRealTime()
    ->Unit(benchmark::kNanosecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ProcessThreadsOneSetupThread)
    ->Args({kBundle, 512})
    ->Threads(1)
    ->Threads(kThreads)
    ->Setup(setupHostPool)
    ->Teardown(teardownHostPool)
    ->UseRealTime()
    ->Unit(benchmark::kNanosecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_MemcpyThreads)
    ->Arg(512)
    ->Threads(1)
    ->Threads(kThreads)
    ->UseRealTime()
    ->Unit(benchmark::kNanosecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

// One line of bundle against baseline, with the goal when there is one.
void ratioLine(const char* label, double bundle, double baseline, double goal) {
  std::printf("%-34s %10.1f %10.1f %8.2f", label, bundle, baseline, bundle / baseline);
  if (goal > 0 && !std::isnan(bundle / baseline)) {
    std::printf("   goal <= %.2f: %s", goal, verdict(bundle / baseline <= goal));
  }
  std::printf("\n");
}

void printSummary(const MedianReporter& rep) {
  auto proc = [&](Target t, int n) { return rep.Median("BM_Process/" + std::to_string(t) + "/" + std::to_string(n)); };
  auto changes = [&](const char* fn, Target t, int k) {
    return rep.Median(std::string(fn) + "/" + std::to_string(t) + "/512/" + std::to_string(k));
  };
  std::printf("\nSummary (medians of %d repetitions, ns per call; NaN: not run)\n", kRepetitions);
  std::printf("%-34s %10s %10s %8s\n", "", "bundle", "baseline", "ratio");
  for (int n : {32, 512, 4096}) {
    const std::string label = std::to_string(n) + " samples, no changes";
    ratioLine(label.c_str(), proc(kBundle, n), proc(kBaseline, n), n == 4096 ? 0 : 1.5);
  }
  ratioLine("512 samples, 1 change", changes("BM_ProcessChanges", kBundle, 1),
            changes("BM_ProcessChanges", kBaseline, 1), 0);
  ratioLine("512 samples, 16 changes (17 blocks)", changes("BM_ProcessChanges", kBundle, 16),
            changes("BM_ProcessChanges", kBaseline, 16), 1.5);
  ratioLine("512 samples, 16 changes at 0", changes("BM_ProcessChangesAtStart", kBundle, 16),
            changes("BM_ProcessChangesAtStart", kBaseline, 16), 0);
  std::printf("\nPaired rounds (bundle and baseline in alternation, %d calls a round; medians)\n", kRoundCalls);
  std::printf("%-34s %10s %10s %8s\n", "", "bundle", "baseline", "ratio");
  const std::pair<const char*, const char*> pairedRuns[] = {{"32 samples, no changes", "32/0"},
                                                           {"512 samples, no changes", "512/0"},
                                                           {"512 samples, 16 changes (17 blocks)", "512/16"}};
  for (const auto& [label, args] : pairedRuns) {
    const std::string key = std::string("BM_Paired/") + args;
    const double ratio = rep.Median(key + ":ratio");
    std::printf("%-34s %10.1f %10.1f %8.2f", label, rep.Median(key + ":bundle_ns"), rep.Median(key + ":baseline_ns"),
                ratio);
    if (!std::isnan(ratio)) std::printf("   goal <= 1.50: %s", verdict(ratio <= 1.5));
    std::printf("\n");
  }
  std::printf("\n%-34s", "memcpy of the audio (floor)");
  for (int n : {32, 512, 4096}) std::printf(" %d: %.1f", n, rep.Median("BM_Memcpy/" + std::to_string(n)));
  std::printf("\n");

  const std::string manyLabel = std::to_string(kThreads) + " threads";
  const std::string many = "/512/threads:" + std::to_string(kThreads);
  std::printf("\n%-34s %10s %10s %8s\n", "512 samples, per call", "1 thread", manyLabel.c_str(), "ratio");
  auto threads = [&](const char* label, const std::string& key, double goal) {
    const double one = rep.Median(key + "/512/threads:1");
    const double all = rep.Median(key + many) * kThreads;
    std::printf("%-34s %10.1f %10.1f %8.2f", label, one, all, all / one);
    if (goal > 0 && !std::isnan(all / one)) std::printf("   goal <= %.2f: %s", goal, verdict(all / one <= goal));
    std::printf("\n");
  };
  threads("bundle", "BM_ProcessThreads/0", 1.5);
  threads("bundle, instances made on 1 thread", "BM_ProcessThreadsOneSetupThread/0", 0);
  threads("baseline (control)", "BM_ProcessThreads/1", 0);
  std::printf("%-34s %10.1f %10.1f %8.2f\n", "memcpy (control)", rep.Median("BM_MemcpyThreads/512/threads:1"),
              rep.Median("BM_MemcpyThreads" + many) * kThreads,
              rep.Median("BM_MemcpyThreads" + many) * kThreads / rep.Median("BM_MemcpyThreads/512/threads:1"));
}

int availableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return static_cast<int>(std::thread::hardware_concurrency());
  return CPU_COUNT(&set);
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* other = std::getenv("TESSEL_ABI_BENCH_BUNDLE"); other && *other) kTargetPaths[kBundle] = other;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const int cores = availableCores();
  std::printf("bundle: %s\nbaseline: %s\ncores available: %d (hardware threads: %u)\n", kTargetPaths[kBundle],
              kTargetPaths[kBaseline], cores, std::thread::hardware_concurrency());
  if (cores < kThreads) {
    std::printf("fewer than %d cores: the %d-thread figures measure time sharing, not the goal\n", kThreads,
                kThreads);
  }
  std::fflush(stdout);
  benchmark::AddCustomContext("cores_available", std::to_string(cores));
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printSummary(reporter);
  benchmark::Shutdown();
  releaseModules();
  return 0;
}
