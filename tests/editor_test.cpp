// Lumavox's editor end to end, as a host runs it: a real top-level window
// on the private X server as the parent, a plug frame and a run loop
// driven by poll, the view attached with "X11EmbedWindowID", and real
// input through XTEST. The host sees the gestures in order, the audio
// follows the click, and the pixels on the screen show it.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/bundles.h"
#include "tests/support/xserver.h"
#include "tools/hostlib/component_handler.h"
#include "tools/hostlib/host_window.h"
#include "tools/hostlib/plug_frame.h"
#include "tools/hostlib/processing.h"
#include "tools/hostlib/run_loop.h"

namespace tessel {
namespace {

using namespace vst3;
using host::HandlerCall;
using std::chrono::milliseconds;

constexpr uint32_t kTab = 0xFF09, kSpace = 0x20;

// The 7 × 7 check mark, and where each box's mark and focus tile are.
constexpr const char* kMark[7] = {"......#", ".....##", "#...###", "##.###.", "#####..", ".###...", "..#...."};
constexpr int kBoxX[2] = {96, 200}, kBoxY[2] = {111, 111};
constexpr int kTileY[2] = {116, 117};

struct pixel {
  uint8_t r, g, b;
};
pixel at(const host::RGBImage& img, int x, int y) {
  const uint8_t* p = img.pixels.data() + (static_cast<size_t>(y) * img.width + x) * 3;
  return {p[0], p[1], p[2]};
}

enum class shows { checked, empty, focused, other };
shows boxShows(const host::RGBImage& img, int box) {
  pixel corner = at(img, kBoxX[box], kTileY[box]);
  if (corner.r == 166 && corner.g == 166 && corner.b == 166) return shows::focused;
  bool mark = true, clear = true;
  for (int j = 0; j < 7; ++j) {
    for (int k = 0; k < 7; ++k) {
      pixel p = at(img, kBoxX[box] + k + 3, kBoxY[box] + j + 8);
      bool black = p.r == 0 && p.g == 0 && p.b == 0, white = p.r == 255 && p.g == 255 && p.b == 255;
      if (kMark[j][k] == '#') mark = mark && black;
      clear = clear && white;
    }
  }
  return mark ? shows::checked : clear ? shows::empty : shows::other;
}

class Editor : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::UseTestDisplay();
    made = testing::Create(testing::Lumavox(), {}, false);
    ec = made.instance->Controller();
    handler = made.instance->Handler();
    auto w = host::HostWindow::Open("Lumavox", 368, 150, true);
    ASSERT_TRUE(w) << w.error().Message();
    window = std::move(*w);
    window->Map();
    loop = host::MakeRef<host::RunLoop>();
    frame = host::MakeRef<host::PlugFrame>(loop);
    watch = loop->AddWatch(window->Fd(), [this] { window->Dispatch(); });
  }
  void TearDown() override {
    if (view) release();
    loop->RemoveWatch(watch);
  }

  void open() {
    view = ec->lpVtbl->createView(ec, "editor");
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->lpVtbl->setFrame(view, frame->Iface()), kResultOk);
    ASSERT_EQ(view->lpVtbl->attached(view, reinterpret_cast<void*>(uintptr_t{window->Id()}),
                                     "X11EmbedWindowID"),
              kResultOk);
    ASSERT_TRUE(loop->RunUntil([&] { return window->HasMappedChild(); }, milliseconds(5000)));
    settle();
  }
  void release() {
    view->lpVtbl->removed(view);
    view->lpVtbl->setFrame(view, nullptr);
    view->lpVtbl->release(view);
    view = nullptr;
  }
  // A few ticks of the editor's timer: events pumped, frames presented.
  void settle() {
    const uint64_t until = loop->TimerTicks() + 4;
    loop->RunUntil([&] { return loop->TimerTicks() >= until; }, milliseconds(2000));
  }
  void click(int x, int y) {
    ASSERT_FALSE(window->Press(x, y));
    settle();
    ASSERT_FALSE(window->Release(x, y));
    settle();
  }
  void type(uint32_t keysym) {
    ASSERT_FALSE(window->Key(keysym, true));
    settle();
    ASSERT_FALSE(window->Key(keysym, false));
    settle();
  }
  host::RGBImage screen() {
    auto img = window->Capture();
    EXPECT_TRUE(img) << img.error().Message();
    return img ? *img : host::RGBImage{};
  }

  testing::Created made;
  IEditController* ec = nullptr;
  host::ComponentHandler* handler = nullptr;
  std::unique_ptr<host::HostWindow> window;
  host::Ref<host::RunLoop> loop;
  host::Ref<host::PlugFrame> frame;
  int watch = 0;
  IPlugView* view = nullptr;
};

