// The editor kit over a window of the test's own making: the host side (the
// editor context) and the native window are fakes that record what the
// kit asks of them, so every path runs without an X server. The kit over a
// real window is tested with the product's panel.
#include "tessel/ui/editorkit/kit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "tessel/ui/editorkit/opener.h"
#include "tessel/ui/editorkit/testing.h"
#include "tessel/vst3/errors.h"

namespace tessel::editorkit {
namespace {

using plugin::EditorSize;
using testing::fakeBackend;
using testing::fakeHost;
using testing::fakeWindowState;

// Parameters that record the gestures.
class fakeParams final : public Params {
 public:
  Error BeginEdit(uint32_t id) override {
    log.push_back("begin " + std::to_string(id));
    return refuseBegin ? Error::New("refused") : Error();
  }
  Error EndEdit(uint32_t id) override {
    log.push_back("end " + std::to_string(id));
    return {};
  }
  plugin::EditorParameters::Value Normalized(uint32_t id) override {
    if (id > 3) return {};
    return {0.25, true};
  }
  Error PerformEdit(uint32_t id, double v) override {
    log.push_back("perform " + std::to_string(id) + " " + std::to_string(v));
    return {};
  }
  std::vector<std::string> log;
  bool refuseBegin = false;
};

class fakeContent final : public Content, public Attacher, public Ticker, public HostKeys {
 public:
  bool Event(Kit& kit, const native::Event& e) override {
    events.push_back(e);
    if (e.Kind == native::EventFocusOut) endsBeforeFocusOut = params ? params->log.size() : 0;
    if (onEvent) onEvent(kit, e);
    return used;
  }
  EditorSize LogicalSize() override { return {368, 150}; }
  void Paint(Frame& f) override {
    ++paints;
    lastScaleX = f.ScaleX;
    lastSize = {f.RGBA.Width(), f.RGBA.Height()};
    firstByte = f.RGBA.Pix().empty() ? -1 : f.RGBA.Pix()[0];
    if (!f.RGBA.Pix().empty()) f.RGBA.Pix()[0] = 77;  // a mark that a reused frame keeps
  }
  void Attached(Kit& kit) override {
    ++attached;
    if (onAttached) onAttached(kit);
  }
  void Detached(Kit&) override { ++detached; }
  void Tick(Kit&) override { ++ticks; }
  bool HostKey(Kit&, plugin::EditorKey key, bool) override {
    hostKeys.push_back(key.Code);
    return true;
  }

  std::vector<native::Event> events;
  std::function<void(Kit&, const native::Event&)> onEvent;
  std::function<void(Kit&)> onAttached;
  bool used = true;
  int paints = 0;
  int attached = 0, detached = 0, ticks = 0;
  double lastScaleX = 0;
  EditorSize lastSize;
  int firstByte = -1;
  std::vector<int16_t> hostKeys;
  fakeParams* params = nullptr;
  size_t endsBeforeFocusOut = 0;
};

class KitTest : public ::testing::Test {
 protected:
  void SetUp() override { content = std::make_shared<fakeContent>(); }

  std::unique_ptr<plugin::EditorView> make(Options o = {}) { return New(host.context(), content, std::move(o)); }
  fakeWindowState& win() { return fakes.last(); }
  void deliver(native::Event e) {
    win().queue.push_back(e);
    ASSERT_TRUE(host.tick);
    host.tick();
  }

