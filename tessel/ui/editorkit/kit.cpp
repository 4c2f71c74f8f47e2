/*
 * Connects an editor's content to its host and its native window: events, timer ticks and host
 * calls go in to the content, and the pixels it paints go out to the window. Window events and
 * ticks end in flush, which paints only when the view has been marked dirty. Parameter edits
 * travel from a drag gesture through Params to the host, which may call back in the middle of an
 * edit. Such a callback can remove the view, so code that calls out compares the generation
 * counter afterwards and stops if it has moved. Sizes are kept twice, as what the window has and
 * what the host was asked for, because the host answers a request through a separate Resize call.
 */
#include "tessel/ui/editorkit/kit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tessel/ui/editorkit/opener.h"

namespace tessel::editorkit {
namespace {

// A function-local static is built on first use, so an opener can be set even while other statics
// are still being initialised.
WindowOpener& opener() {
  static WindowOpener o;
  return o;
}

Result<std::shared_ptr<native::Window>> openWindow(std::string_view platform, uintptr_t parent,
                                                   native::Options options) {
  // An opener that tests false leaves the platform's own window in use, so setting an empty one
  // restores that.
  if (opener()) return opener()(platform, parent, std::move(options));
  return native::Open(platform, parent, std::move(options));
}

// The context's EditorParameters as the kit's Params.
class contextParams final : public Params {
 public:
  explicit contextParams(plugin::EditorParameters p) : p_(std::move(p)) {}
  Error BeginEdit(uint32_t id) override { return p_.BeginEdit(id); }
  Error EndEdit(uint32_t id) override { return p_.EndEdit(id); }
  plugin::EditorParameters::Value Normalized(uint32_t id) override { return p_.Normalized(id); }
  Error PerformEdit(uint32_t id, double value) override { return p_.PerformEdit(id, value); }
  plugin::EditorParameters::Description Describe(uint32_t id) override { return p_.Describe(id); }
  std::string Text(uint32_t id, double normalized) override { return p_.Text(id, normalized); }

