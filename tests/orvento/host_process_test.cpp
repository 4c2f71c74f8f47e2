// Orvento rendered by the command-line host, `tessel-host process`, from a
// file into a file: settings given with --set and automation with
// --automate at exact sample times, against the reference model.
#include <sndfile.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tessel/core/format.h"
#include "tests/host_editor_run.h"
#include "tests/orvento/harness.h"

namespace orvento::testing {
namespace {

namespace fs = std::filesystem;

// A folder of its own for the files of one test.
class HostProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name together keep runs at the same time, and tests within one
    // run, out of each other's files.
    dir_ = fs::temp_directory_path() / ("orvento-host-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  // Removed after a failure too, so no WAV is left to look at afterwards.
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const char* name) const { return (dir_ / name).string(); }

  // Writes the two channels interleaved, left first, as 32-bit float, so the samples reach the
  // file without being rounded to integers. A failed ASSERT here only leaves this function; the
  // test itself goes on.
  static void write(const std::string& file, const Stereo& s) {
    SF_INFO info{};
    info.samplerate = int(kRate);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(file.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    std::vector<float> frames(2 * s.size());
    for (size_t i = 0; i < s.size(); ++i) {
      frames[2 * i] = s.left[i];
      frames[2 * i + 1] = s.right[i];
    }
    // The count is in frames, not floats: one frame is a left and a right sample.
    EXPECT_EQ(sf_writef_float(f, frames.data(), sf_count_t(s.size())), sf_count_t(s.size()));
    sf_close(f);
  }

  // The inverse of write. It returns a value, so it can't use ASSERT, which needs a void function;
  // a file that won't open gives a failure and an empty Stereo, and the caller's size check then
  // ends the test.
  static Stereo read(const std::string& file) {
    SF_INFO info{};
    SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
    if (!f) {
      ADD_FAILURE() << "cannot read " << file;
      return {};
    }
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, int(kRate));
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    std::vector<float> frames(2 * size_t(info.frames));
    EXPECT_EQ(sf_readf_float(f, frames.data(), info.frames), info.frames);
    sf_close(f);
    Stereo s{std::vector<float>(size_t(info.frames)), std::vector<float>(size_t(info.frames))};
    for (size_t i = 0; i < s.size(); ++i) {
      s.left[i] = frames[2 * i];
      s.right[i] = frames[2 * i + 1];
    }
    return s;
  }

  fs::path dir_;
};

// --set takes the normalised value; the shortest text that reads back to
// the same double passes it exactly.
std::vector<std::string> setArgs(const Setting& s) {
  std::vector<std::string> args;
  const auto n = s.Normalized();
  // The index into the normalised values is also the parameter id on the command line.
  for (uint32_t id = 0; id < kParameters; ++id) {
    args.push_back("--set");
    args.push_back(std::to_string(id) + "=" + tessel::FormatFloat(n[id]));
  }
  return args;
}

TEST_F(HostProcess, RendersFilesAsTheModelDoes) {
  struct Case {
    const char* name;
    Setting setting;
    std::vector<Change> changes;
    int32_t block;
  } cases[] = {
      {"defaults", {}, {}, 512},
      {"wide, left, swapped, inverted", {-3, 150, -30, true, false, true}, {}, 512},
      {"mono", {.mono = true}, {}, 333},
      // 0.0125 s is sample 600 at 48 kHz, inside the second block of 512.
      {"automated gain, width and a switch",
       {},
       {{kGain, 600, 0.5}, {kWidth, 1200, 0.9}, {kInvertR, 2400, 1}, {kBypass, 3600, 1}},
       512},
      {"a program by automation", {-6}, {{kProgram, 960, 0.25}}, 100},
  };
  // 4800 samples leave a short remainder after the whole blocks: 192 with blocks of 512, 138 with
  // 333, none with 100.
  const Stereo in = Signal(4800);
  write(path("in.wav"), in);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"process", TESSEL_ORVENTO_BUNDLE, path("in.wav"), path("out.wav"),
                                     "--block", std::to_string(c.block)};
    for (const std::string& a : setArgs(c.setting)) args.push_back(a);
    for (const Change& ch : c.changes) {
      args.push_back("--automate");
      args.push_back(std::to_string(ch.id) + "@" + tessel::FormatFloat(double(ch.sample) / kRate) + "=" +
                     tessel::FormatFloat(ch.value));
    }
    const tessel::testing::HostRun run = tessel::testing::RunHost(args, "");
    // Each case writes the same out.wav, so stopping here keeps a failed run from being judged by
    // the previous case's output.
    ASSERT_EQ(run.status, 0) << run.err;
    const Stereo out = read(path("out.wav"));
    // ExpectMatches indexes the output by the input's length, so the sizes must agree first.
    ASSERT_EQ(out.size(), in.size());
    ExpectMatches(in, out, c.setting, c.changes);
    // The defaults must pass the audio through bit for bit, which is stricter than the tolerance
    // ExpectMatches allows.
    if (c.changes.empty() && std::string(c.name) == "defaults") {
      EXPECT_EQ(std::memcmp(out.left.data(), in.left.data(), in.size() * sizeof(float)), 0);
      EXPECT_EQ(std::memcmp(out.right.data(), in.right.data(), in.size() * sizeof(float)), 0);
    }
  }
}

}  // namespace
}  // namespace orvento::testing
