// The plug view through the binary interface only, with the probe's editor
// (which needs no window system): faces and counts, the frame and owner
// references, timers on the host's run loop, the attachment states, the
// size rules, host input, parameter gestures, hosts that release the view
// from inside their own callbacks, and faults in every editor callback.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/bundles.h"
#include "tests/support/stderr_capture.h"
#include "tools/hostlib/component_handler.h"
#include "tools/hostlib/plug_frame.h"
#include "tools/hostlib/run_loop.h"

namespace tessel {
namespace {

using namespace vst3;
using host::HandlerCall;
using host::MakeRef;
using host::PlugFrame;
using host::Ref;
using host::RunLoop;

// The probe's editor compares the platform with exactly this string and refuses others.
constexpr const char* kX11 = "X11EmbedWindowID";
// Any non-zero window ID: the probe's editor opens no window.
void* const kParent = reinterpret_cast<void*>(uintptr_t{0x1234});

// queryInterface takes an interface ID as a pointer to its raw bytes.
const char* iid(const IID& id) { return reinterpret_cast<const char*>(id.data()); }

// Compares positions as well as sizes: the same 500 × 400 at another origin is a different
// rectangle.
bool sameRect(const ViewRect& a, const ViewRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A probe instance with a view, a frame and a run loop, as a host sets
// them up.
class View : public ::testing::Test {
 protected:
  void SetUp() override {
    made = testing::Create(testing::Probe());
    ctl = made.ctl;
    ec = made.instance->Controller();
    loop = MakeRef<RunLoop>();
    // The frame holds a reference to the loop, so the loop's count rests at 2 with no timer
    // running: the fixture's and the frame's.
    frame = MakeRef<PlugFrame>(loop);
  }
  void TearDown() override {
    // Runs before the members are destroyed, so the frame and loop are still there when the view
    // lets go of them. Tests that release the view earlier leave null here.
    if (view) view->lpVtbl->release(view);
  }

  // Creates the view (after the test set the editor's controls).
  IPlugView* create() {
    // The fixture owns the one reference that createView returns.
    view = ec->lpVtbl->createView(ec, "editor");
    return view;
  }
  IPlugView* createFramed() {
    // Returns null when there is no view, so an ASSERT_TRUE around the call stops the test before
    // anything uses it.
    if (!create()) return nullptr;
    EXPECT_EQ(view->lpVtbl->setFrame(view, frame->Iface()), kResultOk);
    return view;
  }
  // Releases the view now (the host's only reference).
  void releaseView() {
    IPlugView* v = view;
    // Cleared before the release, so that host callbacks running inside it see no view and
    // TearDown does not release it a second time.
    view = nullptr;
    v->lpVtbl->release(v);
  }

  // Makes the editor itself call its context, bypassing the view's interface. The function pointer
  // is installed when an editor is created, so create the view first. The result is 0 for success,
  // an error code, or -100 when no editor is alive.
  int32_t act(int32_t action, int64_t a = 0, int64_t b = 0, double v = 0) {
    return ctl->editorAction(ctl, action, a, b, v);
  }
  // The methods the editor recorded, in order.
  std::vector<std::string> editorCalls() const {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < ctl->editorCallCount.load(); ++i) out.push_back(ctl->editorCalls[i].method);
    return out;
  }
  size_t count(const std::string& method) const {
    auto calls = editorCalls();
    return size_t(std::count(calls.begin(), calls.end(), method));
  }
  // Searches backwards from the newest entry and gives null when the method was not recorded. The
  // pointer leads into the log itself, so setting the count back to 0 lets later calls overwrite
  // what it shows.
  const probe::EditorCall* last(const std::string& method) const {
    for (uint32_t i = ctl->editorCallCount.load(); i-- > 0;) {
      if (method == ctl->editorCalls[i].method) return &ctl->editorCalls[i];
    }
    return nullptr;
  }

  // Declared first and so destroyed last, after the frame and the loop.
  testing::Created made;
  // Still read after the tests reset made.instance, to see whether and when the instance was
  // destroyed.
  probe::Instance* ctl = nullptr;
  IEditController* ec = nullptr;
  Ref<RunLoop> loop;
  Ref<PlugFrame> frame;
  // The host's single reference, or null once it is released.
  IPlugView* view = nullptr;
};

// The name must match exactly, including case and length. The later cases use the right name and
// fail for other reasons: no editor, or one without a usable size.
TEST_F(View, OnlyTheEditorNameGivesAView) {
  for (const char* name : {"Editor", "", "editor2"}) EXPECT_EQ(ec->lpVtbl->createView(ec, name), nullptr) << name;
  EXPECT_EQ(ec->lpVtbl->createView(ec, nullptr), nullptr);
  ctl->editorKind.store(2);  // the processor offers no editor this time
  EXPECT_EQ(ec->lpVtbl->createView(ec, "editor"), nullptr);
  ctl->editorKind.store(0);
  ctl->editorFailMask.store(probe::kEdInitialSize);  // an initial size of 0 × 100
  EXPECT_EQ(ec->lpVtbl->createView(ec, "editor"), nullptr);
  // In the initial size case an editor had already been built, so it must have been destroyed
  // along with the refused view.
  EXPECT_EQ(ctl->editorsAlive.load(), 0);

  // A processor without the capability.
  auto programs = testing::Create(testing::ProgramsProbe());
  IEditController* pc = programs.instance->Controller();
  EXPECT_EQ(pc->lpVtbl->createView(pc, "editor"), nullptr);
}

// The view and its scale support are two interface pointers on one object, so they must share one
// reference count and one identity.
TEST_F(View, BothFacesShareOneCount) {
  ASSERT_TRUE(create());
  void* obj = nullptr;
  ASSERT_EQ(view->lpVtbl->queryInterface(view, iid(IID_IPlugViewContentScaleSupport), &obj), kResultOk);
  auto* scale = static_cast<IPlugViewContentScaleSupport*>(obj);
  // The faces have different addresses, yet asking the scale face for IPlugView or FUnknown leads
  // back to the view's own pointer. Hosts compare such pointers to recognise an object.
  EXPECT_NE(static_cast<void*>(scale), static_cast<void*>(view));
  void* back = nullptr;
  ASSERT_EQ(scale->lpVtbl->queryInterface(scale, iid(IID_IPlugView), &back), kResultOk);
  EXPECT_EQ(back, static_cast<void*>(view));
  ASSERT_EQ(scale->lpVtbl->queryInterface(scale, iid(IID_FUnknown), &back), kResultOk);
  EXPECT_EQ(back, static_cast<void*>(view));
  // 1 (host) + 3 queries; releasing through either face counts down one count.
  EXPECT_EQ(view->lpVtbl->addRef(view), 5u);
  // The four releases undo the addRef and the three queries, taking the count from 5 to 1.
  // TearDown drops the last one.
  EXPECT_EQ(scale->lpVtbl->release(scale), 4u);
  EXPECT_EQ(view->lpVtbl->release(view), 3u);
  EXPECT_EQ(scale->lpVtbl->release(scale), 2u);
  EXPECT_EQ(view->lpVtbl->release(view), 1u);

  // Starts from a non-null value to show that a failed query clears the output instead of leaving
  // it alone. With a null output pointer there is nothing to clear, and the call is an invalid
  // argument.
  obj = reinterpret_cast<void*>(1);
  EXPECT_EQ(view->lpVtbl->queryInterface(view, iid(IID_IEditController), &obj), kNoInterface);
  EXPECT_EQ(obj, nullptr);
  obj = reinterpret_cast<void*>(1);
  EXPECT_EQ(view->lpVtbl->queryInterface(view, nullptr, &obj), kInvalidArgument);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(view->lpVtbl->queryInterface(view, iid(IID_IPlugView), nullptr), kInvalidArgument);
}

TEST_F(View, AnEditorThatDoesNotScaleHasNoScaleFace) {
  // Kind 1 makes the plain editor, which implements neither resizing nor scaling.
  ctl->editorKind.store(1);
  ASSERT_TRUE(create());
  void* obj = reinterpret_cast<void*>(1);
  EXPECT_EQ(view->lpVtbl->queryInterface(view, iid(IID_IPlugViewContentScaleSupport), &obj), kNoInterface);
  EXPECT_EQ(obj, nullptr);
  // Without the resizable interface the view reports a fixed size and refuses to constrain a
  // rectangle, though the one passed here is valid.
  EXPECT_EQ(view->lpVtbl->canResize(view), kResultFalse);
  ViewRect r{0, 0, 100, 100};
  EXPECT_EQ(view->lpVtbl->checkSizeConstraint(view, &r), kResultFalse);
}

TEST_F(View, TheFrameIsReferencedOnceAndReleasedWhenReplaced) {
  ASSERT_TRUE(create());
  auto other = MakeRef<PlugFrame>();
  EXPECT_EQ(view->lpVtbl->setFrame(view, frame->Iface()), kResultOk);
  // Setting the same frame again must not add a reference: the count stays at 2, the fixture's and
  // the view's.
  EXPECT_EQ(view->lpVtbl->setFrame(view, frame->Iface()), kResultOk);
  EXPECT_EQ(frame->RefCount(), 2u);
  // Replacing the frame moves the view's reference: the old frame falls back to 1 and the new one
  // rises to 2.
  EXPECT_EQ(view->lpVtbl->setFrame(view, other->Iface()), kResultOk);
  EXPECT_EQ(frame->RefCount(), 1u);
  EXPECT_EQ(other->RefCount(), 2u);
  EXPECT_EQ(view->lpVtbl->setFrame(view, nullptr), kResultOk);
  EXPECT_EQ(other->RefCount(), 1u);
  EXPECT_EQ(view->lpVtbl->setFrame(view, frame->Iface()), kResultOk);
  releaseView();  // the final release lets go of the frame
  EXPECT_EQ(frame->RefCount(), 1u);
}

// Checks the order of teardown: remove the editor, destroy it, then release the instance. An
// editor uses its instance until its destructor ends, so any other order would leave it with a
// dead one.
TEST_F(View, TheInstanceOutlivesItsViewAndAnAttachedEditorGoesFirst) {
  ctl->attachTimerNs.store(16'000'000);
  ASSERT_TRUE(createFramed());
  ASSERT_EQ(view->lpVtbl->attached(view, kParent, kX11), kResultOk);
  ASSERT_EQ(loop->Timers().size(), 1u);
  // The view holds its own reference to the instance, so destroyed stays 0 until the view goes.
  made.instance.reset();  // the host lets go of every face of the instance
  EXPECT_EQ(ctl->destroyed.load(), 0);
  ViewRect r{};
  EXPECT_EQ(view->lpVtbl->getSize(view, &r), kResultOk);  // the view still works

  releaseView();
  // The editor was removed and destroyed (with the instance still there),
  // its timer stopped, and only then was the instance released.
  const probe::EditorCall* remove = last("remove");
  ASSERT_NE(remove, nullptr);
  // The first integer of this entry is the value of destroyed at the time of the call, which is
  // how the order can still be checked afterwards.
  EXPECT_EQ(remove->ints[0], 0) << "the instance was gone before the editor was removed";
  EXPECT_EQ(editorCalls().back(), "destroyed");
  EXPECT_EQ(last("destroyed")->ints[0], 0) << "the instance was gone before the editor was destroyed";
  EXPECT_TRUE(loop->Timers().empty());
  // Exactly one call: the timer must be neither left registered nor unregistered twice.
  EXPECT_EQ(loop->UnregisterTimerCalls(), 1u);
  EXPECT_EQ(ctl->destroyed.load(), 1);
  EXPECT_EQ(frame->RefCount(), 1u);
  EXPECT_EQ(loop->RefCount(), 2u);  // ours and the frame's
}

TEST_F(View, TimersRunOnTheHostsRunLoop) {
  ASSERT_TRUE(createFramed());
  // In these tests -1 means that the host or the state cannot serve the request, and -2 that an
  // argument is invalid.
  EXPECT_EQ(act(probe::kActStartTimer, 0, 0, 16e6), -1) << "timers need an attached editor";
  ASSERT_EQ(view->lpVtbl->attached(view, kParent, kX11), kResultOk);

  struct Case {
    double ns;
    int32_t want;
    uint64_t ms;
  } cases[] = {
      {1, 0, 1}, {16e6, 0, 16}, {16000001, 0, 17}, {0, -2, 0}, {-5, -2, 0},
  };
  // The host's timers count whole milliseconds and intervals round up: 1 ns becomes 1 ms and
  // 16000001 ns becomes 17 ms. Zero and negative intervals are refused without reaching the run
  // loop.
  for (const Case& c : cases) {
    size_t before = loop->Timers().size();
    EXPECT_EQ(act(probe::kActStartTimer, 0, 0, c.ns), c.want) << c.ns;
    if (c.want == 0) {
      ASSERT_EQ(loop->Timers().size(), before + 1);
      EXPECT_EQ(loop->Timers().back().intervalMs, c.ms) << c.ns;
    } else {
      EXPECT_EQ(loop->Timers().size(), before);
    }
  }
  // The three accepted cases each left a timer running, so one firing gives three ticks.
  EXPECT_EQ(loop->FireTimers(), 3);
  EXPECT_EQ(ctl->ticks.load(), 3);

  // A stopped timer's handler never reaches the editor again, even when a
  // host calls it late; stopping twice does nothing.
  // The handler does not even call the framework: a tick handle that is
  // no longer live would be a fault there, caught and logged.
  ITimerHandler* first = loop->Timers().front().handler;
  // This extra reference keeps the handler alive after it is unregistered, so it can be called
  // late below.
  first->lpVtbl->addRef(first);
  EXPECT_EQ(act(probe::kActStopTimer, 1), 0);
  // The probe calls the same stop function again. It still answers 0, but the host sees only one
  // unregistration.
  EXPECT_EQ(act(probe::kActStopTimer, 1), 0);
  EXPECT_EQ(loop->Timers().size(), 2u);
  EXPECT_EQ(loop->UnregisterTimerCalls(), 1u);
  {
    testing::StderrCapture err;
    // The loop no longer knows this handler, so calling it directly plays the late host. The tick
    // count checked below must stay at 3.
    first->lpVtbl->onTimer(first);
    EXPECT_EQ(err.Text(), "");
  }
  EXPECT_EQ(ctl->ticks.load(), 3);
  first->lpVtbl->release(first);

  // Removal stops the rest.
  EXPECT_EQ(view->lpVtbl->removed(view), kResultOk);
  EXPECT_TRUE(loop->Timers().empty());
  // One from the explicit stop and two from the removal.
  EXPECT_EQ(loop->UnregisterTimerCalls(), 3u);
  EXPECT_EQ(loop->FireTimers(), 0);
}

// The editor is attached throughout, so each refusal comes from the host's side: no frame, a frame
// without a run loop, or a loop that turns the timer down.
TEST_F(View, WithoutARunLoopThereIsNoTimer) {
  ASSERT_TRUE(create());
  ASSERT_EQ(view->lpVtbl->attached(view, kParent, kX11), kResultOk);
  EXPECT_EQ(act(probe::kActStartTimer, 0, 0, 16e6), -1);  // no frame
  auto bare = MakeRef<PlugFrame>();                      // a frame without IRunLoop
  view->lpVtbl->setFrame(view, bare->Iface());
  EXPECT_EQ(act(probe::kActStartTimer, 0, 0, 16e6), -1);

  // A refused registration gives no timer and keeps no run-loop reference.
  view->lpVtbl->setFrame(view, frame->Iface());
  loop->SetTimerResult(kResultFalse);
  EXPECT_EQ(act(probe::kActStartTimer, 0, 0, 16e6), -1);
  // Only the last attempt reached the loop; the first two had none to ask.
  EXPECT_EQ(loop->RegisterTimerCalls(), 1u);
  EXPECT_TRUE(loop->Timers().empty());
  // Back at its resting count, so the failed start kept no reference.
  EXPECT_EQ(loop->RefCount(), 2u);
}

// The probe starts its timer inside Attach before it fails, so the view must clean up a timer
// belonging to an attachment that never came about.
TEST_F(View, ATimerStartedByAFailedAttachIsUnregistered) {
  ctl->attachTimerNs.store(16'000'000);
  for (uint32_t mode : {1u, 2u}) {  // the attach fails, then it faults
    SCOPED_TRACE(mode);
    // Empties the log, so each pass can expect exactly one attach timer entry.
    ctl->editorCallCount.store(0);
    // The second pass reuses the view, which also shows that a failed attach leaves it usable.
    if (!view) {
      ASSERT_TRUE(createFramed());
    }
    (mode == 1 ? ctl->editorFailMask : ctl->editorThrowMask).store(probe::kEdAttach);
    testing::StderrCapture err;
    const uint32_t registered = loop->RegisterTimerCalls();
    // The caller gets the same answer for a returned error and for a thrown one; only the log
    // tells them apart.
    EXPECT_EQ(view->lpVtbl->attached(view, kParent, kX11), kResultFalse);
    ASSERT_EQ(count("attach timer"), 1u);
    EXPECT_EQ(last("attach timer")->ints[0], 0) << "the timer was started";
    EXPECT_EQ(loop->RegisterTimerCalls(), registered + 1);
    EXPECT_TRUE(loop->Timers().empty());
    // Compares running totals, so it holds in both passes although the successful attach below
    // starts and stops one more timer each time.
    EXPECT_EQ(loop->UnregisterTimerCalls(), loop->RegisterTimerCalls());
    // Back to detached: the next attach works.
    ctl->editorFailMask.store(0);
    ctl->editorThrowMask.store(0);
    EXPECT_EQ(view->lpVtbl->attached(view, kParent, kX11), kResultOk);
    EXPECT_EQ(view->lpVtbl->removed(view), kResultOk);
    std::string log = err.Text();
    // The panic line must appear for the throw and must be absent for the error that was merely
    // returned.
    EXPECT_EQ(log.find("tessel: panic in FwPlugViewAttach: probe fault in attach") != std::string::npos, mode == 2)
        << log;
  }
}

TEST_F(View, TheAttachmentStates) {
  ASSERT_TRUE(createFramed());
  EXPECT_EQ(view->lpVtbl->isPlatformTypeSupported(view, kX11), kResultOk);
  EXPECT_EQ(view->lpVtbl->isPlatformTypeSupported(view, "HWND"), kResultFalse);
  // A null type is just unsupported in this query, while attached below treats it as an invalid
  // argument.
  EXPECT_EQ(view->lpVtbl->isPlatformTypeSupported(view, nullptr), kResultFalse);

  auto attach = [&](void* parent, const char* type) { return view->lpVtbl->attached(view, parent, type); };
  auto removed = [&] { return view->lpVtbl->removed(view); };
  // The rows run in order on one view, and each relies on the state the rows before it left, so
  // they cannot be reordered freely.
  struct Step {
    const char* what;
    std::function<tresult()> call;
    tresult want;
  } steps[] = {
      {"removed before attached", removed, kResultFalse},
      {"parent 0", [&] { return attach(nullptr, kX11); }, kInvalidArgument},
      {"null type", [&] { return attach(kParent, nullptr); }, kInvalidArgument},
      {"unsupported platform", [&] { return attach(kParent, "HWND"); }, kResultFalse},
      {"attached", [&] { return attach(kParent, kX11); }, kResultOk},
      {"attached again", [&] { return attach(kParent, kX11); }, kResultFalse},
      {"removed", removed, kResultOk},
      {"removed again", removed, kResultFalse},
      {"attached after removal", [&] { return attach(kParent, kX11); }, kResultOk},
  };
  for (const Step& s : steps) EXPECT_EQ(s.call(), s.want) << s.what;
  // Two of the six attach rows reach the editor; the others are refused by the view before it
  // calls Attach.
  EXPECT_EQ(count("attach"), 2u);
  EXPECT_EQ(count("remove"), 1u);

  // The host sees attached and removed in the trace, once for each call it
  // made with a parent and a type.
  auto traced = [&] {
    // Reads the trace of host calls, not the editor's own log, and keeps only the view's methods
    // and createView.
    std::vector<std::string> out;
    for (uint32_t i = 0; i < ctl->callCount.load(); ++i) {
      std::string m = ctl->calls[i].method;
      if (m.rfind("IPlugView.", 0) == 0 || m == "IEditController.createView") out.push_back(m);
    }
    return out;
  };
  std::vector<std::string> calls = traced();
  EXPECT_EQ(calls.front(), "IEditController.createView");
  // Six attach rows less the two with a null parent or null type leave four. The three removed
  // rows all count, including the two that were refused.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "IPlugView.attached"), 4);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "IPlugView.removed"), 3);

  // The final release removes the attached editor, which is no host call
  // of removed.
  releaseView();
  // The editor is still attached from the last row, so the release has to remove it first.
  EXPECT_EQ(count("remove"), 2u);
  calls = traced();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "IPlugView.removed"), 3);
}

