// Black-box tests of `tessel-host editor`: the built binary, run as a user
// runs it, on the bundles of the build. Every failure must be one line
// "tessel-host: ..." on standard error (after any line of the module's own
// saying why a call failed), a non-zero exit and no output, well within the
// time limit.

#include <gtest/gtest.h>

#include "tests/host_editor_run.h"
#include "tests/testmodule/probe_control.h"
#include "tests/support/xserver.h"

namespace tessel::testing {
namespace {

void expectOneLineError(const HostRun& r, const std::string& want, const std::string& moduleLog = "") {
  EXPECT_FALSE(r.timedOut) << "tessel-host did not finish";
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, moduleLog + "tessel-host: " + want + "\n");
}

// Arguments are refused before anything is loaded or any display opened.
TEST(HostEditor, BadArguments) {
  const std::string lumavox = TESSEL_LUMAVOX_BUNDLE;
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"editor"}, "editor: want BUNDLE"},
      {{"editor", lumavox, lumavox}, "editor: want BUNDLE"},
      {{"editor", lumavox, "--click", "3"}, "--click \"3\": want X,Y"},
      {{"editor", lumavox, "--click", "-1,2"}, "--click x: -1 is outside 0 to 32767"},
      {{"editor", lumavox, "--click", "1,y"}, "--click y: \"y\" is not a whole number"},
      {{"editor", lumavox, "--scale", "0"}, "--scale: 0 is not above 0"},
      {{"editor", lumavox, "--scale", "big"}, "--scale: \"big\" is not a number"},
      {{"editor", lumavox, "--seconds", "-1"}, "--seconds: -1 is outside 0 to 1e+06"},
      {{"editor", lumavox, "--class", "-1"}, "--class: -1 is outside 0 to 2147483647"},
      {{"editor", lumavox, "--set", "0=2"}, "--set value: 2 is outside 0 to 1"},
      {{"editor", lumavox, "--screenshot="}, "--screenshot: want FILE.png"},
      {{"editor", lumavox, "--zoom", "2"}, "unknown option --zoom"},
      {{"editor", lumavox, "--click"}, "option --click needs a value"},
      {{"editor", lumavox, "--double-click", "x"}, "--double-click \"x\": want X,Y"},
      {{"editor", lumavox, "--double-click", "1,99999"}, "--double-click y: 99999 is outside 0 to 32767"},
      {{"editor", lumavox, "--drag", "1,2"}, "--drag \"1,2\": want X,Y:DX,DY or X,Y:DX,DY:shift"},
      {{"editor", lumavox, "--drag", "1,2:3"}, "--drag \"1,2:3\": want X,Y:DX,DY or X,Y:DX,DY:shift"},
      {{"editor", lumavox, "--drag", "1,2:3,4:ctrl"}, "--drag \"1,2:3,4:ctrl\": want X,Y:DX,DY or X,Y:DX,DY:shift"},
      {{"editor", lumavox, "--drag", "1,2:40000,0"}, "--drag dx: 40000 is outside -32767 to 32767"},
      {{"editor", lumavox, "--drag", "-1,2:0,0"}, "--drag x: -1 is outside 0 to 32767"},
      {{"editor", lumavox, "--wheel", "1,2"}, "--wheel \"1,2\": want X,Y:N"},
      {{"editor", lumavox, "--wheel", "1,2:0"}, "--wheel steps: 0 steps move nothing"},
      {{"editor", lumavox, "--wheel", "1,2:101"}, "--wheel steps: 101 is outside -100 to 100"},
      {{"editor", lumavox, "--key", "Hyper"},
       "--key \"Hyper\": want a key name (Up, Down, Left, Right, Tab, Space, Return, Escape, BackSpace, Delete, "
       "Home, End, PageUp, PageDown, a letter or a digit), with :shift for Shift held"},
      {{"editor", lumavox, "--key", "ab"},
       "--key \"ab\": want a key name (Up, Down, Left, Right, Tab, Space, Return, Escape, BackSpace, Delete, "
       "Home, End, PageUp, PageDown, a letter or a digit), with :shift for Shift held"},
      {{"editor", lumavox, "--size", "2"}, "--size \"2\": want WxH"},
      {{"editor", lumavox, "--size", "0x10"}, "--size width: 0 is outside 1 to 16384"},
      {{"editor", lumavox, "--size", "10x16385"}, "--size height: 16385 is outside 1 to 16384"},
      {{"editor", lumavox, "--play="}, "--play: want FILE.wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    expectOneLineError(RunHost(c.args, ""), c.error);
  }
}

