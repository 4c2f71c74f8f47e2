// Painting the Lumavox panel: at scale 1 straight into the frame, at scale 2
// through a logical image scaled by nearest neighbour; against copying a
// frame's worth of bytes as the floor.
#include <benchmark/benchmark.h>

#include <cstring>

#include "plugins/spatial/lumavox/paint.h"

namespace {

void BM_PaintLMX(benchmark::State& state) {
  const auto scale = static_cast<int32_t>(state.range(0));
  tessel::image::RGBA frame(lumavox::lmxWidth * scale, lumavox::lmxHeight * scale);
  const lumavox::checkboxMarks marks{{true, true}};
  // One box focused (tile and ring), the other with its mark.
  lumavox::paintLMX(frame, marks, lumavox::noCheckbox, 0);
  for (auto _ : state) {
    lumavox::paintLMX(frame, marks, lumavox::noCheckbox, 0);
    benchmark::DoNotOptimize(frame.Pix().data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(frame.Pix().size()));
}
BENCHMARK(BM_PaintLMX)->Arg(1)->Arg(2);

void BM_CopyFrameBaseline(benchmark::State& state) {
  const auto scale = static_cast<int32_t>(state.range(0));
  tessel::image::RGBA src(lumavox::lmxWidth * scale, lumavox::lmxHeight * scale);
  tessel::image::RGBA dst(lumavox::lmxWidth * scale, lumavox::lmxHeight * scale);
  for (auto _ : state) {
    std::memcpy(dst.Pix().data(), src.Pix().data(), src.Pix().size());
    benchmark::DoNotOptimize(dst.Pix().data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(dst.Pix().size()));
}
BENCHMARK(BM_CopyFrameBaseline)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