// A view call the editor fails tells the plug-in's developer why in one
// line naming the product and the call; a scale the editor refuses (hosts
// offer theirs to every editor) and input it does not take write nothing.
TEST_F(View, FailedViewCallsLogOneLineEach) {
  ASSERT_TRUE(createFramed());
  void* obj = nullptr;
  ASSERT_EQ(view->lpVtbl->queryInterface(view, iid(IID_IPlugViewContentScaleSupport), &obj), kResultOk);
  auto* scale = static_cast<IPlugViewContentScaleSupport*>(obj);
  ViewRect other{0, 0, 640, 480};
  // Each row sets the fail mask for one call only. The attach rows build on each other: the
  // refused ones must leave the editor detached for the one that succeeds.
  struct Step {
    const char* what;
    uint32_t fail;  // the probe editor's failMask
    std::function<tresult()> call;
    tresult want;
    const char* line;  // null: nothing is logged
  } steps[] = {
      {"an attach the editor refuses", probe::kEdAttach, [&] { return view->lpVtbl->attached(view, kParent, kX11); },
       kResultFalse, "tessel: Tessel Probe: attached: probe refused attach"},
      {"an unsupported platform", 0, [&] { return view->lpVtbl->attached(view, kParent, "HWND"); },
       kResultFalse, "tessel: Tessel Probe: attached: view: platform \"HWND\" not supported"},
      {"attached", 0, [&] { return view->lpVtbl->attached(view, kParent, kX11); }, kResultOk, nullptr},
      {"attached again", 0, [&] { return view->lpVtbl->attached(view, kParent, kX11); }, kResultFalse,
       "tessel: Tessel Probe: attached: view: the editor is not detached"},
      {"a size the editor refuses", probe::kEdResize, [&] { return view->lpVtbl->onSize(view, &other); },
       kResultFalse, "tessel: Tessel Probe: onSize: probe refused resize"},
      {"a scale the editor refuses", probe::kEdScale,
       [&] { return scale->lpVtbl->setContentScaleFactor(scale, 1.5f); }, kResultFalse, nullptr},
      {"a key the editor does not take", probe::kEdKey, [&] { return view->lpVtbl->onKeyDown(view, 'a', 0, 0); },
       kResultFalse, nullptr},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    ctl->editorFailMask.store(s.fail);
    std::string log;
    tresult got;
    {
      // The capture ends with this block, before the checks, so their own failure output is not
      // swallowed.
      testing::StderrCapture capture;
      got = s.call();
      log = capture.Text();
    }
    ctl->editorFailMask.store(0);
    EXPECT_EQ(got, s.want);
    // Compares the whole output, so an extra line fails the test as much as a missing one.
    EXPECT_EQ(log, s.line ? std::string(s.line) + "\n" : "");
  }
  scale->lpVtbl->release(scale);
}