// The bundle and the class are checked before the display is opened.
TEST(HostEditor, BadBundleOrClass) {
  const std::string lumavox = TESSEL_LUMAVOX_BUNDLE;
  expectOneLineError(RunHost({"editor", lumavox, "--class", "1"}, ""),
                     "--class 1: out of range, the bundle's classes are 0 to 0");
  expectOneLineError(RunHost({"editor", lumavox, "--class", "7", "--screenshot", "x.png"}, ""),
                     "--class 7: out of range, the bundle's classes are 0 to 0");
  // A bundle, or a file to play, that is not there.
  const struct {
    std::vector<std::string> args;
    std::string start;
  } missing[] = {
      {{"editor", "/nonexistent/Nothing.vst3"}, "tessel-host: no such bundle"},
      {{"editor", lumavox, "--play", "/nonexistent/tone.wav"}, "tessel-host: --play: /nonexistent/tone.wav: "},
  };
  for (const auto& m : missing) {
    HostRun r = RunHost(m.args, "");
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
    EXPECT_EQ(r.err.rfind(m.start, 0), 0u) << r.err;
  }
}

TEST(HostEditor, NoDisplay) {
  const std::string lumavox = TESSEL_LUMAVOX_BUNDLE;
  expectOneLineError(RunHost({"editor", lumavox, "--screenshot", "never.png"}, ""),
                     "no X display: DISPLAY is not set");
  // A display with no server behind it.
  HostRun r = RunHost({"editor", lumavox, "--click", "1,1"}, ":65123");
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("tessel-host: cannot connect to the X display \":65123\"", 0), 0u)
      << r.err;
  EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
}

// A class without an editor, on a real display: nothing is opened and the
// command ends at once.
TEST(HostEditor, BundleWithoutEditor) {
  const std::string display = TestDisplay();
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, {"--click", "5,5", "--screenshot", "never.png"}}) {
    std::vector<std::string> args = {"editor", TESSEL_PROGRAMS_BUNDLE};
    args.insert(args.end(), extra.begin(), extra.end());
    expectOneLineError(RunHost(args, display),
                       "Tessel Programs Probe has no editor (createView returned null)");
  }
}

// Views that refuse: to attach at all, or the scale factor asked for (the
// probe's editor refuses on request; Lumavox's takes 0.5 to 8).
TEST(HostEditor, RefusingViews) {
  const std::string display = TestDisplay();
  setenv("TESSEL_PROBE_EDITOR_FAIL", std::to_string(probe::kEdAttach).c_str(), 1);
  HostRun refused = RunHost({"editor", TESSEL_PROBE_BUNDLE, "--seconds", "5"}, display);
  unsetenv("TESSEL_PROBE_EDITOR_FAIL");
  expectOneLineError(refused, "Tessel Probe: the editor refused to attach (kResultFalse)",
                     "tessel: Tessel Probe: attached: probe refused attach\n");
  expectOneLineError(RunHost({"editor", TESSEL_LUMAVOX_BUNDLE, "--scale", "9", "--seconds", "5"}, display),
                     "Lumavox: the editor refused scale factor 9 (kResultFalse before attached, kResultFalse after)");
}

}  // namespace
}  // namespace tessel::testing
