// Lumavox's editor on the kit and a real window, under Xvfb (the display in
// TESSEL_TEST_DISPLAY, else DISPLAY), in one run:
//   - an idle tick (nothing changed: the pump's round trip, the panel's look
//     at the switches, no paint): goal at most 1.3× a bare GetInputFocus
//     round trip;
//   - a tick after a switch changed elsewhere: the panel follows it, paints
//     and presents the frame, at scale 1 (368 × 150) and 2 (736 × 300).
// The timer is driven by hand, as a host's run loop would call it.

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "plugins/spatial/lumavox/editor.h"
#include "plugins/spatial/lumavox/processor.h"
#include "plugins/spatial/lumavox/switches_testing.h"
#include "tessel/ui/editorkit/testing.h"

namespace {

using namespace tessel;

using lumavox::testing::switches;

void roundTrip(xcb_connection_t* c) { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

struct editor {
  xcb_connection_t* host = nullptr;
  uint32_t parent = 0;
  editorkit::testing::fakeHost side;
  std::shared_ptr<switches> access = std::make_shared<switches>();
  std::unique_ptr<plugin::EditorView> view;

  ~editor() {
    view.reset();
    if (host) xcb_disconnect(host);
  }

  // The editor at `scale`, attached to a parent of its size; an error text
  // on failure.
  std::string open(float scale) {
    host = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(host)) return "cannot connect to the X server";
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(host)).data;
    parent = xcb_generate_id(host);
    const auto w = static_cast<uint16_t>(368 * scale), h = static_cast<uint16_t>(150 * scale);
    xcb_create_window(host, XCB_COPY_FROM_PARENT, parent, screen->root, 0, 0, w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(host, parent);
    roundTrip(host);
    plugin::EditorContext ctx = side.context();
    ctx.Parameters = plugin::EditorParameters(access);
    view = lumavox::newLMXEditor(std::move(ctx));
    if (scale != 1) {
      if (Error err = dynamic_cast<plugin::ScalableEditor*>(view.get())->SetScaleFactor(scale)) return err.Message();
      if (Error err = view->Resize(view->InitialSize())) return err.Message();
    }
    if (Error err = view->Attach("X11EmbedWindowID", parent)) return err.Message();
    for (int i = 0; i < 10; ++i) side.tick();  // the first frames out
    return {};
  }
};

void BM_GetInputFocus(benchmark::State& state) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    state.SkipWithError("cannot connect to the X server");
    return;
  }
  for (auto _ : state) roundTrip(c);
  xcb_disconnect(c);
}

void BM_IdleTick(benchmark::State& state) {
  editor e;
  if (std::string err = e.open(1); !err.empty()) {
    state.SkipWithError(err.c_str());
    return;
  }
  for (auto _ : state) e.side.tick();
}

void BM_TickWithPaint(benchmark::State& state) {
  editor e;
  if (std::string err = e.open(static_cast<float>(state.range(0))); !err.empty()) {
    state.SkipWithError(err.c_str());
    return;
  }
  double v = 0;
  for (auto _ : state) {
    e.access->set(lumavox::kLeftSwitch, v);
    v = 1 - v;
    e.side.tick();
  }
}

constexpr int kRepetitions = 10;
BENCHMARK(BM_GetInputFocus)->Repetitions(kRepetitions)->ReportAggregatesOnly();
BENCHMARK(BM_IdleTick)->Repetitions(kRepetitions)->ReportAggregatesOnly();
BENCHMARK(BM_TickWithPaint)->Arg(1)->Arg(2)->Repetitions(kRepetitions)->ReportAggregatesOnly();

}  // namespace

int main(int argc, char** argv) {
  if (const char* d = std::getenv("TESSEL_TEST_DISPLAY")) setenv("DISPLAY", d, 1);
  if (!std::getenv("DISPLAY")) {
    std::fputs("editor_bench: no X display (run it under scripts/with-xvfb)\n", stderr);
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
