// Black-box tests of `tessel-host editor` on Lumavox's editor, under the
// private X servers: a click on a box prints the gesture the host received,
// the screenshot shows the panel as the click left it, and the window
// closes the way a window manager closes it.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "tessel/ui/image/image.h"
#include "tests/host_editor_run.h"
#include "tests/support/screenshot.h"
#include "tests/support/xserver.h"

namespace tessel::testing {
namespace {

const std::string kBundle = TESSEL_LUMAVOX_BUNDLE;
constexpr int kWidth = 368, kHeight = 150;

// The check mark drawn in a checked box, 7 × 7, at (x0 + k + 3, y0 + j + 8)
// from the box's corner (x0, y0).
constexpr const char* kMark[7] = {
    "......#", ".....##", "#...###", "##.###.", "#####..", ".###...", "..#....",
};
constexpr int kLeftX = 96, kRightX = 200, kBoxY = 111;

// The lines of the output that are gesture steps.
std::vector<std::string> gestures(const std::string& out) {
  std::vector<std::string> g;
  for (const std::string& l : Lines(out)) {
    if (l.starts_with("begin ") || l.starts_with("edit ") || l.starts_with("end ")) g.push_back(l);
  }
  return g;
}

bool isBlack(image::Color c) { return c.R == 0 && c.G == 0 && c.B == 0; }

// Whether the box at x0 shows the check mark: every mark pixel black and
// every other pixel of the mark's square not.
void expectBox(const image::RGBA& img, int x0, bool checked, const char* what) {
  SCOPED_TRACE(what);
  for (int j = 0; j < 7; ++j) {
    for (int k = 0; k < 7; ++k) {
      image::Color c = img.At(x0 + k + 3, kBoxY + j + 8);
      bool mark = kMark[j][k] == '#';
      if (checked && mark) {
        EXPECT_TRUE(isBlack(c)) << "mark pixel " << k << "," << j << " is not black";
      } else {
        EXPECT_FALSE(isBlack(c)) << "pixel " << k << "," << j << " is black";
      }
    }
  }
}

std::string tempPNG(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/tessel_host_editor_" + name + ".png";
}

// A click on Left switches it off: the host prints the gesture, and the
// screenshot has the panel's size with Left empty and Right still checked.
// At depth 16 too: the screenshot reads 16-bit pixels.
TEST(HostEditorLumavox, ClickOnLeftAndScreenshot) {
  for (const char* var : {"TESSEL_TEST_DISPLAY", "TESSEL_TEST_DISPLAY16"}) {
    SCOPED_TRACE(var);
    std::string png = tempPNG(var);
    std::remove(png.c_str());
    HostRun r = RunHost({"editor", kBundle, "--click", "101,122", "--screenshot", png},
                        TestDisplay(var));
    ASSERT_FALSE(r.timedOut);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(gestures(r.out), (std::vector<std::string>{
                                   "begin 0 \"Left\"",
                                   "edit 0 \"Left\" 0 \"Off\"",
                                   "end 0 \"Left\"",
                               }))
        << r.out;
    image::RGBA img = ReadPNG(png);
    ASSERT_EQ(img.Width(), kWidth);
    ASSERT_EQ(img.Height(), kHeight);
    expectBox(img, kLeftX, false, "Left");
    expectBox(img, kRightX, true, "Right");
    std::remove(png.c_str());
  }
}

// Two clicks on Right: off and on again, each a whole gesture; --set
// starts Left off.
TEST(HostEditorLumavox, ClicksAndSetValues) {
  std::string png = tempPNG("clicks");
  HostRun r = RunHost({"editor", kBundle, "--set", "0=0", "--click", "205,122", "--click",
                       "205,122", "--screenshot", png},
                      TestDisplay());
  ASSERT_FALSE(r.timedOut);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(gestures(r.out), (std::vector<std::string>{
                                 "begin 1 \"Right\"",
                                 "edit 1 \"Right\" 0 \"Off\"",
                                 "end 1 \"Right\"",
                                 "begin 1 \"Right\"",
                                 "edit 1 \"Right\" 1 \"On\"",
                                 "end 1 \"Right\"",
                             }))
      << r.out;
  image::RGBA img = ReadPNG(png);
  expectBox(img, kLeftX, false, "Left");
  expectBox(img, kRightX, true, "Right");
  std::remove(png.c_str());
}

// At scale 2 the editor attaches at 736 x 300 and clicks are in those
// pixels: a click inside only the scaled panel reaches Left, and the
// screenshot is the panel with each pixel a 2 x 2 block.
TEST(HostEditorLumavox, ScaledClickAndScreenshot) {
  std::string png = tempPNG("scaled");
  std::remove(png.c_str());
  HostRun r = RunHost({"editor", kBundle, "--scale", "2", "--click", "202,244", "--screenshot", png},
                      TestDisplay());
  ASSERT_FALSE(r.timedOut);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(gestures(r.out), (std::vector<std::string>{
                                 "begin 0 \"Left\"",
                                 "edit 0 \"Left\" 0 \"Off\"",
                                 "end 0 \"Left\"",
                             }))
      << r.out;
  image::RGBA img = ReadPNG(png);
  ASSERT_EQ(img.Width(), 2 * kWidth);
  ASSERT_EQ(img.Height(), 2 * kHeight);
  int uneven = 0;
  for (int y = 0; y < img.Height(); ++y) {
    for (int x = 0; x < img.Width(); ++x) {
      uneven += !(img.At(x, y) == img.At(x & ~1, y & ~1));
    }
  }
  EXPECT_EQ(uneven, 0) << "pixels that differ from their 2 x 2 block";
  image::RGBA half(kWidth, kHeight);
  image::ScaleNearest(half, img);
  expectBox(half, kLeftX, false, "Left");
  expectBox(half, kRightX, true, "Right");
  std::remove(png.c_str());
}

// Lumavox has a fixed size: --size leaves it as it is, says so, and the
// gestures after it are checked against that size.
TEST(HostEditorLumavox, SizeIsRefusedByAFixedEditor) {
  std::string png = tempPNG("size");
  HostRun r = RunHost({"editor", kBundle, "--size", "736x300", "--click", "101,122", "--screenshot", png},
                      TestDisplay());
  ASSERT_FALSE(r.timedOut);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\nsize 736 × 300: the editor has a fixed size (canResize answered kResultFalse); it "
                       "stays 368 × 150\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(gestures(r.out).size(), 3u);
  image::RGBA img = ReadPNG(png);
  EXPECT_EQ(img.Width(), kWidth);
  EXPECT_EQ(img.Height(), kHeight);
  expectBox(img, kLeftX, false, "Left");
  std::remove(png.c_str());
}

TEST(HostEditorLumavox, ClickOutsideTheEditor) {
  for (const char* click : {"368,0", "0,150", "1000,1000"}) {
    HostRun r = RunHost({"editor", kBundle, "--click", click}, TestDisplay());
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tessel-host: --click " + std::string(click) +
                         " is outside the editor (368 × 150)\n");
  }
}

// The first top-level window titled `title` that is not in `old`, or 0.
uint32_t findWindow(xcb_connection_t* c, const std::string& title, const std::vector<uint32_t>& old = {}) {
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr);
  if (tree == nullptr) return 0;
  uint32_t found = 0;
  xcb_window_t* kids = xcb_query_tree_children(tree);
  for (int i = 0; i < xcb_query_tree_children_length(tree) && found == 0; ++i) {
    auto* p = xcb_get_property_reply(
        c, xcb_get_property(c, 0, kids[i], XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 256), nullptr);
    if (p != nullptr) {
      std::string name(static_cast<const char*>(xcb_get_property_value(p)),
                       static_cast<size_t>(xcb_get_property_value_length(p)));
      if (name == title && std::find(old.begin(), old.end(), kids[i]) == old.end()) found = kids[i];
      std::free(p);
    }
  }
  std::free(tree);
  return found;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  auto* r = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(r);
  return a;
}

