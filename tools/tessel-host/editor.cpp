// tessel-host editor BUNDLE [--class N] [--scale F] [--seconds S] [--set ID=VALUE]...
//                           [--click X,Y]... [--double-click X,Y]... [--drag X,Y:DX,DY[:shift]]...
//                           [--wheel X,Y:N]... [--key NAME[:shift]]... [--size WxH]...
//                           [--play FILE.wav] [--screenshot FILE.png]
//
// Opens the editor of a plug-in class (the first audio effect class, or
// class N of the factory) in a top-level X11 window, the way a Linux host
// does it: the view gets a plug frame whose resizeView resizes the window
// and answers with the view's onSize, and the frame offers the host's run
// loop, whose timers and descriptor handlers run in a poll loop on this
// thread together with the window's own X connection. The view is attached
// with "X11EmbedWindowID"; the window takes the keyboard focus once mapped,
// as a window manager gives it to the window the user works in.
//
// The command runs until the window is closed, the editor closes its
// window, or --seconds pass. The gestures (--click, --double-click, --drag,
// --wheel, --key, --size) run in the order given once the editor has drawn,
// with real input through XTEST at editor pixels; every gesture step the
// component handler receives is printed as it arrives:
//   begin ID "Title"
//   edit ID "Title" VALUE "text"
//   end ID "Title"
// A key goes where the X keyboard focus is: to the editor's window once a
// click gave it the focus (the key line then says whether the editor gave
// it back to the host), otherwise to the host's window, which hands it to
// the view's onKeyDown and onKeyUp as hosts do. --size resizes the window
// the way a user's resize does (checkSizeConstraint, then onSize); an
// editor with a fixed size is left as it is, and the line says so.
// --play runs the processor on the file meanwhile (tools/tessel-host/play.h).
// --screenshot waits until the editor has drawn (after the gestures, or at
// the end of --seconds), writes the window's pixels as a PNG and exits.
// --set values are given to the controller before the view is made.
//
// "Drawn" is seen from outside: the editor has mapped a window inside ours
// and a few of its timer ticks have passed since then (or since the last
// gesture); a screenshot also waits, for a bounded time, until two captures
// a few ticks apart are equal. Every wait is bounded.

#include <chrono>
#include <climits>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "tessel/core/format.h"
#include "tools/hostlib/component_handler.h"
#include "tools/hostlib/plug_frame.h"
#include "tools/hostlib/run_loop.h"
#include "tools/tessel-host/args.h"
#include "tools/tessel-host/commands.h"
#include "tools/tessel-host/play.h"
#include "tools/hostlib/host_window.h"

