// The editor kit over a window of the test's own making: the host side (the
// editor context) and the native window are fakes that record what the
// kit asks of them, so every path runs without an X server. The kit over a
// real window is tested with the product's panel.
#include "tessel/ui/editorkit/kit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <optional>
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
  // The call is logged before it is refused, so a refused gesture still leaves its "begin" line.
  // GestureRules relies on that: its log opens with two "begin 1" lines, the refused one and the
  // accepted one.
  Error BeginEdit(uint32_t id) override {
    log.push_back("begin " + std::to_string(id));
    return refuseBegin ? Error::New("refused") : Error();
  }
  Error EndEdit(uint32_t id) override {
    log.push_back("end " + std::to_string(id));
    return {};
  }
  // Ids 0 to 3 exist and stand at 0.25. PerformEdit stores nothing, so a new gesture starts from
  // 0.25 whatever the one before it wrote. An id above 3 gets an empty answer, which is how the
  // tests name an unknown parameter.
  plugin::EditorParameters::Value Normalized(uint32_t id) override {
    if (id > 3) return {};
    return {0.25, true};
  }
  Error PerformEdit(uint32_t id, double v) override {
    // std::to_string prints six decimals, which hides the rounding of binary fractions, so the
    // logs can be compared as exact strings.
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
    // The log's length at this moment tells which calls came before the content saw the event. A
    // test clears the log first, so the length is the number of EndEdits sent ahead of the focus
    // loss.
    if (e.Kind == native::EventFocusOut) endsBeforeFocusOut = params ? params->log.size() : 0;
    // The hook may remove the view. The content outlives that because the fixture shares its
    // ownership, so reading the answer afterwards is valid.
    if (onEvent) onEvent(kit, e);
    return used;
  }
  // The base of most expected numbers below: scale 2 gives 736 × 300, scale 1.25 gives 460 × 187.5
  // before rounding.
  EditorSize LogicalSize() override { return {368, 150}; }
  void Paint(Frame& f) override {
    ++paints;
    lastScaleX = f.ScaleX;
    lastSize = {f.RGBA.Width(), f.RGBA.Height()};
    // Read before the mark is written, so it shows what the frame held on arrival: 0 in a new
    // image, 77 in one painted before, -1 in an image without pixels. Swapping the two lines would
    // make every frame look reused.
    firstByte = f.RGBA.Pix().empty() ? -1 : f.RGBA.Pix()[0];
    if (!f.RGBA.Pix().empty()) f.RGBA.Pix()[0] = 77;  // a mark that a reused frame keeps
    lastScaleY = f.ScaleY;
    lastLogical = f.Logical;
    if (corner) f.RGBA.Set(f.RGBA.Width() - 1, f.RGBA.Height() - 1, *corner);
  }
  void Attached(Kit& kit) override {
    // Counted before the hook runs, so a hook that removes the view still leaves the attachment on
    // record.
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
  double lastScaleX = 0, lastScaleY = 0;
  EditorSize lastSize, lastLogical;
  std::optional<image::Color> corner;  // painted at the frame's bottom-right
  int firstByte = -1;
  std::vector<int16_t> hostKeys;
  // Not owned: the test that sets it keeps the parameters alive through its own shared pointer.
  fakeParams* params = nullptr;
  size_t endsBeforeFocusOut = 0;
};

// Fakes for both sides of a view, shared by all views of one test, so the host's counters run on
// from one view to the next. A view held in a test's body is destroyed before these members, and
// can still reach the host and the windows while it goes.
class KitTest : public ::testing::Test {
 protected:
  void SetUp() override { content = std::make_shared<fakeContent>(); }

  std::unique_ptr<plugin::EditorView> make(Options o = {}) { return New(host.context(), content, std::move(o)); }
  // The window opened last. After a second attach this is another window, whose counts start
  // again.
  fakeWindowState& win() { return fakes.last(); }
  // Sends an event the way a native one arrives: it waits in the window's queue until the host's
  // timer runs and the kit pumps it. The view must have been attached, or there is no timer
  // callback to call. A failed assertion here leaves this helper, not the test.
  void deliver(native::Event e) {
    win().queue.push_back(e);
    ASSERT_TRUE(host.tick);
    host.tick();
  }

  testing::fakeWindows fakes;
  fakeHost host;
  std::shared_ptr<fakeContent> content;
  // These are names for members of the fakes object and have to be declared after it, since
  // members are initialised in the order of declaration.
  std::vector<std::shared_ptr<fakeWindowState>>& windows = fakes.windows;
  int& opens = fakes.opens;
  uintptr_t& lastParent = fakes.lastParent;
  native::Size& openedSize = fakes.openedSize;
};

constexpr const char* kX11 = "X11EmbedWindowID";

// Also used for wheel, focus and destruction events, where a test sets the remaining fields itself
// or leaves them at their defaults.
native::Event pointer(native::EventKind k, double x, double y) {
  native::Event e;
  e.Kind = k;
  e.X = x;
  e.Y = y;
  return e;
}