// A window manager's close: WM_DELETE_WINDOW ends the command at once,
// well before its --seconds.
TEST(HostEditorLumavox, WindowManagerCloses) {
  std::string display = TestDisplay();
  // A window of an earlier command may linger while a loaded server tidies
  // up after it: only a new one is this command's.
  std::vector<uint32_t> old;
  {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    for (uint32_t w; (w = findWindow(c, "Lumavox", old)) != 0;) old.push_back(w);
    xcb_disconnect(c);
  }
  std::thread closer([&] {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    uint32_t w = 0;
    for (int i = 0; i < 400 && w == 0; ++i) {
      w = findWindow(c, "Lumavox", old);
      if (w == 0) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_NE(w, 0u) << "no window titled Lumavox";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    xcb_client_message_event_t m;
    std::memset(&m, 0, sizeof m);
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = w;
    m.type = atom(c, "WM_PROTOCOLS");
    m.data.data32[0] = atom(c, "WM_DELETE_WINDOW");
    m.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
    // A round trip before leaving: a loaded server that sees the
    // connection close may drop requests it has not handled yet.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
  });
  auto start = std::chrono::steady_clock::now();
  HostRun r = RunHost({"editor", kBundle, "--seconds", "20"}, display);
  auto took = std::chrono::steady_clock::now() - start;
  closer.join();
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_FALSE(Lines(r.out).empty());
  EXPECT_EQ(Lines(r.out).back(), "the window was closed") << r.out;
  EXPECT_LT(took, std::chrono::seconds(15));
}

}  // namespace
}  // namespace tessel::testing
