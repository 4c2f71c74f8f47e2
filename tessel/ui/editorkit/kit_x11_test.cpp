// The editor kit over a real native window on the private X server, inside
// a parent window of the test's own: what is painted reaches the screen,
// pointer positions arrive in logical units at any scale, exposure repaints
// from the kept frame without asking the content, and a parent that goes
// away takes the view with it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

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

}  // namespace
}  // namespace tessel::editorkit
