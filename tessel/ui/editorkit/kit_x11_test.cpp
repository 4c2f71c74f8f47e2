// The editor kit over a real native window on the private X server, inside
// a parent window of the test's own: what is painted reaches the screen,
// pointer positions arrive in logical units at any scale, exposure repaints
// from the kept frame without asking the content, and a parent that goes
// away takes the view with it.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <algorithm>
#include <thread>
#include <vector>

#include "tessel/core/format.h"
#include "tessel/ui/editorkit/kit.h"
#include "tessel/ui/editorkit/testing.h"
#include "tests/support/xserver.h"
#include "tools/hostlib/host_window.h"

namespace tessel::editorkit {
namespace {

using plugin::EditorSize;
using Clock = std::chrono::steady_clock;

// Paints one colour everywhere and records what it is given.
class colourContent final : public Content, public Attacher {
 public:
  bool Event(Kit&, const native::Event& e) override {
    events.push_back(e);
    return true;
  }
  EditorSize LogicalSize() override { return {368, 150}; }
  void Paint(Frame& f) override {
    ++paints;
    painted = {f.RGBA.Width(), f.RGBA.Height()};
    image::Fill(f.RGBA, f.RGBA.Bounds(), colour);
    f.RGBA.Set(f.RGBA.Width() - 1, f.RGBA.Height() - 1, corner);
  }
  void Attached(Kit&) override { ++attached; }
  void Detached(Kit&) override { ++detached; }

