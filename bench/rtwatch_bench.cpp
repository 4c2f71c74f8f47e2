// What the real-time watch of tessel-host check (libtessel-rtwatch.so)
// costs. The binary links the library, so that it interposes here as it
// does when it is preloaded into the check's child.
//
//   - BM_WatchedProcess: the Lumavox bundle's process call (256 samples,
//     stereo) with and without the watch switched on around it, paired: the
//     two alternate every 1000 calls on the same buffers and the counters
//     give each one's time per call. Lumavox calls nothing the watch
//     interposes, so the difference is the cost of switching the watch on
//     and off when nothing is found.
//   - BM_UnwatchedMalloc, BM_UnwatchedMutex: what every other thread of the
//     process pays for an interposed malloc and free, or mutex lock and
//     unlock, against the C library's own functions, paired the same way.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "tools/hostlib/instance.h"
#include "tools/hostlib/module.h"
#include "tools/hostlib/processing.h"
#include "tools/rtwatch/rtwatch.h"

namespace {

using Clock = std::chrono::steady_clock;
using tessel::host::Instance;
using tessel::host::Module;
using tessel::host::Processing;

constexpr int kBlock = 256;
constexpr int kRound = 1000;

struct Lumavox {
  std::shared_ptr<Module> module;
  std::unique_ptr<Instance> instance;
  std::unique_ptr<Processing> processing;
};

Lumavox* lumavox() {
  static Lumavox* l = [] {
    auto* v = new Lumavox;
    auto m = Module::Load(TESSEL_LUMAVOX_BUNDLE);
    if (!m) {
      std::fprintf(stderr, "cannot load Lumavox: %s\n", m.error().Message().c_str());
      std::exit(1);
    }
    v->module = *m;
    auto in = Instance::CreateFirst(v->module);
    if (!in) std::exit(1);
    v->instance = std::move(*in);
    tessel::host::ProcessingOptions o;
    o.maxSamplesPerBlock = kBlock;
    auto p = Processing::Start(*v->instance, o);
    if (!p) std::exit(1);
    v->processing = std::move(*p);
    return v;
  }();
  return l;
}

// Times `round` calls of f, in nanoseconds.
template <class F>
double timed(F&& f) {
  Clock::time_point t0 = Clock::now();
  for (int i = 0; i < kRound; ++i) f();
  return std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
}

// Runs a and b alternately, kRound calls each per iteration, and reports
// their times per call as counters.
template <class A, class B>
void paired(benchmark::State& state, const char* aName, A&& a, const char* bName, B&& b) {
  double ta = 0, tb = 0;
  for (auto _ : state) {
    ta += timed(a);
    tb += timed(b);
  }
  double calls = static_cast<double>(state.iterations()) * kRound;
  state.counters[aName] = benchmark::Counter(ta / calls);
  state.counters[bName] = benchmark::Counter(tb / calls);
  state.counters["ratio"] = benchmark::Counter(tb / ta);
}

void BM_WatchedProcess(benchmark::State& state) {
  Processing& p = *lumavox()->processing;
  if (tesselRtwatchRead() == nullptr) state.SkipWithError("the watch is not linked");
  paired(
      state, "plain_ns",
      [&] {
        p.SetCallHooks({});
        benchmark::DoNotOptimize(p.Process(kBlock));
      },
      "watched_ns",
      [&] {
        p.SetCallHooks({tesselRtwatchBegin, tesselRtwatchEnd});
        benchmark::DoNotOptimize(p.Process(kBlock));
      });
  p.SetCallHooks({});
  const tesselRtwatchState* s = tesselRtwatchRead();
  uint64_t seen = 0;
  for (uint64_t c : s->counts) seen += c;
  if (seen != 0) state.SkipWithError("the watch saw calls in Lumavox's process");
}
BENCHMARK(BM_WatchedProcess)->Repetitions(5)->ReportAggregatesOnly(true);

// The C library's own functions, past the watch.
template <class F>
F libcFunction(const char* name) {
  static void* libc = ::dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
  return reinterpret_cast<F>(::dlsym(libc, name));
}

void BM_UnwatchedMalloc(benchmark::State& state) {
  auto libcMalloc = libcFunction<void* (*)(size_t)>("malloc");
  auto libcFree = libcFunction<void (*)(void*)>("free");
  void* (*volatile viaWatch)(size_t) = std::malloc;
  paired(
      state, "libc_ns",
      [&] {
        void* p = libcMalloc(64);
        benchmark::DoNotOptimize(p);
        libcFree(p);
      },
      "watch_ns",
      [&] {
        void* p = viaWatch(64);
        benchmark::DoNotOptimize(p);
        std::free(p);
      });
}
BENCHMARK(BM_UnwatchedMalloc)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_UnwatchedMutex(benchmark::State& state) {
  auto libcLock = libcFunction<int (*)(pthread_mutex_t*)>("pthread_mutex_lock");
  auto libcUnlock = libcFunction<int (*)(pthread_mutex_t*)>("pthread_mutex_unlock");
  static pthread_mutex_t mu = PTHREAD_MUTEX_INITIALIZER;
  paired(
      state, "libc_ns",
      [&] {
        libcLock(&mu);
        libcUnlock(&mu);
      },
      "watch_ns",
      [&] {
        pthread_mutex_lock(&mu);
        pthread_mutex_unlock(&mu);
      });
}
BENCHMARK(BM_UnwatchedMutex)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
