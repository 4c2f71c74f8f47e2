// The library calls the audio path makes: normalisation, registry lookups,
// parameter-change collection and sorting, event queues.
#include <benchmark/benchmark.h>

#include <memory>

#include "tessel/midi/event.h"
#include "tessel/param/builder.h"
#include "tessel/param/registry.h"
#include "tessel/process/context.h"

namespace {

using tessel::param::Parameter;

// Any number other than 0 and 1 gives the logarithmic kind, so the benchmarks below must keep
// their arguments within 0 to 2 for the figures to match their labels.
std::shared_ptr<Parameter> kind(int k) {
  switch (k) {
    case 0:
      return tessel::param::New(0, "Linear").Range(-12, 12).Build();
    case 1:
      return tessel::param::New(0, "Stepped").Range(0, 16).Steps(16).Build();
    default:
      return tessel::param::New(0, "Logarithmic").Range(20, 20000).Logarithmic(999).Build();
  }
}

void BM_Normalize(benchmark::State& state) {
  auto p = kind(static_cast<int>(state.range(0)));
  double x = p->Min;
  // About 997 steps cross the range, so the input differs from call to call: for -12 to 12 the
  // step is 24 / 997, roughly 0.024. The wrap below tests the next value before taking it, which
  // keeps x from passing Max.
  const double step = (p->Max - p->Min) / 997;
  for (auto _ : state) {
    benchmark::DoNotOptimize(p->Normalize(x));
    x = x + step > p->Max ? p->Min : x + step;
  }
}

void BM_Denormalize(benchmark::State& state) {
  auto p = kind(static_cast<int>(state.range(0)));
  double x = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(p->Denormalize(x));
    x = x + 0.001 > 1 ? 0 : x + 0.001;
  }
}

// Arguments: 0 linear, 1 stepped, 2 logarithmic.
BENCHMARK(BM_Normalize)->DenseRange(0, 2);
BENCHMARK(BM_Denormalize)->DenseRange(0, 2);

// The function-local static is built once even when eight benchmark threads arrive together, so
// they all read the same registry, holding IDs 0 to 63.
std::shared_ptr<tessel::param::Registry> sharedRegistry() {
  static auto reg = [] {
    auto r = tessel::param::NewRegistry();
    for (uint32_t id = 0; id < 64; ++id) (void)r->Add({tessel::param::New(id, "P").Build()});
    return r;
  }();
  return reg;
}

// One registry read from 1 and from 8 threads at once (the shared lock).
void BM_RegistryLookup(benchmark::State& state) {
  auto reg = sharedRegistry();
  uint32_t id = static_cast<uint32_t>(state.thread_index());
  for (auto _ : state) {
    benchmark::DoNotOptimize(reg->Find(id));
    // 7 shares no factor with 64, so a thread visits all 64 IDs before repeating (0, 7, ... 63,
    // then 70 & 63 = 6), and the mask keeps each lookup on a registered ID.
    id = (id + 7) & 63;
  }
}
BENCHMARK(BM_RegistryLookup)->Threads(1)->Threads(8)->UseRealTime();

void BM_CollectAndSort512Changes(benchmark::State& state) {
  auto ctx = tessel::process::NewContext(512, nullptr);
  for (auto _ : state) {
    ctx->ResetParameterChanges();
    // 16 queues of 32 points each, as a host delivers them: each queue in
    // offset order, the queues one after another.
    for (uint32_t q = 0; q < 16; ++q) {
      // Offsets i * 16 + q cover 0 to 511 once each. Queue 0 ends at 496 and queue 1 restarts at
      // 1, so the sort has 16 interleaved runs to merge.
      for (int64_t i = 0; i < 32; ++i) ctx->AddParameterChange(q, double(i) / 32, i * 16 + q);
    }
    ctx->SortParameterChanges();
    benchmark::DoNotOptimize(ctx->GetParameterChanges().data());
  }
  state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(BM_CollectAndSort512Changes);

void BM_EventQueueAdd128(benchmark::State& state) {
  tessel::midi::EventQueue q;
  for (auto _ : state) {
    q.Clear();
    // The last argument goes 0, 37, ... 481, then wraps to 6 at i = 14, so the events are not
    // added in ascending order; 37 being odd, the 128 values are all different.
    for (int i = 0; i < 128; ++i) q.Add(tessel::midi::NewNoteOn(0, uint8_t(i), 100, (i * 37) % 512));
    benchmark::DoNotOptimize(&q);
  }
  state.SetItemsProcessed(state.iterations() * 128);
}
BENCHMARK(BM_EventQueueAdd128);

}  // namespace

BENCHMARK_MAIN();
