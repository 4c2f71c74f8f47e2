// tessel-host editor BUNDLE [--class N] [--scale F] [--seconds S] [--click X,Y]...
//                           [--screenshot FILE.png] [--set ID=VALUE]...
//
// Opens the editor of a plug-in class (the first audio effect class, or
// class N of the factory) in a top-level X11 window, the way a Linux host
// does it: the view gets a plug frame whose resizeView resizes the window
// and answers with the view's onSize, and the frame offers the host's run
// loop, whose timers and descriptor handlers run in a poll loop on this
// thread together with the window's own X connection. The view is attached
// with "X11EmbedWindowID".
//
// The command runs until the window is closed, the editor closes its
// window, or --seconds pass. --click X,Y (editor pixels) clicks there with
// XTEST once the editor has drawn; every gesture step the component
// handler receives is printed as it arrives:
//   begin ID "Title"
//   edit ID "Title" VALUE "text"
//   end ID "Title"
// --screenshot waits until the editor has drawn (after the clicks, or at
// the end of --seconds), writes the window's pixels as a PNG and exits.
// --set values are given to the controller before the view is made.
//
// "Drawn" is seen from outside: the editor has mapped a window inside ours
// and a few of its timer ticks have passed since then (or since the last
// click); a screenshot also waits, for a bounded time, until two captures
// a few ticks apart are equal. Every wait is bounded.

#include <chrono>
#include <climits>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include "tessel/core/format.h"
#include "tools/hostlib/component_handler.h"
#include "tools/hostlib/plug_frame.h"
#include "tools/hostlib/run_loop.h"
#include "tools/tessel-host/args.h"
#include "tools/tessel-host/commands.h"
#include "tools/hostlib/host_window.h"

