// The X11 window against bare libxcb calls on the same connection, in one
// run, under Xvfb (the display in TESSEL_TEST_DISPLAY, else DISPLAY). Goals:
//   - an idle pump (nothing queued): ≤ 1.3× a bare GetInputFocus round trip;
//   - presenting a 368 × 150 frame (conversion and PutImage, up to the next
//     round trip): ≤ 1.5× a bare PutImage of already converted bytes with
//     the same round trip.

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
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

constexpr int kRepetitions = 10;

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

// Each pair of benchmarks runs the same loop, the window's call and the
// bare one in turn, and each times only its own half: round trips drift
// with the machine's load, and this way both sides of a ratio see the
// same drift.
using clock = std::chrono::steady_clock;

void idlePump() {
  if (setup->win->Pump(256) != 0) std::abort();  // nothing may be queued
}

void bareRoundTrip() { roundTrip(setup->x->d->conn); }

void present() {
  if (setup->win->Present(setup->frame)) std::abort();
  roundTrip(setup->x->d->conn);
}

void barePutImage() {
  native::x11Window* x = setup->x;
  xcb_connection_t* c = x->d->conn;
  xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, x->id, x->gc, 368, 150, 0, 0, 0, x->d->depth,
                static_cast<uint32_t>(setup->converted.size()), setup->converted.data());
  roundTrip(c);
}

// Every timed call, in microseconds: on a shared machine a few calls in
// ten wait far longer for the server than the rest, and those dominate a
// mean; the median per call is the typical cost.
template <void (*Timed)()>
std::vector<double>& samples() {
  static std::vector<double> s;
  return s;
}

template <void (*Timed)()>
double medianOf() {
  std::vector<double>& s = samples<Timed>();
  if (s.empty()) return NAN;
  std::nth_element(s.begin(), s.begin() + static_cast<ptrdiff_t>(s.size() / 2), s.end());
  return s[s.size() / 2];
}

template <void (*Timed)(), void (*Other)()>
void alternate(benchmark::State& state) {
  std::vector<double>& out = samples<Timed>();
  for (auto _ : state) {
    Other();
    const auto t0 = clock::now();
    Timed();
    const double seconds = std::chrono::duration<double>(clock::now() - t0).count();
    state.SetIterationTime(seconds);
    out.push_back(seconds * 1e6);
  }
}

void BM_RoundTrip(benchmark::State& s) { alternate<bareRoundTrip, idlePump>(s); }
void BM_IdlePump(benchmark::State& s) { alternate<idlePump, bareRoundTrip>(s); }
void BM_BarePutImage(benchmark::State& s) { alternate<barePutImage, present>(s); }
void BM_Present(benchmark::State& s) { alternate<present, barePutImage>(s); }

#define TESSEL_REPS \
  ->UseManualTime()->Repetitions(kRepetitions)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond)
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
  const struct {
    const char* label;
    const char* bench;
    const char* bare;
    double perCall, perCallBare;
    double goal;
  } rows[] = {
      {"idle pump / round trip", "BM_IdlePump", "BM_RoundTrip", medianOf<idlePump>(), medianOf<bareRoundTrip>(), 1.3},
      {"present 368x150 / PutImage", "BM_Present", "BM_BarePutImage", medianOf<present>(), medianOf<barePutImage>(),
       1.5},
  };
  std::printf("\nSummary, microseconds: medians of single calls (all repetitions), then the medians of the %d\n"
              "repetitions' means, which include the calls that waited long for the server (NaN: not run)\n",
              kRepetitions);
  std::printf("%-28s %9s %9s %7s %6s  | %9s %9s %7s\n", "case", "window", "bare", "ratio", "goal", "mean win",
              "mean bare", "ratio");
  for (const auto& r : rows) {
    const double t = rep.Median(r.bench), b = rep.Median(r.bare);
    const double ratio = r.perCall / r.perCallBare;
    std::printf("%-28s %9.2f %9.2f %7.2f %6.2f %-6s | %9.2f %9.2f %7.2f\n", r.label, r.perCall, r.perCallBare, ratio,
                r.goal, ratio <= r.goal ? "met" : "MISSED", t, b, t / b);
  }
}

}  // namespace

int main(int argc, char** argv) {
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