  testing::fakeWindows fakes;
  fakeHost host;
  std::shared_ptr<fakeContent> content;
  std::vector<std::shared_ptr<fakeWindowState>>& windows = fakes.windows;
  int& opens = fakes.opens;
  uintptr_t& lastParent = fakes.lastParent;
  native::Size& openedSize = fakes.openedSize;
};

constexpr const char* kX11 = "X11EmbedWindowID";

native::Event pointer(native::EventKind k, double x, double y) {
  native::Event e;
  e.Kind = k;
  e.X = x;
  e.Y = y;
  return e;
}

TEST(KitOptions, DefaultsAndPlatforms) {
  Options o = WithDefaults({.Tick = std::chrono::nanoseconds(0), .MinScale = -1, .MaxScale = 0});
  EXPECT_EQ(o.Tick, std::chrono::milliseconds(16));
  EXPECT_EQ(o.MinScale, 0.5);
  EXPECT_EQ(o.MaxScale, 8);
  fakeHost host;
  auto any = New(host.context(), std::make_shared<fakeContent>(), {});
  EXPECT_TRUE(any->SupportsPlatform(kX11));
  EXPECT_FALSE(any->SupportsPlatform("HWND"));
  auto others = New(host.context(), std::make_shared<fakeContent>(), {.Platforms = {"HWND", "NSView"}});
  EXPECT_FALSE(others->SupportsPlatform(kX11));
}

TEST_F(KitTest, AttachOpensTicksAndPaintsOnce) {
  auto v = make({.Title = "T", .Input = 3});
  ASSERT_FALSE(v->Attach(kX11, 42));
  EXPECT_EQ(lastParent, 42u);
  EXPECT_EQ(openedSize, (native::Size{368, 150}));
  EXPECT_EQ(host.timerIntervals, std::vector<std::chrono::nanoseconds>{std::chrono::milliseconds(16)});
  EXPECT_EQ(content->attached, 1);
  EXPECT_EQ(content->paints, 1);
  EXPECT_EQ(win().presents, 1);

  // An idle tick pumps and ticks the content, and paints nothing.
  host.tick();
  EXPECT_EQ(win().pumps, 1);
  EXPECT_EQ(win().lastPumpLimit, 256);
  EXPECT_EQ(content->ticks, 1);
  EXPECT_EQ(content->paints, 1);

  // A second attach fails and leaves the first window alone.
  EXPECT_EQ(v->Attach(kX11, 43).Message(), "editorkit: invalid attachment");
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(win().closes, 0);
  EXPECT_EQ(v->Attach("HWND", 43).Message(), "editorkit: invalid attachment");

  v->Remove();
  EXPECT_EQ(host.stops, 1);
  EXPECT_EQ(win().closes, 1);
  EXPECT_EQ(content->detached, 1);
  v->Remove();  // nothing more
  EXPECT_EQ(host.stops, 1);
  auto w2 = make();
  EXPECT_EQ(w2->Attach(kX11, 0).Message(), "editorkit: invalid attachment");
}

TEST_F(KitTest, ScaleFactorsAndTheHostsAnswer) {
  auto v = make({.Scalable = true});
  auto* s = dynamic_cast<plugin::ScalableEditor*>(v.get());
  ASSERT_NE(s, nullptr);
  // Before attaching: the initial size changes without a host call.
  EXPECT_FALSE(s->SetScaleFactor(2));
  EXPECT_EQ(v->InitialSize(), (EditorSize{736, 300}));
  EXPECT_TRUE(host.resizeRequests.empty());
  EXPECT_FALSE(s->SetScaleFactor(1.25f));
  EXPECT_EQ(v->InitialSize(), (EditorSize{460, 188}));  // 187.5 rounds up
  for (float bad : {0.4f, 8.5f, std::nanf("")}) EXPECT_EQ(s->SetScaleFactor(bad).Message(), "editorkit: scale out of range");
  EXPECT_FALSE(s->SetScaleFactor(8));
  EXPECT_FALSE(s->SetScaleFactor(1));

  // Attached at 368 × 150: the host is asked; when it refuses, the old
  // target and scale come back and the host's error is returned.
  ASSERT_FALSE(v->Attach(kX11, 1));
  host.resizeAnswer = Error::New("host resizeView returned 1");
  EXPECT_EQ(s->SetScaleFactor(2).Message(), "host resizeView returned 1");
  EXPECT_EQ(host.resizeRequests.back(), (EditorSize{736, 300}));
  EXPECT_EQ(v->InitialSize(), (EditorSize{368, 150}));
  host.resizeAnswer = {};
  EXPECT_FALSE(s->SetScaleFactor(2));
  EXPECT_EQ(v->InitialSize(), (EditorSize{736, 300}));
  // The window follows when the host answers with the new size.
  EXPECT_FALSE(v->Resize({736, 300}));
  EXPECT_EQ(win().resizes, std::vector<native::Size>{(native::Size{736, 300})});
  EXPECT_EQ(content->lastScaleX, 2.0);

  auto fixed = New(host.context(), std::make_shared<fakeContent>(), {});
  auto* fs = dynamic_cast<plugin::ScalableEditor*>(fixed.get());
  EXPECT_FALSE(fs->SetScaleFactor(1));
  EXPECT_EQ(fs->SetScaleFactor(2).Message(), "editorkit: content scaling not supported");
}

TEST_F(KitTest, ALogicalFrameStaysAtTheContentsSize) {
  auto v = make({.Scalable = true, .LogicalFrame = true});
  dynamic_cast<plugin::ScalableEditor*>(v.get())->SetScaleFactor(2);
  ASSERT_FALSE(v->Resize({736, 300}));
  ASSERT_FALSE(v->Attach(kX11, 1));
  EXPECT_EQ(openedSize, (native::Size{736, 300}));
  EXPECT_EQ(content->lastSize, (EditorSize{368, 150}));
  EXPECT_EQ(content->lastScaleX, 1.0);
  EXPECT_EQ(win().presentedSize, (native::Size{368, 150}));
  EXPECT_EQ(win().lastFrame.Width(), 736) << "the window scales it";
  // The frame is kept across window sizes; a window of no size paints nothing.
  content->onEvent = [](Kit& kit, const native::Event&) { kit.Invalidate(); };
  deliver(pointer(native::EventPointerMove, 1, 1));
  EXPECT_EQ(content->firstByte, 77);
  EXPECT_EQ(content->paints, 2);
  win().size = {0, 0};
  deliver(pointer(native::EventPointerMove, 2, 2));
  EXPECT_EQ(content->paints, 2);
}

TEST_F(KitTest, AFixedSizeEditorTakesOnlyItsTarget) {
  auto v = make({.Scalable = true});
  dynamic_cast<plugin::ScalableEditor*>(v.get())->SetScaleFactor(2);
  EXPECT_FALSE(v->Resize({736, 300}));
  EXPECT_EQ(v->Resize({700, 300}).Message(), "editorkit: the editor has a fixed size");
  EXPECT_EQ(v->Resize({0, 300}).Message(), "editorkit: invalid size");
  EXPECT_EQ(dynamic_cast<plugin::ResizableEditor*>(v.get()), nullptr);

  auto free = make({.Constrain = [](EditorSize s) { return EditorSize{s.Width, 0}; }});
  auto* r = dynamic_cast<plugin::ResizableEditor*>(free.get());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->ConstrainSize({500, 400}), (EditorSize{500, 1}));
  EXPECT_FALSE(free->Resize({700, 300}));
  EXPECT_EQ(free->InitialSize(), (EditorSize{700, 300}));
}

TEST_F(KitTest, AtAttachARefusedResizeAcceptsTheSizeItHas) {
  auto v = make({.Scalable = true});
  dynamic_cast<plugin::ScalableEditor*>(v.get())->SetScaleFactor(2);
  host.resizeAnswer = Error::New("refused");
  ASSERT_FALSE(v->Attach(kX11, 1));
  EXPECT_EQ(openedSize, (native::Size{368, 150}));
  EXPECT_EQ(host.resizeRequests.back(), (EditorSize{736, 300}));
  EXPECT_EQ(v->InitialSize(), (EditorSize{368, 150}));
}

TEST_F(KitTest, PointerPositionsAreLogical) {
  auto v = make({.Scalable = true});
  dynamic_cast<plugin::ScalableEditor*>(v.get())->SetScaleFactor(2);
  ASSERT_FALSE(v->Resize({736, 300}));  // the host answers the new initial size
  ASSERT_FALSE(v->Attach(kX11, 1));
  EXPECT_EQ(openedSize, (native::Size{736, 300}));
  deliver(pointer(native::EventPointerMove, 735, 299));
  ASSERT_EQ(content->events.size(), 1u);
  EXPECT_EQ(content->events[0].X, 367.5);
  EXPECT_EQ(content->events[0].Y, 149.5);
  // The host's wheel arrives where the pointer was last seen.
  deliver(pointer(native::EventPointerMove, 100.9, 50.2));
  EXPECT_TRUE(dynamic_cast<plugin::EditorInput*>(v.get())->OnWheel(1));
  const native::Event& wheel = content->events.back();
  EXPECT_EQ(wheel.Kind, native::EventWheel);
  EXPECT_EQ(wheel.X, 50);
  EXPECT_EQ(wheel.Y, 25);
  EXPECT_EQ(wheel.WheelY, 1);
}

TEST_F(KitTest, FocusLossEndsTrackedGesturesFirst) {
  auto params = std::make_shared<fakeParams>();
  content->params = params.get();
  ParamDrag a, b, idle;
  for (ParamDrag* d : {&a, &b, &idle}) d->Params = params;
  auto v = make();
  ASSERT_FALSE(v->Attach(kX11, 1));
  content->onEvent = [&](Kit& kit, const native::Event& e) {
    if (e.Kind != native::EventPointerDown) return;
    kit.Track(a);
    kit.Track(a);
    kit.Track(b);
    kit.Track(idle);
    ASSERT_FALSE(a.Begin(1));
    ASSERT_FALSE(b.Begin(2));
  };
  deliver(pointer(native::EventPointerDown, 10, 10));
  params->log.clear();
  deliver(pointer(native::EventFocusOut, 0, 0));
  EXPECT_EQ(params->log, (std::vector<std::string>{"end 1", "end 2"}));
  EXPECT_EQ(content->endsBeforeFocusOut, 2u);
  EXPECT_EQ(win().releases, 2);
  EXPECT_FALSE(a.Active());
  // Removal ends what is open again.
  ASSERT_FALSE(a.Begin(3));
  v->Remove();
  EXPECT_EQ(params->log.back(), "end 3");
}

TEST_F(KitTest, AContentThatRemovesTheViewStopsTheFlush) {
  auto v = make();
  ASSERT_FALSE(v->Attach(kX11, 1));
  const int presents = win().presents;
  content->onEvent = [&](Kit& kit, const native::Event&) {
    kit.Invalidate();
    v->Remove();
  };
  deliver(pointer(native::EventPointerDown, 1, 1));
  EXPECT_EQ(win().presents, presents);
  EXPECT_EQ(content->paints, 1);
  EXPECT_EQ(win().closes, 1);
}

TEST_F(KitTest, FramesAreKeptWhileTheirSizeHolds) {
  auto v = make();
  ASSERT_FALSE(v->Attach(kX11, 1));
  EXPECT_EQ(content->firstByte, 0);  // a new frame is zero
  content->onEvent = [](Kit& kit, const native::Event&) { kit.Invalidate(); };
  deliver(pointer(native::EventPointerMove, 1, 1));
  EXPECT_EQ(content->firstByte, 77) << "the frame was reused without clearing";
  // A window of no size paints nothing and the mark is cleared.
  win().size = {0, 0};
  deliver(pointer(native::EventPointerMove, 2, 2));
  EXPECT_EQ(content->paints, 2);
  win().size = {368, 150};
  content->onEvent = nullptr;
  deliver(pointer(native::EventPointerMove, 3, 3));
  EXPECT_EQ(content->paints, 2) << "nothing was dirty any more";
}

TEST_F(KitTest, TimerRefusalsAndRemovalDuringRegistration) {
  host.timerAnswer = Error::New("no run loop");
  auto v = make();
  EXPECT_EQ(v->Attach(kX11, 1).Message(), "no run loop");
  EXPECT_EQ(win().closes, 1);
  EXPECT_EQ(content->attached, 0);

  host.timerAnswer = {};
  host.duringTimerStart = [&] { v->Remove(); };
  EXPECT_EQ(v->Attach(kX11, 1).Message(), "editorkit: view removed during timer registration");
  EXPECT_EQ(host.stops, 1);
  host.duringTimerStart = nullptr;

  // A parent that died while the window opened.
  SetWindowOpener([&](std::string_view, uintptr_t, native::Options o) -> Result<std::shared_ptr<native::Window>> {
    auto state = std::make_shared<fakeWindowState>();
    state->alive = false;
    windows.push_back(state);
    return native::Window::Wrap(std::make_unique<fakeBackend>(state), std::move(o.Handler));
  });
  EXPECT_EQ(v->Attach(kX11, 1).Message(), "editorkit: parent destroyed during attachment");
  EXPECT_EQ(win().closes, 1);
  EXPECT_EQ(host.stops, 2);
}

TEST_F(KitTest, ARemovalDuringAttachmentStopsIt) {
  // Each call out of Attach after the window is open, removing the view.
  struct Case {
    const char* name;
    bool duringResize;  // else during the content's Attached
  } cases[] = {{"the size request", true}, {"the content's Attached", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    content = std::make_shared<fakeContent>();
    std::unique_ptr<plugin::EditorView> v;
    plugin::EditorContext ctx = host.context();
    if (c.duringResize) {
      ctx.resize = [&](EditorSize) {
        v->Remove();
        return Error();
      };
    } else {
      content->onAttached = [&](Kit&) { v->Remove(); };
    }
    v = New(std::move(ctx), content, {.Scalable = true});
    ASSERT_FALSE(dynamic_cast<plugin::ScalableEditor*>(v.get())->SetScaleFactor(2));  // a size to request
    const int stops = host.stops;
    EXPECT_EQ(v->Attach(kX11, 1).Message(), "editorkit: view removed during attachment");
    EXPECT_EQ(win().closes, 1);
    EXPECT_EQ(host.stops, stops + 1);
    EXPECT_EQ(content->attached, c.duringResize ? 0 : 1);
    EXPECT_EQ(content->detached, 1);
    EXPECT_EQ(content->paints, 0);
    EXPECT_EQ(win().presents, 0);
  }
}

TEST_F(KitTest, ADestroyedWindowRemovesTheView) {
  auto v = make();
  ASSERT_FALSE(v->Attach(kX11, 1));
  deliver(pointer(native::EventDestroyed, 0, 0));
  EXPECT_EQ(content->events.back().Kind, native::EventDestroyed);
  EXPECT_EQ(content->detached, 1);
  EXPECT_EQ(host.stops, 1);
  EXPECT_FALSE(dynamic_cast<plugin::EditorInput*>(v.get())->OnWheel(1));
  // A later attach opens again at the last size.
  ASSERT_FALSE(v->Attach(kX11, 1));
  EXPECT_EQ(opens, 2);
}

TEST_F(KitTest, HostKeysAndFocus) {
  auto v = make();
  auto* in = dynamic_cast<plugin::EditorInput*>(v.get());
  EXPECT_FALSE(in->OnKey({0, 2, 0}, true)) << "detached";
  ASSERT_FALSE(v->Attach(kX11, 1));
  EXPECT_TRUE(in->OnKey({0, 2, 0}, true));
  EXPECT_EQ(content->hostKeys, std::vector<int16_t>{2});
  in->OnFocus(true);
  EXPECT_EQ(content->events.back().Kind, native::EventFocusIn);
}

TEST(ParamDragTest, GestureRules) {
  auto params = std::make_shared<fakeParams>();
  ParamDrag d;
  d.Params = params;
  EXPECT_EQ(d.Begin(9).Message(), "editorkit: unknown parameter");
  EXPECT_FALSE(d.Active());
  params->refuseBegin = true;
  EXPECT_EQ(d.Begin(1).Message(), "refused");
  EXPECT_FALSE(d.Active());
  params->refuseBegin = false;
  ASSERT_FALSE(d.Begin(1));
  EXPECT_EQ(d.Value(), 0.25);
  d.Set(std::nan(""));
  d.Set(1.5);
  ASSERT_FALSE(d.Begin(2));  // ends the first
  d.End();
  d.End();
  d.Set(0.5);  // no gesture: nothing
  EXPECT_EQ(params->log, (std::vector<std::string>{"begin 1", "begin 1", "perform 1 1.000000", "end 1", "begin 2",
                                                   "end 2"}));
  // A gesture whose parameters were taken away ends without a call.
  ASSERT_FALSE(d.Begin(3));
  d.Params = nullptr;
  d.Set(0.5);
  d.End();
  EXPECT_FALSE(d.Active());
  EXPECT_EQ(params->log.back(), "begin 3");
}

}  // namespace
}  // namespace tessel::editorkit