namespace tessel::host::cli {

using namespace vst3;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// How long the editor may take to show its window after attached.
constexpr auto kShowTimeout = 10s;
// The largest editor side the host makes a window for.
constexpr int kMaxSide = 16384;

std::string sizeText(int w, int h) { return Sprintf("%d × %d", w, h); }

void println(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// The view, attached to the window; undone in reverse when it goes.
class Session {
 public:
  Session(Instance& inst, std::string name, std::unique_ptr<HostWindow> window)
      : inst_(inst), name_(std::move(name)), window_(std::move(window)) {}
  ~Session() { Close(); }

  Error Open(PluginPtr<IPlugView> view, std::optional<double> scale,
             const std::vector<Point>& clicks);
  void Close();

  // Why the session ended, or nothing while it goes on.
  enum class End { None, Closed, EditorGone, Broken };
  End Ended() const {
    if (window_->Broken()) return End::Broken;
    if (window_->CloseRequested()) return End::Closed;
    if (window_->ChildrenGone()) return End::EditorGone;
    return End::None;
  }

  // Runs the loop until done() or the session ends or `timeout` passes;
  // true when done().
  bool RunUntil(const std::function<bool()>& done, Clock::duration timeout);
  // Runs until `ticks` more timer ticks and at least `least` have passed
  // (without timers, a longer time alone), at most `most`.
  void Settle(int ticks, Clock::duration least, Clock::duration most);

  Error Click(Point p);
  Result<RGBImage> StableCapture();

  HostWindow& Window() { return *window_; }
  const std::string& Name() const { return name_; }

 private:
  void step(Clock::duration timeout);
  void printGestures();
  void onUserResize(int w, int h);
  tresult onResizeView(IPlugView* v, const ViewRect& r);

  Instance& inst_;
  std::string name_;
  std::unique_ptr<HostWindow> window_;
  Ref<RunLoop> loop_ = MakeRef<RunLoop>();
  Ref<PlugFrame> frame_ = MakeRef<PlugFrame>(loop_);
  PluginPtr<IPlugView> view_;
  bool attached_ = false;
  bool resizable_ = false;
  int watch_ = 0;
  std::map<ParamID, std::string> titles_;
  std::mutex mu_;
  std::vector<HandlerCall> pending_;
};

Error Session::Open(PluginPtr<IPlugView> view, std::optional<double> scale,
                    const std::vector<Point>& clicks) {
  view_ = std::move(view);
  IPlugView* v = view_.get();
  if (auto params = inst_.GetParameters()) {
    for (const ParamDesc& p : *params) titles_[p.id] = p.title;
  }
  // Every gesture step waits here until the loop's iteration is over: the
  // text of a value is asked for then, not inside the plug-in's call.
  inst_.Handler()->OnCall([this](const HandlerCall& c) {
    using K = HandlerCall::Kind;
    if (c.kind != K::BeginEdit && c.kind != K::PerformEdit && c.kind != K::EndEdit) return;
    std::lock_guard lock(mu_);
    pending_.push_back(c);
  });

  tresult r = CallSlot(v, &IPlugViewVtbl::isPlatformTypeSupported, kNotImplemented,
                       kPlatformTypeX11EmbedWindowID);
  if (r != kResultOk) {
    return Errorf("%s: the editor does not support %s (%s)", name_, kPlatformTypeX11EmbedWindowID,
                  ResultName(r));
  }
  // Hosts differ in when they pass the factor: before attached, or after.
  // It is given before; a view that refuses it then (some toolkits answer
  // kNotInitialized until they have a window) gets it again once attached,
  // and only a second refusal is an error.
  PluginPtr<IPlugViewContentScaleSupport> scaler;
  tresult scaleAnswer = kResultOk;
  if (scale) {
    void* out = nullptr;
    if (CallSlot(v, &IPlugViewVtbl::queryInterface, kNoInterface,
                 reinterpret_cast<const char*>(IID_IPlugViewContentScaleSupport.data()),
                 &out) == kResultOk &&
        out != nullptr) {
      scaler = PluginPtr<IPlugViewContentScaleSupport>::Adopt(
          static_cast<IPlugViewContentScaleSupport*>(out));
    }
    if (!scaler) {
      println(Sprintf("scale %v: the editor has no content scale support; not applied", *scale));
    } else {
      scaleAnswer = CallSlot(scaler.get(), &IPlugViewContentScaleSupportVtbl::setContentScaleFactor,
                             kNotImplemented, static_cast<ScaleFactor>(*scale));
      if (scaleAnswer == kResultOk) println(Sprintf("scale %v: applied", *scale));
    }
  }

  ViewRect rect{};
  r = CallSlot(v, &IPlugViewVtbl::getSize, kNotImplemented, &rect);
  if (r != kResultOk) return Errorf("%s: the editor's getSize answered %s", name_, ResultName(r));
  int64_t w = int64_t{rect.right} - rect.left, h = int64_t{rect.bottom} - rect.top;
  if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide) {
    return Errorf("%s: the editor's size %d × %d is not usable", name_, w, h);
  }
  resizable_ = CallSlot(v, &IPlugViewVtbl::canResize, kNotImplemented) == kResultOk;

  window_->Resize(static_cast<int>(w), static_cast<int>(h), !resizable_);
  window_->Map();
  watch_ = loop_->AddWatch(window_->Fd(), [this] { window_->Dispatch(); });
  frame_->OnResize([this](IPlugView* pv, const ViewRect& nr) { return onResizeView(pv, nr); });

  r = CallSlot(v, &IPlugViewVtbl::setFrame, kNotImplemented, frame_->Iface());
  if (r != kResultOk) return Errorf("%s: the editor's setFrame answered %s", name_, ResultName(r));
  r = CallSlot(v, &IPlugViewVtbl::attached, kNotImplemented,
               reinterpret_cast<void*>(static_cast<uintptr_t>(window_->Id())),
               kPlatformTypeX11EmbedWindowID);
  if (r != kResultOk) return Errorf("%s: the editor refused to attach (%s)", name_, ResultName(r));
  attached_ = true;
  if (scaler && scaleAnswer != kResultOk) {
    tresult again = CallSlot(scaler.get(), &IPlugViewContentScaleSupportVtbl::setContentScaleFactor,
                             kNotImplemented, static_cast<ScaleFactor>(*scale));
    if (again != kResultOk) {
      return Errorf("%s: the editor refused scale factor %v (%s before attached, %s after)", name_,
                    *scale, ResultName(scaleAnswer), ResultName(again));
    }
    println(Sprintf("scale %v: applied once attached (%s before)", *scale, ResultName(scaleAnswer)));
  }
  // Clicks are in the editor's pixels as attached: a scaled editor asks for
  // its scaled size while it attaches, so the window's size is the one that
  // counts, not the size the view gave before.
  for (const Point& p : clicks) {
    if (p.x >= window_->Width() || p.y >= window_->Height()) {
      return Errorf("--click %d,%d is outside the editor (%s)", p.x, p.y,
                    sizeText(window_->Width(), window_->Height()));
    }
  }
  println(Sprintf("opened the editor of %q: %s", name_,
                  sizeText(window_->Width(), window_->Height())));
  return {};
}

void Session::Close() {
  if (view_) {
    IPlugView* v = view_.get();
    if (attached_) CallSlot(v, &IPlugViewVtbl::removed, kNotImplemented);
    attached_ = false;
    CallSlot(v, &IPlugViewVtbl::setFrame, kNotImplemented, static_cast<IPlugFrame*>(nullptr));
    view_.reset();
  }
  if (watch_ != 0) loop_->RemoveWatch(watch_);
  watch_ = 0;
  frame_->OnResize(nullptr);
  if (ComponentHandler* h = inst_.Handler()) h->OnCall(nullptr);
  printGestures();
}

tresult Session::onResizeView(IPlugView* v, const ViewRect& r) {
  int64_t w = int64_t{r.right} - r.left, h = int64_t{r.bottom} - r.top;
  if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide) return kInvalidArgument;
  window_->Resize(static_cast<int>(w), static_cast<int>(h), !resizable_);
  ViewRect copy = r;
  return CallSlot(v != nullptr ? v : view_.get(), &IPlugViewVtbl::onSize, kNotImplemented, &copy);
}

