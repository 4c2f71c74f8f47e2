// A panel of controls (tessel/ui/controls), 480 × 240 logical units with
// six controls (three knobs, two switches and a stereo meter) and a title:
//   - BM_PaintPanel/1 and /2: one paint of the whole panel at scale 1
//     (480 × 240) and 2 (960 × 480) against filling the same frame with
//     one colour; each round times both, one after the other, and the
//     counters are the rounds' medians (paint_us, fill_us, ratio);
//   - BM_IdleTick against BM_RoundTrip: the host's timer tick of the panel
//     in a real window on the X server (the display in TESSEL_TEST_DISPLAY,
//     else DISPLAY) with nothing changed (the pump's round trip, every
//     control following its parameter or feed, no paint), against a bare
//     GetInputFocus round trip; the two alternate, each timing only its own
//     half, and the summary gives the ratio of the means and of the
//     medians. Goal: at most 1.3;
//   - BM_IdleTickWithoutServer: the same tick over a fake window, what the
//     kit and the controls add to the round trip.
// Without a display the tick pair reports an error and the paint runs.

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/paint_rounds.h"
#include "tessel/feed/levels.h"
#include "tessel/ui/controls/fake_params_test.h"
#include "tessel/ui/controls/knob.h"
#include "tessel/ui/controls/label.h"
#include "tessel/ui/controls/meter.h"
#include "tessel/ui/controls/panel.h"
#include "tessel/ui/controls/switch.h"
#include "tessel/ui/editorkit/testing.h"

namespace {

using namespace tessel;
using controls::testing::fakeInstance;
using draw::Rect;
using Clock = std::chrono::steady_clock;

// The panel: what a small product's editor holds.
struct bench {
  std::shared_ptr<fakeInstance> instance = std::make_shared<fakeInstance>();
  feed::Levels levels{2};
  std::shared_ptr<controls::Panel> panel = std::make_shared<controls::Panel>(plugin::EditorSize{480, 240});
  editorkit::testing::fakeHost host;
  std::unique_ptr<plugin::EditorView> view;

  bench() {
    using namespace controls;
    panel->Add<Section>(Rect{12, 40, 456, 188});
    panel->Add<Label>("Six controls", Rect{16, 8, 300, 26}, LabelOptions{.Role = TextRole::Title});
    panel->Add<Knob>(testing::kGain, Rect{24, 52, 100, 112});
    panel->Add<Knob>(testing::kMode, Rect{128, 52, 100, 112});
    panel->Add<Knob>(testing::kLocked, Rect{232, 52, 100, 112}, KnobOptions{.Origin = 0.5});
    panel->Add<Switch>(testing::kMute, Rect{40, 180, 120, 28});
    panel->Add<Switch>(testing::kMute, Rect{200, 180, 120, 28}, SwitchOptions{.Label = "Again"});
    panel->Add<Meter>(levels.NewReader(), Rect{372, 48, 84, 172},
                      MeterOptions{.Label = "Out", .Channels = {"L", "R"}});
  }
  plugin::EditorContext context() {
    plugin::EditorContext ctx = host.context();
    ctx.Parameters = plugin::EditorParameters(instance);
    return ctx;
  }
  // Feeds the meter a block at the level.
  void publish(float level) {
    std::vector<float> l(64, level), r(64, level * 0.5f);
    const std::span<float> chans[2] = {l, r};
    levels.Publish(chans, 64);
  }
};

using tessel::bench::median;

void BM_PaintPanel(benchmark::State& state) {
  const double scale = static_cast<double>(state.range(0));
  editorkit::testing::fakeWindows windows;
  bench b;
  auto v = controls::New(b.context(), b.panel);
  if (!v) {
    state.SkipWithError(v.error().Message().c_str());
    return;
  }
  b.view = std::move(*v);
  if (b.view->Attach("X11EmbedWindowID", 1)) {
    state.SkipWithError("attach failed");
    return;
  }
  editorkit::Frame frame{image::RGBA(int32_t(480 * scale), int32_t(240 * scale)), {480, 240}, scale, scale};
  tessel::bench::paintRounds rounds;
  float level = 0.3f;
  for (auto _ : state) {
    // The values and the meter move, as they do while audio plays.
    level = level > 0.9f ? 0.3f : level + 0.01f;
    b.instance->set(controls::testing::kGain, level);
    b.publish(level);
    b.host.tick();  // the panel follows (the fake window does not paint)
    rounds.round([&] { b.panel->Paint(frame); },
                 [&] { image::Fill(frame.RGBA, frame.RGBA.Bounds(), image::Color{0x2b, 0x2e, 0x33, 255}); });
  }
  rounds.report(state);
}
BENCHMARK(BM_PaintPanel)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The same idle tick over the kit's fake window, without a server: what
// the kit and the controls themselves cost in it (every control following
// its parameter or feed, nothing changed, no paint).
void BM_IdleTickWithoutServer(benchmark::State& state) {
  editorkit::testing::fakeWindows windows;
  bench b;
  auto v = controls::New(b.context(), b.panel);
  if (!v || (*v)->Attach("X11EmbedWindowID", 1)) {
    state.SkipWithError("attach failed");
    return;
  }
  b.view = std::move(*v);
  for (int i = 0; i < 20; ++i) b.host.tick();
  const int presents = windows.last().presents;
  for (auto _ : state) b.host.tick();
  if (windows.last().presents != presents) state.SkipWithError("an idle tick painted");
}
BENCHMARK(BM_IdleTickWithoutServer)->Unit(benchmark::kMicrosecond);

// The panel in a real window, for the idle tick.
struct windowed {
  xcb_connection_t* conn = nullptr;
  bench b;
  std::string error;