TEST_F(View, SizeRules) {
  ASSERT_TRUE(create());
  ViewRect r{};
  ASSERT_EQ(view->lpVtbl->getSize(view, &r), kResultOk);
  // The probe's fallback size, as the test sets no editor width or height.
  EXPECT_TRUE(sameRect(r, {0, 0, 400, 300}));
  EXPECT_EQ(view->lpVtbl->getSize(view, nullptr), kInvalidArgument);
  EXPECT_EQ(view->lpVtbl->canResize(view), kResultOk);

  // Sizes are the differences of the edges: {10, 20, 510, 420} is 500 × 400. INT_MAX - INT_MIN is
  // 4294967295, which does not fit a signed 32-bit width, so that row is refused as invalid.
  struct Case {
    const char* what;
    ViewRect rect;
    uint32_t fail;
    tresult want;
  } onSize[] = {
      {"a new size", {10, 20, 510, 420}, 0, kResultOk},
      {"no width", {10, 10, 10, 50}, 0, kInvalidArgument},
      {"negative height", {0, 50, 100, 10}, 0, kInvalidArgument},
      {"width past 32 bits", {INT_MIN, 0, INT_MAX, 10}, 0, kInvalidArgument},
      {"refused by the editor", {0, 0, 640, 480}, probe::kEdResize, kResultFalse},
  };
  for (Case& c : onSize) {
    ctl->editorFailMask.store(c.fail);
    EXPECT_EQ(view->lpVtbl->onSize(view, &c.rect), c.want) << c.what;
  }
  ctl->editorFailMask.store(0);
  EXPECT_EQ(view->lpVtbl->onSize(view, nullptr), kInvalidArgument);
  ASSERT_EQ(view->lpVtbl->getSize(view, &r), kResultOk);
  // getSize returns the accepted rectangle with its position, not one moved to the origin.
  EXPECT_TRUE(sameRect(r, {10, 20, 510, 420})) << "only the accepted size is kept";
  // The three invalid rectangles and the null one never reached the editor.
  EXPECT_EQ(count("resize"), 2u);  // the new size and the refused one

  // The constraint keeps the host's left and top and rewrites right and
  // bottom; a zero width still reaches the editor.
  ctl->constrainWidth.store(200);
  ctl->constrainHeight.store(100);
  // This rectangle is 0 wide and 50 high. The editor answers 200 × 100, so right becomes 5 + 200 =
  // 205 and bottom 7 + 100 = 107.
  ViewRect c{5, 7, 5, 57};
  EXPECT_EQ(view->lpVtbl->checkSizeConstraint(view, &c), kResultOk);
  EXPECT_TRUE(sameRect(c, {5, 7, 205, 107}));
  EXPECT_EQ(last("constrain")->ints[0], 0);
  EXPECT_EQ(last("constrain")->ints[1], 50);
  // An accepted size that cannot be placed leaves the rectangle alone.
  ViewRect edge{INT_MAX - 50, 0, INT_MAX, 10};
  // The editor still answers 200 wide, and INT_MAX - 50 + 200 is past the largest edge a rectangle
  // can hold.
  EXPECT_EQ(view->lpVtbl->checkSizeConstraint(view, &edge), kResultFalse);
  EXPECT_TRUE(sameRect(edge, {INT_MAX - 50, 0, INT_MAX, 10}));
  ctl->constrainWidth.store(0);
  ctl->constrainHeight.store(-3);
  ViewRect bad{0, 0, 10, 10};
  // The editor answers 0 × -3 here, which is no usable size, so the view refuses it.
  EXPECT_EQ(view->lpVtbl->checkSizeConstraint(view, &bad), kResultFalse);
  ViewRect wide{INT_MIN, 0, INT_MAX, 10};
  // A width too large for 32 bits is an invalid argument, unlike the refusals above, which concern
  // the constrained size.
  EXPECT_EQ(view->lpVtbl->checkSizeConstraint(view, &wide), kInvalidArgument);
  EXPECT_EQ(view->lpVtbl->checkSizeConstraint(view, nullptr), kInvalidArgument);
}

