#pragma once

// A paint timed against filling the same frame with one colour: each
// round times one paint and one fill, one after the other, so that their
// ratio holds on a loaded machine. The counters are the rounds' medians:
// paint_us, fill_us and ratio.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace tessel::bench {

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct paintRounds {
  std::vector<double> paint, fill, ratio;

  template <class Paint, class Fill>
  void round(Paint&& paintOnce, Fill&& fillOnce) {
    using clock = std::chrono::steady_clock;
    const auto t0 = clock::now();
    paintOnce();
    benchmark::ClobberMemory();
    const auto t1 = clock::now();
    fillOnce();
    benchmark::ClobberMemory();
    const auto t2 = clock::now();
    const double p = std::chrono::duration<double, std::micro>(t1 - t0).count();
    const double f = std::chrono::duration<double, std::micro>(t2 - t1).count();
    paint.push_back(p);
    fill.push_back(f);
    ratio.push_back(p / f);
  }

  void report(benchmark::State& state) const {
    state.counters["paint_us"] = median(paint);
    state.counters["fill_us"] = median(fill);
    state.counters["ratio"] = median(ratio);
  }
};

}  // namespace tessel::bench
