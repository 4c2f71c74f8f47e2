// Factory programs on the audio path. Through the binary interface: one
// process call of 512 samples of the programs probe with nothing pending,
// with a selection pending from the controller (the call loads it), and with
// the host's program automation inside the block. Directly: the pending
// check every processed block makes, with nothing pending.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <span>

#include "tessel/param/registry.h"
#include "tessel/plugin/processor.h"
#include "tessel/process/context.h"
#include "tessel/runtime/programs.h"
#include "tools/hostlib/instance.h"
#include "tools/hostlib/module.h"
#include "tools/hostlib/processing.h"

namespace {

using namespace tessel;
using Clock = std::chrono::steady_clock;

constexpr vst3::ParamID kProgramParam = 100;  // the probe's program parameter
constexpr int32_t kBlock = 512;

// A programs-probe instance with processing running.
struct probeHost {
  std::shared_ptr<host::Module> module;
  std::unique_ptr<host::Instance> instance;
  std::unique_ptr<host::Processing> processing;

  bool open(benchmark::State& state) {
    auto m = host::Module::Load(TESSEL_PROGRAMS_BUNDLE);
    if (!m) {
      state.SkipWithError("cannot load the programs probe");
      return false;
    }
    module = *m;
    auto in = host::Instance::CreateFirst(module);
    if (!in) {
      state.SkipWithError("cannot create an instance");
      return false;
    }
    instance = std::move(*in);
    host::ProcessingOptions o;
    o.maxSamplesPerBlock = kBlock;
    auto p = host::Processing::Start(*instance, o);
    if (!p) {
      state.SkipWithError("cannot start processing");
      return false;
    }
    processing = std::move(*p);
    return true;
  }
  ~probeHost() {
    processing.reset();
    instance.reset();
  }

  void select(int32_t program) {
    vst3::IEditController* ec = instance->Controller();
    ec->lpVtbl->setParamNormalized(ec, kProgramParam, program / 3.0);
  }
};

void BM_ProcessNothingPending(benchmark::State& state) {
  probeHost h;
  if (!h.open(state)) return;
  for (auto _ : state) benchmark::DoNotOptimize(h.processing->Process(kBlock));
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_ProcessNothingPending);

// Only the process call is timed; the controller's selection before it is
// not.
void BM_ProcessPendingSelection(benchmark::State& state) {
  probeHost h;
  if (!h.open(state)) return;
  int32_t program = 0;
  for (auto _ : state) {
    program = (program + 1) % 4;
    h.select(program);
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(h.processing->Process(kBlock));
    const auto t1 = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_ProcessPendingSelection)->UseManualTime();

// The same timing with nothing pending, for comparison with the one above.
void BM_ProcessNothingPendingTimedAlike(benchmark::State& state) {
  probeHost h;
  if (!h.open(state)) return;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(h.processing->Process(kBlock));
    const auto t1 = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_ProcessNothingPendingTimedAlike)->UseManualTime();

// Host automation selects another program at sample 256 of every block: the
// block is split in two and the program is loaded between the halves.
void BM_ProcessProgramAutomation(benchmark::State& state) {
  probeHost h;
  if (!h.open(state)) return;
  int32_t program = 0;
  for (auto _ : state) {
    program = (program + 1) % 4;
    h.processing->InputChanges().AddPoint(kProgramParam, kBlock / 2, program / 3.0);
    benchmark::DoNotOptimize(h.processing->Process(kBlock));
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_ProcessProgramAutomation);

class benchProvider final : public plugin::FactoryProgramProvider {
 public:
  plugin::FactoryProgramList FactoryPrograms() override {
    plugin::FactoryProgramList l;
    l.ID = 0;
    l.Name = "Bench";
    l.ParameterID = 1;
    l.Names = {"A", "B", "C", "D"};
    return l;
  }
  void ApplyFactoryProgram(int32_t) override {}
};

// The pending check at the start of a block while processing runs and
// nothing is pending: one atomic read.
void BM_ApplyPendingNothingPending(benchmark::State& state) {
  benchProvider provider;
  auto registry = std::make_shared<param::Registry>();
  auto programs = runtime::newFactoryPrograms(&provider, registry);
  if (!programs) {
    state.SkipWithError("newFactoryPrograms failed");
    return;
  }
  (*programs)->setRunning();
  const process::ParameterChange changes[] = {{1, 0.5, 64}, {7, 0.25, 128}};
  const std::span<const process::ParameterChange> block(changes);
  for (auto _ : state) {
    (*programs)->applyPending(block);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ApplyPendingNothingPending);

}  // namespace

BENCHMARK_MAIN();