 private:
  plugin::EditorParameters p_;
};

// The answer of an attachment whose view a call out removed.
Error removedDuringAttachment() { return Error::New("editorkit: view removed during attachment"); }

// Rounded to whole pixels, halves away from zero, and kept within what a
// size can hold.
plugin::EditorSize scaled(plugin::EditorSize s, double f) {
  // 101 at a factor of 1.5 is 151.5 and becomes 152.
  const auto side = [f](int32_t v) {
    const double x = std::round(v * f);
    // The negated comparison also catches NaN, which compares false with everything; casting it,
    // or a value out of range, to an integer would be undefined.
    if (!(x > -2147483648.0)) return std::numeric_limits<int32_t>::min();
    if (x > 2147483647.0) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(x);
  };
  return {side(s.Width), side(s.Height)};
}

}  // namespace

void SetWindowOpener(WindowOpener o) { opener() = std::move(o); }

// Fills in only Found, taken from the value lookup, so an implementation without descriptions
// still tells known ids from unknown ones.
plugin::EditorParameters::Description Params::Describe(uint32_t id) {
  plugin::EditorParameters::Description d;
  d.Found = Normalized(id).Found;
  return d;
}

std::string Params::Text(uint32_t, double) { return {}; }

// Zero or a negative number means the default, field by field: MinScale 0 with MaxScale 3 gives
// the range 0.5 to 3.
Options WithDefaults(Options o) {
  if (o.Tick.count() <= 0) o.Tick = defaultTick;
  if (o.MinScale <= 0) o.MinScale = 0.5;
  if (o.MaxScale <= 0) o.MaxScale = defaultMaxScale;
  return o;
}

// Returns a constraint that keeps the ratio of min and takes the size with about the offered area.
// With min 200 × 100 and max 800 × 300 the ratio is 2 and top is 300; an offer of 400 × 100 gives
// a height of sqrt(40000 / 2), rounded to 141, and a width of 282. Offering 282 × 141 again
// returns it unchanged.
std::function<plugin::EditorSize(plugin::EditorSize)> AspectRange(plugin::EditorSize min, plugin::EditorSize max) {
  min = {std::max(min.Width, 1), std::max(min.Height, 1)};
  const double ratio = double(min.Width) / min.Height;
  // The largest height of the ratio within max, and never below min.
  const double top = std::max<double>(min.Height, std::min<double>(max.Height, max.Width / ratio));
  return [min, ratio, top](plugin::EditorSize s) {
    const double w = std::max(s.Width, 1), h = std::max(s.Height, 1);
    // Rounding top down keeps the height within the limit. It stays at or above min.Height, which
    // is whole, as std::clamp requires.
    const double height = std::clamp(std::round(std::sqrt(w * h / ratio)), double(min.Height), std::floor(top));
    const double width = std::max<double>(min.Width, std::round(height * ratio));
    return plugin::EditorSize{static_cast<int32_t>(width), static_cast<int32_t>(height)};
  };
}

// Opens a gesture, first ending one still open so that the host's edits stay paired. The fields
// are set before BeginEdit because the host may call back into this drag; if it refuses, active_
// is cleared so that End sends no EndEdit without a begin. Success does not prove the drag is
// still active, since a callback may have ended it.
Error ParamDrag::Begin(uint32_t id, double x, double y) {
  if (active_) End();
  if (!Params) return Error::New("editorkit: unknown parameter");
  plugin::EditorParameters::Value v = Params->Normalized(id);
  if (!v.Found) return Error::New("editorkit: unknown parameter");
  id_ = id;
  active_ = true;
  value_ = from_ = v.Normalized;
  const double a = axis(x, y);
  // last_ is the position that belongs to from_, at_ the latest one seen. A start that is not
  // finite counts as 0.
  last_ = at_ = std::isfinite(a) ? a : 0;
  fine_ = false;
  if (Error err = Params->BeginEdit(id)) {
    active_ = false;
    return err;
  }
  return {};
}

// The value is computed from the anchor (from_ at last_), not added up move by move, so rounding
// does not build up, and a pointer that overshot a limit must come back before the value leaves
// it. If Range were 0.005 and Fine 0.0005, going from 0.5 at 100 to 140 gives 0.7; switching to
// fine there anchors 0.7 at 140, and 160 then gives 0.71.
void ParamDrag::Move(double x, double y, bool fine) {
  const double a = axis(x, y);
  if (!active_ || !Params || !std::isfinite(a)) return;
  if (fine != fine_) {
    // The switch happened where the pointer was last seen: start there.
    from_ = value_;
    last_ = at_;
    fine_ = fine;
  }
  at_ = a;
  const double v = std::clamp(from_ + (a - last_) * (fine_ ? Fine : Range), 0.0, 1.0);
  // A drag held against 0 or 1 sends no repeated edits.
  if (v == value_ || std::isnan(v)) return;
  value_ = v;
  (void)Params->PerformEdit(id_, value_);
}

void ParamDrag::Move(const native::Event& e) { Move(e.X, e.Y, (e.Mods & native::ModShift) != 0); }

// Moves the anchor to the new value at the last pointer position, so a following Move continues
// from it without a jump. Unlike Move, it sends the edit even when the value is unchanged.
void ParamDrag::Set(double normalized) {
  if (!active_ || !Params || std::isnan(normalized)) return;
  value_ = from_ = std::clamp(normalized, 0.0, 1.0);
  last_ = at_;
  (void)Params->PerformEdit(id_, value_);
}

void ParamDrag::End() {
  if (!active_) return;
  // Cleared before the call out, so an End from inside EndEdit finds nothing to end.
  active_ = false;
  if (Params) (void)Params->EndEdit(id_);
}

// Joins the gesture if this parameter is already being dragged, and leaves it open. Otherwise it
// makes a complete gesture of its own, which ends a drag of another parameter; the position 0, 0
// is arbitrary because no Move follows.
Error ParamDrag::Write(uint32_t id, double normalized) {
  if (std::isnan(normalized)) return Error::New("editorkit: invalid value");
  if (active_ && id_ == id) {
    Set(normalized);
    return {};
  }
  if (Error err = Begin(id, 0, 0)) return err;
  // BeginEdit reached the host, which may have ended the gesture.
  Set(normalized);
  End();
  return {};
}

Error ParamDrag::Step(uint32_t id, double delta) {
  // During a drag the step starts from the drag's own value, not from what the host reports. Set
  // clamps the sum, so 0.95 plus 0.1 writes 1.
  if (active_ && id_ == id) return Write(id, value_ + delta);
  if (!Params) return Error::New("editorkit: unknown parameter");
  plugin::EditorParameters::Value v = Params->Normalized(id);
  if (!v.Found) return Error::New("editorkit: unknown parameter");
  return Write(id, v.Normalized + delta);
}

// One editor, which can be attached and removed repeatedly. gen_ rises on each attachment and each
// removal of a window, so a method that saved it before calling out can tell that its window is no
// longer current, even if another has taken its place. The content must not be null.
class view : public plugin::EditorView, public plugin::EditorInput, public plugin::ScalableEditor {
 public:
  view(plugin::EditorContext ctx, std::shared_ptr<Content> content, Options opts)
      : ctx_(std::move(ctx)),
        content_(std::move(content)),
        opts_(WithDefaults(std::move(opts))),
        kit_(this),
        params_(std::make_shared<contextParams>(ctx_.Parameters)) {
    target_ = size_ = content_->LogicalSize();
  }
  ~view() override { Remove(); }

