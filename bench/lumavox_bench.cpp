// The product's audio routine against copying the same samples with memcpy.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "plugins/spatial/lumavox/processor.h"

namespace {

struct Stereo {
  explicit Stereo(size_t n) : inL(n, 0.5f), inR(n, -0.5f), outL(n), outR(n) {}
  std::vector<float> inL, inR, outL, outR;
};

void BM_LumavoxProcessAudio(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  lumavox::processor p;
  auto ctx = tessel::process::NewContext(static_cast<int32_t>(n), p.GetParameters());
  Stereo s(n);
  tessel::process::Channel ins[] = {s.inL, s.inR};
  tessel::process::Channel outs[] = {s.outL, s.outR};
  ctx->Input = ins;
  ctx->Output = outs;
  ctx->SetNumSamples(static_cast<int64_t>(n));
  // Buffers, context and processor are set up once outside the loop, and no parameter change is
  // added between blocks, so only ProcessAudio is timed, on the same input each time.
  for (auto _ : state) {
    p.ProcessAudio(*ctx);
    benchmark::DoNotOptimize(s.outL.data());
    benchmark::DoNotOptimize(s.outR.data());
    benchmark::ClobberMemory();
  }
  // Both channels count, so n = 512 gives 1024 items per iteration, the same as in the memcpy
  // baseline, which makes the two item rates directly comparable.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(2 * n));
}

void BM_MemcpyBaseline(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  Stereo s(n);
  for (auto _ : state) {
    std::memcpy(s.outL.data(), s.inL.data(), n * sizeof(float));
    std::memcpy(s.outR.data(), s.inR.data(), n * sizeof(float));
    benchmark::DoNotOptimize(s.outL.data());
    benchmark::DoNotOptimize(s.outR.data());
    // Together with the escaped output pointers this makes the compiler treat the copied samples
    // as read; without it the repeated identical copies could be optimised away.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(2 * n));
}

BENCHMARK(BM_MemcpyBaseline)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_LumavoxProcessAudio)->Arg(64)->Arg(512)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
