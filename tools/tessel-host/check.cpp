// tessel-host check BUNDLE [--class N] [--only GROUPS] [--strict] [--json FILE] [--timeout S] [--xvfb]
//
// Holds a bundle to what hosts rely on, group by group, each group in a
// child process of its own (tessel-host itself, run again with the hidden
// sub-command): a plug-in's threads and state do not survive into the next
// group, and a crash, a hang (the group's time limit) or an abort is the
// failure of the check that was running, after which the run goes on with
// the next group. This process never loads the plug-in.
//
// Output: one line per check, "PASS|FAIL|WARN|SKIP group: title -- detail",
// then "N passed, M failed" (", K warnings" when there are some); --json
// writes the same as JSON. Exit status 0 exactly when nothing failed
// (--strict: and nothing warned), 1 otherwise, 2 for bad usage. A progress
// line shows on standard error while a group runs, when it is a terminal.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>

#include "tessel/core/format.h"
#include "tools/hostlib/module.h"
#include "tools/tessel-host/args.h"
#include "tools/tessel-host/check.h"
#include "tools/tessel-host/check_output.h"
#include "tools/tessel-host/check_runner.h"
#include "tools/tessel-host/commands.h"

namespace tessel::host::cli {

namespace {

using namespace check;
using namespace std::chrono_literals;

struct Options {
  std::string bundle;
  std::string classArg = "-";
  std::vector<std::string> only;
  bool strict = false;
  bool xvfb = false;
  std::string json;
  std::optional<double> timeout;
};

// Flags take no value; the other options take one ("--json F" or
// "--json=F").
Result<Options> parseOptions(std::span<const std::string> args) {
  Options o;
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!a.starts_with("--") || a.size() == 2) {
      positional.push_back(a);
      continue;
    }
    std::string name = a.substr(2), value;
    bool hasValue = false;
    if (size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      hasValue = true;
    }
    if (name == "strict" || name == "xvfb") {
      if (hasValue) return Unexpected(Errorf("option --%s takes no value", name));
      (name == "strict" ? o.strict : o.xvfb) = true;
      continue;
    }
    if (name != "class" && name != "only" && name != "json" && name != "timeout") {
      return Unexpected(Errorf("unknown option --%s", name));
    }
    if (!hasValue) {
      if (i + 1 >= args.size()) return Unexpected(Errorf("option --%s needs a value", name));
      value = args[++i];
    }
    if (name == "class") {
      auto v = ParseInt("--class", value, 0, INT32_MAX);
      if (!v) return Unexpected(v.error());
      o.classArg = Sprintf("%d", *v);
    } else if (name == "only") {
      size_t start = 0;
      for (;;) {
        size_t comma = value.find(',', start);
        std::string g = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!FindGroup(g)) {
          std::string names;
          for (const GroupSpec& s : Groups()) names += (names.empty() ? "" : ", ") + std::string(s.name);
          return Unexpected(Errorf("--only: no group %q (the groups are %s)", g, names));
        }
        o.only.push_back(g);
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    } else if (name == "json") {
      if (value.empty()) return Unexpected(Error::New("--json: want FILE"));
      o.json = value;
    } else {
      auto v = ParseNumber("--timeout", value, 0, 3600);
      if (!v) return Unexpected(v.error());
      if (*v <= 0) return Unexpected(Errorf("--timeout: %v is not above 0", *v));
      o.timeout = *v;
    }
  }
  if (positional.size() != 1) return Unexpected(Error::New("check: want BUNDLE"));
  o.bundle = positional[0];
  return o;
}

std::string selfPath() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