  // EditorView
  bool SupportsPlatform(plugin::EditorPlatform p) override {
    if (p != native::PlatformX11) return false;
    return opts_.Platforms.empty() || std::find(opts_.Platforms.begin(), opts_.Platforms.end(), p) != opts_.Platforms.end();
  }

  // Holds one window at a time and fails while one is attached. The order is window, timer,
  // pending resize, then the content's Attached, so the content first hears of the attachment when
  // the rest works.
  Error Attach(plugin::EditorPlatform p, uintptr_t parent) override {
    if (!SupportsPlatform(p) || parent == 0 || win_) return Error::New("editorkit: invalid attachment");
    const uint64_t g = ++gen_;
    native::Options o;
    o.Size = {size_.Width, size_.Height};
    o.Title = opts_.Title;
    o.Input = opts_.Input;
    o.Background = opts_.Background.value_or(image::Black);
    o.Handler = [this](native::Window& w, const native::Event& e) { return handle(w, e); };
    Result<std::shared_ptr<native::Window>> w = openWindow(p, parent, std::move(o));
    if (!w) return w.error();
    // The window is not in win_ yet, so Remove could not reach it and it is closed here.
    if (gen_ != g) {
      (*w)->Close();
      return removedDuringAttachment();
    }
    win_ = std::move(*w);
    if (Error err = startTimer(g)) return err;
    // A host that gave its scale before attached sized its window by
    // getSize, still unscaled: the scaled size is asked for now.
    if (!(target_ == size_)) {
      const plugin::EditorSize asked = target_;
      // A returned Error tests true, so this is the refusal: the target falls back to the window's
      // size, unless a nested call has chosen another target.
      if (ctx_.RequestResize(target_) && gen_ == g && target_ == asked) target_ = size_;
      if (gen_ != g) return removedDuringAttachment();
    }
    if (!win_ || win_->Closed() || !win_->Alive()) {
      Remove();
      return Error::New("editorkit: parent destroyed during attachment");
    }
    if (auto* a = dynamic_cast<Attacher*>(content_.get())) {
      a->Attached(kit_);
      if (gen_ != g) return removedDuringAttachment();
    }
    dirty_ = true;
    flush();
    return {};
  }

  // State is moved into locals before any call out, so a nested Remove returns at once and late
  // window events no longer match win_. The timer stops before the window closes, and gestures end
  // before the content is told.
  void Remove() override {
    if (!win_) return;
    plugin::StopFunc stop = std::move(stop_);
    stop_ = nullptr;
    ++gen_;
    std::shared_ptr<native::Window> w = std::move(win_);
    win_ = nullptr;
    frame_ = Frame{};
    if (stop) stop();
    w->Close();
    endTracked();
    // Detached can come without an earlier Attached, for instance when the timer was refused.
    // Kit::Window is already null here.
    if (auto* a = dynamic_cast<Attacher*>(content_.get())) a->Detached(kit_);
  }

