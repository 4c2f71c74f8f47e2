// Black-box tests of `tessel-host check` over every group, the editor's
// on the private X server: Lumavox, Orvento and the faulty module without
// faults pass, each of the faulty module's faults is reported by the check meant
// for it and by no other, the JSON output says what the lines say, and a
// check that has nothing to judge does not pass.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>

#include "tests/host_check_run.h"
#include "tests/testmodule/probe_control.h"
#include "tests/support/xserver.h"

namespace tessel::testing {
namespace {

std::string key(const CheckLine& c) { return c.group + ": " + c.title; }

// The JSON file holds the same checks as the lines, in order, and the same
// counts as the summary.
void expectJsonMatches(const json& j, const CheckOutput& o, const std::string& bundle) {
  EXPECT_EQ(j.at("bundle"), bundle);
  ASSERT_EQ(j.at("checks").size(), o.checks.size());
  int passed = 0, failed = 0, warned = 0;
  for (size_t i = 0; i < o.checks.size(); ++i) {
    const json& c = j["checks"][i];
    EXPECT_EQ(c.at("status"), o.checks[i].status);
    EXPECT_EQ(c.at("group"), o.checks[i].group);
    EXPECT_EQ(c.at("title"), o.checks[i].title);
    EXPECT_EQ(c.at("detail"), o.checks[i].detail);
    passed += o.checks[i].status == "PASS";
    failed += o.checks[i].status == "FAIL";
    warned += o.checks[i].status == "WARN";
  }
  EXPECT_EQ(j.at("passed"), passed);
  EXPECT_EQ(j.at("failed"), failed);
  EXPECT_EQ(j.at("warnings"), warned);
}

#ifdef TESSEL_SANITIZED
constexpr bool kRealtimeGroup = false;
#else
constexpr bool kRealtimeGroup = true;
#endif

// Every check of every group ran (the real-time group is skipped by a
// sanitizer build, which has no interposition library).
void expectEveryGroup(const CheckOutput& o) {
  std::map<std::string, int> groups;
  for (const CheckLine& c : o.checks) ++groups[c.group];
  EXPECT_EQ(groups["module"], 6);
  EXPECT_EQ(groups["component"], 5);
  EXPECT_EQ(groups["parameters"], 5);
  EXPECT_EQ(groups["processing"], 7);
  EXPECT_EQ(groups["state"], 4);
  EXPECT_EQ(groups["threads"], 1);
  EXPECT_EQ(groups["editor"], 6);
  EXPECT_EQ(groups["realtime"], kRealtimeGroup ? 7 : 1);
}

// What may not pass in a clean run: a fixed editor cannot be resized, and
// a sanitizer build skips the real-time group.
bool expectedSkip(const CheckLine& c) {
  return key(c) == "editor: resize" || (!kRealtimeGroup && c.group == "realtime");
}

TEST(HostCheckAll, LumavoxPasses) {
  JsonFile file;
  HostRun r = RunWithFaults({"check", TESSEL_LUMAVOX_BUNDLE, "--json", file.Path()}, TestDisplay(), {});
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  CheckOutput o = ParseCheckOutput(r.out);
  EXPECT_TRUE(o.other.empty()) << r.out;
  expectEveryGroup(o);
  for (const CheckLine& c : o.checks) {
    SCOPED_TRACE(key(c) + " -- " + c.detail);
    if (expectedSkip(c)) {
      EXPECT_EQ(c.status, "SKIP");
    } else {
      EXPECT_EQ(c.status, "PASS");
    }
  }
  int passed = static_cast<int>(o.checks.size()) - (kRealtimeGroup ? 1 : 2);
  EXPECT_EQ(o.summary, std::to_string(passed) + " passed, 0 failed");

  json j = file.Read();
  expectJsonMatches(j, o, TESSEL_LUMAVOX_BUNDLE);
  EXPECT_EQ(j.at("class").at("name"), "Lumavox");
  EXPECT_EQ(j.at("class").at("index"), 0);
  if (kRealtimeGroup) {
    for (const json& c : j["checks"]) {
      if (c["group"] != "realtime") continue;
      EXPECT_EQ(c.at("calls"), 1000) << c;
      if (c["title"] == "interposition") EXPECT_NE(c.at("unseen").get<std::string>().find("system calls made directly"), std::string::npos);
      else EXPECT_EQ(c.at("count"), 0) << c;
    }
  }
}

// Every other product of the tree, and the faulty module with no fault
// switched on, pass too, warnings counted as failures.
TEST(HostCheckAll, OtherBundlesPassStrictly) {
  for (const char* bundle : {TESSEL_ORVENTO_BUNDLE, TESSEL_FAULTY_BUNDLE}) {
    SCOPED_TRACE(bundle);
    HostRun r = RunWithFaults({"check", bundle, "--strict"}, TestDisplay(), {});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    CheckOutput o = ParseCheckOutput(r.out);
    expectEveryGroup(o);
    for (const CheckLine& c : o.checks) {
      SCOPED_TRACE(key(c) + " -- " + c.detail);
      // Nothing fails or warns; a skip only where a clean run may have one.
      if (c.status == "SKIP") {
        EXPECT_TRUE(expectedSkip(c));
      } else {
        EXPECT_EQ(c.status, "PASS");
      }
    }
  }
}

// The faults in as few runs as keep them apart: each fault fails its own
// check(s), with a detail naming what is at fault (for the real-time kinds,
// a stack naming the function), and nothing else fails or warns. The hang
// and the crash together are HostCheck.HangAndCrash; the partial load runs
// apart from the crash in setState, since it fails the corrupted stream
// before the crash's byte is reached.
TEST(HostCheckAll, EachFaultIsReportedByItsCheck) {
  struct Expected {
    std::vector<std::string> details;  // parts of the detail, in order
    std::string function;              // the real-time kind's function
    std::string faulty;                // the frame that names the fault
  };
  struct Run {
    std::vector<std::string> only;  // the groups run, or all of them
    std::vector<const char*> faults;
    std::map<std::string, Expected> expected;
  };
  std::vector<Run> runs = {
      {{},
       {"TESSEL_FAULTY_ALLOCATE", "TESSEL_FAULTY_LOCK", "TESSEL_FAULTY_WRITE", "TESSEL_FAULTY_SLEEP",
        "TESSEL_FAULTY_STATE_CRASH", "TESSEL_FAULTY_NAN", "TESSEL_FAULTY_BUS_COUNT", "TESSEL_FAULTY_TEXT",
        "TESSEL_FAULTY_TIMER", "TESSEL_FAULTY_CREATE_OUT", "TESSEL_FAULTY_ARRANGEMENTS", "TESSEL_FAULTY_ANY_ARRANGEMENT",
        "TESSEL_FAULTY_ROUND_TRIP", "TESSEL_FAULTY_NULL_PLATFORM", "TESSEL_FAULTY_SHIFTING_ID",
        "TESSEL_FAULTY_DROP_CHANGE"},
       {
           {"module: create instances",
            {{"createInstance of \"Tessel Faulty\" refuses an unknown interface (kNoInterface) without nulling the out "
              "pointer",
              "createInstance refuses an unknown class (kNoInterface) without nulling the out pointer"},
             "",
             ""}},
           {"component: buses", {{"getBusCount answers 1 event input bus, but getBusInfo(0) answers kResultFalse"}, "", ""}},
           {"component: arrangements",
            {{"setBusArrangements accepts 2 input arrangements for 1 input buses",
              "setBusArrangements accepts 2 output arrangements for 1 output buses",
              "setBusArrangements answered kResultOk for mono on every bus, but audio input bus 0 then has arrangement "
              "0x3"},
             "",
             ""}},
           {"parameters: normalized and plain values",
            {{"parameter 0 \"Gain\": 0.5 is plain 0, which is normalized 0.666"}, "", ""}},
           {"parameters: value texts", {{"parameter 0 \"Gain\": ", "reads back as", "shown \""}, "", ""}},
           {"parameters: value reaches processing",
            {{"parameter 0 \"Gain\" set to 0.75 through the controller and a parameter change; the component's state "
              "then holds 0.5"},
             "",
             ""}},
           {"processing: finite output", {{"NaN in output bus 0 channel 0 at sample 0 of block 1"}, "", ""}},
           {"state: save and restore", {{"parameter 1 \"Mode\": saved ", ", restored 0"}, "", ""}},
           {"state: corrupted stream", {{", during setState of a state with byte 54 of 62 inverted"}, "", ""}},
           {"editor: timers and handlers",
            {{"1 timer or descriptor registration left on the host's run loop after removed and the view's release"},
             "",
             ""}},
           // The sanitizers' handler turns the crash into an abort.
           {"editor: bad arguments", {{", during isPlatformTypeSupported(null)"}, "", ""}},
       }},
      {{"state"},
       {"TESSEL_FAULTY_PARTIAL_LOAD"},
       {
           {"state: truncated stream",
            {{"setState of a state cut to 59 of 62 bytes answered kResultFalse and changed the instance: parameter 0 "
              "\"Gain\" went from "},
             "",
             ""}},
           {"state: corrupted stream",
            {{"setState of a state with byte 42 of 62 inverted answered kResultFalse and changed the instance: "
              "parameter 0 \"Gain\" went from "},
             "",
             ""}},
       }},
  };
  if (kRealtimeGroup) {
    std::map<std::string, Expected>& expected = runs[0].expected;
    expected["realtime: heap allocation"] = {{"per call (malloc ", "free ", "; first: malloc <- ", "faultyAllocate"}, "malloc",
                                             "tessel::faulty::faultyAllocate()"};
    expected["realtime: locks and waits"] = {{"per call (pthread_mutex_lock ", "pthread_mutex_unlock ", "; first: pthread_mutex_lock <- tessel::faulty::faultyLock"},
                                             "pthread_mutex_lock", "tessel::faulty::faultyLock()"};
    expected["realtime: sleeping and yielding"] = {{"per call (usleep ", "; first: usleep <- tessel::faulty::faultySleep"},
                                                   "usleep", "tessel::faulty::faultySleep()"};
    expected["realtime: file, socket and terminal I/O"] = {{"per call (write ", "; first: write <- tessel::faulty::faultyWrite"},
                                                           "write", "tessel::faulty::faultyWrite()"};
  }
  for (const Run& run : runs) {
    const std::map<std::string, Expected>& expected = run.expected;
    SCOPED_TRACE(run.faults.front());
    JsonFile file;
    std::vector<std::string> args = {"check", TESSEL_FAULTY_BUNDLE, "--json", file.Path()};
    std::string only;
    for (const std::string& g : run.only) only += (only.empty() ? "" : ",") + g;
    if (!only.empty()) args.insert(args.end(), {"--only", only});
    HostRun r = RunWithFaults(args, TestDisplay(), run.faults);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 1);
    CheckOutput o = ParseCheckOutput(r.out);
    if (run.only.empty()) expectEveryGroup(o);
    std::set<std::string> failed;
    int skipped = 0;
    for (const CheckLine& c : o.checks) {
      SCOPED_TRACE(key(c) + " -- " + c.detail);
      skipped += expectedSkip(c);
      auto e = expected.find(key(c));
      if (e == expected.end()) {
        EXPECT_EQ(c.status, expectedSkip(c) ? "SKIP" : "PASS");
        continue;
      }
      EXPECT_EQ(c.status, "FAIL");
      failed.insert(key(c));
      size_t at = 0;
      for (const std::string& part : e->second.details) {
        size_t found = c.detail.find(part, at);
        EXPECT_NE(found, std::string::npos) << part;
        if (found != std::string::npos) at = found + part.size();
      }
    }
    EXPECT_EQ(failed.size(), expected.size());
    int fails = static_cast<int>(expected.size());
    int passed = static_cast<int>(o.checks.size()) - fails - skipped;
    EXPECT_EQ(o.summary, std::to_string(passed) + " passed, " + std::to_string(fails) + " failed");

    // The JSON carries each real-time finding's functions and first stack.
    json j = file.Read();
    expectJsonMatches(j, o, TESSEL_FAULTY_BUNDLE);
    for (const json& c : j["checks"]) {
      auto e = expected.find(c["group"].get<std::string>() + ": " + c["title"].get<std::string>());
      if (e == expected.end() || e->second.function.empty()) continue;
      SCOPED_TRACE(c.dump());
      EXPECT_EQ(c.at("kind"), c.at("title"));
      EXPECT_EQ(c.at("first"), e->second.function);
      EXPECT_GT(c.at("functions").at(e->second.function).get<int>(), 0);
      EXPECT_GT(c.at("perCall").get<double>(), 0);
      bool named = false;
      for (const json& f : c.at("stack")) {
        named = named || f.at("function") == e->second.faulty;
        EXPECT_NE(f.at("module").get<std::string>().find("TesselFaulty.so"), std::string::npos) << f;
      }
      EXPECT_TRUE(named);
    }
  }
}

// An editor that refuses to be attached (the probe's) fails "attach and
// remove" in its first round and "resize"; what the rounds would have
// shown is not judged: "timers and handlers" is skipped, not passed on
// nothing.
TEST(HostCheckAll, RefusedAttachJudgesNoRegistrations) {
  setenv("TESSEL_PROBE_EDITOR_FAIL", std::to_string(probe::kEdAttach).c_str(), 1);
  HostRun r = RunWithFaults({"check", TESSEL_PROBE_BUNDLE, "--only", "editor"}, TestDisplay(), {});
  unsetenv("TESSEL_PROBE_EDITOR_FAIL");
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.status, 1);
  CheckOutput o = ParseCheckOutput(r.out);
  EXPECT_TRUE(o.other.empty()) << r.out;
  std::vector<std::string> got;
  for (const CheckLine& c : o.checks) got.push_back(c.status + " " + key(c) + (c.status == "PASS" ? "" : " -- " + c.detail));
  EXPECT_EQ(got, (std::vector<std::string>{
                     "PASS editor: display",
                     "PASS editor: view",
                     "FAIL editor: attach and remove -- attached answered kResultFalse in round 1",
                     "FAIL editor: resize -- attached was refused",
                     "SKIP editor: timers and handlers -- no view was attached and removed",
                     "PASS editor: bad arguments",
                 }))
      << r.out;
  EXPECT_EQ(o.summary, "3 passed, 2 failed") << r.out;
}

}  // namespace
}  // namespace tessel::testing
