// The controls in a real window on the private X server, inside a host
// window of the test's own, with real input through XTEST: a knob dragged
// by 50 pixels (with and without Shift), past its end and back, the grab
// lost in the middle of a drag, the wheel, double clicks and keys, the
// gestures in the order the host receives them, and hover and focus on
// the screen at scale 1 and 2.
//
// TESSEL_CONTROLS_SHOTS=DIR writes what the hover and focus test sees as
// PNG files into DIR, to look at.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tessel/ui/controls/fake_params_test.h"
#include "tessel/ui/controls/knob.h"
#include "tessel/ui/controls/label.h"
#include "tessel/ui/controls/panel.h"
#include "tessel/ui/controls/switch.h"
#include "tessel/ui/editorkit/testing.h"
#include "tessel/vst3/abi.h"
#include "tests/support/xserver.h"
#include "tools/hostlib/host_window.h"

namespace tessel::controls {
namespace {

using Clock = std::chrono::steady_clock;
using draw::Rect;
using plugin::EditorSize;
using testing::kGain;
using testing::kMute;
using Log = std::vector<std::string>;

constexpr uint32_t kShiftKeysym = 0xFFE1, kUpKeysym = 0xFF52, kDownKeysym = 0xFF54, kTabKeysym = 0xFF09;
constexpr uint32_t kAKeysym = 0x61;

// The knob's dial is at logical (60, 70); the switch covers (130, 60) to
// (200, 86).
class ControlsWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    tessel::testing::UseTestDisplay();
    instance = std::make_shared<testing::fakeInstance>();
    panel = std::make_shared<Panel>(EditorSize{240, 140});
    panel->Add<Label>("Controls", Rect{10, 4, 200, 20}, LabelOptions{.Role = TextRole::Title});
    knob = &panel->Add<Knob>(kGain, Rect{20, 26, 80, 100});
    mute = &panel->Add<Switch>(kMute, Rect{130, 60, 70, 26});
  }
  void TearDown() override {
    if (!parent) return;
    // Leave the shared server as found: no button or key held.
    (void)parent->Release(0, 0);
    (void)parent->Key(kShiftKeysym, false);
  }
  void open(float scale = 1) {
    scale_ = scale;
    const int w = static_cast<int>(240 * scale), h = static_cast<int>(140 * scale);
    auto p = tessel::host::HostWindow::Open("controls", w, h, true);
    ASSERT_TRUE(p) << p.error().Message();
    parent = std::move(*p);
    parent->Map();
    parent->TakeFocus();
    plugin::EditorContext ctx = host.context();
    ctx.Parameters = plugin::EditorParameters(instance);
    auto v = New(std::move(ctx), panel, {.Scalable = true});
    ASSERT_TRUE(v) << v.error().Message();
    view = std::move(*v);
    if (scale != 1) {
      ASSERT_FALSE(dynamic_cast<plugin::ScalableEditor*>(view.get())->SetScaleFactor(scale));
      ASSERT_FALSE(view->Resize(view->InitialSize()));
    }
    ASSERT_FALSE(view->Attach("X11EmbedWindowID", parent->Id()));
    ASSERT_TRUE(tickUntil([&] { return parent->HasMappedChild(); }));
  }
  // Window pixels of a logical position.
  int px(double logical) const { return static_cast<int>(logical * scale_); }
  bool tickUntil(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    while (Clock::now() < deadline) {
      tick();
      parent->Dispatch();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  void tick() {
    if (host.tick) host.tick();
  }
  // Presses at (x, y), moves through `path` and releases at its end, in
  // window pixels, with a tick between steps as the host's timer would.
  void dragAlong(int x, int y, const std::vector<std::pair<int, int>>& path, bool shift = false) {
    if (shift) {
      ASSERT_FALSE(parent->Key(kShiftKeysym, true));
    }
    ASSERT_FALSE(parent->Press(x, y));
    tick();
    for (auto [mx, my] : path) {
      ASSERT_FALSE(parent->Move(mx, my));
      tick();
    }
    ASSERT_FALSE(parent->Release(path.back().first, path.back().second));
    if (shift) {
      ASSERT_FALSE(parent->Key(kShiftKeysym, false));
    }
    ASSERT_TRUE(tickUntil([&] { return !instance->log.empty() && instance->log.back().starts_with("end"); }));
  }
  // Waits for the log to have `n` entries.
  bool logged(size_t n) {
    return tickUntil([&] { return instance->log.size() >= n; });
  }
  host::RGBImage shot(const char* name) {
    host::RGBImage img;
    // Two captures a few ticks apart that agree: the frame is on the screen.
    for (int i = 0; i < 20; ++i) {
      for (int t = 0; t < 3; ++t) {
        tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      auto a = parent->Capture();
      if (!a) break;
      if (a->pixels == img.pixels) break;
      img = std::move(*a);
    }
    if (const char* dir = std::getenv("TESSEL_CONTROLS_SHOTS")) {
      (void)host::WritePNG(std::string(dir) + "/" + name + ".png", img);
    }
    return img;
  }
  static image::Color at(const host::RGBImage& img, int x, int y) {
    const uint8_t* p = img.pixels.data() + (static_cast<size_t>(y) * img.width + x) * 3;
    return {p[0], p[1], p[2], 255};
  }

  editorkit::testing::fakeHost host;
  std::shared_ptr<testing::fakeInstance> instance;
  std::shared_ptr<Panel> panel;
  Knob* knob = nullptr;
  Switch* mute = nullptr;
  std::unique_ptr<tessel::host::HostWindow> parent;
  std::unique_ptr<plugin::EditorView> view;
  float scale_ = 1;
};

// 50 pixels up move the knob by 50 × Range, with Shift by 50 × Fine, each
// in one gesture: BeginEdit, a PerformEdit per step, EndEdit.
TEST_F(ControlsWindow, FiftyPixelsUpMoveAKnobByFiftyTimesRangeOrFine) {
  open();
  const struct {
    const char* name;
    bool shift;
    double moved;
  } cases[] = {{"Range", false, 50.0 / 200}, {"Fine, with Shift", true, 50.0 / 2000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    instance->set(kGain, 0.5);
    instance->log.clear();
    dragAlong(60, 100, {{60, 90}, {60, 72}, {60, 50}}, c.shift);
    EXPECT_NEAR(instance->get(kGain), 0.5 + c.moved, 1e-9);
    EXPECT_EQ(instance->gestures(), (Log{"begin 0", "perform 0", "end 0"}));
    EXPECT_GE(instance->performs(), 2u) << "a PerformEdit per step";
  }
}

// Down past the end, far outside the window (the grab keeps the pointer
// reported), and back: clamped there, back where the pointer is.
TEST_F(ControlsWindow, PastAnEndAndBackWithoutDrift) {
  open();
  instance->set(kGain, 0.5);
  dragAlong(60, 70, {{60, 140}, {60, 300}, {60, 600}, {60, 70}, {60, 30}});
  EXPECT_NEAR(instance->get(kGain), 0.5 + 40.0 / 200, 1e-9);
  EXPECT_EQ(instance->gestures(), (Log{"begin 0", "perform 0", "end 0"}));
  bool reachedZero = false;
  for (const std::string& l : instance->log) reachedZero |= l == "perform 0 0.000000";
  EXPECT_TRUE(reachedZero);
}

// The host hides its window mid-drag: the grab is lost and the gesture
// ends with one EndEdit; the release and more motion send nothing.
TEST_F(ControlsWindow, ALostGrabMidDragEndsTheGestureOnce) {
  open();
  ASSERT_FALSE(parent->Press(60, 70));
  tick();
  ASSERT_FALSE(parent->Move(60, 50));
  ASSERT_TRUE(logged(2));
  parent->Unmap();
  ASSERT_TRUE(tickUntil([&] { return instance->log.back() == "end 0"; }));
  ASSERT_FALSE(parent->Release(60, 50));
  parent->Map();
  ASSERT_FALSE(parent->Move(60, 10));
  tick();
  EXPECT_EQ(instance->gestures(), (Log{"begin 0", "perform 0", "end 0"}));
  EXPECT_EQ(panel->Pressed(), nullptr);
}

// A double click sets the default; the wheel steps by 1 %; a click gives
// the knob the keyboard, Up and Down step it and a key it does not use
// goes back to the host's window; Tab moves on to the switch, whose click
// writes the opposite value. All in the order the host receives them.
TEST_F(ControlsWindow, WheelDoubleClickAndKeysInTheOrderTheHostGetsThem) {
  open();
  instance->set(kGain, 0.5);
  ASSERT_FALSE(parent->Press(60, 70));
  ASSERT_FALSE(parent->Release(60, 70));
  ASSERT_FALSE(parent->Press(60, 70));
  ASSERT_FALSE(parent->Release(60, 70));
  ASSERT_TRUE(logged(5));
  for (uint8_t button : {4, 4, 5}) {
    ASSERT_FALSE(parent->Press(60, 70, button));
    ASSERT_FALSE(parent->Release(60, 70, button));
  }
  ASSERT_TRUE(logged(14));
  for (uint32_t k : {kUpKeysym, kUpKeysym, kDownKeysym, kAKeysym, kTabKeysym}) {
    ASSERT_FALSE(parent->Key(k, true));
    ASSERT_FALSE(parent->Key(k, false));
    tick();
  }
  ASSERT_TRUE(logged(23));
  ASSERT_TRUE(tickUntil([&] { return panel->Focused() == mute; }));
  ASSERT_FALSE(parent->Press(165, 73));
  ASSERT_FALSE(parent->Release(165, 73));
  ASSERT_TRUE(logged(26));
  EXPECT_EQ(instance->log, (Log{"begin 0", "end 0",                              // the first press: a drag of nothing
                                "begin 0", "perform 0 0.833333", "end 0",        // the double click: the default
                                "begin 0", "perform 0 0.843333", "end 0",        // wheel up
                                "begin 0", "perform 0 0.853333", "end 0",        // wheel up
                                "begin 0", "perform 0 0.843333", "end 0",        // wheel down
                                "begin 0", "perform 0 0.853333", "end 0",        // Up
                                "begin 0", "perform 0 0.863333", "end 0",        // Up
                                "begin 0", "perform 0 0.853333", "end 0",        // Down
                                "begin 2", "perform 2 1.000000", "end 2"}));     // the switch
  // "a" went back to the host's window, sent by the editor's; Up, Down and
  // Tab did not.
  ASSERT_TRUE(tickUntil([&] { return !parent->Keys().empty(); }));
  const uint8_t a = parent->Keycode(kAKeysym);
  for (const host::ReceivedKey& k : parent->Keys()) {
    EXPECT_TRUE(k.synthetic);
    EXPECT_EQ(k.keycode, a);
  }
  EXPECT_EQ(parent->Keys().size(), 2u);
}

// What hover and the focus look like on the screen, at scale 1 and 2: the
// pointer over the switch lightens it; Tab puts the focus ring around the
// knob, in the style's focus colour.
TEST_F(ControlsWindow, HoverAndFocusAreDrawn) {
  for (float scale : {1.0f, 2.0f}) {
    SCOPED_TRACE(scale);
    open(scale);
    const std::string tag = scale == 1 ? "1x" : "2x";
    ASSERT_FALSE(parent->Move(px(230), px(130)));  // over nothing
    const host::RGBImage plain = shot(("controls-plain-" + tag).c_str());
    ASSERT_FALSE(parent->Move(px(140), px(66)));
    ASSERT_TRUE(tickUntil([&] { return panel->Hovered() == mute; }));
    const host::RGBImage hover = shot(("controls-hover-" + tag).c_str());
    // A spot of the switch's body beside its text.
    const image::Color off = panel->Style().SwitchOff;
    EXPECT_EQ(at(plain, px(190), px(64)), off);
    const image::Color lit = at(hover, px(190), px(64));
    EXPECT_GT(lit.R + lit.G + lit.B, off.R + off.G + off.B) << "lighter under the pointer";
    // A click in the empty title row does nothing; the keyboard is still
    // the host's window's, which hands Tab to the view as hosts do.
    auto* in = dynamic_cast<plugin::EditorInput*>(view.get());
    ASSERT_TRUE(in->OnKey({0, vst3::KEY_TAB, 0}, true));
    ASSERT_FALSE(parent->Move(px(230), px(130)));
    ASSERT_TRUE(tickUntil([&] { return panel->Hovered() == nullptr; }));
    const host::RGBImage focus = shot(("controls-focus-" + tag).c_str());
    // The ring runs FocusGap + FocusWidth / 2 outside the knob's left edge.
    const Style& s = panel->Style();
    const double ring = 20 - s.FocusGap - s.FocusWidth / 2;
    EXPECT_EQ(at(focus, px(ring), px(76)), s.Focus);
    EXPECT_EQ(at(plain, px(ring), px(76)), s.Background);
    view->Remove();
    view.reset();
    parent.reset();
  }
}

}  // namespace
}  // namespace tessel::controls
