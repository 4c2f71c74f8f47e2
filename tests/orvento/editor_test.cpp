// Orvento's editor end to end: tessel-host editor (as a program) opens the
// bundle's editor on the private X server and makes the gestures with
// XTEST; the host must receive them as gestures and the screen must show
// what Orvento's panel draws for the values they set. The picture each run
// should show is painted here by the product's own panel over the kit's
// fake window, with the same values, pointer and meter levels, and compared
// pixel by pixel with the screenshot:
//   - Gain dragged 50 pixels up: one gesture, its text "21.0 dB" on screen;
//   - a double click back to 0 dB, and a click on Invert L;
//   - the meters while a file plays (a clip mark lit at +8 dB) and without;
//   - the editor resized to 960 × 480.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "plugins/utility/orvento/editor.h"
#include "plugins/utility/orvento/editor_testing.h"
#include "plugins/utility/orvento/parameters.h"
#include "plugins/utility/orvento/processor.h"
#include "tessel/ui/editorkit/testing.h"
#include "tests/host_editor_run.h"
#include "tests/support/screenshot.h"
#include "tests/support/xserver.h"
#include "tools/hostlib/host_window.h"

namespace orvento {
namespace {

namespace fs = std::filesystem;
using tessel::plugin::EditorSize;
using tessel::testing::HostRun;
using tessel::testing::Lines;
using tessel::testing::RunHost;

// The Gain knob's dial, Invert L, and a spot of the background with no
// control on it (for the pointer to rest).
constexpr int kGainX = 144, kGainY = 106;
constexpr int kInvertLX = 133, kInvertLY = 197;
constexpr int kRestX = 240, kRestY = 233;
const double kUnity = (0 - kGainMin) / (kGainMax - kGainMin);  // Gain at 0 dB

// A tone whose every block holds its exact peaks: 375 Hz repeats every
// 128 samples at 48 kHz. 0.5 on the left (-6.02 dBFS), 0.25 on the right.
constexpr size_t kToneFrames = 96000;
float tone(size_t i, size_t channel) {
  return static_cast<float>((channel ? 0.25 : 0.5) * std::sin(2 * M_PI * double(i % 128) / 128));
}

std::string number(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.17g", v);
  return b;
}

// What a run should show.
struct Shown {
  std::map<uint32_t, double> values;
  bool playing = false;  // the tone has gone through
  EditorSize size = kEditorSize;
  std::pair<int, int> pointer{kRestX, kRestY};  // window pixels
};

// Orvento's panel painted as the screen should show it.
tessel::image::RGBA reference(const Shown& s) {
  tessel::editorkit::testing::fakeWindows windows;
  tessel::editorkit::testing::fakeHost host;
  processor proc;
  for (auto [id, v] : s.values) proc.GetParameters()->Get(id)->SetNormalized(v);
  tessel::plugin::EditorContext ctx = testing::editorContext(host, proc);
  std::unique_ptr<tessel::plugin::EditorView> view = proc.CreateEditor(std::move(ctx));
  if (!(s.size == kEditorSize)) {
    EXPECT_FALSE(view->Resize(s.size));
  }
  EXPECT_FALSE(view->Attach("X11EmbedWindowID", 1));
  if (s.playing) {
    testing::audioBlock(proc, 512, tone).run();
  }
  host.tick();
  tessel::native::Event move;
  move.Kind = tessel::native::EventPointerMove;
  move.X = s.pointer.first;
  move.Y = s.pointer.second;
  windows.last().window->Dispatch(move);
  host.tick();
  return windows.last().lastFrame;
}

// The gestures the host printed: parameter and values, in order.
struct Gesture {
  uint32_t id = 0;
  std::vector<double> values;
  std::vector<std::string> texts;
};
std::vector<Gesture> gestures(const std::string& out) {
  std::vector<Gesture> all;
  bool open = false;
  for (const std::string& l : Lines(out)) {
    unsigned id = 0;
    if (std::sscanf(l.c_str(), "begin %u ", &id) == 1) {
      EXPECT_FALSE(open) << "a gesture inside another:\n" << out;
      all.push_back({id, {}, {}});
      open = true;
    } else if (l.starts_with("edit ")) {
      EXPECT_TRUE(open) << "an edit outside a gesture: " << l;
      // edit ID "Title" VALUE "text"
      const size_t title = l.find('"', l.find('"') + 1);
      const size_t value = title + 2, text = l.find(' ', value);
      if (open && !all.empty()) {
        all.back().values.push_back(std::strtod(l.substr(value, text - value).c_str(), nullptr));
        all.back().texts.push_back(l.substr(text + 1));
      }
    } else if (l.starts_with("end ")) {
      EXPECT_TRUE(open) << "an end without a begin:\n" << out;
      open = false;
    }
  }
  EXPECT_FALSE(open) << "a gesture left open:\n" << out;
  return all;
}

class OrventoEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("orvento-editor-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // The pictures stay for a look when the test failed.
    if (!HasFailure()) fs::remove_all(dir_);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  HostRun run(std::vector<std::string> args) {
    args.insert(args.begin(), {"editor", TESSEL_ORVENTO_BUNDLE});
    HostRun r = RunHost(args, tessel::testing::TestDisplay());
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r;
  }
  // Every pixel of the screenshot is the reference's; the reference is
  // written beside it when not.
  void expectShows(const std::string& png, const Shown& s) {
    const tessel::image::RGBA got = tessel::testing::ReadPNG(png);
    const tessel::image::RGBA want = reference(s);
    ASSERT_EQ(got.Width(), want.Width());
    ASSERT_EQ(got.Height(), want.Height());
    int wrong = 0, firstX = -1, firstY = -1;
    for (int32_t y = 0; y < want.Height(); ++y) {
      for (int32_t x = 0; x < want.Width(); ++x) {
        const tessel::image::Color a = got.At(x, y), b = want.At(x, y);
        if (a.R == b.R && a.G == b.G && a.B == b.B) continue;
        if (wrong++ == 0) firstX = x, firstY = y;
      }
    }
    if (wrong) {
      tessel::host::RGBImage rgb{want.Width(), want.Height(), {}};
      for (int32_t y = 0; y < want.Height(); ++y) {
        for (int32_t x = 0; x < want.Width(); ++x) {
          const tessel::image::Color c = want.At(x, y);
          rgb.pixels.insert(rgb.pixels.end(), {c.R, c.G, c.B});
        }
      }
      (void)tessel::host::WritePNG(path("reference.png"), rgb);
    }
    EXPECT_EQ(wrong, 0) << "pixels differ from Orvento's panel, the first at " << firstX << "," << firstY << " ("
                        << png << " against " << path("reference.png") << ")";
  }
  std::string writeTone() {
    const std::string file = path("tone.wav");
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(file.c_str(), SFM_WRITE, &info);
    EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
    if (!f) return file;
    std::vector<float> frames(2 * kToneFrames);
    for (size_t i = 0; i < kToneFrames; ++i) {
      frames[2 * i] = tone(i, 0);
      frames[2 * i + 1] = tone(i, 1);
    }
    EXPECT_EQ(sf_writef_float(f, frames.data(), sf_count_t(kToneFrames)), sf_count_t(kToneFrames));
    sf_close(f);
    return file;
  }

  fs::path dir_;
};

std::string point(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }

// Gain dragged 50 pixels up: one gesture with a PerformEdit per step, rising
// to 0 dB + 50 × 1/200 of the range, "21.0 dB", which the screen shows.
TEST_F(OrventoEditor, ADragOfGainIsOneGestureAndItsTextShows) {
  const std::string png = path("drag.png");
  HostRun r = run({"--drag", point(kGainX, kGainY) + ":0,-50", "--click", point(kRestX, kRestY), "--screenshot", png});
  const std::vector<Gesture> g = gestures(r.out);
  ASSERT_EQ(g.size(), 1u) << r.out;
  EXPECT_EQ(g[0].id, kGain);
  ASSERT_GE(g[0].values.size(), 2u) << "a PerformEdit per step";
  for (size_t i = 1; i < g[0].values.size(); ++i) EXPECT_GT(g[0].values[i], g[0].values[i - 1]);
  const double top = kUnity + 50.0 * (1.0 / 200);
  EXPECT_EQ(g[0].values.back(), top);
  EXPECT_EQ(g[0].texts.back(), "\"21.0 dB\"");
  expectShows(png, {.values = {{kGain, top}}});
}

// A double click sets Gain back to its default, 0 dB, in a gesture of its
// own; a click on Invert L turns it on.
TEST_F(OrventoEditor, ADoubleClickBackTo0dBAndASwitch) {
  const std::string png = path("back.png");
  HostRun r = run({"--drag", point(kGainX, kGainY) + ":0,-30", "--double-click", point(kGainX, kGainY), "--click",
                   point(kInvertLX, kInvertLY), "--click", point(kRestX, kRestY), "--screenshot", png});
  const std::vector<Gesture> g = gestures(r.out);
  ASSERT_EQ(g.size(), 4u) << r.out;
  EXPECT_TRUE(g[1].values.empty()) << "the double click's first press drags nothing";
  ASSERT_EQ(g[2].values.size(), 1u);
  EXPECT_EQ(g[2].values[0], kUnity);
  EXPECT_EQ(g[2].texts[0], "\"0.0 dB\"");
  EXPECT_EQ(g[3].id, kInvertL);
  ASSERT_EQ(g[3].values.size(), 1u);
  EXPECT_EQ(g[3].values[0], 1);
  EXPECT_EQ(g[3].texts[0], "\"On\"");
  expectShows(png, {.values = {{kGain, kUnity}, {kInvertL, 1}}});
}

// The meters while a file plays: the input at -6 and -12 dBFS, the output
// 8 dB up with Balance at L20, its left channel's clip mark lit; and
// without audio, dark.
TEST_F(OrventoEditor, MetersMoveWhileAFilePlays) {
  const std::string wav = writeTone();
  const double gain = (8 - kGainMin) / (kGainMax - kGainMin), balance = 0.4;
  const std::string quiet = path("quiet.png"), loud = path("loud.png");
  run({"--click", point(kRestX, kRestY), "--screenshot", quiet});
  HostRun r = run({"--play", wav, "--set", "0=" + number(gain), "--set", "2=" + number(balance), "--click",
                   point(kRestX, kRestY), "--screenshot", loud});
  EXPECT_NE(r.out.find("play: stopped after"), std::string::npos) << r.out;
  expectShows(quiet, {.values = {}});
  expectShows(loud, {.values = {{kGain, gain}, {kBalance, balance}}, .playing = true});
  const tessel::image::RGBA a = tessel::testing::ReadPNG(quiet), b = tessel::testing::ReadPNG(loud);
  EXPECT_FALSE(std::equal(a.Pix().begin(), a.Pix().end(), b.Pix().begin(), b.Pix().end()));
  // The clip marks on the screen (the reference draws them as the panel
  // does, so it cannot tell): only the output's left one is lit, and none
  // without audio.
  const tessel::controls::Style look = editorStyle();
  const struct {
    const char* mark;
    int x, y;
    bool lit;
  } clips[] = {{"input L", 48, 64, false}, {"input R", 68, 64, false}, {"output L", 411, 64, true},
               {"output R", 431, 64, false}};
  for (const auto& c : clips) {
    SCOPED_TRACE(c.mark);
    EXPECT_TRUE(b.At(c.x, c.y) == (c.lit ? look.ClipOn : look.ClipOff));
    EXPECT_TRUE(a.At(c.x, c.y) == look.ClipOff);
  }
}

// Resized to 960 × 480 the panel is drawn at twice the size, everything
// where it was.
TEST_F(OrventoEditor, ResizedTo960x480) {
  const std::string png = path("big.png");
  HostRun r = run({"--size", "960x480", "--click", point(2 * kRestX, 2 * kRestY), "--screenshot", png});
  EXPECT_NE(r.out.find("size 960 × 480: the editor takes 960 × 480"), std::string::npos) << r.out;
  expectShows(png, {.values = {}, .size = {960, 480}, .pointer = {2 * kRestX, 2 * kRestY}});
}

}  // namespace
}  // namespace orvento
