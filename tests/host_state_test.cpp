// `tessel-host state --load` on Lumavox, run as a user runs it: a state
// that loads writes nothing on standard error, and one that does not gets
// the module's line saying why before tessel-host's own.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "tests/host_editor_run.h"

namespace tessel::testing {
namespace {

// Writes the bytes to a file in the test's temporary directory and returns its path; the caller
// unlinks it. The process id in the name keeps test processes running side by side apart. The
// stream is a temporary, closed at the end of its statement, so the bytes are on disk before a
// child process opens the path.
std::string writeTemp(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = ::testing::TempDir() + "tessel_host_state_" + std::to_string(getpid()) + "_" + name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  return path;
}

TEST(HostState, AStateThatDoesNotLoadSaysWhyOnStandardError) {
  // Created empty, then filled by the --save run, which the --load run depends on; hence the
  // ASSERT on the save.
  const std::string good = writeTemp("good", {});
  HostRun saved = RunHost({"state", TESSEL_LUMAVOX_BUNDLE, "--save", good, "--set", "0=0"}, "");
  ASSERT_EQ(saved.status, 0) << saved.err;
  HostRun loaded = RunHost({"state", TESSEL_LUMAVOX_BUNDLE, "--load", good}, "");
  EXPECT_EQ(loaded.status, 0);
  EXPECT_EQ(loaded.err, "");
  EXPECT_NE(loaded.out.find("0 \"Left\" 0 \"Off\""), std::string::npos) << loaded.out;

  // The first case lacks the leading letters TESSEL; the second has them, followed by 9, above the
  // highest supported version, 2.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* why;
  } cases[] = {
      {"garbage", {'R', 'I', 'F', 'F', 0, 1, 2, 3, 4, 5, 6, 7}, "invalid state format: bad magic header"},
      {"version 9", {'T', 'E', 'S', 'S', 'E', 'L', 9, 0, 0, 0, 0, 0, 0, 0},
       "unsupported state version: 9 (supported: 1..2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = writeTemp(c.name, c.bytes);
    HostRun r = RunHost({"state", TESSEL_LUMAVOX_BUNDLE, "--load", path}, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // Compared whole, so an extra line or the reverse order fails too.
    EXPECT_EQ(r.err, std::string("tessel: Lumavox: setState: set component state: ") + c.why +
                         "\ntessel-host: Lumavox: set component state: kResultFalse\n");
    unlink(path.c_str());
  }
  unlink(good.c_str());
}

}  // namespace
}  // namespace tessel::testing