TEST(KitOptions, DefaultsAndPlatforms) {
  // Zero and a negative number both count as not set, so each of these three fields falls back to
  // its default.
  Options o = WithDefaults({.Tick = std::chrono::nanoseconds(0), .MinScale = -1, .MaxScale = 0});
  EXPECT_EQ(o.Tick, std::chrono::milliseconds(16));
  EXPECT_EQ(o.MinScale, 0.5);
  EXPECT_EQ(o.MaxScale, 8);
  fakeHost host;
  // An empty platform list leaves the choice to the native layer, which here accepts the X11
  // parent and not the HWND one. The list given further down leaves X11 out, and the view then
  // refuses it although the layer could serve it.
  auto any = New(host.context(), std::make_shared<fakeContent>(), {});
  EXPECT_TRUE(any->SupportsPlatform(kX11));
  EXPECT_FALSE(any->SupportsPlatform("HWND"));
  auto others = New(host.context(), std::make_shared<fakeContent>(), {.Platforms = {"HWND", "NSView"}});
  EXPECT_FALSE(others->SupportsPlatform(kX11));
}

TEST_F(KitTest, AttachOpensTicksAndPaintsOnce) {
  auto v = make({.Title = "T", .Input = 3});
  // An Error converts to true when it holds an error, so ASSERT_FALSE reads as "this succeeded"
  // throughout these tests.
  ASSERT_FALSE(v->Attach(kX11, 42));
  EXPECT_EQ(lastParent, 42u);
  EXPECT_EQ(openedSize, (native::Size{368, 150}));
  EXPECT_EQ(host.timerIntervals, std::vector<std::chrono::nanoseconds>{std::chrono::milliseconds(16)});
  EXPECT_EQ(content->attached, 1);
  // No tick has run yet: the first paint and its present happen inside Attach, so the host never
  // shows an empty editor while it waits for the timer.
  EXPECT_EQ(content->paints, 1);
  EXPECT_EQ(win().presents, 1);

  // An idle tick pumps and ticks the content, and paints nothing.
  host.tick();
  EXPECT_EQ(win().pumps, 1);
  // The limit is pumpBatch, which bounds the events taken in one tick so that a flood of them
  // cannot hold the host's UI thread.
  EXPECT_EQ(win().lastPumpLimit, 256);
  EXPECT_EQ(content->ticks, 1);
  EXPECT_EQ(content->paints, 1);

  // A second attach fails and leaves the first window alone.
  EXPECT_EQ(v->Attach(kX11, 43).Message(), "editorkit: invalid attachment");
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(win().closes, 0);
  EXPECT_EQ(v->Attach("HWND", 43).Message(), "editorkit: invalid attachment");

  // One removal stops the timer, closes the window and tells the content, once each. The second
  // call finds the view detached and repeats none of it.
  v->Remove();
  EXPECT_EQ(host.stops, 1);
  EXPECT_EQ(win().closes, 1);
  EXPECT_EQ(content->detached, 1);
  v->Remove();  // nothing more
  EXPECT_EQ(host.stops, 1);
  auto w2 = make();
  // This view was never attached and the platform is a supported one, so the zero parent alone
  // causes the refusal.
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
  // The range is the default 0.5 to 8. NaN needs its own case because it compares false with both
  // limits, so a check for "below or above" would let it through.
  for (float bad : {0.4f, 8.5f, std::nanf("")}) EXPECT_EQ(s->SetScaleFactor(bad).Message(), "editorkit: scale out of range");
  // The upper limit itself is accepted. The next line returns to 1 so that the attach below starts
  // at 368 × 150 with no size to request.
  EXPECT_FALSE(s->SetScaleFactor(8));
  EXPECT_FALSE(s->SetScaleFactor(1));

  // Attached at 368 × 150: the host is asked; when it refuses, the old
  // target and scale come back and the host's error is returned.
  ASSERT_FALSE(v->Attach(kX11, 1));
  host.resizeAnswer = Error::New("host resizeView returned 1");
  EXPECT_EQ(s->SetScaleFactor(2).Message(), "host resizeView returned 1");
  EXPECT_EQ(host.resizeRequests.back(), (EditorSize{736, 300}));
  // The refused scale must leave no trace: had the target stayed at 736 × 300, the view would
  // report a size that the host's window does not have.
  EXPECT_EQ(v->InitialSize(), (EditorSize{368, 150}));
  host.resizeAnswer = {};
  EXPECT_FALSE(s->SetScaleFactor(2));
  EXPECT_EQ(v->InitialSize(), (EditorSize{736, 300}));
  // The window follows when the host answers with the new size.
  EXPECT_FALSE(v->Resize({736, 300}));
  // A single entry shows that neither the refused nor the accepted SetScaleFactor touched the
  // window. It changes size when the host calls Resize, because the host owns the parent around
  // it.
  EXPECT_EQ(win().resizes, std::vector<native::Size>{(native::Size{736, 300})});
  EXPECT_EQ(content->lastScaleX, 2.0);

  auto fixed = New(host.context(), std::make_shared<fakeContent>(), {});
  auto* fs = dynamic_cast<plugin::ScalableEditor*>(fixed.get());
  // A factor of 1 asks for no scaling, so it succeeds even without the Scalable option; only a
  // real change is refused.
  EXPECT_FALSE(fs->SetScaleFactor(1));
  EXPECT_EQ(fs->SetScaleFactor(2).Message(), "editorkit: content scaling not supported");
}