// A window manager (or the user) gave the window another size: a view that
// can resize is asked for the nearest size it takes, and gets it.
void Session::onUserResize(int w, int h) {
  if (!resizable_ || !attached_) return;
  IPlugView* v = view_.get();
  ViewRect r{0, 0, w, h};
  if (CallSlot(v, &IPlugViewVtbl::checkSizeConstraint, kNotImplemented, &r) != kResultOk) {
    r = ViewRect{0, 0, w, h};
  }
  int64_t cw = int64_t{r.right} - r.left, ch = int64_t{r.bottom} - r.top;
  if (cw < 1 || ch < 1 || cw > kMaxSide || ch > kMaxSide) return;
  window_->Resize(static_cast<int>(cw), static_cast<int>(ch), false);
  CallSlot(v, &IPlugViewVtbl::onSize, kNotImplemented, &r);
}

void Session::printGestures() {
  std::vector<HandlerCall> calls;
  {
    std::lock_guard lock(mu_);
    calls.swap(pending_);
  }
  for (const HandlerCall& c : calls) {
    auto t = titles_.find(c.id);
    std::string title = t == titles_.end() ? std::string() : t->second;
    switch (c.kind) {
      case HandlerCall::Kind::BeginEdit:
        println(Sprintf("begin %d %q", c.id, title));
        break;
      case HandlerCall::Kind::PerformEdit: {
        auto text = inst_.GetValueText(c.id, c.value);
        println(Sprintf("edit %d %q %v %s", c.id, title, c.value,
                        text ? Quote(*text) : std::string("(no text)")));
        break;
      }
      case HandlerCall::Kind::EndEdit:
        println(Sprintf("end %d %q", c.id, title));
        break;
      default:
        break;
    }
  }
}

void Session::step(Clock::duration timeout) {
  loop_->RunOnce(std::chrono::ceil<std::chrono::milliseconds>(timeout));
  // Events the connection queued while waiting for a reply do not make its
  // descriptor readable: handle them after every iteration.
  window_->Dispatch();
  if (auto s = window_->TakeUserResize()) onUserResize(s->first, s->second);
  printGestures();
}

