// Black-box tests of tessel-host editor's gestures on the kit probe, whose
// editor is one control on the editor kit (tests/kitprobe): a bar at
// logical (20, 10) to (60, 90) of a 200 × 100 panel that drags "Gain"
// (1/256 a unit, 1/2048 with Shift), sets it to 0.5 on a double click,
// steps it by 0.01 a wheel step or an Up or Down key once a click gave it
// the keyboard, and zooms with a window resized at 2:1.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tessel/ui/image/image.h"
#include "tests/host_editor_run.h"
#include "tests/support/screenshot.h"
#include "tests/support/xserver.h"

namespace tessel::testing {
namespace {

const std::string kBundle = TESSEL_KITPROBE_BUNDLE;

std::string tempFile(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/tessel_host_gestures_" + name;
}

// The gestures the host printed, each as its values in order (begin and
// end around them checked).
struct Gesture {
  std::vector<double> values;
};
std::vector<Gesture> gestures(const std::string& out) {
  std::vector<Gesture> all;
  bool open = false;
  for (const std::string& l : Lines(out)) {
    if (l == "begin 0 \"Gain\"") {
      EXPECT_FALSE(open) << "a gesture begins inside another:\n" << out;
      all.emplace_back();
      open = true;
    } else if (l.starts_with("edit 0 \"Gain\" ")) {
      EXPECT_TRUE(open) << "an edit outside a gesture: " << l;
      if (!all.empty()) all.back().values.push_back(std::strtod(l.c_str() + 14, nullptr));
    } else if (l == "end 0 \"Gain\"") {
      EXPECT_TRUE(open) << "an end without a begin:\n" << out;
      open = false;
    }
  }
  EXPECT_FALSE(open) << "a gesture left open:\n" << out;
  return all;
}

// The lines that are not gesture steps.
std::vector<std::string> others(const std::string& out) {
  std::vector<std::string> o;
  for (const std::string& l : Lines(out)) {
    if (!l.starts_with("begin ") && !l.starts_with("edit ") && !l.starts_with("end ")) o.push_back(l);
  }
  return o;
}

HostRun run(std::vector<std::string> args) {
  args.insert(args.begin(), {"editor", kBundle});
  return RunHost(args, TestDisplay());
}

// A drag 50 pixels up moves Gain by 50/256, with Shift by 50/2048, each a
// gesture of its own with a PerformEdit per step, rising all the way.
TEST(HostEditorGestures, DragsUpWithAndWithoutShift) {
  HostRun r = run({"--seconds", "0", "--drag", "40,60:0,-50", "--drag", "40,60:0,-50:shift"});
  ASSERT_FALSE(r.timedOut);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<Gesture> g = gestures(r.out);
  ASSERT_EQ(g.size(), 2u) << r.out;
  for (const Gesture& one : g) {
    EXPECT_GE(one.values.size(), 2u) << "a PerformEdit per step";
    for (size_t i = 1; i < one.values.size(); ++i) EXPECT_GT(one.values[i], one.values[i - 1]);
  }
  ASSERT_FALSE(g[0].values.empty());
  ASSERT_FALSE(g[1].values.empty());
  EXPECT_EQ(g[0].values.back(), 0.5 + 50.0 / 256);
  EXPECT_EQ(g[1].values.back(), 0.5 + 50.0 / 256 + 50.0 / 2048);
}

// A double click sets 0.5; wheel steps move by 0.01; a click gives the
// control the keyboard, and Up and Down step it, while a key it does not
// use goes back to the host; before that, with the pointer outside the
// editor, a key reaches the host's window, which hands it to onKeyDown.
TEST(HostEditorGestures, DoubleClickWheelAndKeys) {
  HostRun r = run({"--seconds", "0", "--drag", "190,90:300,300", "--key", "Tab", "--drag", "40,60:0,-20",
                   "--double-click", "40,50", "--wheel", "40,50:3", "--wheel", "40,50:-1", "--click", "40,50",
                   "--key", "Up", "--key", "Down", "--key", "a"});
  ASSERT_FALSE(r.timedOut);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<double> last;
  for (const Gesture& g : gestures(r.out)) {
    if (!g.values.empty()) last.push_back(g.values.back());
  }
  const double dragged = 0.5 + 20.0 / 256;
  EXPECT_EQ(last, (std::vector<double>{dragged, 0.5, 0.51, 0.52, 0.53, 0.52, 0.53, 0.52})) << r.out;
  EXPECT_EQ(others(r.out), (std::vector<std::string>{
                               "opened the editor of \"Tessel Kit Probe\": 200 × 100",
                               "key Tab: to the host's window; onKeyDown answered kResultFalse, onKeyUp kResultFalse",
                               "key Up: taken by the editor's window",
                               "key Down: taken by the editor's window",
                               "key a: the editor gave it back to the host",
                           }));
}

// --size asks through the view as a window resize does: the constraint's
// 2:1 answer is taken, the panel is drawn at it, and a press that only the
// resized bar covers drags it by logical units.
TEST(HostEditorGestures, SizeResizesThroughTheConstraint) {
  const std::string png = tempFile("size.png");
  std::remove(png.c_str());
  HostRun r = run({"--size", "500x200", "--drag", "80,120:0,-20", "--screenshot", png});
  ASSERT_FALSE(r.timedOut);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> o = others(r.out);
  ASSERT_GE(o.size(), 2u) << r.out;
  EXPECT_EQ(o[1], "size 500 × 200: the editor takes 448 × 224");
  const std::vector<Gesture> g = gestures(r.out);
  ASSERT_EQ(g.size(), 1u) << r.out;
  ASSERT_FALSE(g[0].values.empty());
  EXPECT_NEAR(g[0].values.back(), 0.5 + 20 * (200.0 / 448) / 256, 1e-9);
  image::RGBA img = ReadPNG(png);
  ASSERT_EQ(img.Width(), 448);
  ASSERT_EQ(img.Height(), 224);
  // The bar's top (dark) and bottom (filled) parts and the panel beside.
  EXPECT_EQ(img.At(90, 30), (image::Color{40, 44, 52, 255}));
  EXPECT_EQ(img.At(90, 190), (image::Color{90, 170, 250, 255}));
  EXPECT_EQ(img.At(300, 100), (image::Color{210, 214, 220, 255}));
  std::remove(png.c_str());

  // At scale 2 the editor asks for its scaled size while it attaches; the
  // host's window keeps it (the server's report of the window's first,
  // unscaled size is not taken for a user's resize).
  const std::string scaled = tempFile("scaled.png");
  HostRun two = run({"--scale", "2", "--screenshot", scaled});
  ASSERT_EQ(two.status, 0) << two.err;
  EXPECT_EQ(others(two.out).back(), "screenshot " + scaled + ": 400 × 200");
  std::remove(scaled.c_str());

  // After a resize a gesture is checked against the new size (at least
  // the constraint's 200 × 100 here).
  HostRun out = run({"--seconds", "0", "--size", "100x100", "--click", "200,99"});
  EXPECT_FALSE(out.timedOut);
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.err, "tessel-host: --click 200,99 is outside the editor (200 × 100)\n");
}

// A WAV file of `frames` stereo 16-bit frames of silence.
void writeWav(const std::string& path, uint32_t frames) {
  std::ofstream f(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  const uint32_t data = frames * 4;
  f.write("RIFF", 4);
  u32(36 + data);
  f.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(2);
  u32(48000);
  u32(48000 * 4);
  u16(4);
  u16(16);
  f.write("data", 4);
  u32(data);
  f.write(std::string(data, '\0').data(), data);
}

// --play runs the processor in real time, looping a file far shorter than
// the run, while gestures go on, and stops cleanly when the command ends.
TEST(HostEditorGestures, PlayRunsInRealTimeAndStops) {
  const std::string wav = tempFile("play.wav");
  writeWav(wav, 1000);
  HostRun r = run({"--seconds", "1", "--play", wav, "--drag", "40,60:0,-16"});
  std::remove(wav.c_str());
  ASSERT_FALSE(r.timedOut);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> o = others(r.out);
  ASSERT_EQ(o.size(), 3u) << r.out;
  EXPECT_EQ(o[0], "play " + wav + ": 2 channels at 48000 Hz, looping");
  long blocks = -1;
  ASSERT_EQ(std::sscanf(o[2].c_str(), "play: stopped after %ld blocks", &blocks), 1) << o[2];
  // 512 frames at 48 kHz, for a second or a little more: about 94.
  EXPECT_GE(blocks, 10);
  EXPECT_LE(blocks, 200) << "not paced in real time";
  EXPECT_EQ(gestures(r.out).size(), 1u);
}

}  // namespace
}  // namespace tessel::testing