TEST_F(Editor, AClickOnLeftSilencesTheLeftChannel) {
  auto p = host::Processing::Start(*made.instance, {.maxSamplesPerBlock = 64});
  ASSERT_TRUE(p) << p.error().Message();
  open();
  host::RGBImage before = screen();
  ASSERT_EQ(before.width, 368);
  ASSERT_EQ(before.height, 150);
  EXPECT_EQ(boxShows(before, 0), shows::checked);
  EXPECT_EQ(boxShows(before, 1), shows::checked);

  handler->ClearCalls();
  click(101, 122);
  EXPECT_EQ(handler->Calls(),
            (std::vector<HandlerCall>{HandlerCall::Begin(0), HandlerCall::Perform(0, 0.0), HandlerCall::End(0)}));
  EXPECT_EQ(boxShows(screen(), 0), shows::empty);
  EXPECT_EQ(boxShows(screen(), 1), shows::checked);

  // The next block is silent on the left, untouched on the right.
  for (int ch = 0; ch < 2; ++ch) {
    for (int i = 0; i < 64; ++i) (*p)->Input(0, ch)[i] = 0.5f;
  }
  ASSERT_EQ((*p)->Process(64), kResultOk);
  EXPECT_EQ((*p)->Output(0, 0)[10], 0.0f);
  EXPECT_EQ((*p)->Output(0, 1)[10], 0.5f);
}

TEST_F(Editor, TabMovesTheRingAndSpaceGoesBackToTheHost) {
  open();
  click(205, 122);  // Right takes the focus (and its switch goes off)
  ASSERT_EQ(boxShows(screen(), 1), shows::empty);
  type(kTab);
  EXPECT_EQ(boxShows(screen(), 0), shows::focused);
  type(kTab);
  EXPECT_EQ(boxShows(screen(), 1), shows::focused);
  EXPECT_TRUE(window->Keys().empty()) << "Tab is the editor's";

  // Space is not the editor's: the host's window receives it, press and
  // release, sent by the plug-in window.
  type(kSpace);
  const uint8_t space = window->Keycode(kSpace);
  std::vector<std::pair<bool, bool>> got;  // press, synthetic
  for (const host::ReceivedKey& k : window->Keys()) {
    if (k.keycode == space) got.push_back({k.press, k.synthetic});
  }
  EXPECT_EQ(got, (std::vector<std::pair<bool, bool>>{{true, true}, {false, true}}));
  EXPECT_EQ(made.instance->GetNormalized(1), 0.0) << "Space does not switch";
}

TEST_F(Editor, TheBoxesFollowTheHostAndAStateLoad) {
  open();
  ASSERT_FALSE(made.instance->SetNormalized(0, 0.0));  // the host's setParamNormalized
  settle();
  EXPECT_EQ(boxShows(screen(), 0), shows::empty);
  EXPECT_EQ(boxShows(screen(), 1), shows::checked) << "only the switch that changed";
  auto state = made.instance->GetState();
  ASSERT_TRUE(state);
  ASSERT_FALSE(made.instance->SetNormalized(1, 0.0));
  settle();
  EXPECT_EQ(boxShows(screen(), 0), shows::empty);
  EXPECT_EQ(boxShows(screen(), 1), shows::empty);
  ASSERT_FALSE(made.instance->SetState(*state));  // Right on again, Left off
  settle();
  EXPECT_EQ(boxShows(screen(), 0), shows::empty);
  EXPECT_EQ(boxShows(screen(), 1), shows::checked);
  // A click writes the opposite of what the switch holds now, and the box
  // shows what it wrote.
  handler->ClearCalls();
  click(101, 122);
  EXPECT_EQ(handler->Calls(),
            (std::vector<HandlerCall>{HandlerCall::Begin(0), HandlerCall::Perform(0, 1.0), HandlerCall::End(0)}));
  EXPECT_EQ(boxShows(screen(), 0), shows::checked);
  EXPECT_EQ(boxShows(screen(), 1), shows::checked);
}

TEST_F(Editor, RemovalAndDestructionUnregisterEveryTimer) {
  open();
  EXPECT_EQ(loop->Timers().size(), 1u);
  EXPECT_EQ(loop->Timers()[0].intervalMs, 16u);
  ASSERT_EQ(view->lpVtbl->removed(view), kResultOk);
  EXPECT_TRUE(loop->Timers().empty());
  loop->RunUntil([&] { return !window->HasMappedChild(); }, milliseconds(2000));
  EXPECT_FALSE(window->HasMappedChild());
  // Attached again, then released while attached.
  ASSERT_EQ(view->lpVtbl->attached(view, reinterpret_cast<void*>(uintptr_t{window->Id()}), "X11EmbedWindowID"),
            kResultOk);
  EXPECT_EQ(loop->Timers().size(), 1u);
  view->lpVtbl->release(view);
  view = nullptr;
  EXPECT_TRUE(loop->Timers().empty());
  EXPECT_EQ(loop->UnregisterTimerCalls(), loop->RegisterTimerCalls());
  EXPECT_EQ(frame->RefCount(), 1u);
}

}  // namespace
}  // namespace tessel
