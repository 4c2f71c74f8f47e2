#pragma once

// Running `tessel-host check` in black-box tests: the faults of the faulty
// module switched on for one run, the output split into its check lines
// and its summary, and the JSON file of a run.

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host_editor_run.h"

namespace tessel::testing {

// Every fault variable of the faulty module.
inline const std::vector<std::string>& FaultVariables() {
  static const std::vector<std::string> all = {
      "TESSEL_FAULTY_ALLOCATE", "TESSEL_FAULTY_LOCK", "TESSEL_FAULTY_WRITE",     "TESSEL_FAULTY_SLEEP",
      "TESSEL_FAULTY_STATE_CRASH", "TESSEL_FAULTY_HANG", "TESSEL_FAULTY_NAN",    "TESSEL_FAULTY_DENORMAL",
      "TESSEL_FAULTY_BUS_COUNT", "TESSEL_FAULTY_TEXT", "TESSEL_FAULTY_TIMER", "TESSEL_FAULTY_LOAD_HANG",
      "TESSEL_FAULTY_CREATE_OUT", "TESSEL_FAULTY_ARRANGEMENTS", "TESSEL_FAULTY_ANY_ARRANGEMENT",
      "TESSEL_FAULTY_ROUND_TRIP", "TESSEL_FAULTY_NULL_PLATFORM", "TESSEL_FAULTY_PARTIAL_LOAD", "TESSEL_FAULTY_SHIFTING_ID",
      "TESSEL_FAULTY_DROP_CHANGE"};
  return all;
}

// Runs tessel-host with exactly the named faults switched on.
inline HostRun RunWithFaults(const std::vector<std::string>& args, const std::string& display,
                             const std::vector<const char*>& faults,
                             std::chrono::milliseconds limit = std::chrono::seconds(180)) {
  for (const std::string& v : FaultVariables()) unsetenv(v.c_str());
  for (const char* f : faults) setenv(f, "1", 1);
  HostRun r = RunHost(args, display, limit);
  for (const char* f : faults) unsetenv(f);
  return r;
}

using json = nlohmann::json;

// A JSON file of the run, removed afterwards.
class JsonFile {
 public:
  JsonFile() {
    char name[] = "/tmp/tessel-check-XXXXXX";
    int fd = ::mkstemp(name);
    if (fd >= 0) ::close(fd);
    path_ = name;
  }
  ~JsonFile() { ::unlink(path_.c_str()); }
  const std::string& Path() const { return path_; }
  json Read() const {
    std::ifstream in(path_);
    std::stringstream s;
    s << in.rdbuf();
    return json::parse(s.str());
  }

 private:
  std::string path_;
};

// One check line: "STATUS group: title -- detail".
struct CheckLine {
  std::string status, group, title, detail;
};

// The check lines of the output and its last line (the summary).
struct CheckOutput {
  std::vector<CheckLine> checks;
  std::string summary;
  std::vector<std::string> other;  // lines that are neither
};

inline CheckOutput ParseCheckOutput(const std::string& out) {
  CheckOutput o;
  std::vector<std::string> lines = Lines(out);
  if (!lines.empty()) {
    o.summary = lines.back();
    lines.pop_back();
  }
  for (const std::string& l : lines) {
    size_t space = l.find(' '), colon = l.find(": ");
    if (space != 4 || colon == std::string::npos) {
      o.other.push_back(l);
      continue;
    }
    CheckLine c;
    c.status = l.substr(0, 4);
    c.group = l.substr(5, colon - 5);
    std::string rest = l.substr(colon + 2);
    size_t dash = rest.find(" -- ");
    c.title = rest.substr(0, dash);
    if (dash != std::string::npos) c.detail = rest.substr(dash + 4);
    o.checks.push_back(c);
  }
  return o;
}

}  // namespace tessel::testing
