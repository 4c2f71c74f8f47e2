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
  xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, x->id, x->gc, 368, 150, 0, 0, 0, x->d->visual.Depth,
                static_cast<uint32_t>(setup->converted.size()), setup->converted.data());
  roundTrip(c);
}

// Every timed call, in microseconds. On a virtual machine the times of
// single round trips fall in two groups: the reply arrives while the CPU
// is still awake, or after it went idle and had to be woken. A median can
// then land in different groups for the two sides of a ratio; the lower
// quartile (the call's own cost) and the mean over all calls (both sides
// meet the same mix) compare like with like.
template <void (*Timed)()>
std::vector<double>& samples() {
  static std::vector<double> s;
  return s;
}

struct Spread {
  double q25 = NAN, q50 = NAN, mean = NAN;
};

template <void (*Timed)()>
Spread spreadOf() {
  std::vector<double> s = samples<Timed>();
  Spread out;
  if (s.empty()) return out;
  std::sort(s.begin(), s.end());
  out.q25 = s[s.size() / 4];
  out.q50 = s[s.size() / 2];
  double sum = 0;
  for (double v : s) sum += v;
  out.mean = sum / static_cast<double>(s.size());
  return out;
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

void printSummary() {
  const struct {
    const char* label;
    Spread window, bare;
    double goal;
  } rows[] = {
      {"idle pump / round trip", spreadOf<idlePump>(), spreadOf<bareRoundTrip>(), 1.3},
      {"present 368x150 / PutImage", spreadOf<present>(), spreadOf<barePutImage>(), 1.5},
  };
  std::printf("\nSummary of single calls over all repetitions, microseconds (window / bare = ratio)\n");
  std::printf("%-28s %-22s %-22s %-22s %s\n", "case", "lower quartile", "median", "mean", "goal on the mean");
  for (const auto& r : rows) {
    auto cell = [](double a, double b) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.1f/%.1f = %.2f", a, b, a / b);
      return std::string(buf);
    };
    const double ratio = r.window.mean / r.bare.mean;
    std::printf("%-28s %-22s %-22s %-22s %.2f %s\n", r.label, cell(r.window.q25, r.bare.q25).c_str(),
                cell(r.window.q50, r.bare.q50).c_str(), cell(r.window.mean, r.bare.mean).c_str(), r.goal,
                ratio <= r.goal ? "met" : "MISSED");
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
  std::printf("display %s, visual depth %d, %d bits per pixel\n", display, setup->x->d->visual.Depth,
              setup->x->d->visual.BitsPerPixel);
  benchmark::RunSpecifiedBenchmarks();
  printSummary();
  setup->win->Close();
  xcb_disconnect(setup->host);
  benchmark::Shutdown();
  return 0;
}
