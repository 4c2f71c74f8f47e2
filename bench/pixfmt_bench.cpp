// Pixel conversion against memcpy of the same number of destination bytes,
// in one run. Goals:
//   - the common 32-bit layout at 1:1, 368 × 150 and 2944 × 1200: ≤ 1.5×;
//   - the same layout resampled 2×, 368 × 150 into 736 × 300: ≤ 2.5×;
//   - RGB 565 at 1:1, 368 × 150: reported.
// The fast layout also runs on each narrower instruction set (SSSE3, and
// the SSE2 baseline every x86-64 CPU has) for the CPUs that lack AVX2.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/median_reporter.h"
#include "tessel/ui/image/image.h"
#include "tessel/ui/pixfmt/isa.h"
#include "tessel/ui/pixfmt/pixfmt.h"

namespace {

using tessel::bench::MedianReporter;

using namespace tessel;

constexpr int kRepetitions = 10;

// The last three values are masks for red, green and blue: eight bits each here, and 5, 6 and 5
// bits in k565.
constexpr pixfmt::Visual kFast{24, 32, 32, false, 0xFF0000, 0xFF00, 0xFF};
constexpr pixfmt::Visual k565{16, 16, 32, false, 0xF800, 0x07E0, 0x001F};

// Fills every byte of the image, the fourth of each pixel included, from a generator with a fixed
// seed. Each run and each instruction set therefore converts the same pixels, and figures can be
// compared.
image::RGBA randomImage(int32_t w, int32_t h) {
  image::RGBA img(w, h);
  std::mt19937 rng(7);
  for (uint8_t& b : img.Pix()) b = static_cast<uint8_t>(rng());
  return img;
}

// The yardstick of every ratio: the argument is a size in bytes, chosen to equal the destination
// of one of the conversions below.
void BM_Memcpy(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> src(n, 1), dst(n);
  // DoNotOptimize and ClobberMemory make the compiler treat dst as read after each pass; without
  // them it could drop the copy as dead.
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), n);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

// The shared body of the conversion benchmarks. The four arguments are source width and height,
// then destination width and height; equal pairs give 1:1, and 368, 150, 736, 300 gives the 2×
// resampling. The source and buffer are made before the loop, so only ConvertWith is timed.
void convert(benchmark::State& state, pixfmt::Visual v, pixfmt::Isa isa) {
  const auto srcW = static_cast<int32_t>(state.range(0)), srcH = static_cast<int32_t>(state.range(1));
  const auto w = static_cast<int32_t>(state.range(2)), h = static_cast<int32_t>(state.range(3));
  const image::RGBA src = randomImage(srcW, srcH);
  std::vector<uint8_t> dst(static_cast<size_t>(v.Stride(w)) * static_cast<size_t>(h));
  for (auto _ : state) {
    // A true result means failure, and the run is then reported as an error instead of a time.
    if (pixfmt::ConvertWith(isa, v, dst, src, w, h, 0, h)) state.SkipWithError("convert failed");
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(dst.size()));
}

// BM_Fast and BM_565 use whatever BestIsa picks on this CPU, while the next two force their
// instruction set.
void BM_Fast(benchmark::State& s) { convert(s, kFast, pixfmt::BestIsa()); }
void BM_FastSSSE3(benchmark::State& s) { convert(s, kFast, pixfmt::Isa::SSSE3); }
void BM_FastBaseline(benchmark::State& s) { convert(s, kFast, pixfmt::Isa::Baseline); }
void BM_565(benchmark::State& s) { convert(s, k565, pixfmt::BestIsa()); }

// Starts with the arrow so that it can end a BENCHMARK chain. The microsecond unit has to agree
// with the heading that printSummary prints.
#define TESSEL_REPS ->Repetitions(kRepetitions)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond)

// The sizes are destination bytes: 368 * 150 * 4 = 220800, for example, which becomes the name
// BM_Memcpy/220800 that printSummary looks up. A size changed here must change in its rows too.
BENCHMARK(BM_Memcpy)->Arg(368 * 150 * 4)->Arg(2944 * 1200 * 4)->Arg(736 * 300 * 4)->Arg(368 * 150 * 2) TESSEL_REPS;
BENCHMARK(BM_Fast)->Args({368, 150, 368, 150})->Args({2944, 1200, 2944, 1200})->Args({368, 150, 736, 300})
    TESSEL_REPS;