TEST_F(View, ResizeRequestsGoToTheFrame) {
  ASSERT_TRUE(create());
  EXPECT_EQ(act(probe::kActRequestResize, 500, 400), 1) << "no frame";
  // A missing frame gives the same message as a host that refuses, as the second half of the test
  // shows.
  EXPECT_STREQ(ctl->lastError, "host resizeView returned 1");
  view->lpVtbl->setFrame(view, frame->Iface());
  EXPECT_EQ(act(probe::kActRequestResize, 500, 400), 0);
  ASSERT_EQ(frame->ResizeCalls().size(), 1u);
  EXPECT_EQ(frame->ResizeCalls()[0].view, view);
  // The view turns the requested size into a rectangle at the origin and passes its own interface
  // pointer along.
  EXPECT_TRUE(sameRect(frame->ResizeCalls()[0].rect, {0, 0, 500, 400}));
  ViewRect r{};
  view->lpVtbl->getSize(view, &r);
  EXPECT_TRUE(sameRect(r, {0, 0, 400, 300})) << "the size changes when the host answers with onSize";
  // The fixture's and the view's references: the request left no extra one on the frame.
  EXPECT_EQ(frame->RefCount(), 2u);

  frame->SetResizeResult(kResultFalse);
  EXPECT_EQ(act(probe::kActRequestResize, 500, 400), 1);
  EXPECT_STREQ(ctl->lastError, "host resizeView returned 1");
  // A zero width is refused before the host is asked, so the frame has seen only the accepted and
  // the refused request.
  EXPECT_EQ(act(probe::kActRequestResize, 0, 400), -2);
  EXPECT_EQ(frame->ResizeCalls().size(), 2u);
}

