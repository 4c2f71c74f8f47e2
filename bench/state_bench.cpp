// Save and Load of whole registries; items are parameters, so the reported
// rate reads directly as time per parameter.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "tessel/core/io.h"
#include "tessel/param/builder.h"
#include "tessel/param/registry.h"
#include "tessel/state/manager.h"

namespace {

using namespace tessel;

// Ids run from 0 to n - 1 with titles P0, P1 and so on, so no two parameters share an id.
std::shared_ptr<param::Registry> makeRegistry(int64_t n) {
  auto reg = param::NewRegistry();
  for (int64_t i = 0; i < n; ++i) {
    auto p = param::New(static_cast<uint32_t>(i), std::string("P").append(std::to_string(i))).Build();
    // Values cycle through the whole normalized range: i = 0 gives 0.0, i = 999 gives 1.0, and i =
    // 1000 starts again at 0.0.
    p->SetNormalized(static_cast<double>(i % 1000) / 999.0);
    if (reg->Add({p})) std::abort();
  }
  return reg;
}

void BM_StateSave(benchmark::State& state) {
  const int64_t n = state.range(0);
  state::Manager m(makeRegistry(n));
  for (auto _ : state) {
    // A new writer for each pass, so the output starts empty instead of growing behind the last
    // save; its construction is part of the measured time.
    io::BytesWriter w;
    if (m.Save(w)) state.SkipWithError("save failed");
    benchmark::DoNotOptimize(w.Bytes().data());
  }
  state.SetItemsProcessed(n * static_cast<int64_t>(state.iterations()));
}

void BM_StateLoad(benchmark::State& state) {
  const int64_t n = state.range(0);
  state::Manager m(makeRegistry(n));
  io::BytesWriter w;
  if (m.Save(w)) std::abort();
  const std::vector<uint8_t> blob = w.Take();
  for (auto _ : state) {
    // The reader is built anew over the same saved bytes, so each load starts at their beginning.
    io::BytesReader r(blob);
    if (m.Load(r)) state.SkipWithError("load failed");
  }
  state.SetItemsProcessed(n * static_cast<int64_t>(state.iterations()));
  state.SetBytesProcessed(static_cast<int64_t>(blob.size()) * static_cast<int64_t>(state.iterations()));
}

BENCHMARK(BM_StateSave)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_StateLoad)->Arg(10)->Arg(1000)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
