#pragma once

// Child processes for tessel-host check: a group's process with its record
// pipe, its captured output and its time limit; and a private X server.
//
// A child runs in a process group of its own and dies with the command
// (PR_SET_PDEATHSIG); at its time limit the whole process group is killed,
// and so is whatever it left running when it ends.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessel/core/result.h"

namespace tessel::host::cli::check {

struct ChildSpec {
  std::string program;             // an absolute path, run as it is
  std::vector<std::string> args;   // argv, argv[0] included
  std::vector<std::string> env;    // the whole environment, "NAME=value"
  std::chrono::milliseconds limit{30000};
};

struct ChildEnd {
  enum class How { Exited, Signaled, TimedOut, NotStarted };
  How how = How::NotStarted;
  int code = 0;    // the exit status, or the signal
  std::string why;  // for NotStarted
  std::string output;  // what the child wrote on its standard output and error (the last 64 KiB)
  double seconds = 0;
};

// Runs a child with its records on descriptor 3; onRecord gets each
// complete record line as it arrives, onTick is called about every 200 ms
// while the child runs.
ChildEnd RunChild(const ChildSpec& spec, const std::function<void(std::string_view)>& onRecord,
                  const std::function<void()>& onTick);

// The name of a signal: "SIGSEGV", "SIGABRT", ...
std::string SignalName(int sig);

// The environment of this process, without the variables named.
std::vector<std::string> EnvironmentWithout(std::initializer_list<std::string_view> names);

// A private X server (Xvfb -displayfd, no TCP) for the life of the object.
class PrivateDisplay {
 public:
  static Result<std::unique_ptr<PrivateDisplay>> Start();
  ~PrivateDisplay();
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  // ":N"
  const std::string& Name() const noexcept { return name_; }

 private:
  PrivateDisplay() = default;
  int pid_ = -1;
  std::string name_;
};

}  // namespace tessel::host::cli::check