// Runs the same four input calls before, during and after attachment. Outside it they must be
// refused without reaching the editor.
TEST_F(View, InputReachesOnlyAnAttachedEditor) {
  ASSERT_TRUE(createFramed());
  // The results come back in the order of the calls, so one comparison checks all four.
  auto provoke = [&] {
    return std::vector<tresult>{view->lpVtbl->onKeyDown(view, u'a', 0, 1), view->lpVtbl->onKeyUp(view, u'a', 0, 1),
                                view->lpVtbl->onWheel(view, 1.5f), view->lpVtbl->onFocus(view, 1)};
  };
  const std::vector<tresult> refused(4, kResultFalse), taken(4, kResultOk);
  EXPECT_EQ(provoke(), refused);
  EXPECT_EQ(count("key down") + count("wheel") + count("focus"), 0u);
  view->lpVtbl->attached(view, kParent, kX11);
  EXPECT_EQ(provoke(), taken);
  const probe::EditorCall* key = last("key down");
  ASSERT_NE(key, nullptr);
  // The probe logs a key as character, code and modifiers, in that order.
  EXPECT_EQ(key->ints[0], u'a');
  EXPECT_EQ(key->ints[2], 1);
  EXPECT_EQ(last("wheel")->value, 1.5);
  // Keys and wheel the editor does not take are "not handled".
  ctl->editorFailMask.store(probe::kEdKey | probe::kEdWheel);
  // A key without a character, known only by its code.
  EXPECT_EQ(view->lpVtbl->onKeyDown(view, 0, KEY_TAB, 0), kResultFalse);
  EXPECT_EQ(view->lpVtbl->onWheel(view, -1), kResultFalse);
  ctl->editorFailMask.store(0);
  view->lpVtbl->removed(view);
  EXPECT_EQ(provoke(), refused);
}