bool Session::RunUntil(const std::function<bool()>& done, Clock::duration timeout) {
  Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (Ended() != End::None) return false;
    Clock::time_point now = Clock::now();
    if (now >= deadline) return false;
    // Short steps, so that the X connection's queue is looked at often.
    step(std::min<Clock::duration>(deadline - now, 50ms));
  }
}

void Session::Settle(int ticks, Clock::duration least, Clock::duration most) {
  uint64_t start = loop_->TimerTicks();
  Clock::time_point t0 = Clock::now();
  RunUntil(
      [&] {
        Clock::duration passed = Clock::now() - t0;
        if (loop_->Timers().empty()) return passed >= 3 * least;
        return loop_->TimerTicks() - start >= static_cast<uint64_t>(ticks) && passed >= least;
      },
      most);
}

Error Session::Click(Point p) {
  if (p.x >= window_->Width() || p.y >= window_->Height()) {
    return Errorf("--click %d,%d is outside the editor (%s)", p.x, p.y,
                  sizeText(window_->Width(), window_->Height()));
  }
  if (Error err = window_->Press(p.x, p.y)) return Errorf("--click: %w", err);
  Settle(2, 20ms, 1s);
  if (Error err = window_->Release(p.x, p.y)) return Errorf("--click: %w", err);
  Settle(2, 20ms, 1s);
  return {};
}

// Captures until two captures a few ticks apart are equal, for at most 3 s;
// an editor that keeps moving (meters, animations) gets the last one.
Result<RGBImage> Session::StableCapture() {
  auto img = window_->Capture();
  if (!img) return img;
  Clock::time_point deadline = Clock::now() + 3s;
  while (Clock::now() < deadline) {
    Settle(2, 50ms, 1s);
    if (Ended() != End::None) break;
    auto next = window_->Capture();
    if (!next) return next;
    bool same = next->pixels == img->pixels && next->width == img->width;
    img = std::move(next);
    if (same) break;
  }
  return img;
}

Error endedError(Session::End e, const char* before) {
  switch (e) {
    case Session::End::Broken:
      return Error::New("the X connection broke");
    case Session::End::Closed:
      return Errorf("the window was closed before %s", before);
    case Session::End::EditorGone:
      return Errorf("the editor closed its window before %s", before);
    case Session::End::None:
      break;
  }
  return {};
}

}  // namespace

