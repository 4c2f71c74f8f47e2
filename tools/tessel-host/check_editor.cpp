// The editor group: the view made, its platform type, attached to a real
// parent window, sized, resized when it says it can be, removed and
// released, twenty times in a row; the timers and descriptor handlers it
// registers are unregistered at removal; null and unknown arguments are
// answered, not crashed on.
//
// The parent is a host window of the host library on the display that
// DISPLAY names (the command's --xvfb points it at a private server); its
// run loop is this group's alone, so what is registered on it is the
// view's.

#include <chrono>
#include <cstdlib>

#include "tessel/core/format.h"
#include "tools/hostlib/host_window.h"
#include "tools/hostlib/plug_frame.h"
#include "tools/hostlib/run_loop.h"
#include "tools/hostlib/text.h"
#include "tools/tessel-host/check.h"

namespace tessel::host::cli::check {

using namespace vst3;
using namespace std::chrono_literals;

namespace {

constexpr int kRounds = 20;
// Longest side accepted in pixels. It bounds what the plug-in reports from getSize, what
// checkSizeConstraint gives back and what a view asks the frame for.
constexpr int kMaxSide = 16384;

// Starts as 0 × 0, which usable() never gives out, so a size that was never filled in can be told
// from a real one in a message.
struct Size {
  int32_t w = 0, h = 0;
};

// Turns a rectangle into a width and height and refuses empty, inverted and oversized ones. `out`
// is written only on success, so callers may pass a size they want to keep when the answer is no.
// The origin need not be zero: left 10 and right 410 give a width of 400.
bool usable(const ViewRect& r, Size& out) {
  // Subtracted in 64 bits because the edges come from the plug-in: right 2147483647 and left -1
  // differ by 2147483648, which does not fit an int32_t. The limits are tested before the
  // narrowing below.
  int64_t w = int64_t{r.right} - r.left, h = int64_t{r.bottom} - r.top;
  if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide) return false;
  out = {static_cast<int32_t>(w), static_cast<int32_t>(h)};
  return true;
}

// The host side of one editor: window, run loop, frame.
class Host {
 public:
  // By the time this body runs, the loop and frame have been made by their member initialisers.
  // Both callbacks capture `this`, so a Host must stay at one address; the group keeps it behind a
  // unique_ptr.
  Host(std::unique_ptr<HostWindow> window) : window_(std::move(window)) {
    watch_ = loop_->AddWatch(window_->Fd(), [this] { window_->Dispatch(); });
    // A view that asks for a size gets it: the window follows, then onSize.
    frame_->OnResize([this](IPlugView* v, const ViewRect& r) -> tresult {
      Size s;
      // Refused before the window is touched, so a bad request leaves window and view at the size
      // they had.
      if (!usable(r, s)) return kInvalidArgument;
      window_->Resize(s.w, s.h, !resizable_);
      // onSize takes a pointer to a writable rectangle, and the request is const.
      ViewRect copy = r;
      return CallSlot(v, &IPlugViewVtbl::onSize, kNotImplemented, &copy);
    });
  }
  // Both callbacks use this object. The loop and frame are reference counted and may outlive it if
  // someone still holds them, so the callbacks are taken off while the members still exist.
  ~Host() {
    frame_->OnResize(nullptr);
    loop_->RemoveWatch(watch_);
  }

  HostWindow& Window() { return *window_; }
  RunLoop& Loop() { return *loop_; }
  PlugFrame& Frame() { return *frame_; }
  void SetResizable(bool r) { resizable_ = r; }
  uintptr_t Parent() const { return window_->Id(); }

  // Keeps the loop and window going for at least `d`. The clock is read only between turns, so a
  // slow plug-in callback makes it longer. The window is dispatched every turn, whether or not its
  // watch fired.
  void Run(std::chrono::milliseconds d) {
    auto until = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < until) {
      loop_->RunOnce(10ms);
      window_->Dispatch();
    }
  }
  // The condition is tested before the limit, so one that already holds gives true even with no
  // time left. A broken X connection ends the wait at once instead of using up the limit.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= until || window_->Broken()) return false;
      loop_->RunOnce(10ms);
      window_->Dispatch();
    }
    return true;
  }

  // What is registered on the loop now, and how much more than `before`
  // (none when less is: a registration left by an earlier view went).
  size_t Registered() const { return loop_->Timers().size() + loop_->EventHandlerCount(); }
  // The counts are unsigned, so a plain difference would wrap to a huge number when fewer are
  // registered than before. From 1 to 3 gives 2; from 3 to 2 gives 0.
  size_t RegisteredSince(size_t before) const {
    size_t now = Registered();
    return now > before ? now - before : 0;
  }

 private:
  std::unique_ptr<HostWindow> window_;
  Ref<RunLoop> loop_ = MakeRef<RunLoop>();
  // Built from loop_, so it has to stay declared after it: members are initialised in the order
  // they are declared.
  Ref<PlugFrame> frame_ = MakeRef<PlugFrame>(loop_);
  int watch_ = 0;
  bool resizable_ = false;
};

