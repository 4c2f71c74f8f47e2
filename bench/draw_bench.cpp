// One paint of an editor-like scene on the drawing layer (480 × 240
// logical units, six controls with their text) at scale 1 and 2, against
// filling the same frame with one colour. Each round of BM_PaintScene times
// one paint and one fill on the same frame, one after the other, so the
// ratio holds on a loaded machine; its counters are the rounds' medians.
// The paint includes making the canvas over the frame, as a content's Paint
// does; the text is drawn with the compiled-in fonts.
//
// BM_ImageFrom is the one conversion between the two pixel layouts, which
// the layer makes when an image is prepared (never per paint): a frame's
// worth of RGBA into Cairo's premultiplied layout.
#include <benchmark/benchmark.h>

#include "bench/paint_rounds.h"
#include "tests/support/draw_scene.h"

namespace {

using namespace tessel;

const testing::DrawSceneFonts& fonts() {
  static const testing::DrawSceneFonts f{*draw::Font::Builtin(), *draw::Font::Builtin(draw::Weight::Bold)};
  return f;
}

void BM_PaintScene(benchmark::State& state) {
  const auto scale = static_cast<double>(state.range(0));
  image::RGBA frame(int32_t(testing::drawSceneWidth * scale), int32_t(testing::drawSceneHeight * scale));
  bench::paintRounds rounds;
  double level = 0.3;
  for (auto _ : state) {
    level = level > 0.9 ? 0.3 : level + 0.01;  // the knobs and meters move
    rounds.round(
        [&] {
          draw::Canvas c(frame, scale, scale);
          testing::PaintDrawScene(c, fonts(), level);
        },
        [&] { image::Fill(frame, frame.Bounds(), image::Color{0x1c, 0x1f, 0x24, 255}); });
  }
  rounds.report(state);
}
BENCHMARK(BM_PaintScene)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_ImageFrom(benchmark::State& state) {
  const auto scale = static_cast<int32_t>(state.range(0));
  image::RGBA src(testing::drawSceneWidth * scale, testing::drawSceneHeight * scale);
  image::Fill(src, src.Bounds(), image::Color{10, 20, 30, 200});
  for (auto _ : state) {
    auto img = draw::Image::From(src);
    benchmark::DoNotOptimize(img);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(src.Pix().size()));
}
BENCHMARK(BM_ImageFrom)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