TEST_F(KitTest, ALogicalFrameStaysAtTheContentsSize) {
  auto v = make({.Scalable = true, .LogicalFrame = true});
  dynamic_cast<plugin::ScalableEditor*>(v.get())->SetScaleFactor(2);
  // Given before the attach, this makes 736 × 300 the size the host has agreed to, so the window
  // opens at it directly. Without it the window would open at 368 × 150 and the kit would ask for
  // the larger size.
  ASSERT_FALSE(v->Resize({736, 300}));
  ASSERT_FALSE(v->Attach(kX11, 1));
  EXPECT_EQ(openedSize, (native::Size{736, 300}));
  EXPECT_EQ(content->lastSize, (EditorSize{368, 150}));
  // The scale given to the content is frame pixels per logical unit, 368 / 368 = 1, and not the
  // window's factor of 2. A content that used the window's size here would draw outside the frame.
  EXPECT_EQ(content->lastScaleX, 1.0);
  EXPECT_EQ(win().presentedSize, (native::Size{368, 150}));
  EXPECT_EQ(win().lastFrame.Width(), 736) << "the window scales it";
  // The frame is kept across window sizes; a window of no size paints nothing.
  content->onEvent = [](Kit& kit, const native::Event&) { kit.Invalidate(); };
  deliver(pointer(native::EventPointerMove, 1, 1));
  // The mark from the first paint is still there, so the same image was handed over again.
  EXPECT_EQ(content->firstByte, 77);
  EXPECT_EQ(content->paints, 2);
  win().size = {0, 0};
  deliver(pointer(native::EventPointerMove, 2, 2));
  // The event invalidated the view, yet a window of 0 × 0 has nothing to present, so the count
  // stays at two: one paint from the attach and one from the first move.
  EXPECT_EQ(content->paints, 2);
}

TEST_F(KitTest, AFixedSizeEditorTakesOnlyItsTarget) {
  auto v = make({.Scalable = true});
  dynamic_cast<plugin::ScalableEditor*>(v.get())->SetScaleFactor(2);
  EXPECT_FALSE(v->Resize({736, 300}));
  EXPECT_EQ(v->Resize({700, 300}).Message(), "editorkit: the editor has a fixed size");
  // A size that is not positive gets its own error, apart from the one for a size that merely
  // differs from the fixed target.
  EXPECT_EQ(v->Resize({0, 300}).Message(), "editorkit: invalid size");
  // The host learns whether an editor resizes by asking for this interface, so a view without a
  // constraint must not offer it at all.
  EXPECT_EQ(dynamic_cast<plugin::ResizableEditor*>(v.get()), nullptr);

  auto free = make({.Constrain = [](EditorSize s) { return EditorSize{s.Width, 0}; }});
  auto* r = dynamic_cast<plugin::ResizableEditor*>(free.get());
  ASSERT_NE(r, nullptr);
  // The constraint answered a height of 0 and the kit raised it to 1, so the host is never handed
  // an empty size.
  EXPECT_EQ(r->ConstrainSize({500, 400}), (EditorSize{500, 1}));
  // The constraint would answer 700 × 1 to this, but a size that the host gives is taken as it is:
  // its window already has it.
  EXPECT_FALSE(free->Resize({700, 300}));
  EXPECT_EQ(free->InitialSize(), (EditorSize{700, 300}));
}

// The host was never told of the scale, so the window opens at the 368 × 150 it knows and the kit
// then asks for 736 × 300. A refusal there does not fail the attach: the view keeps the smaller
// size as its target, which the last line shows.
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
  // Logical positions keep their fractions: 735 / 2 = 367.5 and 299 / 2 = 149.5.
  EXPECT_EQ(content->events[0].X, 367.5);
  EXPECT_EQ(content->events[0].Y, 149.5);
  // The host's wheel arrives where the pointer was last seen.
  deliver(pointer(native::EventPointerMove, 100.9, 50.2));
  EXPECT_TRUE(dynamic_cast<plugin::EditorInput*>(v.get())->OnWheel(1));
  const native::Event& wheel = content->events.back();
  EXPECT_EQ(wheel.Kind, native::EventWheel);
  // The host's wheel call carries no position, so the last one seen is used, in whole units: 100.9
  // / 2 = 50.45 arrives as 50, and 50.2 / 2 = 25.1 as 25.
  EXPECT_EQ(wheel.X, 50);
  EXPECT_EQ(wheel.Y, 25);
  EXPECT_EQ(wheel.WheelY, 1);
  // The window's wheel: steps stay steps; a touchpad's pixels become
  // logical units.
  const struct {
    bool precise;
    // At scale 2 a precise wheel moves 8 / 2 = 4 and -12 / 2 = -6 logical units. Steps are counts,
    // not distances, and dividing them would make a notch weaker on a larger editor. The position
    // is divided in both cases.
    double wantX, wantY;  // for 8 and -12
  } wheels[] = {{false, 8, -12}, {true, 4, -6}};
  for (const auto& w : wheels) {
    SCOPED_TRACE(w.precise);
    native::Event e = pointer(native::EventWheel, 200, 100);
    e.Precise = w.precise;
    e.WheelX = 8;
    e.WheelY = -12;
    deliver(e);
    ASSERT_EQ(content->events.back().Kind, native::EventWheel);
    EXPECT_EQ(content->events.back().X, 100);
    EXPECT_EQ(content->events.back().WheelX, w.wantX);
    EXPECT_EQ(content->events.back().WheelY, w.wantY);
  }
}