TEST_F(View, ScaleFactors) {
  ASSERT_TRUE(create());
  void* obj = nullptr;
  ASSERT_EQ(view->lpVtbl->queryInterface(view, iid(IID_IPlugViewContentScaleSupport), &obj), kResultOk);
  auto* scale = static_cast<IPlugViewContentScaleSupport*>(obj);
  // None of these is a finite positive factor. NaN needs its own case, as it compares false with
  // everything.
  for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    EXPECT_EQ(scale->lpVtbl->setContentScaleFactor(scale, bad), kInvalidArgument) << bad;
  }
  // The view refused them itself; the editor saw no scale at all.
  EXPECT_EQ(count("scale"), 0u);
  // No attachment is needed: a host may set the scale before it opens the window.
  EXPECT_EQ(scale->lpVtbl->setContentScaleFactor(scale, 2.0f), kResultOk);
  EXPECT_EQ(last("scale")->value, 2.0);
  ctl->editorFailMask.store(probe::kEdScale);
  EXPECT_EQ(scale->lpVtbl->setContentScaleFactor(scale, 1.5f), kResultFalse);
  scale->lpVtbl->release(scale);
}

// Drives parameter edits from the editor's side and compares what the host's handler received. The
// view is not attached, so gestures do not depend on that.
TEST_F(View, GesturesReachTheHostInOrder) {
  ASSERT_TRUE(create());
  host::ComponentHandler* handler = made.instance->Handler();
  ASSERT_NE(handler, nullptr);
  // Drops whatever was recorded while the instance was set up, since the list is compared in full
  // below.
  handler->ClearCalls();
  EXPECT_EQ(act(probe::kActBeginEdit, 0), 0);
  EXPECT_EQ(act(probe::kActPerformEdit, 0, 0, 1.5), 0);
  // NaN cannot be clamped into the range as 1.5 is, so the edit is refused and the gesture stays
  // open for the end below.
  EXPECT_EQ(act(probe::kActPerformEdit, 0, 0, std::nan("")), -2);
  EXPECT_EQ(act(probe::kActEndEdit, 0), 0);
  EXPECT_EQ(act(probe::kActBeginEdit, 99), -2);  // no such parameter
  EXPECT_EQ(act(probe::kActPerformEdit, 99, 0, 0.5), -2);
  // Only three calls arrive, with 1.5 clamped to 1.0. The refused edits, NaN and parameter 99,
  // must not show up here.
  EXPECT_EQ(handler->Calls(),
            (std::vector<HandlerCall>{HandlerCall::Begin(0), HandlerCall::Perform(0, 1.0), HandlerCall::End(0)}));
  // The edit also changes the plug-in's own value, which the editor then reads back through its
  // context.
  EXPECT_EQ(made.instance->GetNormalized(0), 1.0);
  EXPECT_EQ(act(probe::kActNormalized, 0), 0);
  EXPECT_EQ(ctl->lastNormalized, 1.0);
  // Here 1 means that no such parameter was found.
  EXPECT_EQ(act(probe::kActNormalized, 99), 1);

  // Dirty marking goes through IComponentHandler2.
  EXPECT_EQ(act(probe::kActMarkDirty), 0);
  EXPECT_EQ(handler->Calls().back(), HandlerCall::Dirty(true));
  auto plain = MakeRef<host::ComponentHandler>(host::ComponentHandlerOptions{.offerHandler2 = false});
  made.instance->SetComponentHandler(plain);
  // This handler does not offer the second interface, so there is nobody to tell.
  EXPECT_EQ(act(probe::kActMarkDirty), -1);
}