[[maybe_unused]] bool isFile(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The progress line on a terminal: rewritten in place, cleared before
// every result line.
class Progress {
 public:
  Progress() : tty_(::isatty(2) == 1) {}
  ~Progress() { Clear(); }
  void Show(const std::string& text) {
    if (!tty_) return;
    std::fprintf(stderr, "\r\033[K%s", text.c_str());
    std::fflush(stderr);
    shown_ = true;
  }
  void Clear() {
    if (!tty_ || !shown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
  }

 private:
  bool tty_;
  bool shown_ = false;
};

// How a child that did not finish its group ended, as a check's detail.
std::string endText(const ChildEnd& e, double limit) {
  switch (e.how) {
    case ChildEnd::How::Signaled:
      return e.code == SIGABRT ? "aborted (SIGABRT)" : Sprintf("crashed with %s", SignalName(e.code));
    case ChildEnd::How::TimedOut:
      return Sprintf("hung: no answer within %v s, killed", limit);
    case ChildEnd::How::Exited:
      return Sprintf("the group's process exited with status %d", e.code);
    case ChildEnd::How::NotStarted:
      return Sprintf("the group's process did not start: %s", e.why);
  }
  return "";
}

// The last line the child wrote, as evidence.
std::string lastOutput(const std::string& output) {
  size_t end = output.find_last_not_of("\n\r ");
  if (end == std::string::npos) return "";
  size_t start = output.rfind('\n', end);
  std::string line = output.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
  if (line.size() > 200) line = line.substr(0, 200) + "...";
  return line;
}

class Runner {
 public:
  Runner(Options o, std::string self) : o_(std::move(o)), self_(std::move(self)) {}

  int Run();

 private:
  // Runs one group's process; its results go to the report as they come.
  void runGroup(const GroupSpec& g, std::vector<std::string> env);
  void print(const CheckLine& c);
  void skipGroup(const GroupSpec& g, Status status, const std::string& detail);

  Options o_;
  std::string self_;
  RunReport report_;
  Progress progress_;
  std::unique_ptr<PrivateDisplay> display_;
};

void Runner::print(const CheckLine& c) {
  progress_.Clear();
  std::puts(LineText(c).c_str());
  std::fflush(stdout);
}

// A group that does not run says so in its first check.
void Runner::skipGroup(const GroupSpec& g, Status status, const std::string& detail) {
  CheckLine c{std::string(g.name), std::string(g.checks.front()), status, detail, {}, {}, {}, {}};
  report_.checks.push_back(c);
  print(c);
}

void Runner::runGroup(const GroupSpec& g, std::vector<std::string> env) {
  double limit = o_.timeout ? *o_.timeout : g.timeoutSeconds;
  ChildSpec spec;
  spec.program = self_;
  spec.args = {"tessel-host", std::string(kGroupCommand), std::string(g.name), o_.bundle, report_.classIndex >= 0 ? Sprintf("%d", report_.classIndex) : std::string("-")};
  spec.env = std::move(env);
  spec.limit = std::chrono::milliseconds(static_cast<int64_t>(limit * 1000));

  std::set<std::string> reported;
  std::string current, step;
  bool done = false;
  size_t first = report_.checks.size();
  auto started = std::chrono::steady_clock::now();
  auto showProgress = [&] {
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    progress_.Show(Sprintf("check %s: %s (%.1f s)", g.name, current.empty() ? std::string("starting") : current, secs));
  };
  auto onRecord = [&](std::string_view line) {
    std::vector<std::string> f = SplitRecord(line);
    const std::string& kind = f[0];
    bool ours = report_.checks.size() > first;
    if (kind == "B" && f.size() == 2) {
      current = f[1];
      step.clear();
      showProgress();
    } else if (kind == "P" && f.size() == 2) {
      step = f[1];
    } else if (kind == "R" && f.size() == 4) {
      CheckLine c;
      c.group = g.name;
      if (!ParseStatus(f[1], c.status)) c.status = Status::Fail;
      c.title = f[2];
      c.detail = f[3];
      reported.insert(c.title);
      current.clear();
      step.clear();
      report_.checks.push_back(c);
      print(c);
    } else if (kind == "T" && f.size() == 3 && ours) {
      report_.checks.back().texts.emplace_back(f[1], f[2]);
    } else if (kind == "N" && f.size() == 3 && ours) {
      char* end = nullptr;
      double v = std::strtod(f[2].c_str(), &end);
      if (end != f[2].c_str() && *end == '\0') report_.checks.back().numbers.emplace_back(f[1], v);
    } else if (kind == "C" && f.size() == 3 && ours) {
      report_.checks.back().functions.emplace_back(f[1], std::strtoull(f[2].c_str(), nullptr, 10));
    } else if (kind == "S" && f.size() == 4 && ours) {
      report_.checks.back().stack.push_back({f[1], f[2], std::strtoull(f[3].c_str(), nullptr, 10)});
    } else if (kind == "D") {
      done = true;
    }
  };
  showProgress();
  ChildEnd end = RunChild(spec, onRecord, showProgress);
  progress_.Clear();

  GroupRun run{std::string(g.name), end.seconds, done ? "finished" : endText(end, limit), end.output};
  if (!done) {
    // The check that was running fails with how the process ended; the
    // checks after it did not run.
    std::string why = endText(end, limit);
    if (!current.empty() && !step.empty()) why += ", during " + step;
    std::string evidence = lastOutput(end.output);
    if (!evidence.empty()) why += Sprintf("; its last output: %q", evidence);
    std::string title = current;
    if (title.empty()) {
      for (std::string_view c : g.checks) {
        if (!reported.count(std::string(c))) {
          title = c;
          break;
        }
      }
    }
    if (title.empty()) {
      title = "teardown";
      why += " (after its checks, while the group's instances and module were let go of)";
    }
    CheckLine c{std::string(g.name), title, Status::Fail, why, {}, {}, {}, {}};
    reported.insert(title);
    report_.checks.push_back(c);
    print(c);
  }
  for (std::string_view c : g.checks) {
    if (reported.count(std::string(c))) continue;
    CheckLine s{std::string(g.name), std::string(c), Status::Skip,
                done ? "the group did not report it" : Sprintf("not run: the group's process %s", run.end), {}, {}, {}, {}};
    reported.insert(std::string(c));
    report_.checks.push_back(s);
    print(s);
  }
  report_.groups.push_back(std::move(run));
}

int Runner::Run() {
  report_.bundle = o_.bundle;
  // The class to check, from a process of its own: loading the module is
  // already the plug-in's code.
  {
    double limit = o_.timeout ? *o_.timeout : 30;
    ChildSpec spec;
    spec.program = self_;
    spec.args = {"tessel-host", std::string(kGroupCommand), "prepare", o_.bundle, o_.classArg};
    spec.env = EnvironmentWithout({});
    spec.limit = std::chrono::milliseconds(static_cast<int64_t>(limit * 1000));
    std::string fatal, loadFailure;
    bool done = false;
    progress_.Show("check: loading the module");
    ChildEnd end = RunChild(
        spec,
        [&](std::string_view line) {
          std::vector<std::string> f = SplitRecord(line);
          if (f[0] == "I" && f.size() == 3) {
            if (f[1] == "class") report_.classIndex = std::strtoll(f[2].c_str(), nullptr, 10);
            if (f[1] == "name") report_.className = f[2];
            if (f[1] == "cid") report_.cid = f[2];
            if (f[1] == "module") report_.module = f[2];
          } else if (f[0] == "E" && f.size() == 2) {
            fatal = f[1];
          } else if (f[0] == "R" && f.size() == 4) {
            loadFailure = f[3];
          } else if (f[0] == "D") {
            done = true;
          }
        },
        {});
    progress_.Clear();
    if (!fatal.empty()) {
      std::fflush(stdout);
      std::fprintf(stderr, "tessel-host: %s\n", fatal.c_str());
      return 1;
    }
    if (!done || !loadFailure.empty() || report_.classIndex < 0) {
      std::string why = loadFailure;
      if (why.empty()) {
        why = Sprintf("%s while loading the module", endText(end, limit));
        if (std::string e = lastOutput(end.output); !e.empty()) why += Sprintf("; its last output: %q", e);
      }
      CheckLine c{"module", "load", Status::Fail, why, {}, {}, {}, {}};
      report_.checks.push_back(c);
      print(c);
      report_.groups.push_back({"prepare", end.seconds, done ? "finished" : endText(end, limit), end.output});
    }
  }

  if (report_.classIndex >= 0) {
    std::string rtwatch = self_.substr(0, self_.rfind('/') + 1) + std::string(kRtwatchLibrary);
    for (const GroupSpec& g : Groups()) {
      if (!o_.only.empty() && std::find(o_.only.begin(), o_.only.end(), g.name) == o_.only.end()) continue;
      std::vector<std::string> env = EnvironmentWithout({});
      if (g.name == "editor") {
        if (o_.xvfb) {
          if (!display_) {
            auto d = PrivateDisplay::Start();
            if (!d) {
              skipGroup(g, Status::Fail, d.error().Message());
              continue;
            }
            display_ = std::move(*d);
          }
          env = EnvironmentWithout({"DISPLAY"});
          env.push_back("DISPLAY=" + display_->Name());
        } else if (const char* d = std::getenv("DISPLAY"); d == nullptr || *d == '\0') {
          skipGroup(g, Status::Skip, "no X display: DISPLAY is not set (--xvfb starts a private one)");
          continue;
        }
      }
      if (g.name == "realtime") {
#ifdef TESSEL_CHECK_NO_RTWATCH
        skipGroup(g, Status::Skip, "this tessel-host is built with the sanitizers, which interpose the same functions: "
                                   "it has no interposition library");
        continue;
#else
        if (!isFile(rtwatch)) {
          skipGroup(g, Status::Fail, Sprintf("the interposition library %s is not beside tessel-host", rtwatch));
          continue;
        }
        // The loader splits LD_PRELOAD at spaces and colons.
        if (rtwatch.find_first_of(" :") != std::string::npos) {
          skipGroup(g, Status::Fail, Sprintf("the interposition library %q cannot be preloaded from a path with a space or colon", rtwatch));
          continue;
        }
        // Exactly the library beside this binary: never a path from outside.
        env = EnvironmentWithout({"LD_PRELOAD"});
        env.push_back("LD_PRELOAD=" + rtwatch);
#endif
      }
      runGroup(g, std::move(env));
    }
  }

  display_.reset();
  std::puts(SummaryText(report_).c_str());
  std::fflush(stdout);
  int status = report_.Count(Status::Fail) > 0 || (o_.strict && report_.Count(Status::Warn) > 0) ? 1 : 0;
  if (!o_.json.empty()) {
    std::ofstream out(o_.json, std::ios::binary | std::ios::trunc);
    out << JsonText(report_);
    out.close();
    if (!out) {
      std::fprintf(stderr, "tessel-host: --json %s: cannot write the file\n", o_.json.c_str());
      return 1;
    }
  }
  return status;
}

}  // namespace

int Check(std::span<const std::string> args) {
  auto o = parseOptions(args);
  if (!o) {
    std::fprintf(stderr, "tessel-host: %s\n", o.error().Message().c_str());
    return 2;
  }
  if (auto lib = ResolveModulePath(o->bundle); !lib) {
    std::fprintf(stderr, "tessel-host: %s\n", lib.error().Message().c_str());
    return 1;
  }
  std::string self = selfPath();
  if (self.empty()) {
    std::fputs("tessel-host: check: cannot find the tessel-host binary (/proc/self/exe)\n", stderr);
    return 1;
  }
  return Runner(std::move(*o), std::move(self)).Run();
}

}  // namespace tessel::host::cli