TEST_F(KitTest, FocusLossEndsTrackedGesturesFirst) {
  auto params = std::make_shared<fakeParams>();
  content->params = params.get();
  // Declared before the view, so they are destroyed after it. The view keeps hold of tracked
  // gestures and ends them when it goes, which a gesture already gone would break.
  ParamDrag a, b, idle;
  for (ParamDrag* d : {&a, &b, &idle}) d->Params = params;
  auto v = make();
  ASSERT_FALSE(v->Attach(kX11, 1));
  content->onEvent = [&](Kit& kit, const native::Event& e) {
    if (e.Kind != native::EventPointerDown) return;
    kit.Track(a);
    // Tracking the same gesture again has to be harmless, since a content may do it at each press.
    kit.Track(a);
    kit.Track(b);
    kit.Track(idle);
    ASSERT_FALSE(a.Begin(1, 0, 0));
    ASSERT_FALSE(b.Begin(2, 0, 0));
  };
  deliver(pointer(native::EventPointerDown, 10, 10));
  // Drops the two "begin" lines, so that the log and its length below count ends alone.
  params->log.clear();
  deliver(pointer(native::EventFocusOut, 0, 0));
  // The gestures end in the order they were tracked. The idle one sends nothing, because an
  // EndEdit without a BeginEdit would unbalance the host's record of the edit.
  EXPECT_EQ(params->log, (std::vector<std::string>{"end 1", "end 2"}));
  EXPECT_EQ(content->endsBeforeFocusOut, 2u);
  EXPECT_EQ(win().releases, 2);
  EXPECT_FALSE(a.Active());
  // Removal ends what is open again.
  ASSERT_FALSE(a.Begin(3, 0, 0));
  v->Remove();
  EXPECT_EQ(params->log.back(), "end 3");
}