TEST_F(View, AHostMayReleaseTheViewInsideResizeView) {
  // The host drops the view (its last reference) while the editor asks for
  // a new size during attach; the instance went before.
  ctl->attachResizeWidth.store(500);
  ctl->attachResizeHeight.store(400);
  ctl->attachTimerNs.store(16'000'000);
  ASSERT_TRUE(createFramed());
  // From here on the view holds the last reference to the instance, so releasing the view destroys
  // both.
  made.instance.reset();
  // releaseView clears the fixture's pointer during the call, so the test keeps a copy for the
  // comparison. After attached returns it must not be used again.
  IPlugView* v = view;
  frame->OnResize([&](IPlugView* inside, const ViewRect&) {
    EXPECT_EQ(inside, v);
    // Guards against a second resize request, when the view would already be gone.
    if (view) releaseView();
    return kResultOk;
  });
  // The attach answers success although the view was released inside it: the objects it works on
  // must last until the call returns.
  EXPECT_EQ(v->lpVtbl->attached(v, kParent, kX11), kResultOk);
  EXPECT_EQ(view, nullptr);
  EXPECT_EQ(ctl->editorsAlive.load(), 0);
  // The teardown waits until the editor's Attach has returned, so no editor method runs on a
  // destroyed object.
  EXPECT_EQ(editorCalls().back(), "destroyed");
  EXPECT_EQ(count("remove"), 1u) << "the editor attached after its view was destroyed is removed at once";
  ASSERT_NE(last("attach timer"), nullptr);
  EXPECT_EQ(last("attach timer")->ints[0], 0) << "the timer was started";
  EXPECT_TRUE(loop->Timers().empty());
  // The timer started earlier in the same attach, before the resize request, and must be stopped
  // exactly once.
  EXPECT_EQ(loop->UnregisterTimerCalls(), 1u);
  EXPECT_EQ(ctl->destroyed.load(), 1);
  EXPECT_EQ(frame->RefCount(), 1u);
}

TEST_F(View, AHostMayReleaseTheViewWhileItTicks) {
  ctl->attachTimerNs.store(1'000'000);
  ctl->tickResizeWidth.store(500);
  ctl->tickResizeHeight.store(400);
  ASSERT_TRUE(createFramed());
  ASSERT_EQ(view->lpVtbl->attached(view, kParent, kX11), kResultOk);
  // Installed after the attach, so the release happens inside a tick: the timer fires, the editor
  // asks for a new size, and the host answers by dropping the view.
  frame->OnResize([&](IPlugView*, const ViewRect&) {
    if (view) releaseView();
    return kResultOk;
  });
  // The timer's handler is unregistered while it is running, and the call still has to finish
  // normally.
  EXPECT_EQ(loop->FireTimers(), 1);
  EXPECT_EQ(view, nullptr);
  EXPECT_EQ(ctl->editorsAlive.load(), 0);
  EXPECT_EQ(count("remove"), 1u) << "the attached editor is removed before it goes";
  EXPECT_EQ(editorCalls().back(), "destroyed");
  EXPECT_TRUE(loop->Timers().empty());
  EXPECT_EQ(loop->FireTimers(), 0);
  // The single tick from before the release; the second firing found no timer.
  EXPECT_EQ(ctl->ticks.load(), 1);
}