namespace tessel::host::cli {

using namespace vst3;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// How long the editor may take to show its window after attached.
constexpr auto kShowTimeout = 10s;
// The time between the last press of one gesture and the first of the
// next, longer than the double-click time of any toolkit (this kit and
// GTK use 400 ms): two --click are two clicks, not a double click.
constexpr auto kApart = 500ms;
// The largest editor side the host makes a window for.
constexpr int kMaxSide = 16384;

std::string sizeText(int w, int h) { return Sprintf("%d × %d", w, h); }

void println(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// One thing a user does to the editor, in command-line order.
struct Gesture {
  enum class Kind { Click, DoubleClick, Drag, Wheel, Key, Size };
  Kind kind = Kind::Click;
  std::string option;  // "--click", for messages
  Point at;            // where a pointer gesture starts
  Drag drag;
  Wheel wheel;
  KeyName key;
  Size size;
};

constexpr uint32_t kShiftKeysym = 0xFFE1;  // Shift_L

// The view, attached to the window; undone in reverse when it goes.
class Session {
 public:
  Session(Instance& inst, std::string name, std::unique_ptr<HostWindow> window)
      : inst_(inst), name_(std::move(name)), window_(std::move(window)) {}
  ~Session() { Close(); }

  Error Open(PluginPtr<IPlugView> view, std::optional<double> scale, const std::vector<Gesture>& gestures);
  void Close();
  // Receives every PerformEdit the host gets from the UI thread.
  void OnEdit(std::function<void(ParamID, double)> f) { onEdit_ = std::move(f); }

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

  // Runs one gesture and lets the editor answer it.
  Error Run(const Gesture& g);
  Result<RGBImage> StableCapture();

  HostWindow& Window() { return *window_; }
  const std::string& Name() const { return name_; }

 private:
  void step(Clock::duration timeout);
  void printGestures();
  // An error when the gesture's point is outside the editor now.
  Error inside(const Gesture& g) const;
  Error click(Point p);
  Error doubleClick(Point p);
  Error drag(const Drag& d);
  Error wheel(const Wheel& w);
  Error key(const KeyName& k);
  // The window resized by the user (or a window manager): the view is
  // asked for the nearest size it takes and gets it. Returns that size, or
  // nothing when the view has a fixed size or offered none.
  std::optional<Size> userResize(int w, int h);
  void resizeTo(const Size& s);
  tresult onResizeView(IPlugView* v, const ViewRect& r);
  // Shift held around `body`.
  Error withShift(bool shift, const std::function<Error()>& body);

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
  std::function<void(ParamID, double)> onEdit_;
  std::thread::id ui_ = std::this_thread::get_id();
  // When the last gesture's last button press was made.
  std::optional<Clock::time_point> pressed_;
};

std::string pointText(Point p) { return Sprintf("%d,%d", p.x, p.y); }

Error Session::Open(PluginPtr<IPlugView> view, std::optional<double> scale, const std::vector<Gesture>& gestures) {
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
    // A host sends the UI's edits to the processor; a plug-in that edits
    // from another thread is only printed.
    if (c.kind == K::PerformEdit && onEdit_ && std::this_thread::get_id() == ui_) onEdit_(c.id, c.value);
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
    scaler = view_.Query<IPlugViewContentScaleSupport>(IID_IPlugViewContentScaleSupport);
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
  window_->TakeFocus();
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
  // Gestures are in the editor's pixels as attached: a scaled editor asks
  // for its scaled size while it attaches, so the window's size is the one
  // that counts, not the size the view gave before. Those after a --size
  // are checked when they run.
  for (const Gesture& g : gestures) {
    if (g.kind == Gesture::Kind::Size) break;
    if (Error err = inside(g)) return err;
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

std::optional<Size> Session::userResize(int w, int h) {
  if (!resizable_ || !attached_) return std::nullopt;
  IPlugView* v = view_.get();
  ViewRect r{0, 0, w, h};
  if (CallSlot(v, &IPlugViewVtbl::checkSizeConstraint, kNotImplemented, &r) != kResultOk) {
    r = ViewRect{0, 0, w, h};
  }
  int64_t cw = int64_t{r.right} - r.left, ch = int64_t{r.bottom} - r.top;
  if (cw < 1 || ch < 1 || cw > kMaxSide || ch > kMaxSide) return std::nullopt;
  window_->Resize(static_cast<int>(cw), static_cast<int>(ch), false);
  CallSlot(v, &IPlugViewVtbl::onSize, kNotImplemented, &r);
  return Size{static_cast<int32_t>(cw), static_cast<int32_t>(ch)};
}

void Session::resizeTo(const Size& s) {
  const std::string asked = sizeText(s.width, s.height);
  if (!resizable_) {
    println(Sprintf("size %s: the editor has a fixed size (canResize answered kResultFalse); it stays %s", asked,
                    sizeText(window_->Width(), window_->Height())));
    return;
  }
  if (std::optional<Size> got = userResize(s.width, s.height)) {
    println(Sprintf("size %s: the editor takes %s", asked, sizeText(got->width, got->height)));
  } else {
    println(Sprintf("size %s: the editor answered no usable size; it stays %s", asked,
                    sizeText(window_->Width(), window_->Height())));
  }
  Settle(3, 50ms, 2s);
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
  if (auto s = window_->TakeUserResize()) userResize(s->first, s->second);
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

Error Session::inside(const Gesture& g) const {
  if (g.kind == Gesture::Kind::Key || g.kind == Gesture::Kind::Size) return {};
  if (g.at.x >= window_->Width() || g.at.y >= window_->Height()) {
    return Errorf("%s %s is outside the editor (%s)", g.option, pointText(g.at),
                  sizeText(window_->Width(), window_->Height()));
  }
  return {};
}

Error Session::Run(const Gesture& g) {
  if (Error err = inside(g)) return err;
  const bool presses = g.kind == Gesture::Kind::Click || g.kind == Gesture::Kind::DoubleClick ||
                       g.kind == Gesture::Kind::Drag;
  if (presses && pressed_) {
    const Clock::time_point from = *pressed_ + kApart;
    RunUntil([&] { return Clock::now() >= from; }, kApart);
  }
  Error err;
  switch (g.kind) {
    case Gesture::Kind::Click:
      err = click(g.at);
      break;
    case Gesture::Kind::DoubleClick:
      err = doubleClick(g.at);
      break;
    case Gesture::Kind::Drag:
      err = drag(g.drag);
      break;
    case Gesture::Kind::Wheel:
      err = wheel(g.wheel);
      break;
    case Gesture::Kind::Key:
      err = key(g.key);
      break;
    case Gesture::Kind::Size:
      resizeTo(g.size);
      break;
  }
  if (presses) pressed_ = Clock::now();
  if (err) return Errorf("%s: %w", g.option, err);
  return {};
}

Error Session::click(Point p) {
  if (Error err = window_->Press(p.x, p.y)) return err;
  Settle(2, 20ms, 1s);
  if (Error err = window_->Release(p.x, p.y)) return err;
  Settle(2, 20ms, 1s);
  return {};
}

// Two clicks with nothing between them but the server's round trips: well
// within any double-click time.
Error Session::doubleClick(Point p) {
  for (int i = 0; i < 2; ++i) {
    if (Error err = window_->Press(p.x, p.y)) return err;
    if (Error err = window_->Release(p.x, p.y)) return err;
  }
  Settle(2, 20ms, 1s);
  return {};
}

Error Session::withShift(bool shift, const std::function<Error()>& body) {
  if (shift) {
    if (Error err = window_->Key(kShiftKeysym, true)) return err;
  }
  Error err = body();
  if (shift) {
    Error up = window_->Key(kShiftKeysym, false);
    if (!err) err = up;
  }
  return err;
}

// Pressed at the start, moved there in steps of at most 8 pixels with a
// timer tick after each (as a hand moves), released at the end.
Error Session::drag(const Drag& d) {
  return withShift(d.shift, [&]() -> Error {
    if (Error err = window_->Press(d.at.x, d.at.y)) return err;
    Settle(2, 20ms, 1s);
    const int32_t longest = std::max(std::abs(d.by.x), std::abs(d.by.y));
    const int32_t steps = std::max(1, (longest + 7) / 8);
    Point p = d.at;
    for (int32_t i = 1; i <= steps; ++i) {
      p = {d.at.x + static_cast<int32_t>(int64_t{d.by.x} * i / steps),
           d.at.y + static_cast<int32_t>(int64_t{d.by.y} * i / steps)};
      if (Error err = window_->Move(p.x, p.y)) return err;
      Settle(1, 5ms, 1s);
    }
    if (Error err = window_->Release(p.x, p.y)) return err;
    Settle(2, 20ms, 1s);
    return {};
  });
}

// X's wheel is buttons 4 (up) and 5 (down), a press and a release a step.
Error Session::wheel(const Wheel& w) {
  if (Error err = window_->Move(w.at.x, w.at.y)) return err;
  const uint8_t button = w.steps > 0 ? 4 : 5;
  for (int32_t i = 0; i < std::abs(w.steps); ++i) {
    if (Error err = window_->Press(w.at.x, w.at.y, button)) return err;
    if (Error err = window_->Release(w.at.x, w.at.y, button)) return err;
    Settle(1, 5ms, 1s);
  }
  Settle(2, 20ms, 1s);
  return {};
}

Error Session::key(const KeyName& k) {
  const uint8_t code = window_->Keycode(k.keysym);
  if (code == 0) return Errorf("no key of the X keyboard types %s", k.name);
  const size_t seen = window_->Keys().size();
  if (Error err = withShift(k.shift, [&]() -> Error {
        if (Error err = window_->Key(k.keysym, true)) return err;
        return window_->Key(k.keysym, false);
      })) {
    return err;
  }
  Settle(2, 20ms, 1s);
  // Where the press went: back from the editor (sent), to the host's own
  // window (it had the focus), or nowhere the host sees.
  bool back = false, host = false;
  const std::vector<ReceivedKey>& keys = window_->Keys();
  for (size_t i = seen; i < keys.size(); ++i) {
    if (!keys[i].press || keys[i].keycode != code) continue;
    (keys[i].synthetic ? back : host) = true;
  }
  const std::string name = Sprintf("key %s%s", k.shift && k.name.size() > 1 ? "Shift+" : "", k.name);
  if (back) {
    println(name + ": the editor gave it back to the host");
  } else if (host) {
    IPlugView* v = view_.get();
    const int16 mods = k.shift ? kShiftKey : 0;
    const tresult down = CallSlot(v, &IPlugViewVtbl::onKeyDown, kNotImplemented, k.character, k.code, mods);
    const tresult up = CallSlot(v, &IPlugViewVtbl::onKeyUp, kNotImplemented, k.character, k.code, mods);
    println(Sprintf("%s: to the host's window; onKeyDown answered %s, onKeyUp %s", name, ResultName(down),
                    ResultName(up)));
    Settle(2, 20ms, 1s);
  } else {
    println(name + ": taken by the editor's window");
  }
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
  auto args = Parse(argv, {"class", "scale", "seconds", "click", "double-click", "drag", "wheel", "key", "size",
                           "play", "screenshot", "set"});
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
  // The gestures, in the order given.
  std::vector<Gesture> gestures;
  for (const Option& o : args->options) {
    Gesture g;
    g.option = "--" + o.name;
    if (o.name == "click" || o.name == "double-click") {
      auto p = ParsePoint(g.option, o.value);
      if (!p) return p.error();
      g.kind = o.name == "click" ? Gesture::Kind::Click : Gesture::Kind::DoubleClick;
      g.at = *p;
    } else if (o.name == "drag") {
      auto d = ParseDrag(o.value);
      if (!d) return d.error();
      g.kind = Gesture::Kind::Drag;
      g.drag = *d;
      g.at = d->at;
    } else if (o.name == "wheel") {
      auto w = ParseWheel(o.value);
      if (!w) return w.error();
      g.kind = Gesture::Kind::Wheel;
      g.wheel = *w;
      g.at = w->at;
    } else if (o.name == "key") {
      auto k = ParseKey(o.value);
      if (!k) return k.error();
      g.kind = Gesture::Kind::Key;
      g.key = *k;
    } else if (o.name == "size") {
      auto z = ParseSize(o.value);
      if (!z) return z.error();
      g.kind = Gesture::Kind::Size;
      g.size = *z;
    } else {
      continue;
    }
    gestures.push_back(std::move(g));
  }
  const std::string* screenshot = args->Last("screenshot");
  if (screenshot != nullptr && screenshot->empty()) return Error::New("--screenshot: want FILE.png");
  std::vector<ParamSet> sets;
  for (const std::string& s : args->All("set")) {
    auto v = ParseSet(s);
    if (!v) return v.error();
    sets.push_back(*v);
  }
  // The file is opened first, so that a bad one costs nothing more.
  std::unique_ptr<Player> playFile;
  if (const std::string* f = args->Last("play")) {
    if (f->empty()) return Error::New("--play: want FILE.wav");
    auto p = Player::Open(*f);
    if (!p) return p.error();
    playFile = std::move(*p);
  }

  auto module = LoadModule(args->positional[0]);
  if (!module) return module.error();
  auto chosen = ChooseClass(**module, classIndex);
  if (!chosen) return chosen.error();
  const ClassInfo& cls = *chosen;

  // The display before the instance: without one nothing is created. The
  // window takes keys, as hosts that give unused keys their meaning do.
  auto window = HostWindow::Open(cls.name, 1, 1, true);
  if (!window) return window.error();
  for (const Gesture& g : gestures) {
    if (g.kind != Gesture::Kind::Size && !(*window)->CanClick()) {
      return Errorf("%s: the X display %q has no XTEST extension", g.option, (*window)->DisplayName());
    }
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
  // Processing runs before the editor opens, as in a host; the player is
  // stopped before the instance goes.
  std::unique_ptr<Player> player = std::move(playFile);
  if (player) {
    if (Error err = player->Start(inst)) return Errorf("%s: %w", cls.name, err);
    println(Sprintf("play %s: %d channels at %d Hz, looping", player->Path(), player->Channels(), player->Rate()));
  }

  IPlugView* raw = CallSlot(inst.Controller(), &IEditControllerVtbl::createView,
                            static_cast<IPlugView*>(nullptr), "editor");
  if (raw == nullptr) return Errorf("%s has no editor (createView returned null)", cls.name);

  Session session(inst, cls.name, std::move(*window));
  if (player) session.OnEdit([p = player.get()](ParamID id, double v) { p->Edit(id, v); });
  if (Error err = session.Open(PluginPtr<IPlugView>::Adopt(raw), scale, gestures)) return err;
  Clock::time_point opened = Clock::now();

  // Drawn: the editor's window is mapped in ours, and a few ticks later.
  bool needDrawn = !gestures.empty() || screenshot != nullptr;
  if (needDrawn) {
    if (!session.RunUntil([&] { return session.Window().HasMappedChild(); }, kShowTimeout)) {
      if (Error err = endedError(session.Ended(), "it showed its editor")) return err;
      return Errorf("%s: the editor showed no window within %d s", cls.name,
                    static_cast<int64_t>(kShowTimeout.count()));
    }
    session.Settle(3, 100ms, 2s);
  }
  for (const Gesture& g : gestures) {
    if (Error err = endedError(session.Ended(), "the gestures")) return err;
    if (Error err = session.Run(g)) return err;
  }
  if (!gestures.empty()) session.Settle(3, 100ms, 2s);

  if (seconds) {
    auto until = opened + std::chrono::duration_cast<Clock::duration>(
                              std::chrono::duration<double>(*seconds));
    session.RunUntil([&] { return Clock::now() >= until; }, until - Clock::now());
  } else if (screenshot == nullptr) {
    while (session.Ended() == Session::End::None) session.RunUntil([] { return false; }, 1h);
  }

  Session::End end = session.Ended();
  Error result;
  if (screenshot != nullptr) {
    if (Error err = endedError(end, "the screenshot")) {
      result = err;
    } else if (auto img = session.StableCapture(); !img) {
      result = img.error();
    } else if (Error err = WritePNG(*screenshot, *img)) {
      result = err;
    } else {
      println(Sprintf("screenshot %s: %s", *screenshot, sizeText(img->width, img->height)));
    }
  } else {
    switch (end) {
      case Session::End::Broken:
        result = Error::New("the X connection broke");
        break;
      case Session::End::Closed:
        println("the window was closed");
        break;
      case Session::End::EditorGone:
        println("the editor closed its window");
        break;
      case Session::End::None:
        break;
    }
  }
  if (player) {
    Error stopped = player->Stop();
    println(Sprintf("play: stopped after %d blocks (%d late)", player->Blocks(), player->Late()));
    if (!result) result = stopped;
  }
  return result;
}

}  // namespace tessel::host::cli
