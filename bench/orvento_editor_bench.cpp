// Orvento's editor and meters, in the process (orvento_core):
//   - BM_EditorPaint/480 and /960: one paint of the editor at 480 × 240 and
//     960 × 480, the knobs and meters moving as they do while audio plays
//     (median per paint, and as a ratio to filling the same frame);
//   - BM_EditorTickWhilePlaying/480 and /960: a tick of the editor while
//     audio plays (the meters move, and only they are painted again);
//   - BM_Process/0 and /1: the processor's call at 512 samples with the
//     setting orvento_bench uses, without a meter reader (no editor open)
//     and with one reading both feeds (an editor open), in paired rounds
//     of 1000 calls each; the summary gives what the meters cost per call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "bench/paint_rounds.h"
#include "plugins/utility/orvento/editor.h"
#include "plugins/utility/orvento/editor_testing.h"
#include "plugins/utility/orvento/processor.h"
#include "tessel/ui/editorkit/testing.h"

namespace {

using namespace orvento;
using Clock = std::chrono::steady_clock;

using tessel::bench::median;

// A block of audio through the processor.
constexpr size_t kBlock = 512;
double sample(size_t i, size_t c) { return (c ? 0.3 : 0.6) * std::sin(0.031 * double(i) * double(c + 1)); }

void BM_EditorPaint(benchmark::State& state) {
  const int32_t width = static_cast<int32_t>(state.range(0));
  tessel::editorkit::testing::fakeWindows windows;
  tessel::editorkit::testing::fakeHost host;
  processor proc;
  testing::audioBlock a(proc, kBlock, sample);
  tessel::plugin::EditorContext ctx = testing::editorContext(host, proc);
  std::shared_ptr<tessel::controls::Panel> panel =
      newPanel(proc.InputLevels().NewReader(), proc.OutputLevels().NewReader());
  auto view = tessel::controls::New(std::move(ctx), panel, editorOptions());
  if (!view || (*view)->Attach("X11EmbedWindowID", 1)) {
    state.SkipWithError("the editor does not attach");
    return;
  }
  const double scale = width / 480.0;
  tessel::editorkit::Frame frame{tessel::image::RGBA(width, width / 2), kEditorSize, scale, scale};
  tessel::bench::paintRounds rounds;
  double gain = 0.6;
  for (auto _ : state) {
    gain = gain > 0.9 ? 0.6 : gain + 0.01;
    proc.Params().gain->SetNormalized(gain);
    a.run();
    host.tick();  // the panel follows: knobs, texts, meters
    rounds.round([&] { panel->Paint(frame); },
                 [&] { tessel::image::Fill(frame.RGBA, frame.RGBA.Bounds(), tessel::image::Color{20, 23, 28, 255}); });
  }
  rounds.report(state);
}
BENCHMARK(BM_EditorPaint)->Arg(480)->Arg(960)->Unit(benchmark::kMicrosecond);

// A tick of the editor in its kit over a fake window while audio plays:
// the meters follow the block since the last tick and the panel paints
// again what moved (the meters), not the whole editor. The fake window's
// present copies the frame.
void BM_EditorTickWhilePlaying(benchmark::State& state) {
  const int32_t width = static_cast<int32_t>(state.range(0));
  tessel::editorkit::testing::fakeWindows windows;
  tessel::editorkit::testing::fakeHost host;
  processor proc;
  testing::audioBlock a(proc, kBlock, sample);
  tessel::plugin::EditorContext ctx = testing::editorContext(host, proc);
  std::shared_ptr<tessel::controls::Panel> panel =
      newPanel(proc.InputLevels().NewReader(), proc.OutputLevels().NewReader());
  double now = 0;
  panel->SetClock([&now] { return now += 0.016; });  // a tick every 16 ms, as the kit's timer
  auto view = tessel::controls::New(std::move(ctx), panel, editorOptions());
  if (!view || (*view)->Resize({width, width / 2}) || (*view)->Attach("X11EmbedWindowID", 1)) {
    state.SkipWithError("the editor does not attach");
    return;
  }
  float level = 0.05f;
  for (auto _ : state) {
    state.PauseTiming();
    // A louder or softer block each time: the meters move on every tick.
    level = level > 0.9f ? 0.05f : level * 1.25f;
    for (size_t c = 0; c < 2; ++c) {
      for (size_t i = 0; i < a.n; ++i) a.in[c][i] = level * std::sin(0.031f * float(i) * float(c + 1));
    }
    a.run();
    state.ResumeTiming();
    host.tick();
  }
  const int painted = windows.last().presents;
  if (painted < static_cast<int>(state.iterations())) state.SkipWithError("the meters did not move on every tick");
}
BENCHMARK(BM_EditorTickWhilePlaying)->Arg(480)->Arg(960)->Unit(benchmark::kMicrosecond);

// Rounds of calls without and with the meters read, one after the other.
std::vector<double> plainRounds, meteredRounds;

void BM_Process(benchmark::State& state) {
  const bool metered = state.range(0) != 0;
  processor proc;
  const parameters& q = proc.Params();
  q.gain->SetPlain(-6);
  q.width->SetPlain(150);
  q.balance->SetPlain(25);
  q.invertL->SetPlain(1);
  testing::audioBlock a(proc, kBlock, sample);
  tessel::feed::LevelsReader in, out;
  if (metered) {
    in = proc.InputLevels().NewReader();
    out = proc.OutputLevels().NewReader();
  }
  constexpr int kRound = 1000;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int i = 0; i < kRound; ++i) a.run();
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / kRound;
    state.SetIterationTime(ns * kRound * 1e-9);
    (metered ? meteredRounds : plainRounds).push_back(ns);
    if (metered) {
      (void)in.Read();  // as an editor's tick would, now and then
      (void)out.Read();
    }
  }
}
BENCHMARK(BM_Process)->Arg(0)->Arg(1)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  if (!plainRounds.empty() && !meteredRounds.empty()) {
    const double plain = median(plainRounds), metered = median(meteredRounds);
    std::printf("\nprocess 512 samples, median per call: %.0f ns without a meter reader, %.0f ns with one"
                " (the meters cost %.0f ns, %.2fx)\n",
                plain, metered, metered - plain, metered / plain);
  }
  benchmark::Shutdown();
  return 0;
}