  image::Color colour{10, 200, 30, 255};
  image::Color corner{200, 10, 90, 255};  // the bottom-right frame pixel
  EditorSize painted;
  std::vector<native::Event> events;
  int paints = 0, attached = 0, detached = 0;
};

class KitWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    tessel::testing::UseTestDisplay();
    content = std::make_shared<colourContent>();
  }
  void open(int w, int h) {
    auto p = tessel::host::HostWindow::Open("kit", w, h);
    ASSERT_TRUE(p) << p.error().Message();
    parent = std::move(*p);
    parent->Map();
  }
  // Ticks the view (as the host's timer would) until done() or a deadline.
  bool tickUntil(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    while (Clock::now() < deadline) {
      if (side.tick) side.tick();
      parent->Dispatch();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  bool shows(image::Color c, int x, int y) {
    auto img = parent->Capture();
    if (!img) return false;
    const uint8_t* p = img->pixels.data() + (static_cast<size_t>(y) * img->width + x) * 3;
    return p[0] == c.R && p[1] == c.G && p[2] == c.B;
  }

  testing::fakeHost side;
  std::shared_ptr<colourContent> content;
  std::unique_ptr<tessel::host::HostWindow> parent;
};

TEST_F(KitWindow, PaintsReachTheScreenAndExposureUsesTheKeptFrame) {
  open(368, 150);
  auto view = New(side.context(), content, {.Title = "kit"});
  ASSERT_FALSE(view->Attach("X11EmbedWindowID", parent->Id()));
  ASSERT_TRUE(tickUntil([&] { return parent->HasMappedChild(); }));
  EXPECT_EQ(content->attached, 1);
  EXPECT_TRUE(shows(content->colour, 0, 0));
  EXPECT_TRUE(shows(content->corner, 367, 149));
  EXPECT_TRUE(shows(content->colour, 366, 149));
  const int paints = content->paints;
  // Covering and uncovering the child makes the server ask for its pixels
  // again: they come from the kept frame.
  parent->Resize(10, 10, false);
  parent->Resize(368, 150, false);
  ASSERT_TRUE(tickUntil([&] { return shows(content->corner, 367, 149); }));
  EXPECT_TRUE(shows(content->colour, 0, 0));
  EXPECT_EQ(content->paints, paints);
  view->Remove();
  EXPECT_EQ(content->detached, 1);
  ASSERT_TRUE(tickUntil([&] { return !parent->HasMappedChild(); }));
}

TEST_F(KitWindow, PointerPositionsAreLogicalAtScaleTwo) {
  open(736, 300);
  auto view = New(side.context(), content, {.Scalable = true});
  ASSERT_FALSE(dynamic_cast<plugin::ScalableEditor*>(view.get())->SetScaleFactor(2));
  ASSERT_FALSE(view->Resize({736, 300}));
  ASSERT_FALSE(view->Attach("X11EmbedWindowID", parent->Id()));
  ASSERT_TRUE(tickUntil([&] { return parent->HasMappedChild(); }));
  EXPECT_EQ(content->painted, (EditorSize{736, 300}));
  EXPECT_TRUE(shows(content->corner, 735, 299));
  EXPECT_TRUE(shows(content->colour, 734, 299));
  ASSERT_FALSE(parent->Press(735, 299));
  ASSERT_FALSE(parent->Release(735, 299));
  ASSERT_TRUE(tickUntil([&] {
    for (const native::Event& e : content->events) {
      if (e.Kind == native::EventPointerUp) return true;
    }
    return false;
  }));
  bool sawDown = false;
  for (const native::Event& e : content->events) {
    if (e.Kind != native::EventPointerDown) continue;
    sawDown = true;
    EXPECT_EQ(e.X, 367.5);
    EXPECT_EQ(e.Y, 149.5);
    EXPECT_EQ(e.Button, native::ButtonLeft);
  }
  EXPECT_TRUE(sawDown);
}

TEST_F(KitWindow, ALogicalFrameIsScaledByTheWindow) {
  open(736, 300);
  auto view = New(side.context(), content, {.Scalable = true, .LogicalFrame = true});
  ASSERT_FALSE(dynamic_cast<plugin::ScalableEditor*>(view.get())->SetScaleFactor(2));
  ASSERT_FALSE(view->Resize({736, 300}));
  ASSERT_FALSE(view->Attach("X11EmbedWindowID", parent->Id()));
  ASSERT_TRUE(tickUntil([&] { return parent->HasMappedChild(); }));
  EXPECT_EQ(content->painted, (EditorSize{368, 150}));
  // The frame's bottom-right pixel is the window's bottom-right 2 × 2 block.
  ASSERT_TRUE(tickUntil([&] { return shows(content->corner, 735, 299); }));
  for (int dy = 0; dy < 2; ++dy) {
    for (int dx = 0; dx < 2; ++dx) EXPECT_TRUE(shows(content->corner, 734 + dx, 298 + dy));
  }
  EXPECT_TRUE(shows(content->colour, 733, 299));
  EXPECT_TRUE(shows(content->colour, 735, 297));
  EXPECT_TRUE(shows(content->colour, 0, 0));
}

TEST_F(KitWindow, AParentThatGoesTakesTheViewWithIt) {
  open(368, 150);
  auto view = New(side.context(), content, {});
  ASSERT_FALSE(view->Attach("X11EmbedWindowID", parent->Id()));
  ASSERT_TRUE(tickUntil([&] { return parent->HasMappedChild(); }));
  parent.reset();  // the host destroys its window
  const auto deadline = Clock::now() + std::chrono::seconds(3);
  while (content->detached == 0 && Clock::now() < deadline) {
    if (side.tick) side.tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(content->detached, 1);
  EXPECT_EQ(side.stops, 1) << "the timer stopped";
  ASSERT_FALSE(content->events.empty());
  EXPECT_EQ(content->events.back().Kind, native::EventDestroyed);
  // The view can be attached again to another parent.
  open(368, 150);
  ASSERT_FALSE(view->Attach("X11EmbedWindowID", parent->Id()));
  ASSERT_TRUE(tickUntil([&] { return parent->HasMappedChild(); }));
}

// At scale 2: two quick presses are a double click, and the wheel's steps
// (from the window and from the host's onWheel) arrive at the pointer's
// logical position.
TEST_F(KitWindow, DoubleClicksAndWheelStepsArriveInLogicalUnits) {
  open(736, 300);
  auto view = New(side.context(), content, {.Input = native::InputHover, .Scalable = true});
  ASSERT_FALSE(dynamic_cast<plugin::ScalableEditor*>(view.get())->SetScaleFactor(2));
  ASSERT_FALSE(view->Resize({736, 300}));
  ASSERT_FALSE(view->Attach("X11EmbedWindowID", parent->Id()));
  ASSERT_TRUE(tickUntil([&] { return parent->HasMappedChild(); }));
  for (int i = 0; i < 2; ++i) {
    ASSERT_FALSE(parent->Press(200, 100));
    ASSERT_FALSE(parent->Release(200, 100));
  }
  ASSERT_FALSE(parent->Press(200, 100, 4));
  ASSERT_FALSE(parent->Release(200, 100, 4));
  auto count = [&](native::EventKind k) {
    return std::count_if(content->events.begin(), content->events.end(),
                         [k](const native::Event& e) { return e.Kind == k; });
  };
  ASSERT_TRUE(tickUntil([&] { return count(native::EventWheel) == 1; }));
  EXPECT_TRUE(dynamic_cast<plugin::EditorInput*>(view.get())->OnWheel(-1));
  std::vector<std::string> seen;
  for (const native::Event& e : content->events) {
    if (e.Kind != native::EventPointerDown && e.Kind != native::EventWheel) continue;
    seen.push_back(Sprintf("%d clicks %d at %v,%v wheel %v", int(e.Kind), e.Clicks, e.X, e.Y, e.WheelY));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"2 clicks 1 at 100,50 wheel 0", "2 clicks 2 at 100,50 wheel 0",
                                            "7 clicks 1 at 100,50 wheel 1", "7 clicks 0 at 100,50 wheel -1"}));
}

// A resizable editor as a host resizes it: the size it offers, the one the
// constraint answers, onSize with it; the frame is painted at that size
// and presses reach the content at their logical positions.
TEST_F(KitWindow, AResizedEditorPaintsAndHitsAtItsNewSize) {
  open(368, 150);
  auto view = New(side.context(), content, {.Constrain = AspectRange({368, 150}, {736, 300})});
  auto* resizable = dynamic_cast<plugin::ResizableEditor*>(view.get());
  ASSERT_NE(resizable, nullptr);
  ASSERT_FALSE(view->Attach("X11EmbedWindowID", parent->Id()));
  ASSERT_TRUE(tickUntil([&] { return parent->HasMappedChild(); }));
  const struct {
    EditorSize offered, accepted;
    int pressX, pressY;
    double logicalX, logicalY;
  } cases[] = {
      {{700, 400}, {736, 300}, 735, 299, 367.5, 149.5},
      {{400, 400}, {626, 255}, 313, 51, 184, 30},
  };
  for (const auto& c : cases) {
    const EditorSize s = resizable->ConstrainSize(c.offered);
    ASSERT_EQ(s, c.accepted);
    parent->Resize(s.Width, s.Height, false);
    ASSERT_FALSE(view->Resize(s));
    EXPECT_EQ(content->painted, s);
    ASSERT_TRUE(tickUntil([&] { return shows(content->corner, s.Width - 1, s.Height - 1); }));
    EXPECT_TRUE(shows(content->colour, s.Width - 2, s.Height - 1));
    content->events.clear();
    ASSERT_FALSE(parent->Press(c.pressX, c.pressY));
    ASSERT_FALSE(parent->Release(c.pressX, c.pressY));
    ASSERT_TRUE(tickUntil([&] { return !content->events.empty() && content->events.back().Kind == native::EventPointerUp; }));
    for (const native::Event& e : content->events) {
      if (e.Kind != native::EventPointerDown) continue;
      EXPECT_DOUBLE_EQ(e.X, c.logicalX);
      EXPECT_DOUBLE_EQ(e.Y, c.logicalY);
    }
  }
}

// A host whose window, and the socket in it, make the editor's window
// larger than the editor: every pixel of it is the frame or the
// background, at scale 1 and at scale 2 (a frame the window scales), also
// after the host unmapped and mapped it again.
TEST_F(KitWindow, AWindowLargerThanTheEditorShowsItsBackground) {
  const image::Color named{40, 50, 220, 255};
  const struct {
    const char* name;
    float scale;
    bool logicalFrame;
    std::optional<image::Color> background;
    image::Color fill;
  } cases[] = {
      {"the frame's corner", 1, false, std::nullopt, content->corner},
      {"a named background", 1, false, named, named},
      {"a frame the window scales", 2, true, std::nullopt, content->corner},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int w = static_cast<int>(368 * c.scale), h = static_cast<int>(150 * c.scale);
    const int bigW = w + 24, bigH = h + 10;
    open(bigW, bigH);
    content = std::make_shared<colourContent>();
    auto view = New(side.context(), content,
                    {.Scalable = true, .LogicalFrame = c.logicalFrame, .Background = c.background});
    ASSERT_FALSE(dynamic_cast<plugin::ScalableEditor*>(view.get())->SetScaleFactor(c.scale));
    ASSERT_FALSE(view->Resize({w, h}));
    ASSERT_FALSE(view->Attach("X11EmbedWindowID", parent->Id()));
    ASSERT_TRUE(tickUntil([&] { return parent->HasMappedChild(); }));
    auto every = [&](const char* when) {
      auto img = parent->Capture();
      ASSERT_TRUE(img) << img.error().Message();
      int wrong = 0;
      for (int y = 0; y < bigH; ++y) {
        for (int x = 0; x < bigW; ++x) {
          const bool corner = x >= w - int(c.scale) && x < w && y >= h - int(c.scale) && y < h;
          const image::Color want = x >= w || y >= h ? c.fill : corner ? content->corner : content->colour;
          const uint8_t* p = img->pixels.data() + (size_t(y) * bigW + x) * 3;
          wrong += !(p[0] == want.R && p[1] == want.G && p[2] == want.B);
        }
      }
      EXPECT_EQ(wrong, 0) << when << ": pixels that are neither the frame nor the background";
    };
    parent->ResizeChildren(bigW, bigH);
    ASSERT_TRUE(tickUntil([&] { return shows(c.fill, bigW - 1, bigH - 1) && shows(content->corner, w - 1, h - 1); }));
    every("made larger");
    parent->Unmap();
    parent->Map();
    ASSERT_TRUE(tickUntil([&] { return shows(content->colour, 0, 0); }));
    every("unmapped and mapped");
    view->Remove();
  }
}

// Parameters that keep their values and record the gestures in order.
class recordingParams final : public Params {
 public:
  Error BeginEdit(uint32_t id) override {
    log.push_back("begin " + std::to_string(id));
    return {};
  }
  Error EndEdit(uint32_t id) override {
    log.push_back("end " + std::to_string(id));
    return {};
  }
  plugin::EditorParameters::Value Normalized(uint32_t) override { return {value, true}; }
  Error PerformEdit(uint32_t, double v) override {
    value = v;
    lowest = std::min(lowest, v);
    log.push_back("perform");
    return {};
  }
  double value = 0.5;
  double lowest = 1;
  std::vector<std::string> log;
};

// A control over the whole panel that drags parameter 1, as a knob does.
class dragContent final : public Content {
 public:
  bool Event(Kit& kit, const native::Event& e) override {
    events.push_back(e);
    switch (e.Kind) {
      case native::EventPointerDown:
        return !kit.BeginDrag(drag, 1, e);
      case native::EventPointerMove:
        if (drag.Active()) drag.Move(e);
        return true;
      case native::EventPointerUp:
        kit.EndDrag(drag);
        return true;
      default:
        return false;
    }
  }
  EditorSize LogicalSize() override { return {368, 150}; }
  void Paint(Frame& f) override { image::Fill(f.RGBA, f.RGBA.Bounds(), image::White); }