// A fault in any editor callback is caught, logged under the entry point's
// name, answered as a refusal, and the attachment state is put back.
TEST_F(View, AFaultInAnyEditorCallbackIsCaught) {
  // attachFirst marks the callbacks that need an attached editor. The others are provoked while it
  // is detached.
  struct Case {
    uint32_t callback;
    const char* entryPoint;
    const char* what;
    bool attachFirst;
  } cases[] = {
      {probe::kEdSupports, "FwPlugViewSupportsPlatform", "supports platform", false},
      {probe::kEdRemove, "FwPlugViewRemove", "remove", true},
      {probe::kEdResize, "FwPlugViewResize", "resize", false},
      {probe::kEdConstrain, "FwPlugViewConstrainSize", "constrain", false},
      {probe::kEdScale, "FwPlugViewScale", "scale", false},
      {probe::kEdFocus, "FwPlugViewFocus", "focus", true},
      {probe::kEdKey, "FwPlugViewKey", "key", true},
      {probe::kEdWheel, "FwPlugViewWheel", "wheel", true},
      {probe::kEdTick, "FwPlugViewTimerTick", "tick", true},
  };
  // Every attach in this test starts a timer. The tick row needs one to fire, and the removal row
  // checks that it is stopped.
  ctl->attachTimerNs.store(16'000'000);
  ASSERT_TRUE(createFramed());
  void* obj = nullptr;
  view->lpVtbl->queryInterface(view, iid(IID_IPlugViewContentScaleSupport), &obj);
  auto* scale = static_cast<IPlugViewContentScaleSupport*>(obj);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entryPoint);
    if (c.attachFirst) {
      ASSERT_EQ(view->lpVtbl->attached(view, kParent, kX11), kResultOk);
    }
    // Set after the attach, so only the callback under test throws.
    ctl->editorThrowMask.store(c.callback);
    testing::StderrCapture err;
    ViewRect r{0, 0, 300, 200};
    tresult got = kResultOk;
    switch (c.callback) {
      case probe::kEdSupports: got = view->lpVtbl->isPlatformTypeSupported(view, kX11); break;
      case probe::kEdRemove: got = view->lpVtbl->removed(view); break;
      case probe::kEdResize: got = view->lpVtbl->onSize(view, &r); break;
      case probe::kEdConstrain: got = view->lpVtbl->checkSizeConstraint(view, &r); break;
      case probe::kEdScale: got = scale->lpVtbl->setContentScaleFactor(scale, 2); break;
      case probe::kEdFocus: got = view->lpVtbl->onFocus(view, 1); break;
      case probe::kEdKey: got = view->lpVtbl->onKeyDown(view, u'x', 0, 0); break;
      case probe::kEdWheel: got = view->lpVtbl->onWheel(view, 1); break;
      // A timer callback returns nothing to the host, so this row turns one fired timer into the
      // refusal that the shared check expects.
      case probe::kEdTick: got = loop->FireTimers() == 1 ? kResultFalse : kResultOk; break;
    }
    // Cleared before the calls below, which reach some of the same callbacks and have to succeed.
    ctl->editorThrowMask.store(0);
    EXPECT_EQ(got, kResultFalse);
    std::string log = err.Text();
    EXPECT_NE(log.find(std::string("tessel: panic in ") + c.entryPoint + ": probe fault in " + c.what),
              std::string::npos)
        << log;
    // A faulting removal still leaves the editor detached, timers stopped.
    if (c.callback == probe::kEdRemove) {
      EXPECT_TRUE(loop->Timers().empty());
    } else if (c.attachFirst) {
      // The other attached rows leave the editor attached after the fault, and it must be
      // removable as usual.
      EXPECT_EQ(view->lpVtbl->removed(view), kResultOk);
    }
    // A successful attach needs a detached editor, so this fails if the fault left the state half
    // changed.
    EXPECT_EQ(view->lpVtbl->attached(view, kParent, kX11), kResultOk) << "the state was put back";
    EXPECT_EQ(view->lpVtbl->removed(view), kResultOk);
  }
  scale->lpVtbl->release(scale);

  // At creation: no view.
  for (uint32_t cb : {probe::kEdCreate, probe::kEdInitialSize}) {
    // One throws before an editor exists, the other after it was built. Both are caught at the
    // same entry point and give no view.
    ctl->editorThrowMask.store(cb);
    testing::StderrCapture err;
    EXPECT_EQ(ec->lpVtbl->createView(ec, "editor"), nullptr);
    EXPECT_NE(err.Text().find("tessel: panic in FwEditControllerCreateView: probe fault in "), std::string::npos);
  }
  ctl->editorThrowMask.store(0);
}

// Calls the module's exported functions with handles that belong to no view. They must be caught
// like any other fault and not crash the host.
TEST(ViewHandles, AMisbehavingHostsHandlesAreFaultsTheGuardCatches) {
  auto module = testing::Probe();
  using attachFn = tresult (*)(uintptr_t, uintptr_t, const char*);
  using tickFn = void (*)(uintptr_t);
  using sizeFn = tresult (*)(uintptr_t, ViewRect*);
  auto attach = testing::Exported<attachFn>(*module, "FwPlugViewAttach");
  auto tick = testing::Exported<tickFn>(*module, "FwPlugViewTimerTick");
  // The function type is shared with the tick, as both take a handle and return nothing.
  auto destroy = testing::Exported<tickFn>(*module, "FwPlugViewDestroy");
  auto getSize = testing::Exported<sizeFn>(*module, "FwPlugViewGetSize");
  testing::StderrCapture err;
  EXPECT_EQ(attach(987654321, 1, kX11), kResultFalse);
  // Handle 0 is reported like any other that is not live, and before the null rectangle, which
  // would otherwise be an invalid argument.
  EXPECT_EQ(getSize(0, nullptr), kResultFalse);
  tick(987654321);
  destroy(987654322);
  std::string log = err.Text();
  // The last two functions return nothing, so the log is the only evidence that their faults were
  // caught. Each line names the kind of handle and its number.
  for (const char* want : {"tessel: panic in FwPlugViewAttach: view handle 987654321 is not live",
                           "tessel: panic in FwPlugViewGetSize: view handle 0 is not live",
                           "tessel: panic in FwPlugViewTimerTick: tick handle 987654321 is not live",
                           "tessel: panic in FwPlugViewDestroy: view handle 987654322 is not live"}) {
    EXPECT_NE(log.find(want), std::string::npos) << want << "\n" << log;
  }
}

}  // namespace
}  // namespace tessel