  plugin::EditorSize InitialSize() override { return target_; }

  Error Resize(plugin::EditorSize s) override {
    if (s.Width <= 0 || s.Height <= 0) return Error::New("editorkit: invalid size");
    // A fixed editor takes only target_, which SetScaleFactor changes before it asks the host to
    // resize.
    if (!opts_.Constrain && !(s == target_)) return Error::New("editorkit: the editor has a fixed size");
    if (win_) {
      // The window goes first, so a failure leaves the recorded sizes as they were.
      if (Error err = win_->Resize({s.Width, s.Height})) return err;
    }
    size_ = s;
    if (opts_.Constrain) target_ = s;
    dirty_ = true;
    flush();
    return {};
  }

  // ScalableEditor
  Error SetScaleFactor(float factor) override {
    const double f = factor;
    if (!opts_.Scalable) {
      if (f == 1) return {};  // a host at scale 1 may still pass it
      return Error::New("editorkit: content scaling not supported");
    }
    if (std::isnan(f) || f < opts_.MinScale || f > opts_.MaxScale) return Error::New("editorkit: scale out of range");
    const uint64_t g = gen_;
    const plugin::EditorSize oldTarget = target_;
    const double oldScale = scale_;
    // Starts from the logical size and not the current pixels, so repeated scale changes do not
    // pile up rounding: 401 × 300 at 1.5 is 602 × 450.
    plugin::EditorSize wanted = scaled(content_->LogicalSize(), f);
    if (opts_.Constrain) wanted = constrained(wanted, f);
    // Set before the request, because the host may call Resize from inside it and a fixed editor
    // would refuse any size but target_.
    target_ = wanted;
    scale_ = f;
    if (win_ && !(target_ == size_)) {
      if (Error err = ctx_.RequestResize(target_)) {
        // Rolls back only its own change; a nested call may have set a newer target or scale.
        if (gen_ == g && target_ == wanted && scale_ == f) {
          target_ = oldTarget;
          scale_ = oldScale;
        }
        return err;
      }
    }
    return {};
  }

  // EditorInput
  void OnFocus(bool focused) override {
    if (!win_) return;
    native::Event e;
    e.Kind = focused ? native::EventFocusIn : native::EventFocusOut;
    // Taking the same path as a window event makes a focus loss reported by the host end open
    // drags too.
    handle(*win_, e);
  }
  bool OnKey(plugin::EditorKey key, bool down) override {
    auto* keys = dynamic_cast<HostKeys*>(content_.get());
    if (!keys || !win_) return false;
    const uint64_t g = gen_;
    const bool used = keys->HostKey(kit_, key, down);
    if (gen_ == g) flush();
    return used;
  }
  bool OnWheel(float distance) override {
    if (!win_) return false;
    native::Event e;
    e.Kind = native::EventWheel;
    // These are window pixels, as handle expects; it converts them to logical units itself.
    e.X = pointerX_;
    e.Y = pointerY_;
    e.WheelY = distance;
    return handle(*win_, e);
  }

  // For the kit handle.
  std::shared_ptr<native::Window> window() const { return win_; }
  std::shared_ptr<Params> params() const { return params_; }
  // The pointer stays in the list for the life of the view, so a tracked drag must outlive any
  // call that can end drags.
  void track(ParamDrag& d) {
    if (std::find(tracked_.begin(), tracked_.end(), &d) == tracked_.end()) tracked_.push_back(&d);
  }
  bool capture() { return win_ && win_->Capture(); }
  void releaseCapture() {
    if (win_) win_->ReleaseCapture();
  }
  void invalidate() { dirty_ = true; }
  Error beginDrag(ParamDrag& d, uint32_t id, const native::Event& e) {
    if (!win_) return Error::New("editorkit: the editor is not attached");
    d.End();
    track(d);
    // The grab comes before Begin, so a refused grab opens no gesture at the host.
    if (!capture()) return Error::New("editorkit: pointer grab refused");
    const uint64_t g = gen_;
    if (Error err = d.Begin(id, e.X, e.Y)) {
      if (gen_ == g) releaseCapture();
      return err;
    }
    return {};
  }
  void endDrag(ParamDrag& d) {
    const uint64_t g = gen_;
    d.End();
    // EndEdit may have removed the view; a later window's capture must not be released for this
    // drag.
    if (gen_ == g) releaseCapture();
  }

