// What the checker's command and its children share: the groups, the
// record format, verdicts and the helpers of the groups.

#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "tessel/core/fault.h"
#include "tessel/core/format.h"
#include "tools/hostlib/text.h"
#include "tools/tessel-host/check.h"

namespace tessel::host::cli::check {

std::string_view StatusName(Status s) noexcept {
  switch (s) {
    case Status::Pass:
      return "PASS";
    case Status::Fail:
      return "FAIL";
    case Status::Warn:
      return "WARN";
    case Status::Skip:
      return "SKIP";
  }
  // Reached only by a value outside the four enumerators. It reads as a failure, so a bad status
  // cannot pass for a good one.
  return "FAIL";
}

// Matches against StatusName, so the two directions cannot drift apart. On an unknown text `out`
// keeps its old value, and the caller has to choose one; the command takes Fail.
bool ParseStatus(std::string_view text, Status& out) noexcept {
  for (Status s : {Status::Pass, Status::Fail, Status::Warn, Status::Skip}) {
    if (text == StatusName(s)) {
      out = s;
      return true;
    }
  }
  return false;
}

// The titles are also keys: the command compares them with the titles in the R records and reports
// a listed one it never saw as skipped, so a title has to match the group's code exactly. No list
// may be empty, because a group that does not run is reported under its first title. The table is
// built on the first call and lives as long as the process.
const std::vector<GroupSpec>& Groups() {
  // Within a group the checks that may stop the group's process come last
  // where they can (a hang in "block sizes", a crash in "corrupted stream",
  // "bad arguments"), so that one fault leaves the other checks their say.
  static const std::vector<GroupSpec> groups = {
      {"module",
       {"exports", "entry and exit", "factory info", "class info", "create instances",
        "reference counts"},
       20},
      {"component", {"initialize and terminate", "buses", "arrangements", "bus activation", "controller"}, 20},
      {"parameters",
       {"parameter info", "normalized and plain values", "value texts", "out-of-range IDs and values",
        "value reaches processing"},
       30},
      {"processing",
       {"setups", "finite output", "denormals", "parameter changes", "flush calls",
        "activation switching", "block sizes"},
       30},
      {"state", {"save and restore", "empty stream", "truncated stream", "corrupted stream"}, 30},
      {"threads", {"process while controlling"}, 20},
      {"editor", {"display", "view", "attach and remove", "resize", "timers and handlers", "bad arguments"}, 60},
      {"realtime",
       {"interposition", "heap allocation", "locks and waits", "sleeping and yielding",
        "file, socket and terminal I/O", "memory mapping", "other system calls"},
       30},
  };
  return groups;
}

// The pointer goes into the static table and stays valid. "prepare" is not in the table, so it
// gives null here and the child has to admit it separately.
const GroupSpec* FindGroup(std::string_view name) noexcept {
  for (const GroupSpec& g : Groups()) {
    if (g.name == name) return &g;
  }
  return nullptr;
}

// Backslash has to be escaped too, or a backslash followed by the letter n in a message would come
// back as a line feed.
std::string EscapeField(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::vector<std::string> SplitRecord(std::string_view line) {
  // Starts with one empty field, so even an empty line yields f[0], which the command reads
  // without checking the size.
  std::vector<std::string> fields(1);
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\t') {
      fields.emplace_back();
    } else if (c == '\\' && i + 1 < line.size()) {
      char n = line[++i];
      // Any other escaped character stands for itself, which is also how a doubled backslash
      // becomes one. A lone backslash at the end of the line is kept by the branch below.
      fields.back() += n == 't' ? '\t' : n == 'n' ? '\n' : n;
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// ---------------------------------------------------------------------------
// Verdicts

void Verdict::Fail(std::string message) { fails_.push_back(std::move(message)); }
void Verdict::Warn(std::string message) { warns_.push_back(std::move(message)); }
// The last message wins. An empty one leaves the status at Pass, since status() tests the text
// itself.
void Verdict::Skip(std::string message) { skip_ = std::move(message); }

Status Verdict::status() const noexcept {
  if (!fails_.empty()) return Status::Fail;
  if (!warns_.empty()) return Status::Warn;
  if (!skip_.empty()) return Status::Skip;
  return Status::Pass;
}

namespace {

// The first three messages, and how many more there are.
std::string firstOf(const std::vector<std::string>& messages) {
  std::string out;
  size_t shown = std::min<size_t>(messages.size(), 3);
  for (size_t i = 0; i < shown; ++i) {
    if (i > 0) out += "; ";
    out += messages[i];
  }
  // With five messages, three are joined and "; and 2 more" follows.
  if (messages.size() > shown) out += Sprintf("; and %d more", static_cast<int64_t>(messages.size() - shown));
  return out;
}

}  // namespace

// Tests in the same order as status(), so the text belongs to the status reported with it.
std::string Verdict::Detail() const {
  if (!fails_.empty()) return firstOf(fails_);
  if (!warns_.empty()) return firstOf(warns_);
  if (!skip_.empty()) return skip_;
  return note_;
}

// ---------------------------------------------------------------------------
// The reporter

int Reporter::current_ = -1;

void Reporter::Step(std::string_view what) {
  // Before the first Run there is no descriptor and the step is dropped.
  if (current_ >= 0) write(current_, {"P", what});
}

void Reporter::write(int fd, std::initializer_list<std::string_view> fields) {
  std::string line;
  for (std::string_view f : fields) {
    // The separator depends on the line being non-empty, so the first field must not be empty; the
    // records begin with their kind letter.
    if (!line.empty()) line += '\t';
    line += EscapeField(f);
  }
  line += '\n';
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the command has gone: nobody reads
    // A pipe may take only part of the line; the loop goes on with the rest.
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void Reporter::Run(std::string_view title, const std::function<void(Verdict&)>& body) {
  // Written before the body runs, so that the command knows which check to blame if the process
  // dies inside it.
  write({"B", title});
  current_ = fd_;
  Verdict v;
  try {
    body(v);
  } catch (...) {
    // Joins the failures the body had already recorded instead of replacing them.
    v.Fail(Sprintf("the check stopped: %s", DescribeCurrentException().text));
  }
  Result(title, v);
}

void Reporter::Result(std::string_view title, const Verdict& v) {
  // R goes first because the command attaches the records below to the last result it received. An
  // empty detail still leaves its tab, so the record keeps its four fields.
  write({"R", StatusName(v.status()), title, v.Detail()});
  for (const auto& [k, t] : v.texts_) write({"T", k, t});
  for (const auto& [k, n] : v.numbers_) write({"N", k, FormatFloat(n)});
  for (const auto& [f, n] : v.functions_) write({"C", f, Sprintf("%d", n)});
  for (const Frame& f : v.stack_) write({"S", f.symbol, f.module, Sprintf("%d", f.offset)});
}

void Reporter::ResultFrom(std::string_view group, size_t from, const Verdict& v) {
  // The group must be in the table, as the lookup is not checked for null.
  const std::vector<std::string_view>& titles = FindGroup(group)->checks;
  for (size_t i = from; i < titles.size(); ++i) Result(titles[i], v);
}

void Reporter::Info(std::string_view key, std::string_view value) { write({"I", key, value}); }
void Reporter::Fatal(std::string_view message) { write({"E", message}); }
void Reporter::Done() { write({"D"}); }

// ---------------------------------------------------------------------------
// Helpers of the groups

Result<std::unique_ptr<Instance>> NewCheckedInstance(const Target& t) {
  auto in = Instance::Create(t.module, t.cls.cid);
  if (!in) return Unexpected(Errorf("create an instance: %w", in.error()));
  return in;
}

std::vector<ParamDesc> WritableParameters(const std::vector<ParamDesc>& all) {
  std::vector<ParamDesc> out;
  for (const ParamDesc& p : all) {
    if (!(p.flags & vst3::ParameterInfo::kIsReadOnly)) out.push_back(p);
  }
  return out;
}

float Noise::Next(float amplitude) noexcept {
  // Unsigned arithmetic wraps modulo 2^32, so a seed always gives the same sequence.
  state_ = state_ * 1664525u + 1013904223u;
  // The upper 24 bits fit a float exactly and map to -1 up to just below 1. Seed 1 gives state
  // 1015568748, shifted 3967065, so about -0.527 at amplitude 1.
  return amplitude * (static_cast<float>(state_ >> 8) / 8388608.0f - 1.0f);
}

void FillInputs(Processing& p, int32_t n, Noise& noise, float amplitude) {
  // A request longer than the buffers is cut to their size.
  int32_t len = std::min(n, p.BufferSamples());
  for (int32_t b = 0; b < p.InputBusCount(); ++b) {
    for (int32_t c = 0; c < p.InputChannels(b); ++c) {
      float* x = p.Input(b, c);
      if (x == nullptr) continue;
      for (int32_t i = 0; i < len; ++i) x[i] = amplitude == 0 ? 0.0f : noise.Next(amplitude);
    }
  }
}

int32_t DescribedBuses(const Instance& in, vst3::MediaType type, vst3::BusDirection dir) {
  int32_t n = in.BusCount(type, dir);
  int32_t described = 0;
  // The cap bounds the loop when a plug-in claims an absurd count. Stopping at the first missing
  // info keeps indices 0 to result - 1 all described: with four buses claimed and index 2 failing,
  // the result is 2.
  for (int32_t i = 0; i < n && i < 1024; ++i) {
    if (!in.GetBusInfo(type, dir, i)) break;
    ++described;
  }
  return described;
}

}  // namespace tessel::host::cli::check
