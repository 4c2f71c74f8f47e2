#pragma once

// The parameters probe (tests/testmodule/params_probe.cpp) driven as a host
// drives it, for the benchmark that times how its costs grow with the
// parameter count (params_bench.cpp) and the program that counts their
// instructions under callgrind (params_count.cpp): instances at N
// parameters, the blocks' changes, and the units of work per parameter.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "tools/hostlib/instance.h"
#include "tools/hostlib/memory_stream.h"
#include "tools/hostlib/module.h"
#include "tools/hostlib/parameter_changes.h"
#include "tools/hostlib/processing.h"

namespace tessel::bench::params {

using host::Instance;
using host::Module;
using host::Processing;

inline constexpr int32_t kBlock = 512;
inline constexpr int32_t kChanges = 64;

// TESSEL_PARAMS_BENCH_BUNDLE=path measures another build of the probe (an
// earlier one, for figures before and after a change).
inline const char* bundlePath = TESSEL_PARAMS_BUNDLE;

inline std::shared_ptr<Module> probeModule(std::string& error) {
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
inline void useCount(int32_t n) { setenv("TESSEL_PARAMS_PROBE_COUNT", std::to_string(n).c_str(), 1); }

inline std::unique_ptr<Instance> makeInstance(int32_t n, std::string& error) {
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

inline Side openSide(int32_t n, bool process) {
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
inline constexpr const char* kProcessNames[] = {"process", "process 64 changes", "flush 64 changes",
                                         "process, every param twice", "flush of every param"};
inline constexpr bool isFlush(ProcessKind k) { return k == kFlush || k == kFlushEvery; }

// The parameters a block's 64 changes go to: spread over all N, or all on
// the one parameter at N = 1.
inline vst3::ParamID changedID(int32_t n, int32_t k) {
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
inline int32_t fillChanges(Side& s, ProcessKind kind) {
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

// Readies a side's processing for blocks of one kind: the audio buffers
// bound to `audio` (4 * kBlock + 64 samples, shared by both sides of a
// pair), the changes filled, a flush without buses; one block processed and
// checked to have reached the parameters. Returns the changes a block
// carries; on failure sets the side's error.
inline double prepareProcess(Side& s, ProcessKind kind, float* audio) {
  if (!s.error.empty()) return 0;
  Processing& p = *s.processing;
  for (int32_t c = 0; c < 2; ++c) {
    p.BindInput(0, c, audio + c * kBlock);
    p.BindOutput(0, c, audio + (2 + c) * kBlock + 32);
  }
  int32_t count = 0;
  if (kind != kNoChange) {
    count = fillChanges(s, kind);
    if (count == 0) {
      s.error = "the host's changes are full";
      return 0;
    }
  }
  if (isFlush(kind)) {
    vst3::ProcessData& d = p.Data();
    d.numInputs = d.numOutputs = 0;
    d.inputs = d.outputs = nullptr;
  }
  if (p.Process(isFlush(kind) ? 0 : kBlock) != vst3::kResultOk) {
    s.error = "process failed";
    return 0;
  }
  // The changes reached the parameters: the last one's value is there.
  double want = NAN;
  vst3::ParamID id = 0;
  if ((kind == kChangesSpread || kind == kFlush) && s.n >= kChanges) {
    id = changedID(s.n, kChanges - 1);
    want = ((kChanges - 1) % 3) / 2.0;
  } else if (kind == kEveryTwice || kind == kFlushEvery) {
    id = static_cast<vst3::ParamID>(s.n - 1);
    want = kind == kFlushEvery ? 0.25 : 0.75;
  }
  if (!std::isnan(want) && s.instance->GetNormalized(id) != want) {
    s.error = "a change was lost";
    return 0;
  }
  return count;
}

// What a host does when it sets up processing: setupProcessing, then
// setActive on and off again.
inline void setupAndActivate(Side& s) {
  vst3::IComponent* c = s.instance->Component();
  vst3::IAudioProcessor* ap = s.instance->Processor();
  vst3::ProcessSetup ps{vst3::kRealtime, vst3::kSample32, kBlock, 48000};
  benchmark::DoNotOptimize(ap->lpVtbl->setupProcessing(ap, &ps));
  benchmark::DoNotOptimize(c->lpVtbl->setActive(c, 1));
  benchmark::DoNotOptimize(c->lpVtbl->setActive(c, 0));
}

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
inline constexpr const char* kPerParamNames[] = {
    "insert (info, value, text)", "info", "value", "text", "component state save", "component state load",
    "controller state save", "controller state load", "program change"};

// One unit of a per-parameter measurement on one side: a walk over every
// parameter, a state saved or loaded, a program change.
struct perParamUnit {
  Side& s;
  PerParam what;
  host::Ref<host::MemoryStream> stream = host::MakeRef<host::MemoryStream>();
  int32_t program = 0;
  int32_t count = 0;       // the parameters a unit covers
  size_t stateBytes = 0;   // for a load: the state's size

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
      stateBytes = bytes->size();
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

}  // namespace tessel::bench::params