  windowed() {
    conn = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(conn)) {
      error = "cannot connect to the X server";
      return;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
    const uint32_t parent = xcb_generate_id(conn);
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, parent, screen->root, 0, 0, 480, 240, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(conn, parent);
    roundTrip();
    auto v = controls::New(b.context(), b.panel);
    if (!v) {
      error = v.error().Message();
      return;
    }
    b.view = std::move(*v);
    if (Error err = b.view->Attach("X11EmbedWindowID", parent)) {
      error = err.Message();
      return;
    }
    for (int i = 0; i < 20; ++i) b.host.tick();  // the first frames out, the meter at rest
  }
  ~windowed() {
    b.view.reset();
    if (conn) xcb_disconnect(conn);
  }
  void roundTrip() { std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr)); }
};

windowed* shared = nullptr;
std::vector<double> tickTimes, tripTimes;

template <bool Tick>
void alternate(benchmark::State& state) {
  if (!shared || !shared->error.empty()) {
    state.SkipWithError(shared ? shared->error.c_str() : "no X display");
    return;
  }
  std::vector<double>& out = Tick ? tickTimes : tripTimes;
  for (auto _ : state) {
    if (Tick) {
      shared->roundTrip();
    } else {
      shared->b.host.tick();
    }
    const auto t0 = Clock::now();
    if (Tick) {
      shared->b.host.tick();
    } else {
      shared->roundTrip();
    }
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    state.SetIterationTime(s);
    out.push_back(s * 1e6);
  }
}
void BM_RoundTrip(benchmark::State& s) { alternate<false>(s); }
void BM_IdleTick(benchmark::State& s) { alternate<true>(s); }
BENCHMARK(BM_RoundTrip)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IdleTick)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

double mean(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x;
  return v.empty() ? NAN : s / static_cast<double>(v.size());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const char* display = std::getenv("TESSEL_TEST_DISPLAY");
  if (display && *display) setenv("DISPLAY", display, 1);
  if (std::getenv("DISPLAY")) shared = new windowed;
  benchmark::RunSpecifiedBenchmarks();
  if (!tickTimes.empty() && !tripTimes.empty()) {
    const double ratio = mean(tickTimes) / mean(tripTimes);
    std::printf("\nidle tick / round trip, mean of single calls: %.1f / %.1f us = %.2f (goal 1.3: %s)\n",
                mean(tickTimes), mean(tripTimes), ratio, ratio <= 1.3 ? "met" : "MISSED");
    const auto quartile = [](std::vector<double> v) {
      std::sort(v.begin(), v.end());
      return v[v.size() / 4];
    };
    std::printf("  medians: %.1f / %.1f us = %.2f; lower quartiles: %.1f / %.1f us = %.2f\n", median(tickTimes),
                median(tripTimes), median(tickTimes) / median(tripTimes), quartile(tickTimes), quartile(tripTimes),
                quartile(tickTimes) / quartile(tripTimes));
  }
  delete shared;
  benchmark::Shutdown();
  return 0;
}
