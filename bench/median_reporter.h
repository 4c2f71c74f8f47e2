#pragma once

// The console output of a benchmark run, and the medians kept for the
// summary a benchmark prints after it: a run's median real time under
// "function/args" (plus "/threads:N" for threaded runs), and each of its
// counters' medians under that key and ":name". Benchmarks run with
// repetitions and aggregates; a key that did not run answers NaN.

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace tessel::bench {

class MedianReporter : public benchmark::ConsoleReporter {
 public:
  MedianReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred || r.run_type != Run::RT_Aggregate || r.aggregate_name != "median") continue;
      std::string key = r.run_name.function_name + "/" + r.run_name.args;
      if (!r.run_name.threads.empty()) key += "/" + r.run_name.threads;
      medians_[key] = r.GetAdjustedRealTime();
      for (const auto& [name, counter] : r.counters) medians_[key + ":" + name] = counter.value;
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

}  // namespace tessel::bench