BENCHMARK(BM_FastSSSE3)->Args({368, 150, 368, 150})->Args({2944, 1200, 2944, 1200})->Args({368, 150, 736, 300})
    TESSEL_REPS;
BENCHMARK(BM_FastBaseline)->Args({368, 150, 368, 150})->Args({2944, 1200, 2944, 1200})->Args({368, 150, 736, 300})
    TESSEL_REPS;
BENCHMARK(BM_565)->Args({368, 150, 368, 150}) TESSEL_REPS;

void printSummary(const MedianReporter& rep) {
  std::printf("\nSummary (medians of %d repetitions, microseconds per frame; NaN: not run)\n", kRepetitions);
  // Indexed by the numeric value of pixfmt::Isa, so the order and number of names must follow that
  // enum.
  const char* names[] = {"SSE2", "SSSE3", "AVX2"};
  std::printf("Convert picks: %s\n", names[static_cast<int>(pixfmt::BestIsa())]);
  std::printf("%-34s %10s %10s %8s %8s\n", "case", "convert", "memcpy", "ratio", "goal");
  // Pairs a conversion with the copy of equal destination size, both by full benchmark name. A
  // goal of 0 means the ratio is only reported.
  struct Row {
    const char* label;
    std::string bench, copy;
    double goal;
  };
  const Row rows[] = {
      {"fast 1:1 368x150", "BM_Fast/368/150/368/150", "BM_Memcpy/220800", 1.5},
      {"fast 1:1 2944x1200", "BM_Fast/2944/1200/2944/1200", "BM_Memcpy/14131200", 1.5},
      {"fast 2x 368x150 -> 736x300", "BM_Fast/368/150/736/300", "BM_Memcpy/883200", 2.5},
      {"  SSSE3 1:1 368x150", "BM_FastSSSE3/368/150/368/150", "BM_Memcpy/220800", 1.5},
      {"  SSSE3 1:1 2944x1200", "BM_FastSSSE3/2944/1200/2944/1200", "BM_Memcpy/14131200", 1.5},
      {"  SSSE3 2x 368x150 -> 736x300", "BM_FastSSSE3/368/150/736/300", "BM_Memcpy/883200", 2.5},
      {"  SSE2 1:1 368x150", "BM_FastBaseline/368/150/368/150", "BM_Memcpy/220800", 1.5},
      {"  SSE2 1:1 2944x1200", "BM_FastBaseline/2944/1200/2944/1200", "BM_Memcpy/14131200", 1.5},
      {"  SSE2 2x 368x150 -> 736x300", "BM_FastBaseline/368/150/736/300", "BM_Memcpy/883200", 2.5},
      {"RGB 565 1:1 368x150", "BM_565/368/150/368/150", "BM_Memcpy/110400", 0},
  };
  for (const Row& r : rows) {
    const double t = rep.Median(r.bench), c = rep.Median(r.copy);
    std::printf("%-34s %10.2f %10.2f %8.2f ", r.label, t, c, t / c);
    if (r.goal > 0) {
      // With medians of 30 for the conversion and 20 for the copy, the ratio is 1.50 and a goal of
      // 1.5 still counts as met.
      std::printf("%5.2f %s\n", r.goal, t / c <= r.goal ? "met" : "MISSED");
    } else {
      std::printf("%8s\n", "report");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Repetitions of conversions and copies run interleaved, so that a
  // change in the machine's load affects both sides of each ratio alike.
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  // Goes in ahead of the user's own arguments, so a contrary flag on the command line is parsed
  // later and wins. The vector holds a pointer into interleave, which must outlive the parsing.
  args.insert(args.begin() + 1, interleave.data());
  argc = static_cast<int>(args.size());
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  // Initialize has removed the flags it knows from argv, so anything left besides the program name
  // is a mistake and ends the run.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  MedianReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  printSummary(rep);
  benchmark::Shutdown();
  return 0;
}