// The view comes with a reference that the returned pointer takes over. A null answer gives an
// empty pointer, which callers test before use.
PluginPtr<IPlugView> createView(IEditController* ec, const char* name = ViewType::kEditor) {
  return PluginPtr<IPlugView>::Adopt(CallSlot(ec, &IEditControllerVtbl::createView, static_cast<IPlugView*>(nullptr), name));
}

const char* kX11 = kPlatformTypeX11EmbedWindowID;

}  // namespace

void RunEditorGroup(Reporter& rep, const Target& t) {
  // Declared before the plug-in instance, so it is destroyed after it: the window, run loop and
  // frame outlast the controller and each view made from it.
  std::unique_ptr<Host> host;
  rep.Run("display", [&](Verdict& v) {
    // 400 × 300 is only a starting size; each round fits the window to the view before attaching
    // it.
    auto window = HostWindow::Open(t.cls.name, 400, 300);
    if (!window) {
      v.Fail(window.error().Message());
      return;
    }
    (*window)->Map();
    v.Note(Sprintf("the X display %q", (*window)->DisplayName()));
    host = std::make_unique<Host>(std::move(*window));
  });
  if (!host) {
    Verdict why;
    why.Skip("no X display");
    rep.ResultFrom("editor", 1, why);
    return;
  }
  auto made = NewCheckedInstance(t);
  if (!made || !(*made)->Controller()) {
    // Failing to make the plug-in is a failure, while having no controller is only a skip, since
    // there is then no editor to judge.
    Verdict why;
    if (!made) why.Fail(made.error().Message());
    else why.Skip("no edit controller, so no editor");
    rep.ResultFrom("editor", 1, why);
    return;
  }
  Instance& in = **made;
  IEditController* ec = in.Controller();
  // Filled in by the view check and used by all that follow. haveView is set only after the
  // platform type and size have been accepted, so each early return there leaves the later checks
  // skipped.
  bool haveView = false, resizable = false;
  Size size;

  rep.Run("view", [&](Verdict& v) {
    PluginPtr<IPlugView> view = createView(ec);
    if (!view) {
      v.Skip("the plug-in has no editor (createView answered null)");
      return;
    }
    IPlugView* pv = view.get();
    tresult r = CallSlot(pv, &IPlugViewVtbl::isPlatformTypeSupported, kNotImplemented, kX11);
    if (r != kResultOk) {
      v.Fail(Sprintf("isPlatformTypeSupported(%q) answered %s", kX11, ResultName(r)));
      return;
    }
    // None of these may be accepted. "X11EmbedWindowIDs" is the real type name with one letter
    // added, which catches a plug-in that compares only the beginning.
    for (const char* other : {"HWND", "NSView", "X11EmbedWindowIDs", ""}) {
      if (CallSlot(pv, &IPlugViewVtbl::isPlatformTypeSupported, kNotImplemented, other) == kResultOk) {
        v.Warn(Sprintf("isPlatformTypeSupported(%q) answers kResultOk on Linux", other));
      }
    }
    ViewRect rect{};
    r = CallSlot(pv, &IPlugViewVtbl::getSize, kNotImplemented, &rect);
    // usable() also stores the size, and runs only if getSize answered kResultOk. The message
    // works from the raw rectangle because `size` is not written on failure.
    if (r != kResultOk || !usable(rect, size)) {
      v.Fail(Sprintf("getSize answered %s with %d × %d", ResultName(r), int64_t{rect.right} - rect.left,
                     int64_t{rect.bottom} - rect.top));
      return;
    }
    resizable = CallSlot(pv, &IPlugViewVtbl::canResize, kNotImplemented) == kResultOk;
    // Only asks whether the interface is there; the pointer is temporary and its reference ends
    // with the statement.
    bool scales = static_cast<bool>(view.Query<IPlugViewContentScaleSupport>(IID_IPlugViewContentScaleSupport));
    haveView = true;
    v.Note(Sprintf("%d × %d, %s, %s", size.w, size.h, resizable ? "resizable" : "fixed size",
                   scales ? "scales" : "does not scale"));
  });
  if (!haveView) {
    Verdict why;
    why.Skip("no view to check");
    rep.ResultFrom("editor", 2, why);
    return;
  }
  // Set before any view is attached, because a view may ask the frame for a new size as soon as it
  // is, and the window's resize depends on this flag.
  host->SetResizable(resizable);

  // What each round left registered: after removed, and after the release.
  size_t registeredMax = 0, afterRemoved = 0, afterRelease = 0;
  // `rounds` is the last round that ran to its end. In the other two, 0 means that nothing was
  // left, which works because rounds count from 1.
  int rounds = 0, firstLeftRemoved = 0, firstLeftRelease = 0;
  rep.Run("attach and remove", [&](Verdict& v) {
    bool shown = false;
    for (int round = 1; round <= kRounds; ++round) {
      Reporter::Step(Sprintf("round %d", round));
      // Taken before createView, so what the view registers while being made counts as its own.
      // What an earlier round left is in this baseline and is not counted again.
      size_t before = host->Registered();
      PluginPtr<IPlugView> view = createView(ec);
      if (!view) {
        v.Fail(Sprintf("createView answered null in round %d", round));
        return;
      }
      IPlugView* pv = view.get();
      ViewRect rect{};
      // The size is read anew for each view. If that fails, `size` keeps its last good value and
      // the window stays as it is.
      if (CallSlot(pv, &IPlugViewVtbl::getSize, kNotImplemented, &rect) == kResultOk && usable(rect, size)) {
        host->Window().Resize(size.w, size.h, !resizable);
      }
      // Must come before attached: on Linux a view gets the host's run loop through its frame, and
      // needs it there to register timers and descriptors.
      tresult r = CallSlot(pv, &IPlugViewVtbl::setFrame, kNotImplemented, host->Frame().Iface());
      if (r != kResultOk) v.Warn(Sprintf("setFrame answered %s", ResultName(r)));
      r = CallSlot(pv, &IPlugViewVtbl::attached, kNotImplemented, reinterpret_cast<void*>(host->Parent()), kX11);
      if (r != kResultOk) {
        v.Fail(Sprintf("attached answered %s in round %d", ResultName(r), round));
        CallSlot(pv, &IPlugViewVtbl::setFrame, kNotImplemented, static_cast<IPlugFrame*>(nullptr));
        return;
      }
      // Only the first round waits for a window to appear, for up to 5 s, and then lets it run a
      // little longer. The others get 20 ms each, which keeps twenty rounds short.
      if (round == 1) {
        shown = host->RunUntil([&] { return host->Window().HasMappedChild(); }, 5s);
        host->Run(100ms);
      } else {
        host->Run(20ms);
      }
      if (host->Window().Broken()) {
        v.Fail(Sprintf("the X connection broke in round %d", round));
        return;
      }
      // Counted after the loop has run, so registrations made from the view's first callbacks are
      // included.
      registeredMax = std::max(registeredMax, host->RegisteredSince(before));
      r = CallSlot(pv, &IPlugViewVtbl::removed, kNotImplemented);
      if (r != kResultOk) v.Fail(Sprintf("removed answered %s in round %d", ResultName(r), round));
      // Counted before the loop turns again, so a registration that the view gives back only later
      // still shows as left after removed.
      size_t left = host->RegisteredSince(before);
      if (left > 0 && firstLeftRemoved == 0) firstLeftRemoved = round;
      afterRemoved = std::max(afterRemoved, left);
      // The frame is taken away before the release, so that the view lets go of it while it still
      // exists.
      CallSlot(pv, &IPlugViewVtbl::setFrame, kNotImplemented, static_cast<IPlugFrame*>(nullptr));
      view.reset();
      host->Run(5ms);
      // The second count, after the release and a few turns of the loop. Comparing it with the
      // first tells a late clean-up from a registration that stays for good.
      left = host->RegisteredSince(before);
      if (left > 0 && firstLeftRelease == 0) firstLeftRelease = round;
      afterRelease = std::max(afterRelease, left);
      // Set at the very end, so a round that is broken off does not count: leaving in round 3
      // gives 2.
      rounds = round;
    }
    if (!shown) v.Warn("the editor showed no window inside the parent within 5 s");
    v.Note(Sprintf("%d rounds: made, attached to a %d × %d window, shown, removed and released", kRounds, size.w, size.h));
  });

  rep.Run("resize", [&](Verdict& v) {
    if (!resizable) {
      v.Skip("the view is of a fixed size (canResize does not answer kResultOk)");
      return;
    }
    PluginPtr<IPlugView> view = createView(ec);
    if (!view) {
      v.Fail("createView answered null");
      return;
    }
    IPlugView* pv = view.get();
    CallSlot(pv, &IPlugViewVtbl::setFrame, kNotImplemented, host->Frame().Iface());
    if (CallSlot(pv, &IPlugViewVtbl::attached, kNotImplemented, reinterpret_cast<void*>(host->Parent()), kX11) != kResultOk) {
      v.Fail("attached was refused");
      return;
    }
    host->Run(50ms);
    int tried = 0;
    // For a 400 × 300 view these are 440 × 330, 380 × 290, 800 × 600 and 400 × 300 again. The max
    // keeps a tiny view from being asked for zero or less, and the last entry brings it back to
    // where it began.
    for (Size want : {Size{size.w + 40, size.h + 30}, Size{std::max(1, size.w - 20), std::max(1, size.h - 10)},
                      Size{size.w * 2, size.h * 2}, size}) {
      ViewRect r{0, 0, want.w, want.h};
      // The view may change the rectangle to the nearest size it allows. The answer itself is not
      // looked at; what counts is that the rectangle is still usable, and from here on that one is
      // the size asked for.
      CallSlot(pv, &IPlugViewVtbl::checkSizeConstraint, kNotImplemented, &r);
      Size got;
      if (!usable(r, got)) {
        v.Fail(Sprintf("checkSizeConstraint turned %d × %d into %d × %d", want.w, want.h,
                       int64_t{r.right} - r.left, int64_t{r.bottom} - r.top));
        continue;
      }
      // Window first, then onSize, the same order as when the view itself asks the frame for a
      // size.
      host->Window().Resize(got.w, got.h, false);
      tresult a = CallSlot(pv, &IPlugViewVtbl::onSize, kNotImplemented, &r);
      ++tried;
      if (a != kResultOk) {
        v.Fail(Sprintf("onSize(%d × %d), a size checkSizeConstraint gave, answered %s", got.w, got.h, ResultName(a)));
        continue;
      }
      host->Run(30ms);
      ViewRect now{};
      Size is;
      // The sizes must match exactly. If getSize fails or gives an unusable rectangle, `is` stays
      // 0 × 0, and that is what the warning shows.
      if (CallSlot(pv, &IPlugViewVtbl::getSize, kNotImplemented, &now) != kResultOk || !usable(now, is) ||
          is.w != got.w || is.h != got.h) {
        v.Warn(Sprintf("after onSize(%d × %d) getSize answers %d × %d", got.w, got.h, is.w, is.h));
      }
    }
    // The same order as in the rounds: removed, frame taken away, view released, then a few turns
    // of the loop.
    CallSlot(pv, &IPlugViewVtbl::removed, kNotImplemented);
    CallSlot(pv, &IPlugViewVtbl::setFrame, kNotImplemented, static_cast<IPlugFrame*>(nullptr));
    view.reset();
    host->Run(5ms);
    v.Note(Sprintf("%d sizes constrained, set and read back", tried));
  });

  // Makes no view of its own; it judges what the attach rounds measured, so it has to run after
  // them.
  rep.Run("timers and handlers", [&](Verdict& v) {
    if (rounds == 0) {
      v.Skip("no view was attached and removed");
      return;
    }
    // Something still registered after the release is a failure, as the loop could call into a
    // view that is gone. Something the release did clear is only a warning: 2 left after removed
    // and 0 after release ends up there.
    if (afterRelease > 0) {
      v.Fail(Sprintf("%d timer or descriptor registration%s left on the host's run loop after removed and the view's "
                     "release (first in round %d)",
                     static_cast<int64_t>(afterRelease), afterRelease == 1 ? "" : "s", firstLeftRelease));
    } else if (afterRemoved > 0) {
      v.Warn(Sprintf("%d timer or descriptor registration%s left after removed, given back only at the view's release "
                     "(first in round %d)",
                     static_cast<int64_t>(afterRemoved), afterRemoved == 1 ? "" : "s", firstLeftRemoved));
    }
    v.Number("registered", static_cast<double>(registeredMax));
    v.Note(Sprintf("%d registration%s on the host's run loop while attached, none left after removed",
                   static_cast<int64_t>(registeredMax), registeredMax == 1 ? "" : "s"));
  });

  rep.Run("bad arguments", [&](Verdict& v) {
    PluginPtr<IPlugView> view = createView(ec);
    if (!view) {
      v.Fail("createView answered null");
      return;
    }
    IPlugView* pv = view.get();
    void* parent = reinterpret_cast<void*>(host->Parent());
    // Answered, whatever the answer: a crash here ends the group.
    Reporter::Step("isPlatformTypeSupported(null)");
    (void)CallSlot(pv, &IPlugViewVtbl::isPlatformTypeSupported, kNotImplemented, static_cast<const char*>(nullptr));
    Reporter::Step("getSize(null)");
    (void)CallSlot(pv, &IPlugViewVtbl::getSize, kNotImplemented, static_cast<ViewRect*>(nullptr));
    Reporter::Step("onSize(null)");
    (void)CallSlot(pv, &IPlugViewVtbl::onSize, kNotImplemented, static_cast<ViewRect*>(nullptr));
    Reporter::Step("checkSizeConstraint(null)");
    (void)CallSlot(pv, &IPlugViewVtbl::checkSizeConstraint, kNotImplemented, static_cast<ViewRect*>(nullptr));
    Reporter::Step("removed without attached");
    (void)CallSlot(pv, &IPlugViewVtbl::removed, kNotImplemented);
    // A frame is set first, so that a refusal below can be laid to the bad argument and not to a
    // missing frame.
    CallSlot(pv, &IPlugViewVtbl::setFrame, kNotImplemented, host->Frame().Iface());
    // Each row has one bad argument and is otherwise a proper call, so an accepted one names its
    // cause.
    struct Attach {
      void* parent;
      const char* type;
      const char* what;
    } wrong[] = {{parent, nullptr, "a null platform type"},
                 {parent, "NSView", "the platform type \"NSView\""},
                 {nullptr, kX11, "a null parent"}};
    for (const Attach& a : wrong) {
      Reporter::Step(Sprintf("attached with %s", a.what));
      if (CallSlot(pv, &IPlugViewVtbl::attached, kNotImplemented, a.parent, a.type) == kResultOk) {
        v.Warn(Sprintf("attached answers kResultOk for %s", a.what));
        // An accepted attach is undone at once, so the next row starts again from a view that is
        // not attached.
        CallSlot(pv, &IPlugViewVtbl::removed, kNotImplemented);
        host->Run(5ms);
      }
    }
    Reporter::Step("attached, then attached again");
    if (CallSlot(pv, &IPlugViewVtbl::attached, kNotImplemented, parent, kX11) == kResultOk) {
      host->Run(20ms);
      if (CallSlot(pv, &IPlugViewVtbl::attached, kNotImplemented, parent, kX11) == kResultOk) {
        v.Warn("a second attached without removed answers kResultOk");
      }
      Reporter::Step("key calls with an unknown key code, a huge wheel distance and size");
      (void)CallSlot(pv, &IPlugViewVtbl::onKeyDown, kNotImplemented, char16_t{0}, int16_t{9999}, int16_t{-1});
      (void)CallSlot(pv, &IPlugViewVtbl::onKeyUp, kNotImplemented, char16_t{0}, int16_t{9999}, int16_t{-1});
      (void)CallSlot(pv, &IPlugViewVtbl::onWheel, kNotImplemented, 1e30f);
      // 1 << 30 is 1073741824, which fits the rectangle's 32-bit fields but is far beyond
      // kMaxSide. A view that multiplies width by height in 32 bits would overflow on it.
      ViewRect huge{0, 0, 1 << 30, 1 << 30};
      (void)CallSlot(pv, &IPlugViewVtbl::checkSizeConstraint, kNotImplemented, &huge);
      host->Run(20ms);
      CallSlot(pv, &IPlugViewVtbl::removed, kNotImplemented);
    }
    CallSlot(pv, &IPlugViewVtbl::setFrame, kNotImplemented, static_cast<IPlugFrame*>(nullptr));
    view.reset();
    // Asked of the controller after the first view is gone. Should it answer with a view all the
    // same, that view is released at the end of the turn without being attached.
    for (const char* name : {static_cast<const char*>(nullptr), "no such view"}) {
      Reporter::Step(Sprintf("createView(%s)", name ? Quote(name) : std::string("null")));
      PluginPtr<IPlugView> other = createView(ec, name);
      if (other) v.Warn(Sprintf("createView(%s) answers a view", name ? Quote(name) : std::string("null")));
    }
    host->Run(5ms);
    v.Note("null, unknown and out-of-range arguments answered");
  });
}

}  // namespace tessel::host::cli::check