  ParamDrag drag;
  std::vector<native::Event> events;
};

class KitDrag : public KitWindow {
 protected:
  void SetUp() override {
    KitWindow::SetUp();
    params = std::make_shared<recordingParams>();
    drag = std::make_shared<dragContent>();
    drag->drag.Params = params;
    drag->drag.Range = 0.004;
    drag->drag.Fine = 0.0004;
    open(368, 150);
    parent->TakeFocus();
    view = New(side.context(), drag, {.Input = native::InputHover | native::InputKeyboard});
    ASSERT_FALSE(view->Attach("X11EmbedWindowID", parent->Id()));
    ASSERT_TRUE(tickUntil([&] { return parent->HasMappedChild(); }));
  }
  void TearDown() override {
    // Leave the shared server as found: no button or key held.
    (void)parent->Release(0, 0);
    (void)parent->Key(kShift, false);
  }
  // Presses at (x, y), moves through `path`, releases at its end; ticks
  // between steps as the host's timer would.
  void dragAlong(int x, int y, const std::vector<std::pair<int, int>>& path, bool shift = false) {
    if (shift) {
      ASSERT_FALSE(parent->Key(kShift, true));
    }
    ASSERT_FALSE(parent->Press(x, y));
    tick();
    for (auto [px, py] : path) {
      ASSERT_FALSE(parent->Move(px, py));
      tick();
    }
    ASSERT_FALSE(parent->Release(path.back().first, path.back().second));
    if (shift) {
      ASSERT_FALSE(parent->Key(kShift, false));
    }
    ASSERT_TRUE(tickUntil([&] { return !params->log.empty() && params->log.back().starts_with("end"); }));
  }
  // One tick after the server has queued what was sent.
  void tick() {
    if (side.tick) side.tick();
  }
  // The log with PerformEdits counted into one entry.
  std::vector<std::string> gestures() const {
    std::vector<std::string> out;
    for (const std::string& l : params->log) {
      if (l == "perform" && !out.empty() && out.back().starts_with("perform")) continue;
      out.push_back(l);
    }
    return out;
  }