Error Editor(std::span<const std::string> argv) {
  auto args = Parse(argv, {"class", "scale", "seconds", "click", "screenshot", "set"});
  if (!args) return args.error();
  if (args->positional.size() != 1) return Error::New("editor: want BUNDLE");
  std::optional<int64_t> classIndex;
  if (const std::string* c = args->Last("class")) {
    auto v = ParseInt("--class", *c, 0, INT32_MAX);
    if (!v) return v.error();
    classIndex = *v;
  }
  std::optional<double> scale;
  if (const std::string* s = args->Last("scale")) {
    auto v = ParseNumber("--scale", *s, 0, 16);
    if (!v) return v.error();
    if (*v <= 0) return Errorf("--scale: %v is not above 0", *v);
    scale = *v;
  }
  std::optional<double> seconds;
  if (const std::string* s = args->Last("seconds")) {
    auto v = ParseNumber("--seconds", *s, 0, 1e6);
    if (!v) return v.error();
    seconds = *v;
  }
  std::vector<Point> clicks;
  for (const std::string& c : args->All("click")) {
    auto p = ParseClick(c);
    if (!p) return p.error();
    clicks.push_back(*p);
  }
  const std::string* screenshot = args->Last("screenshot");
  if (screenshot != nullptr && screenshot->empty()) return Error::New("--screenshot: want FILE.png");
  std::vector<ParamSet> sets;
  for (const std::string& s : args->All("set")) {
    auto v = ParseSet(s);
    if (!v) return v.error();
    sets.push_back(*v);
  }

  auto module = LoadModule(args->positional[0]);
  if (!module) return module.error();
  ClassInfo cls;
  if (classIndex) {
    auto classes = (*module)->GetClasses();
    if (!classes) return classes.error();
    if (*classIndex >= static_cast<int64_t>(classes->size())) {
      if (classes->empty()) return Errorf("--class %d: the bundle has no classes", *classIndex);
      return Errorf("--class %d: out of range, the bundle's classes are 0 to %d", *classIndex,
                    static_cast<int64_t>(classes->size()) - 1);
    }
    cls = (*classes)[static_cast<size_t>(*classIndex)];
    if (cls.category != kVstAudioEffectClass) {
      return Errorf("--class %d: %q is of category %q, not %q", *classIndex, cls.name,
                    cls.category, kVstAudioEffectClass);
    }
  } else {
    auto c = (*module)->FindClass(kVstAudioEffectClass);
    if (!c) return c.error();
    cls = *c;
  }

  // The display before the instance: without one nothing is created.
  auto window = HostWindow::Open(cls.name, 1, 1);
  if (!window) return window.error();
  if (!clicks.empty() && !(*window)->CanClick()) {
    return Errorf("--click: the X display %q has no XTEST extension", (*window)->DisplayName());
  }

  InstanceOptions options;
  options.handler = MakeRef<ComponentHandler>();
  auto instance = Instance::Create(*module, cls.cid, std::move(options));
  if (!instance) return Errorf("%s: %w", cls.name, instance.error());
  Instance& inst = **instance;
  if (inst.Controller() == nullptr) return Errorf("%s: no edit controller, so no editor", cls.name);
  if (!sets.empty()) {
    auto params = inst.GetParameters();
    if (!params) return Errorf("%s: %w", cls.name, params.error());
    for (const ParamSet& s : sets) {
      if (Error err = CheckParameter(*params, s.id)) return Errorf("--set: %w", err);
      if (Error err = inst.SetNormalized(s.id, s.value)) return Errorf("%s: --set: %w", cls.name, err);
    }
  }

  IPlugView* raw = CallSlot(inst.Controller(), &IEditControllerVtbl::createView,
                            static_cast<IPlugView*>(nullptr), "editor");
  if (raw == nullptr) return Errorf("%s has no editor (createView returned null)", cls.name);

  Session session(inst, cls.name, std::move(*window));
  if (Error err = session.Open(PluginPtr<IPlugView>::Adopt(raw), scale, clicks)) return err;
  Clock::time_point opened = Clock::now();

  // Drawn: the editor's window is mapped in ours, and a few ticks later.
  bool needDrawn = !clicks.empty() || screenshot != nullptr;
  if (needDrawn) {
    if (!session.RunUntil([&] { return session.Window().HasMappedChild(); }, kShowTimeout)) {
      if (Error err = endedError(session.Ended(), "it showed its editor")) return err;
      return Errorf("%s: the editor showed no window within %d s", cls.name,
                    static_cast<int64_t>(kShowTimeout.count()));
    }
    session.Settle(3, 100ms, 2s);
  }
  for (const Point& p : clicks) {
    if (Error err = endedError(session.Ended(), "the clicks")) return err;
    if (Error err = session.Click(p)) return err;
  }
  if (!clicks.empty()) session.Settle(3, 100ms, 2s);

  if (seconds) {
    auto until = opened + std::chrono::duration_cast<Clock::duration>(
                              std::chrono::duration<double>(*seconds));
    session.RunUntil([&] { return Clock::now() >= until; }, until - Clock::now());
  } else if (screenshot == nullptr) {
    while (session.Ended() == Session::End::None) session.RunUntil([] { return false; }, 1h);
  }

  Session::End end = session.Ended();
  if (screenshot != nullptr) {
    if (Error err = endedError(end, "the screenshot")) return err;
    auto img = session.StableCapture();
    if (!img) return img.error();
    if (Error err = WritePNG(*screenshot, *img)) return err;
    println(Sprintf("screenshot %s: %s", *screenshot, sizeText(img->width, img->height)));
    return {};
  }
  switch (end) {
    case Session::End::Broken:
      return Error::New("the X connection broke");
    case Session::End::Closed:
      println("the window was closed");
      break;
    case Session::End::EditorGone:
      println("the editor closed its window");
      break;
    case Session::End::None:
      break;
  }
  return {};
}

}  // namespace tessel::host::cli