 protected:
  const Options& options() const noexcept { return opts_; }
  // The size the constraint accepts, at least 1 × 1.
  plugin::EditorSize constrained(plugin::EditorSize s) const { return constrained(s, scale_); }
  // Needs opts_.Constrain to be set.
  plugin::EditorSize constrained(plugin::EditorSize s, double scale) const {
    if (!opts_.ConstrainLogical) {
      plugin::EditorSize got = opts_.Constrain(s);
      return {std::max(got.Width, 1), std::max(got.Height, 1)};
    }
    // In logical units at the content scale. A size the constraint takes
    // as it is comes back as offered, so an answer offered again is
    // answered with itself (a host may ask until the two agree).
    const plugin::EditorSize logical = scaled(s, 1 / scale);
    const plugin::EditorSize got = opts_.Constrain(logical);
    if (got == logical && s.Width > 0 && s.Height > 0) return s;
    const plugin::EditorSize back = scaled(got, scale);
    return {std::max(back.Width, 1), std::max(back.Height, 1)};
  }

 private:
  Error startTimer(uint64_t g) {
    Result<plugin::StopFunc> stop = ctx_.StartTimer(opts_.Tick, [this] { tick(); });
    // Remove could not stop this timer because stop_ was not set yet, so it is stopped here.
    if (gen_ != g) {
      if (stop && *stop) (*stop)();
      return Error::New("editorkit: view removed during timer registration");
    }
    if (!stop) {
      Remove();
      return stop.error();
    }
    stop_ = std::move(*stop);
    return {};
  }

  bool handle(native::Window& w, const native::Event& in) {
    // Drops events from a window that is not the current one, including those sent while it is
    // still being opened.
    if (&w != win_.get()) return false;
    native::Event e = in;
    if (native::IsPointerKind(e.Kind)) {
      pointerX_ = static_cast<int32_t>(std::trunc(e.X));
      pointerY_ = static_cast<int32_t>(std::trunc(e.Y));
      if (size_.Width > 0 && size_.Height > 0) {
        const plugin::EditorSize logical = content_->LogicalSize();
        // With a logical width of 400 in a window 600 wide, x 300 becomes 200. Only precise wheel
        // distances are converted the same way.
        e.X = logical.Width * e.X / size_.Width;
        e.Y = logical.Height * e.Y / size_.Height;
        if (e.Kind == native::EventWheel && e.Precise) {
          e.WheelX = logical.Width * e.WheelX / size_.Width;
          e.WheelY = logical.Height * e.WheelY / size_.Height;
        }
      }
    }
    const uint64_t g = gen_;
    switch (e.Kind) {
      case native::EventFocusOut:
      case native::EventCaptureLost:
        // Drags end before the content sees the event, so it finds them inactive.
        endTracked();
        if (gen_ != g) return true;
        break;
      case native::EventDestroyed:
        (void)content_->Event(kit_, e);
        // The content hears of the destruction while the view still counts as attached; removal
        // follows unless the content did it.
        if (gen_ == g) Remove();
        return true;
      case native::EventBackingChanged:
        dirty_ = true;
        break;
      default:
        break;
    }
    const bool used = content_->Event(kit_, e);
    if (gen_ == g) flush();
    return used;
  }

  void tick() {
    if (!win_) return;
    const uint64_t g = gen_;
    // The window holds itself alive through its pump even if a handler
    // removes the view.
    if (!win_->Closed()) win_->Pump(pumpBatch);
    if (gen_ != g) return;
    if (auto* t = dynamic_cast<Ticker*>(content_.get())) {
      t->Tick(kit_);
      if (gen_ != g) return;
    }
    flush();
  }