TEST_F(KitTest, AContentThatRemovesTheViewStopsTheFlush) {
  auto v = make();
  ASSERT_FALSE(v->Attach(kX11, 1));
  const int presents = win().presents;
  content->onEvent = [&](Kit& kit, const native::Event&) {
    // The view is marked for painting first and removed second. The repaint due at the end of the
    // event must notice that the view has gone, or it would present to a closed window.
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
  // With the hook gone, this event invalidates nothing, and the window has its size back. If the
  // paint skipped at 0 × 0 had left the view marked, a third paint would show up here.
  content->onEvent = nullptr;
  deliver(pointer(native::EventPointerMove, 3, 3));
  EXPECT_EQ(content->paints, 2) << "nothing was dirty any more";
}

TEST_F(KitTest, TimerRefusalsAndRemovalDuringRegistration) {
  host.timerAnswer = Error::New("no run loop");
  auto v = make();
  EXPECT_EQ(v->Attach(kX11, 1).Message(), "no run loop");
  // The window is open before the host is asked for a timer, so a refused timer has to close it
  // again. The content is told of an attachment only after that point and so hears nothing.
  EXPECT_EQ(win().closes, 1);
  EXPECT_EQ(content->attached, 0);

  host.timerAnswer = {};
  // The removal comes while Attach is still waiting for the host's answer, before it holds the new
  // timer. Attach must then stop that timer itself, or the host would go on ticking a detached
  // view; the single stop counted below is that one.
  host.duringTimerStart = [&] { v->Remove(); };
  EXPECT_EQ(v->Attach(kX11, 1).Message(), "editorkit: view removed during timer registration");
  EXPECT_EQ(host.stops, 1);
  host.duringTimerStart = nullptr;

  // A parent that died while the window opened.
  SetWindowOpener([&](std::string_view, uintptr_t, native::Options o) -> Result<std::shared_ptr<native::Window>> {
    auto state = std::make_shared<fakeWindowState>();
    // Opening succeeds but the window reports itself dead, as when the host destroys the parent in
    // between. The timer is already running by the time this is noticed, so the stop count rises
    // from 1 to 2.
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
      // Answers success after removing the view, so Attach cannot learn of the removal from the
      // returned error and has to check its own state after the call.
      ctx.resize = [&](EditorSize) {
        v->Remove();
        return Error();
      };
    } else {
      content->onAttached = [&](Kit&) { v->Remove(); };
    }
    v = New(std::move(ctx), content, {.Scalable = true});
    // Leaves 736 × 300 to be requested. Without a pending size Attach would have no reason to call
    // the host's resize, and the first case would not be exercised.
    ASSERT_FALSE(dynamic_cast<plugin::ScalableEditor*>(v.get())->SetScaleFactor(2));  // a size to request
    const int stops = host.stops;
    EXPECT_EQ(v->Attach(kX11, 1).Message(), "editorkit: view removed during attachment");
    EXPECT_EQ(win().closes, 1);
    EXPECT_EQ(host.stops, stops + 1);
    // The size request comes before the content's Attached, so a removal during it means that
    // Attached is never called.
    EXPECT_EQ(content->attached, c.duringResize ? 0 : 1);
    // Detached arrives in both cases, even where Attached did not. A content must therefore cope
    // with a Detached that has no Attached before it.
    EXPECT_EQ(content->detached, 1);
    EXPECT_EQ(content->paints, 0);
    EXPECT_EQ(win().presents, 0);
  }
}

TEST_F(KitTest, ADestroyedWindowRemovesTheView) {
  auto v = make();
  ASSERT_FALSE(v->Attach(kX11, 1));
  deliver(pointer(native::EventDestroyed, 0, 0));
  // The content sees the event before the view takes itself down, while its state is still whole.
  EXPECT_EQ(content->events.back().Kind, native::EventDestroyed);
  EXPECT_EQ(content->detached, 1);
  EXPECT_EQ(host.stops, 1);
  // A detached view reports the wheel as not handled, which leaves it to the host.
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
  // The host's focus call reaches the content as an ordinary event, so one handler serves focus
  // from the host and from the window.
  in->OnFocus(true);
  EXPECT_EQ(content->events.back().Kind, native::EventFocusIn);
}

TEST_F(KitTest, TheBackgroundIsTheOptionsOrTheFramesEdge) {
  const image::Color blue{0, 0, 200, 255};
  // The alpha of 0 is deliberate: the colour taken from the frame must come out with alpha 255,
  // since a window's background cannot be see-through.
  content->corner = image::Color{9, 8, 7, 0};
  auto named = make({.Background = blue});
  ASSERT_FALSE(named->Attach(kX11, 1));
  content->onEvent = [](Kit& kit, const native::Event&) { kit.Invalidate(); };
  deliver(pointer(native::EventPointerMove, 1, 1));
  EXPECT_EQ(win().backgrounds, std::vector<image::Color>{blue}) << "opened with it, never changed";
  named->Remove();

  // Without one: black until the first paint, then the frame's corner,
  // opaque, following it.
  content->onEvent = nullptr;
  auto v = make();
  ASSERT_FALSE(v->Attach(kX11, 1));
  content->corner = image::Color{1, 2, 3, 255};
  content->onEvent = [](Kit& kit, const native::Event&) { kit.Invalidate(); };
  deliver(pointer(native::EventPointerMove, 1, 1));
  // A third paint with an unchanged corner. It adds no entry to the list below, so the window is
  // told of a colour only when it differs from the last one.
  deliver(pointer(native::EventPointerMove, 2, 1));
  EXPECT_EQ(win().backgrounds,
            (std::vector<image::Color>{image::Black, {9, 8, 7, 255}, {1, 2, 3, 255}}));
}

TEST_F(KitTest, ADragGrabsThePointerAndEndsWithIt) {
  auto params = std::make_shared<fakeParams>();
  ParamDrag drag;
  drag.Params = params;
  Error began;
  content->onEvent = [&](Kit& kit, const native::Event& e) {
    if (e.Kind == native::EventPointerDown) began = kit.BeginDrag(drag, 1, e);
    if (e.Kind == native::EventPointerMove && drag.Active()) drag.Move(e);
    if (e.Kind == native::EventPointerUp) kit.EndDrag(drag);
  };
  // Kept beyond the callback and used after Remove at the end of the test: the handle lives as
  // long as the view, not just while it is attached, and answers with an error once detached.
  Kit* kit = nullptr;
  content->onAttached = [&](Kit& k) { kit = &k; };
  auto v = make();
  ASSERT_FALSE(v->Attach(kX11, 1));
  deliver(pointer(native::EventPointerDown, 10, 100));
  EXPECT_FALSE(began);
  deliver(pointer(native::EventPointerMove, 10, 50));
  deliver(pointer(native::EventPointerUp, 10, 50));
  // The pointer rose 50 units at the default Range of 1/200, which adds 0.25 to the starting 0.25.
  // The release at the same position changes no value and so sends no second "perform".
  EXPECT_EQ(params->log, (std::vector<std::string>{"begin 1", "perform 1 0.500000", "end 1"}));
  EXPECT_EQ(win().captures, 1);
  EXPECT_EQ(win().releases, 1);

  // Focus lost mid-drag: one EndEdit and the grab released; the release
  // of the button that follows ends nothing more.
  params->log.clear();
  deliver(pointer(native::EventPointerDown, 10, 100));
  deliver(pointer(native::EventPointerMove, 10, 90));
  deliver(pointer(native::EventFocusOut, 0, 0));
  deliver(pointer(native::EventPointerMove, 10, 80));
  deliver(pointer(native::EventPointerUp, 10, 80));
  // Only the 10 units before the focus loss count: 0.25 + 10/200 = 0.3. The later move finds the
  // drag inactive, and EndDrag on a closed gesture logs nothing.
  EXPECT_EQ(params->log, (std::vector<std::string>{"begin 1", "perform 1 0.300000", "end 1"}));
  EXPECT_GE(win().releases, 2);

  // An unknown parameter: no gesture, and the grab is given back.
  params->log.clear();
  const int releases = win().releases;
  ASSERT_NE(kit, nullptr);
  EXPECT_EQ(kit->BeginDrag(drag, 9, pointer(native::EventPointerDown, 1, 1)).Message(), "editorkit: unknown parameter");
  // The grab is taken before the parameter is looked up, so an unknown id has to give it back, or
  // the pointer would stay with the window after a failed begin.
  EXPECT_EQ(win().releases, releases + 1);
  EXPECT_FALSE(drag.Active());

  // A grab refused: no gesture.
  win().captureOK = false;
  deliver(pointer(native::EventPointerDown, 10, 100));
  EXPECT_EQ(began.Message(), "editorkit: pointer grab refused");
  EXPECT_FALSE(drag.Active());
  // The grab is asked for before BeginEdit, so when it is refused the host never hears of a
  // gesture that would need closing.
  EXPECT_TRUE(params->log.empty());
  v->Remove();
  EXPECT_EQ(kit->BeginDrag(drag, 1, pointer(native::EventPointerDown, 1, 1)).Message(),
            "editorkit: the editor is not attached");
}

// The host offers a size, the constraint answers, the host gives it: the
// frame, its scales and the pointer's logical positions follow.
TEST_F(KitTest, AResizableEditorFollowsTheSizesItAccepts) {
  auto v = make({.Scalable = true, .Constrain = AspectRange({368, 150}, {1472, 600})});
  auto* r = dynamic_cast<plugin::ResizableEditor*>(v.get());
  ASSERT_NE(r, nullptr);
  ASSERT_FALSE(v->Attach(kX11, 1));
  const EditorSize accepted = r->ConstrainSize({1000, 300});
  // The same area at the ratio 368:150: the height is √(300000 × 150 / 368) ≈ 349.7, rounded to
  // 350, and the width follows as 350 × 368 / 150 ≈ 858.7, rounded to 859.
  EXPECT_EQ(accepted, (EditorSize{859, 350}));
  ASSERT_FALSE(v->Resize(accepted));
  EXPECT_EQ(win().resizes.back(), (native::Size{859, 350}));
  EXPECT_EQ(content->lastSize, accepted);
  EXPECT_EQ(content->lastLogical, (EditorSize{368, 150}));
  // Rounding to whole pixels leaves the two scales slightly apart, 2.3342 and 2.3333, so each axis
  // is divided by its own. The middle of the window, 429.5 and 175, then lands exactly on 184 and
  // 75.
  EXPECT_DOUBLE_EQ(content->lastScaleX, 859.0 / 368);
  EXPECT_DOUBLE_EQ(content->lastScaleY, 350.0 / 150);
  deliver(pointer(native::EventPointerDown, 429.5, 175));
  EXPECT_DOUBLE_EQ(content->events.back().X, 184);
  EXPECT_DOUBLE_EQ(content->events.back().Y, 75);
  EXPECT_EQ(v->InitialSize(), accepted);
  // A scale factor asks for the scaled size as the constraint takes it.
  ASSERT_FALSE(dynamic_cast<plugin::ScalableEditor*>(v.get())->SetScaleFactor(8));
  // 368 × 150 at scale 8 would be 2944 × 1200, twice the constraint's largest size, so the request
  // is held to 1472 × 600.
  EXPECT_EQ(host.resizeRequests.back(), (EditorSize{1472, 600}));
}

// With ConstrainLogical the constraint sees logical sizes: its range grows
// with the host's scale, and every answer offered again is answered with
// itself, at whole and fractional scales.
TEST_F(KitTest, ALogicalConstraintGrowsWithTheScale) {
  auto v = make({.Scalable = true, .Constrain = AspectRange({184, 75}, {736, 300}), .ConstrainLogical = true});
  auto* r = dynamic_cast<plugin::ResizableEditor*>(v.get());
  auto* s = dynamic_cast<plugin::ScalableEditor*>(v.get());
  ASSERT_FALSE(v->Attach(kX11, 1));
  const struct {
    float scale;
    EditorSize asked;  // what SetScaleFactor asks the host for
    EditorSize offered, answered;
  } cases[] = {
      {1, {368, 150}, {5000, 5000}, {736, 300}},  {1, {368, 150}, {10, 10}, {184, 75}},
      {2, {736, 300}, {5000, 5000}, {1472, 600}}, {2, {736, 300}, {10, 10}, {368, 150}},
      {2, {736, 300}, {1000, 408}, {1000, 408}},  {1.5, {552, 225}, {553, 226}, {555, 227}},
      {1.5, {552, 225}, {552, 225}, {552, 225}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scale);
    ASSERT_FALSE(s->SetScaleFactor(c.scale));
    // The cases at scale 1 come first and find the editor at that size already, so no request need
    // have been made and the list may still be empty; back() on an empty vector is undefined.
    if (!(c.asked == EditorSize{368, 150})) {
      EXPECT_EQ(host.resizeRequests.back(), c.asked);
    }
    ASSERT_FALSE(v->Resize(c.asked));
    // The fractional case in numbers: 553 × 226 at 1.5 is about 369 × 151 logical. The constraint
    // answers 370 × 151, and multiplied back that is 555 × 226.5, which rounds to 555 × 227.
    EXPECT_EQ(r->ConstrainSize(c.offered), c.answered);
    // An answer has to be stable. A host that offers it again and got another size back could keep
    // resizing its window without settling.
    EXPECT_EQ(r->ConstrainSize(c.answered), c.answered);
  }
  // A constraint's answer too large to scale back is the largest size.
  auto huge = make({.Scalable = true, .Constrain = [](EditorSize) { return EditorSize{2147483647, 2147483647}; },
                    .ConstrainLogical = true});
  // Four times 2147483647 does not fit an int, so the product has to be capped before it is
  // converted back.
  ASSERT_FALSE(dynamic_cast<plugin::ScalableEditor*>(huge.get())->SetScaleFactor(4));
  EXPECT_EQ(dynamic_cast<plugin::ResizableEditor*>(huge.get())->ConstrainSize({100, 100}),
            (EditorSize{2147483647, 2147483647}));
}

// A Params that knows only values still answers whether a parameter is
// there; it has no text.
TEST(ParamsTest, DescriptionsDefaultToWhetherTheParameterIsThere) {
  // This class overrides neither Describe nor Text, so the calls below run the versions of Params
  // itself, which know no more than Normalized's Found.
  fakeParams p;
  EXPECT_TRUE(p.Describe(1).Found);
  EXPECT_EQ(p.Describe(1).Name, "");
  EXPECT_FALSE(p.Describe(9).Found);
  EXPECT_EQ(p.Text(1, 0.5), "");
}

TEST(ParamDragTest, GestureRules) {
  auto params = std::make_shared<fakeParams>();
  ParamDrag d;
  d.Params = params;
  EXPECT_EQ(d.Begin(9, 0, 0).Message(), "editorkit: unknown parameter");
  EXPECT_FALSE(d.Active());
  params->refuseBegin = true;
  EXPECT_EQ(d.Begin(1, 0, 0).Message(), "refused");
  EXPECT_FALSE(d.Active());
  params->refuseBegin = false;
  ASSERT_FALSE(d.Begin(1, 0, 0));
  EXPECT_EQ(d.Value(), 0.25);
  // NaN is dropped and sends nothing, while 1.5 is held to 1. That is why the log has a single
  // "perform" for the two calls.
  d.Set(std::nan(""));
  d.Set(1.5);
  ASSERT_FALSE(d.Begin(2, 0, 0));  // ends the first
  d.End();
  d.End();
  d.Set(0.5);  // no gesture: nothing
  // The unknown id 9 left no line, because the parameter is looked up before BeginEdit. The
  // repeated End and the Set after it left none either.
  EXPECT_EQ(params->log, (std::vector<std::string>{"begin 1", "begin 1", "perform 1 1.000000", "end 1", "begin 2",
                                                   "end 2"}));
  // A gesture whose parameters were taken away ends without a call.
  ASSERT_FALSE(d.Begin(3, 0, 0));
  // The pointer may be cleared while a gesture is open. Set then does nothing and End still closes
  // the gesture on its own side, without an EndEdit since there is nobody to tell.
  d.Params = nullptr;
  d.Set(0.5);
  d.End();
  EXPECT_FALSE(d.Active());
  EXPECT_EQ(params->log.back(), "begin 3");
}

}  // namespace
}  // namespace tessel::editorkit

