// Black-box tests of `tessel-host check` that need no display: its usage
// and exit statuses, --strict, a run that survives a hang and a crash of
// the plug-in and still reaches its summary, a module that never loads,
// and a run started with its standard input closed.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/host_check_run.h"

namespace tessel::testing {
namespace {

// Bad usage exits with 2, a bundle or class that cannot be checked with 1,
// each with one line on standard error and nothing on standard output.
TEST(HostCheck, UsageAndErrors) {
  const std::string lumavox = TESSEL_LUMAVOX_BUNDLE;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string error;
  } cases[] = {
      {{"check"}, 2, "check: want BUNDLE"},
      {{"check", lumavox, lumavox}, 2, "check: want BUNDLE"},
      {{"check", lumavox, "--only", "module,bogus"}, 2,
       "--only: no group \"bogus\" (the groups are module, component, parameters, processing, state, threads, editor, "
       "realtime)"},
      {{"check", lumavox, "--frobnicate"}, 2, "unknown option --frobnicate"},
      {{"check", lumavox, "--strict=yes"}, 2, "option --strict takes no value"},
      {{"check", lumavox, "--timeout", "0"}, 2, "--timeout: 0 is not above 0"},
      {{"check", lumavox, "--json"}, 2, "option --json needs a value"},
      {{"check", lumavox, "--class", "3"}, 1, "--class 3: out of range, the bundle's classes are 0 to 0"},
      {{"check", "/nonexistent/Nothing.vst3"}, 1, "no such bundle: /nonexistent/Nothing.vst3"},
      {{"__check-group", "module"}, 2, "__check-group is run by tessel-host check"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    HostRun r = RunHost(c.args, "");
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tessel-host: " + c.error + "\n");
  }
}

// A warning fails the run only under --strict; the editor group without a
// display is skipped, which fails nothing.
TEST(HostCheck, WarningsAndStrict) {
  const std::string faulty = TESSEL_FAULTY_BUNDLE;
  HostRun plain = RunWithFaults({"check", faulty, "--only", "processing,editor"}, "", {"TESSEL_FAULTY_DENORMAL"});
  HostRun strict =
      RunWithFaults({"check", faulty, "--only", "processing,editor", "--strict"}, "", {"TESSEL_FAULTY_DENORMAL"});
  for (const HostRun* r : {&plain, &strict}) {
    ASSERT_FALSE(r->timedOut);
    CheckOutput o = ParseCheckOutput(r->out);
    EXPECT_TRUE(o.other.empty()) << r->out;
    EXPECT_EQ(o.summary, "6 passed, 0 failed, 1 warning") << r->out;
    ASSERT_EQ(o.checks.size(), 8u) << r->out;
    EXPECT_EQ(o.checks[2].status, "WARN");
    EXPECT_EQ(o.checks[2].title, "denormals");
    EXPECT_EQ(o.checks[2].detail.rfind("a denormal (", 0), 0u) << o.checks[2].detail;
    EXPECT_EQ(o.checks[7].status, "SKIP");
    EXPECT_EQ(o.checks[7].group + ": " + o.checks[7].title + " -- " + o.checks[7].detail,
              "editor: display -- no X display: DISPLAY is not set (--xvfb starts a private one)");
  }
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(strict.status, 1);
}

// A hang in process fails the check that was running, named with what it
// was doing; so does a crash in setState; the checks after the hang are
// skipped, the next group runs, and the run reaches its summary.
TEST(HostCheck, HangAndCrash) {
  HostRun r = RunWithFaults({"check", TESSEL_FAULTY_BUNDLE, "--only", "processing,state", "--timeout", "8"}, "",
                            {"TESSEL_FAULTY_HANG", "TESSEL_FAULTY_STATE_CRASH"});
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.status, 1);
  CheckOutput o = ParseCheckOutput(r.out);
  EXPECT_EQ(o.summary, "9 passed, 2 failed") << r.out;
  ASSERT_EQ(o.checks.size(), 11u) << r.out;
  for (size_t i = 0; i < o.checks.size(); ++i) {
    const CheckLine& c = o.checks[i];
    SCOPED_TRACE(c.group + ": " + c.title + " -- " + c.detail);
    if (c.title == "block sizes") {
      EXPECT_EQ(c.status, "FAIL");
      // What the module wrote last may follow.
      EXPECT_EQ(c.detail.rfind("hung: no answer within 8 s, killed, during a block of 1023 samples (maximum 8192)", 0), 0u);
    } else if (c.title == "corrupted stream") {
      EXPECT_EQ(c.status, "FAIL");
      // The sanitizers' handler turns the fault into an abort.
#ifdef TESSEL_SANITIZED
      EXPECT_NE(c.detail.find(", during setState of a state with byte 54 of 62 inverted"), std::string::npos);
#else
      EXPECT_EQ(c.detail.rfind("crashed with SIGSEGV, during setState of a state with byte 54 of 62 inverted", 0), 0u);
#endif
    } else {
      EXPECT_EQ(c.status, "PASS");
    }
  }
  EXPECT_EQ(o.checks.back().group, "state");
}

// A module that never finishes loading fails the run's first line within
// --timeout, named as what it is; no group runs, and the JSON file's
// record of the loading process gives the same limit.
TEST(HostCheck, ModuleThatNeverLoads) {
  JsonFile file;
  HostRun r = RunWithFaults({"check", TESSEL_FAULTY_BUNDLE, "--timeout", "2", "--json", file.Path()}, "",
                            {"TESSEL_FAULTY_LOAD_HANG"});
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "FAIL module: load -- hung: no answer within 2 s, killed while loading the module\n"
                   "0 passed, 1 failed\n");
  json j = file.Read();
  ASSERT_EQ(j.at("checks").size(), 1u) << j.dump();
  EXPECT_EQ(j["checks"][0].at("status"), "FAIL");
  ASSERT_EQ(j.at("groups").size(), 1u) << j.dump();
  EXPECT_EQ(j["groups"][0].at("name"), "prepare");
  EXPECT_EQ(j["groups"][0].at("end"), "hung: no answer within 2 s, killed");
}

// Started with its standard input closed (as from a service or a script
// with <&-), the command's own pipes land on the descriptors its group
// processes use; every group still runs and reports.
TEST(HostCheck, StandardInputClosed) {
  std::vector<std::string> argv = {TESSEL_HOST_BINARY, "check", TESSEL_LUMAVOX_BUNDLE, "--only", "module,component",
                                   "--timeout", "60"};
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addclose(&fa, 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, out[1], 2);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  posix_spawn_file_actions_addclose(&fa, out[1]);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  ASSERT_EQ(spawned, 0);
  // The groups' own time limits end the run.
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << text;
  CheckOutput o = ParseCheckOutput(text);
  EXPECT_TRUE(o.other.empty()) << text;
  EXPECT_EQ(o.summary, "11 passed, 0 failed") << text;
  ASSERT_EQ(o.checks.size(), 11u) << text;
  for (const CheckLine& c : o.checks) EXPECT_EQ(c.status, "PASS") << c.group << ": " << c.title << " -- " << c.detail;
}

}  // namespace
}  // namespace tessel::testing
