// The X11 window against bare libxcb calls on the same connection, in one
// run, under Xvfb (the display in TESSEL_TEST_DISPLAY, else DISPLAY). Goals:
//   - an idle pump (nothing queued): ≤ 1.3× a bare GetInputFocus round trip;
//   - presenting a 368 × 150 frame (conversion and PutImage, up to the next
//     round trip): ≤ 1.5× a bare PutImage of already converted bytes with
//     the same round trip.

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tessel/ui/native/x11_window.h"

namespace {

using namespace tessel;

constexpr int kRepetitions = 20;

struct Setup {
  xcb_connection_t* host = nullptr;
  uint32_t parent = 0;
  std::shared_ptr<native::Window> win;
  native::x11Window* x = nullptr;
  image::RGBA frame;
  std::vector<uint8_t> converted;
  std::string error;
};

Setup* setup = nullptr;

void roundTrip(xcb_connection_t* c) { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

bool makeSetup(const char* display) {
  setup = new Setup;
  setenv("DISPLAY", display, 1);
  setup->host = xcb_connect(display, nullptr);
  if (xcb_connection_has_error(setup->host)) {
    setup->error = std::string("cannot connect to ") + display;
    return false;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(setup->host)).data;
  setup->parent = xcb_generate_id(setup->host);
  xcb_create_window(setup->host, XCB_COPY_FROM_PARENT, setup->parent, screen->root, 0, 0, 400, 300, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_map_window(setup->host, setup->parent);
  roundTrip(setup->host);

  native::Options o;
  o.Size = {368, 150};
  o.Title = "bench";
  o.Input = native::InputKeyboard;
  o.Handler = [](native::Window&, const native::Event&) { return false; };
  auto r = native::openX11(setup->parent, std::move(o), &setup->x);
  if (!r) {
    setup->error = r.error().Message();
    return false;
  }
  setup->win = *r;
  for (int i = 0; i < 50 && setup->win->Pump(256) > 0; ++i) {
  }
  setup->frame = image::RGBA(368, 150);
  std::mt19937 rng(3);
  for (uint8_t& b : setup->frame.Pix()) b = static_cast<uint8_t>(rng());
  if (setup->win->Present(setup->frame)) {
    setup->error = "present failed";
    return false;
  }
  setup->converted = setup->x->frame;
  return true;
}

void BM_RoundTrip(benchmark::State& state) {
  xcb_connection_t* c = setup->x->d->conn;
  for (auto _ : state) roundTrip(c);
}

void BM_IdlePump(benchmark::State& state) {
  for (auto _ : state) {
    if (setup->win->Pump(256) != 0) state.SkipWithError("events arrived during an idle pump");
  }
}

void BM_BarePutImage(benchmark::State& state) {
  native::x11Window* x = setup->x;
  xcb_connection_t* c = x->d->conn;
  for (auto _ : state) {
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, x->id, x->gc, 368, 150, 0, 0, 0, x->d->depth,
                  static_cast<uint32_t>(setup->converted.size()), setup->converted.data());
    roundTrip(c);
  }
}

void BM_Present(benchmark::State& state) {
  xcb_connection_t* c = setup->x->d->conn;
  for (auto _ : state) {
    if (setup->win->Present(setup->frame)) state.SkipWithError("present failed");
    roundTrip(c);
  }
}

#define TESSEL_REPS ->Repetitions(kRepetitions)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_RoundTrip) TESSEL_REPS;
BENCHMARK(BM_IdlePump) TESSEL_REPS;
BENCHMARK(BM_BarePutImage) TESSEL_REPS;
BENCHMARK(BM_Present) TESSEL_REPS;

class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred || r.run_type != Run::RT_Aggregate || r.aggregate_name != "median") continue;
      medians_[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double Median(const std::string& key) const {
    auto it = medians_.find(key);
    return it == medians_.end() ? NAN : it->second;
  }

 private:
  std::map<std::string, double> medians_;
};

void printSummary(const MedianReporter& rep) {
  std::printf("\nSummary (medians of %d repetitions, microseconds; NaN: not run)\n", kRepetitions);
  std::printf("%-30s %10s %10s %8s %8s\n", "case", "window", "bare", "ratio", "goal");
  const struct {
    const char* label;
    const char* bench;
    const char* bare;
    double goal;
  } rows[] = {
      {"idle pump / round trip", "BM_IdlePump", "BM_RoundTrip", 1.3},
      {"present 368x150 / PutImage", "BM_Present", "BM_BarePutImage", 1.5},
  };
  for (const auto& r : rows) {
    const double t = rep.Median(r.bench), b = rep.Median(r.bare);
    std::printf("%-30s %10.2f %10.2f %8.2f %5.2f %s\n", r.label, t, b, t / b, r.goal,
                t / b <= r.goal ? "met" : "MISSED");
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Round trips drift with the machine's load: repetitions of the window
  // and the bare calls run interleaved, so that each ratio compares like
  // with like.
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave.data());
  argc = static_cast<int>(args.size());
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const char* display = std::getenv("TESSEL_TEST_DISPLAY");
  if (display == nullptr || *display == '\0') display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    std::fprintf(stderr, "x11 bench: set TESSEL_TEST_DISPLAY or DISPLAY (scripts/with-xvfb sets the first)\n");
    return 1;
  }
  if (!makeSetup(display)) {
    std::fprintf(stderr, "x11 bench: %s\n", setup->error.c_str());
    return 1;
  }
  std::printf("display %s, visual depth %d, %d bits per pixel\n", display, setup->x->d->depth,
              setup->x->d->visual.BitsPerPixel);
  MedianReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  printSummary(rep);
  setup->win->Close();
  xcb_disconnect(setup->host);
  benchmark::Shutdown();
  return 0;
}