  void flush() {
    if (!dirty_ || !win_) return;
    // Cleared before Paint, so an Invalidate from inside Paint is kept for the next flush.
    dirty_ = false;
    const native::Size shown = opts_.BackingResolution ? win_->BackingSize() : win_->Size();
    if (shown.Width <= 0 || shown.Height <= 0) return;
    frame_.Logical = content_->LogicalSize();
    const native::Size px = opts_.LogicalFrame ? native::Size{frame_.Logical.Width, frame_.Logical.Height} : shown;
    if (px.Width <= 0 || px.Height <= 0) return;
    // The buffer is reused while the size holds, so Paint then starts on the previous frame's
    // pixels.
    if (frame_.RGBA.Width() != px.Width || frame_.RGBA.Height() != px.Height) {
      frame_.RGBA = image::RGBA(px.Width, px.Height);
    }
    frame_.ScaleX = frame_.Logical.Width > 0 ? double(px.Width) / frame_.Logical.Width : 0;
    frame_.ScaleY = frame_.Logical.Height > 0 ? double(px.Height) / frame_.Logical.Height : 0;
    const uint64_t g = gen_;
    content_->Paint(frame_);
    // Remove has emptied frame_, so there is nothing left to present.
    if (gen_ != g) return;
    if (win_ && !win_->Closed()) {
      // Without a fixed background, the window's follows the bottom right pixel of the frame, made
      // opaque.
      if (!opts_.Background) {
        image::Color edge = frame_.RGBA.At(frame_.RGBA.Width() - 1, frame_.RGBA.Height() - 1);
        edge.A = 255;
        win_->SetBackground(edge);
      }
      (void)win_->Present(frame_.RGBA);
    }
  }

  void endTracked() {
    // EndEdit reaches the host, which may call back: work on a copy.
    std::vector<ParamDrag*> open = tracked_;
    for (ParamDrag* d : open) {
      // Checked on each turn, since ending one drag may have led the host to end others.
      if (!d->Active()) continue;
      d->End();
      releaseCapture();
    }
  }

  // The order of declaration matters: params_ is built from ctx_, which must be initialised first.
  plugin::EditorContext ctx_;
  std::shared_ptr<Content> content_;
  Options opts_;
  Kit kit_;
  std::shared_ptr<Params> params_;
  std::shared_ptr<native::Window> win_;
  plugin::StopFunc stop_;
  uint64_t gen_ = 0;
  bool dirty_ = false;
  double scale_ = 1;
  plugin::EditorSize size_;
  // Differs from size_ after a scale change until the host calls Resize.
  plugin::EditorSize target_;
  Frame frame_;
  std::vector<ParamDrag*> tracked_;
  int32_t pointerX_ = 0;
  int32_t pointerY_ = 0;
};

namespace {

// A separate type, so that an editor without a constraint does not offer ResizableEditor; New
// creates it only when Constrain is set, as constrained needs.
class resizableView final : public view, public plugin::ResizableEditor {
 public:
  resizableView(plugin::EditorContext ctx, std::shared_ptr<Content> content, Options opts)
      : view(std::move(ctx), std::move(content), std::move(opts)) {}

  plugin::EditorSize ConstrainSize(plugin::EditorSize s) override { return constrained(s); }
};

}  // namespace

// A Kit forwards to its view and must not be used once that view is destroyed.
std::shared_ptr<native::Window> Kit::Window() const { return v_->window(); }
std::shared_ptr<Params> Kit::Parameters() const { return v_->params(); }
void Kit::Track(ParamDrag& d) { v_->track(d); }
bool Kit::Capture() { return v_->capture(); }
void Kit::ReleaseCapture() { v_->releaseCapture(); }
void Kit::Invalidate() { v_->invalidate(); }
Error Kit::BeginDrag(ParamDrag& d, uint32_t id, const native::Event& e) { return v_->beginDrag(d, id, e); }
void Kit::EndDrag(ParamDrag& d) { v_->endDrag(d); }

std::unique_ptr<plugin::EditorView> New(plugin::EditorContext ctx, std::shared_ptr<Content> content,
                                        Options options) {
  if (options.Constrain) {
    return std::make_unique<resizableView>(std::move(ctx), std::move(content), std::move(options));
  }
  return std::make_unique<view>(std::move(ctx), std::move(content), std::move(options));
}

}  // namespace tessel::editorkit
