// tessel-host __check-group GROUP BUNDLE CLASS: one group of tessel-host
// check, in a process of its own that the command started. It reports on
// descriptor 3 (see check.h) and ends with _exit once the group is over:
// whatever a plug-in leaves behind at exit (static destructors, threads,
// leaks) is not this group's finding.
//
// The group "prepare" loads the module, finds the class to check (CLASS is
// its index, or "-" for the first audio effect class) and reports it.

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>

#include "tessel/core/fault.h"
#include "tessel/core/format.h"
#include "tools/tessel-host/args.h"
#include "tools/tessel-host/check.h"
#include "tools/tessel-host/commands.h"

namespace tessel::host::cli {

namespace {

using namespace check;

void runGroup(Reporter& rep, std::string_view group, const std::string& bundle, std::string_view classArg) {
  Target t;
  t.bundle = bundle;
  bool prepare = group == "prepare";
  // The failure of what every check needs, given as every check's result.
  auto failAll = [&](const std::string& why) {
    Verdict v;
    v.Fail(why);
    if (prepare) rep.Result("load", v);
    else rep.ResultFrom(group, 0, v);
  };

  // The module group loads the library itself.
  if (group == "module") {
    auto lib = ResolveModulePath(bundle);
    if (!lib) return failAll(lib.error().Message());
    t.bundle = *lib;
    RunModuleGroup(rep, t);
    return;
  }

  auto module = LoadModule(bundle);
  if (!module) return failAll(module.error().Message());
  t.module = *module;
  auto classes = t.module->GetClasses();
  if (!classes) return failAll(classes.error().Message());
  t.classes = *classes;

  std::optional<int64_t> index;
  if (classArg != "-") {
    auto v = ParseInt("--class", classArg, 0, INT32_MAX);
    if (!v) {
      rep.Fatal(v.error().Message());
      return;
    }
    index = *v;
  }
  auto cls = ChooseClass(*t.module, index);
  if (!cls) {
    rep.Fatal(cls.error().Message());
    return;
  }
  t.cls = *cls;

  if (prepare) {
    rep.Info("class", Sprintf("%d", t.cls.index));
    rep.Info("name", t.cls.name);
    rep.Info("cid", FormatClassID(t.cls.cid));
    rep.Info("module", t.module->LibraryPath());
    return;
  }
  if (group == "component") RunComponentGroup(rep, t);
  else if (group == "parameters") RunParametersGroup(rep, t);
  else if (group == "processing") RunProcessingGroup(rep, t);
  else if (group == "state") RunStateGroup(rep, t);
  else if (group == "threads") RunThreadsGroup(rep, t);
  else if (group == "editor") RunEditorGroup(rep, t);
  else if (group == "realtime") RunRealtimeGroup(rep, t);
}

}  // namespace

int CheckGroup(std::span<const std::string> args) {
  if (args.size() != 3 || (args[0] != "prepare" && FindGroup(args[0]) == nullptr) ||
      ::fcntl(check::kRecordFd, F_GETFD) < 0) {
    std::fputs("tessel-host: __check-group is run by tessel-host check\n", stderr);
    return 2;
  }
  ::fcntl(check::kRecordFd, F_SETFD, FD_CLOEXEC);
  check::Reporter rep(check::kRecordFd);
  try {
    runGroup(rep, args[0], args[1], args[2]);
  } catch (...) {
    rep.Fatal(Sprintf("the checker stopped: %s", DescribeCurrentException().text));
  }
  rep.Done();
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(0);
}

}  // namespace tessel::host::cli
