#pragma once

// What tessel-host check prints and writes: one line per check, the
// summary line, and the same as JSON.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/tessel-host/check.h"

namespace tessel::host::cli::check {

struct CheckLine {
  std::string group;
  std::string title;
  Status status = Status::Pass;
  std::string detail;
  std::vector<std::pair<std::string, std::string>> texts;
  std::vector<std::pair<std::string, double>> numbers;
  std::vector<std::pair<std::string, uint64_t>> functions;
  std::vector<Frame> stack;
};

struct GroupRun {
  std::string name;
  double seconds = 0;
  // How the group's process ended: "finished", "crashed with SIGSEGV", ...
  std::string end;
  // What it wrote on its standard output and error (the plug-in's own
  // messages), the last part of it.
  std::string output;
};

struct RunReport {
  std::string bundle;
  std::string module;
  int64_t classIndex = -1;
  std::string className;
  std::string cid;
  std::vector<CheckLine> checks;
  std::vector<GroupRun> groups;

  int Count(Status s) const;
};

// "PASS group: title -- detail" (without " -- " when there is no detail).
std::string LineText(const CheckLine& c);
// "N passed, M failed", and ", K warnings" when there are some.
std::string SummaryText(const RunReport& r);
// The whole report as a JSON document.
std::string JsonText(const RunReport& r);

}  // namespace tessel::host::cli::check