  static constexpr uint32_t kShift = 0xFFE1;  // Shift_L
  std::shared_ptr<recordingParams> params;
  std::shared_ptr<dragContent> drag;
  std::unique_ptr<plugin::EditorView> view;
};

// 50 pixels up moves the value by 50 × Range, or 50 × Fine with Shift,
// in one gesture: BeginEdit, a PerformEdit per step, EndEdit.
TEST_F(KitDrag, FiftyPixelsUpMoveTheValueByFiftyTimesRange) {
  const struct {
    const char* name;
    bool shift;
    double moved;
  } cases[] = {{"Range", false, 50 * 0.004}, {"Fine, with Shift", true, 50 * 0.0004}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    params->value = 0.5;
    params->log.clear();
    dragAlong(100, 100, {{100, 90}, {100, 75}, {100, 50}}, c.shift);
    EXPECT_NEAR(params->value, 0.5 + c.moved, 1e-9);
    EXPECT_EQ(gestures(), (std::vector<std::string>{"begin 1", "perform", "end 1"}));
    EXPECT_GE(params->log.size(), 4u) << "a PerformEdit per step";
  }
}

// Down past the end, far outside the window (the grab keeps the pointer
// reported), and back: the value is clamped there and comes back to where
// the pointer is, without drift.
TEST_F(KitDrag, PastAnEndAndBackWithoutDrift) {
  dragAlong(100, 100, {{100, 140}, {100, 300}, {100, 600}, {100, 100}, {100, 50}});
  EXPECT_NEAR(params->value, 0.7, 1e-9);
  EXPECT_EQ(params->lowest, 0);
  EXPECT_EQ(gestures(), (std::vector<std::string>{"begin 1", "perform", "end 1"}));
}

// The host hides its window mid-drag: the grab is lost, and the gesture
// ends with one EndEdit; the button's release and more motion send nothing.
TEST_F(KitDrag, ALostGrabEndsTheGestureOnce) {
  ASSERT_FALSE(parent->Press(100, 100));
  tick();
  ASSERT_FALSE(parent->Move(100, 80));
  ASSERT_TRUE(tickUntil([&] { return params->log.size() >= 2; }));
  parent->Unmap();
  ASSERT_TRUE(tickUntil([&] { return params->log.back() == "end 1"; }));
  ASSERT_FALSE(parent->Release(100, 80));
  parent->Map();
  ASSERT_FALSE(parent->Move(100, 20));
  tick();  // its pump's round trip takes what the server made of it
  EXPECT_EQ(params->log, (std::vector<std::string>{"begin 1", "perform", "end 1"}));
  EXPECT_NEAR(params->value, 0.58, 1e-9);
  EXPECT_FALSE(drag->drag.Active());
}

}  // namespace
}  // namespace tessel::editorkit
