#pragma once

// tessel-host check: what the command (which runs every group in a child
// process of its own) and the child (which runs one group and reports its
// checks) share: the groups and their checks, the statuses, the records
// the child writes, and the helpers the groups are written with.
//
// The child reports over a pipe (descriptor 3), one record a line, fields
// separated by tabs, with backslash, tab and line feed escaped:
//   B title                 a check begins
//   P step                  what the check is doing now (named when it
//                           crashes or hangs there)
//   R status title detail   its result
//   T key text              a text field of the last result (JSON only)
//   N key number            a number field of the last result
//   C name count            a function and its count ("functions")
//   S symbol module offset  a frame of the last result's stack
//   I key text              a fact about the run (prepare: class, module)
//   E message               the run cannot go on (prepare: a bad --class)
//   D                       the group is over
// The command builds its output from these alone, so a plug-in that writes
// to the pipe can garble a line but not the command's JSON.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tessel/core/error.h"
#include "tessel/core/result.h"
#include "tools/hostlib/instance.h"
#include "tools/hostlib/module.h"
#include "tools/hostlib/processing.h"

namespace tessel::host::cli::check {

enum class Status { Pass, Fail, Warn, Skip };
// "PASS", "FAIL", "WARN", "SKIP".
std::string_view StatusName(Status s) noexcept;
bool ParseStatus(std::string_view text, Status& out) noexcept;

struct GroupSpec {
  std::string_view name;
  // The checks' titles, in the order the group runs them.
  std::vector<std::string_view> checks;
  // The group's time limit when --timeout does not give one.
  int timeoutSeconds = 30;
};
// Every group, in the order the command runs them.
const std::vector<GroupSpec>& Groups();
const GroupSpec* FindGroup(std::string_view name) noexcept;

// The hidden sub-command the command runs its children with.
inline constexpr std::string_view kGroupCommand = "__check-group";
// The child's record descriptor.
inline constexpr int kRecordFd = 3;
// The interposition library, beside the tessel-host binary.
inline constexpr std::string_view kRtwatchLibrary = "libtessel-rtwatch.so";

// Record fields.
std::string EscapeField(std::string_view s);
std::vector<std::string> SplitRecord(std::string_view line);

// One frame of a stack: the function's name (demangled, or "?"), the file
// it is in and the offset of the address in that file.
struct Frame {
  std::string symbol;
  std::string module;
  uint64_t offset = 0;
};

// The outcome of one check, built up while it runs: failures, warnings and
// what a pass says; the first failure decides the detail, then the first
// warning, then the note. Extras go into the JSON output.
class Verdict {
 public:
  void Fail(std::string message);
  void Warn(std::string message);
  void Skip(std::string message);
  // The detail of a pass (the last note wins).
  void Note(std::string message) { note_ = std::move(message); }

  Status status() const noexcept;
  std::string Detail() const;
  bool Failed() const noexcept { return !fails_.empty(); }

  // JSON extras.
  void Text(std::string key, std::string value) { texts_.emplace_back(std::move(key), std::move(value)); }
  void Number(std::string key, double value) { numbers_.emplace_back(std::move(key), value); }
  void Function(std::string name, uint64_t count) { functions_.emplace_back(std::move(name), count); }
  void Stack(std::vector<Frame> frames) { stack_ = std::move(frames); }

 private:
  friend class Reporter;
  std::vector<std::string> fails_;
  std::vector<std::string> warns_;
  std::string skip_;
  std::string note_;
  std::vector<std::pair<std::string, std::string>> texts_;
  std::vector<std::pair<std::string, double>> numbers_;
  std::vector<std::pair<std::string, uint64_t>> functions_;
  std::vector<Frame> stack_;
};

// The child's side of the record pipe. Every record is written at once
// (unbuffered), so what the command has read is what happened, even when
// the plug-in crashes a moment later.
class Reporter {
 public:
  explicit Reporter(int fd) noexcept : fd_(fd) {}

  // Runs one check: its begin record, the body, its result. Whatever our
  // own code throws is the check's failure.
  void Run(std::string_view title, const std::function<void(Verdict&)>& body);
  // A check's result without running anything.
  void Result(std::string_view title, const Verdict& v);
  // The same result for every check of the group from the one at index
  // `from` on: the checks that cannot run once what they need has failed.
  void ResultFrom(std::string_view group, size_t from, const Verdict& v);
  void Info(std::string_view key, std::string_view value);
  // What the running check is doing now, for the command to name when the
  // process dies or hangs there. Cheap: one write.
  static void Step(std::string_view what);
  void Fatal(std::string_view message);
  void Done();

 private:
  static void write(int fd, std::initializer_list<std::string_view> fields);
  void write(std::initializer_list<std::string_view> fields) { write(fd_, fields); }
  static int current_;
  int fd_;
};

// What a group runs on: the module loaded in the child, the class under
// check and every class of the factory.
struct Target {
  std::string bundle;
  std::shared_ptr<Module> module;
  ClassInfo cls;
  std::vector<ClassInfo> classes;
};

// The groups, run in the child.
void RunModuleGroup(Reporter& rep, const Target& t);
void RunComponentGroup(Reporter& rep, const Target& t);
void RunParametersGroup(Reporter& rep, const Target& t);
void RunProcessingGroup(Reporter& rep, const Target& t);
void RunStateGroup(Reporter& rep, const Target& t);
void RunThreadsGroup(Reporter& rep, const Target& t);
void RunEditorGroup(Reporter& rep, const Target& t);
void RunRealtimeGroup(Reporter& rep, const Target& t);

// Helpers the groups share.

// A fresh instance of the class under check, set up as a host does
// (component and controller initialised, connected, a component handler).
Result<std::unique_ptr<Instance>> NewCheckedInstance(const Target& t);
// Whether a fixed text field of the interface (8-bit or UTF-16) holds its
// terminating zero.
template <class C, size_t N>
bool Terminated(const C (&field)[N]) noexcept {
  return std::find(field, field + N, C{0}) != field + N;
}
// The parameters a host automates: not read-only.
std::vector<ParamDesc> WritableParameters(const std::vector<ParamDesc>& all);
// A deterministic test signal in -amplitude..amplitude.
class Noise {
 public:
  explicit Noise(uint32_t seed = 1) noexcept : state_(seed) {}
  float Next(float amplitude = 1) noexcept;

 private:
  uint32_t state_;
};
// Fills every input channel of the processing's own buffers with noise (or
// silence when amplitude is 0) for n samples.
void FillInputs(Processing& p, int32_t n, Noise& noise, float amplitude);
// The buses of one kind that getBusInfo describes (a count the infos do not
// back is the buses check's finding, not every group's).
int32_t DescribedBuses(const Instance& in, vst3::MediaType type, vst3::BusDirection dir);

}  // namespace tessel::host::cli::check