namespace tessel::editorkit {
namespace {

// A drag starting at (10, 100) on a parameter at 0.25, with Range 0.01
// and Fine 0.001 per unit: the value after each pointer position, and how
// many PerformEdits the whole drag sent (one per change of value).
TEST(ParamDragTest, TheValueFollowsThePointersTravel) {
  struct Step {
    double x, y;
    bool fine;
    double value;
  };
  const double nan = std::nan("");
  const struct {
    const char* name;
    bool horizontal;
    std::vector<Step> steps;
    // Not one per step: a position that leaves the value where it was sends nothing. In the drag
    // past the lower end, y = 150 and y = 400 both give 0, so five steps send four.
    int performs;
  } cases[] = {
      {"up by 50", false, {{10, 90, false, 0.35}, {10, 75, false, 0.5}, {10, 50, false, 0.75}}, 3},
      {"fine up by 50", false, {{10, 50, true, 0.30}}, 1},
      {"past the lower end and back",
       false,
       {{10, 110, false, 0.15}, {10, 150, false, 0}, {10, 400, false, 0}, {10, 110, false, 0.15}, {10, 100, false, 0.25}},
       4},
      {"past the upper end and back", false, {{10, 0, false, 1}, {10, -300, false, 1}, {10, 50, false, 0.75}}, 2},
      {"fine from the middle of a drag, and back, without a jump",
       false,
       {{10, 90, false, 0.35}, {10, 80, true, 0.36}, {10, 70, false, 0.46}, {10, 60, false, 0.56}},
       4},
      {"sideways moves nothing", false, {{60, 100, false, 0.25}, {-40, 100, true, 0.25}}, 0},
      {"horizontal", true, {{60, 0, false, 0.75}, {0, 0, false, 0.15}}, 2},
      {"a position that is not finite", false, {{10, nan, false, 0.25}, {10, 90, false, 0.35}}, 1},
  };
  // The switch to fine in numbers: y = 90 gives 0.35; fine at 80 starts anew from there and adds
  // 10 × 0.001, giving 0.36; normal at 70 starts from 0.36 and adds 10 × 0.01, giving 0.46.
  // Measured from the first press instead, the value would leap at each switch.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto params = std::make_shared<fakeParams>();
    ParamDrag d;
    d.Params = params;
    d.Range = 0.01;
    d.Fine = 0.001;
    d.Horizontal = c.horizontal;
    ASSERT_FALSE(d.Begin(1, 10, 100));
    for (const Step& s : c.steps) {
      d.Move(s.x, s.y, s.fine);
      // The values are sums of binary fractions, so they are compared within a tiny tolerance
      // rather than exactly.
      EXPECT_NEAR(d.Value(), s.value, 1e-12) << s.x << "," << s.y;
    }
    d.End();
    ASSERT_EQ(params->log.size(), size_t(c.performs) + 2);
    EXPECT_EQ(params->log.front(), "begin 1");
    EXPECT_EQ(params->log.back(), "end 1");
  }
  // A pointer event moves by its position, fine while Shift is held.
  auto params = std::make_shared<fakeParams>();
  ParamDrag d;
  d.Params = params;
  ASSERT_FALSE(d.Begin(1, 0, 100));
  native::Event e;
  e.Kind = native::EventPointerMove;
  e.Y = 50;
  e.Mods = native::ModShift;
  d.Move(e);
  EXPECT_NEAR(d.Value(), 0.25 + 50 * d.Fine, 1e-12);
  e.Mods = 0;
  e.Y = 40;
  d.Move(e);
  // Releasing Shift takes y = 50 as the new start, so the 50 fine units keep their 0.025 and only
  // the last 10 count at the normal rate: 0.25 + 0.025 + 0.05 = 0.325.
  EXPECT_NEAR(d.Value(), 0.25 + 50 * d.Fine + 10 * d.Range, 1e-12);
  EXPECT_DOUBLE_EQ(d.Range, 1.0 / 200);
  EXPECT_DOUBLE_EQ(d.Fine, 1.0 / 2000);
}

TEST(ParamDragTest, WritesAndStepsAreWholeGestures) {
  auto params = std::make_shared<fakeParams>();
  ParamDrag d;
  d.Params = params;
  d.Range = 0.01;
  ASSERT_FALSE(d.Write(2, 0.8));
  EXPECT_FALSE(d.Active());
  EXPECT_EQ(d.ID(), 2u);
  ASSERT_FALSE(d.Step(3, 0.1));
  // The fake still answers 0.25, so this is 5.25 before clamping and not a step on from 0.35.
  ASSERT_FALSE(d.Step(3, 5));  // clamped
  EXPECT_EQ(d.Write(1, std::nan("")).Message(), "editorkit: invalid value");
  EXPECT_EQ(d.Step(9, 0.1).Message(), "editorkit: unknown parameter");
  EXPECT_EQ(params->log, (std::vector<std::string>{"begin 2", "perform 2 0.800000", "end 2", "begin 3",
                                                   "perform 3 0.350000", "end 3", "begin 3", "perform 3 1.000000",
                                                   "end 3"}));
  // During a drag of the same parameter a write is one more step in it,
  // and the drag goes on from there; another parameter's ends it first.
  params->log.clear();
  ASSERT_FALSE(d.Begin(1, 0, 100));
  d.Move(0, 90, false);
  // The step builds on the gesture's own 0.35, not on the 0.25 that the parameters would answer,
  // and gives 0.55 with no second "begin". The next move counts from that value at y = 90, so 10
  // units more give 0.65.
  ASSERT_FALSE(d.Step(1, 0.2));
  EXPECT_TRUE(d.Active());
  d.Move(0, 80, false);
  EXPECT_NEAR(d.Value(), 0.65, 1e-12);
  ASSERT_FALSE(d.Write(2, 0));
  EXPECT_EQ(params->log, (std::vector<std::string>{"begin 1", "perform 1 0.350000", "perform 1 0.550000",
                                                   "perform 1 0.650000", "end 1", "begin 2", "perform 2 0.000000",
                                                   "end 2"}));
}

TEST(AspectRangeTest, OfferedSizesKeepTheRatioWithinTheRange) {
  // The ratio is 2:1. Both 800 × 200 and 400 × 400 have an area of 160000, so both become a height
  // of √80000 ≈ 283 and a width of 566. Pulling one edge of 360 × 180, to 561 wide or to 281 high,
  // gives 450 × 225, so either edge moves both sides.
  const auto c = AspectRange({360, 180}, {1440, 720});
  const struct {
    EditorSize offered, answered;
  } cases[] = {
      {{360, 180}, {360, 180}},      {{720, 360}, {720, 360}},     {{1440, 720}, {1440, 720}},
      {{800, 200}, {566, 283}},      {{400, 400}, {566, 283}},     {{100, 50}, {360, 180}},
      {{0, -5}, {360, 180}},         {{5000, 5000}, {1440, 720}},  {{2147483647, 2147483647}, {1440, 720}},
      {{561, 180}, {450, 225}},      {{360, 281}, {450, 225}},
  };
  // The list includes sizes of zero, below zero and the largest int. Those must end at the
  // smallest or largest size, so the area cannot be computed in 32 bits.
  for (const auto& k : cases) {
    EXPECT_EQ(c(k.offered), k.answered) << k.offered.Width << " x " << k.offered.Height;
  }
  // A max of another ratio is lowered to the largest size of min's ratio
  // within it; one below min leaves only min.
  EXPECT_EQ(AspectRange({100, 100}, {400, 200})({1000, 1000}), (EditorSize{200, 200}));
  // A maximum smaller than the minimum must not turn the range upside down: the minimum wins, and
  // every offer gets it.
  EXPECT_EQ(AspectRange({100, 100}, {0, 0})({1000, 1000}), (EditorSize{100, 100}));
  EXPECT_EQ(AspectRange({400, 300}, {1600, 1200})({1000, 750}), (EditorSize{1000, 750}));
}

}  // namespace
}  // namespace tessel::editorkit
