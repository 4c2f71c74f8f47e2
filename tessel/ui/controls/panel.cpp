/*
 * Routes window events, host keys and ticks to a list of controls and repaints only the parts of
 * the frame that they touched. Input and ticks both end in follow, which lets the controls update
 * and asks the kit for a frame; Paint then compares the marks and states gathered since the last
 * paint with what the frame shows. The pressed, hovered and focused controls are raw pointers into
 * the owned list, which grows but never shrinks. Calls out to a control or the window may detach
 * the panel, so callers hold gen_ in a local and stop when it has moved. Paint also records the
 * placement that later pointer events are mapped through.
 */
#include "tessel/ui/controls/panel.h"

#include <algorithm>
#include <cmath>

#include "tessel/core/format.h"
#include "tessel/ui/draw/canvas.h"
#include "tessel/vst3/abi.h"

namespace tessel::controls {

namespace {

// The zero point is arbitrary, so only differences between two readings mean anything.
double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Params for a panel that is not attached: nothing is found.
class noParams final : public editorkit::Params {
 public:
  // Failing here, while the other edits quietly succeed, tells a control at the start that no
  // gesture was opened.
  Error BeginEdit(uint32_t) override { return Error::New("controls: the editor is not attached"); }
  Error EndEdit(uint32_t) override { return {}; }
  plugin::EditorParameters::Value Normalized(uint32_t) override { return {}; }
  Error PerformEdit(uint32_t, double) override { return {}; }
};

}  // namespace

// Each side is at least 1, so a size of {0, 150} becomes {1, 150} and the panel always has an area
// to lay out and scale.
Panel::Panel(plugin::EditorSize size, controls::Style style)
    : size_{std::max(size.Width, 1), std::max(size.Height, 1)}, style_(std::move(style)), clock_(steadySeconds) {}

Panel::~Panel() { drag_.End(); }

Control& Panel::Add(std::unique_ptr<Control> c) {
  // Taken before the move empties c; it stays good as the list grows, because the vector moves
  // pointers and not the controls.
  Control& ref = *c;
  add(std::move(c));
  return ref;
}

void Panel::add(std::unique_ptr<Control> c) {
  if (!c) return;
  controls_.push_back(std::move(c));
  // The new control has no recorded state to compare with, so the next paint is a whole one. No
  // frame is asked for here.
  whole_ = true;
}

Error Panel::Check(const plugin::EditorParameters& params) const {
  std::vector<Error> bad;
  for (size_t i = 0; i < controls_.size(); ++i) {
    const Control& c = *controls_[i];
    const std::optional<uint32_t> id = c.Parameter();
    // Controls without a parameter, such as labels, have nothing to check. The rest are gathered,
    // so one error names every bad binding.
    if (!id || params.Normalized(*id).Found) continue;
    bad.push_back(Errorf("controls: %s %d (at %v,%v) is bound to parameter %d, which the plug-in does not have",
                         std::string(c.Kind()), static_cast<int64_t>(i + 1), c.Bounds().X, c.Bounds().Y,
                         static_cast<int64_t>(*id)));
  }
  return Error::Join(std::move(bad));
}

// An empty function brings the steady clock back. last_ keeps its reading from the former clock
// until the next tick or attach.
void Panel::SetClock(std::function<double()> now) { clock_ = now ? std::move(now) : steadySeconds; }

double Panel::now() const {
  const double t = clock_();
  // A NaN or infinite reading becomes 0, so it cannot spread through last_ into the seconds given
  // to controls.
  return std::isfinite(t) ? t : 0;
}

Context Panel::context(editorkit::Kit& kit, double seconds) {
  static noParams none;
  return Context{kit, params_ ? *params_ : static_cast<editorkit::Params&>(none), drag_, seconds};
}

Control* Panel::at(double x, double y) const {
  // Walks from the last added to the first, the reverse of the paint order, so the control drawn
  // on top wins. Hit takes control coordinates: 50,70 on a knob placed at 10,20 is tested as
  // 40,50.
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
    Control& c = **it;
    if (!c.Interactive() || !c.Usable()) continue;
    if (c.Hit({x - c.Bounds().X, y - c.Bounds().Y})) return &c;
  }
  return nullptr;
}

// The result may lie outside the control, even below zero, since a pressed control keeps getting
// moves wherever the pointer goes.
native::Event Panel::local(const Control& c, const native::Event& e) {
  native::Event l = e;
  l.X -= c.Bounds().X;
  l.Y -= c.Bounds().Y;
  return l;
}

void Panel::Attached(editorkit::Kit& kit) {
  ++gen_;
  window_ = kit.Window();
  params_ = kit.Parameters();
  drag_.Params = params_;
  kit.Track(drag_);
  hover_ = pressed_ = focus_ = nullptr;
  keyboard_ = nativeKeys_ = false;
  whole_ = true;
  last_ = now();
  // Read after the increment above, so it names this attachment. If a control's Attached leads to
  // a removal, the loop stops before it attaches the rest to a view that is gone.
  const uint64_t g = gen_;
  Context ctx = context(kit, 0);
  for (const auto& c : controls_) {
    c->Attached(ctx);
    if (gen_ != g) return;
  }
  kit.Invalidate();
}

void Panel::Detached(editorkit::Kit&) {
  // Raised first, so that a follow or event handler further up the call stack sees the change when
  // control returns to it.
  ++gen_;
  whole_ = true;
  drag_.End();
  for (const auto& c : controls_) c->Detached();
  window_ = nullptr;
  params_ = nullptr;
  hover_ = pressed_ = focus_ = nullptr;
  keyboard_ = nativeKeys_ = false;
}

void Panel::follow(editorkit::Kit& kit, double seconds) {
  if (!window_) return;
  const uint64_t g = gen_;
  Context ctx = context(kit, seconds);
  bool changed = false;
  // Resizing keeps marks already set and gives new controls 0. Marks pile up over several calls
  // until a paint clears them.
  changed_.resize(controls_.size(), 0);
  for (size_t i = 0; i < controls_.size(); ++i) {
    if (controls_[i]->Update(ctx)) {
      changed_[i] = 1;
      changed = true;
    }
    if (gen_ != g) return;
  }
  // A control that can no longer be used lets go of the focus and hover.
  if (focus_ && !focus_->Usable()) focus_ = nullptr;
  if (hover_ && !hover_->Usable()) hover_ = nullptr;
  if (changed) kit.Invalidate();
}

void Panel::Tick(editorkit::Kit& kit) {
  const double t = now();
  // A clock that steps back counts as no time passed. Readings of 100 and then 100.016 give 0.016
  // seconds.
  const double seconds = std::max(0.0, t - last_);
  last_ = t;
  follow(kit, seconds);
}

void Panel::cancelPress(editorkit::Kit& kit) {
  if (!pressed_) return;
  Control* c = pressed_;
  // Cleared before the call out, so an event that arrives during Cancel finds no press to cancel
  // again.
  pressed_ = nullptr;
  Context ctx = context(kit, 0);
  c->Cancel(ctx);
  kit.Invalidate();
}

native::Event Panel::placed(const native::Event& e) const {
  if (!placement_ || !native::IsPointerKind(e.Kind)) return e;
  const placement& p = *placement_;
  native::Event out = e;
  // Goes through frame pixels. With a 300 by 150 panel in a 900 by 150 frame the scales are 3 and
  // 1, the panel's scale is 1 and its offset 300, so a kit X of 146.67 becomes 440 pixels and then
  // 140 in the panel.
  out.X = (e.X * p.frameX - p.x) / p.scale;
  out.Y = (e.Y * p.frameY - p.y) / p.scale;
  return out;
}

bool Panel::Event(editorkit::Kit& kit, const native::Event& in) {
  if (!window_) return false;
  const native::Event e = placed(in);
  const uint64_t g = gen_;
  switch (e.Kind) {
    case native::EventPointerDown: {
      // Other buttons start nothing, but count as used while a press is held, so they do not leak
      // to the host in mid-drag.
      if (e.Button != native::ButtonLeft) return pressed_ != nullptr;
      if (pressed_) return true;
      Control* c = at(e.X, e.Y);
      if (!c) return false;
      Context ctx = context(kit, 0);
      if (!c->Press(ctx, local(*c, e))) {
        // A refused press takes neither pointer nor focus, yet it may have changed something, so
        // the controls are still brought up to date.
        if (gen_ == g) follow(kit, 0);
        return false;
      }
      if (gen_ != g) return true;
      // Recorded only once Press has accepted and the panel is still attached; otherwise a removed
      // view would keep a held control.
      pressed_ = hover_ = c;
      if (c->Focusable()) {
        focus_ = c;
        keyboard_ = false;
        // A host whose window holds the keyboard keeps Tab and the arrows
        // for itself; the editor's window takes the keyboard, and with it
        // the keys a control uses (the rest it sends back to the host).
        nativeKeys_ = true;
        if (window_) window_->Focus();
        if (gen_ != g) return true;
      }
      follow(kit, 0);
      kit.Invalidate();
      return true;
    }
    case native::EventPointerMove: {
      if (pressed_) {
        Context ctx = context(kit, 0);
        if (pressed_->Move(ctx, local(*pressed_, e)) && gen_ == g) {
          // Marked by hand because Move can change the look without the next Update reporting it.
          markChanged(pressed_);
          kit.Invalidate();
        }
        if (gen_ == g) follow(kit, 0);
        return true;
      }
      Control* h = at(e.X, e.Y);
      if (h != hover_) {
        hover_ = h;
        kit.Invalidate();
      }
      return h != nullptr;
    }
    case native::EventPointerUp: {
      if (e.Button != native::ButtonLeft || !pressed_) return pressed_ != nullptr;
      Control* c = pressed_;
      pressed_ = nullptr;
      Context ctx = context(kit, 0);
      c->Release(ctx, local(*c, e));
      if (gen_ != g) return true;
      // The pointer may have been dragged off the control, and hover stood still meanwhile, so it
      // is looked up afresh.
      hover_ = at(e.X, e.Y);
      follow(kit, 0);
      kit.Invalidate();
      return true;
    }
    case native::EventPointerLeave:
      // During a press the hover stays, as the held control still owns the pointer.
      if (!pressed_ && hover_) {
        hover_ = nullptr;
        kit.Invalidate();
      }
      return false;
    case native::EventWheel: {
      Control* c = at(e.X, e.Y);
      if (!c) return false;
      Context ctx = context(kit, 0);
      const bool used = c->Wheel(ctx, local(*c, e));
      if (gen_ == g) follow(kit, 0);
      return used;
    }
    case native::EventKeyDown:
    case native::EventKeyUp:
      return key(kit, e.Key, e.Mods, e.Kind == native::EventKeyDown);
    case native::EventFocusOut:
      // The kit has ended an open gesture already.
      cancelPress(kit);
      // With nativeKeys_ down, the host's own key calls are accepted again.
      nativeKeys_ = keyboard_ = false;
      focus_ = nullptr;
      kit.Invalidate();
      return false;
    case native::EventCaptureLost:
      cancelPress(kit);
      return false;
    default:
      return false;
  }
}

void Panel::moveFocus(bool backward) {
  std::vector<Control*> stops;
  for (const auto& c : controls_) {
    if (c->Focusable() && c->Usable()) stops.push_back(c.get());
  }
  if (stops.empty()) return;
  auto it = std::find(stops.begin(), stops.end(), focus_);
  // No focus yet, or a focused control that has become unusable: start from the near end.
  // Otherwise step and wrap, so with stops A, B, C going backward from A gives C.
  if (it == stops.end()) {
    focus_ = backward ? stops.back() : stops.front();
  } else if (backward) {
    focus_ = it == stops.begin() ? stops.back() : *(it - 1);
  } else {
    focus_ = it + 1 == stops.end() ? stops.front() : *(it + 1);
  }
}

bool Panel::key(editorkit::Kit& kit, native::Key k, uint8_t mods, bool down) {
  // Keys wait while the pointer holds a control: the focus cannot move, and no key edit can break
  // into the gesture on the shared drag_.
  if (pressed_) return false;
  if (k == native::KeyTab || k == native::KeyBackTab) {
    const bool any = std::any_of(controls_.begin(), controls_.end(),
                                 [](const auto& c) { return c->Focusable() && c->Usable(); });
    // With nowhere to go, Tab is left to the host. Otherwise both press and release are claimed,
    // though only the press moves the focus.
    if (!any) return false;
    if (down) {
      keyboard_ = true;
      moveFocus(k == native::KeyBackTab || (mods & native::ModShift));
      kit.Invalidate();
    }
    return true;
  }
  if (!focus_ || !focus_->Usable()) return false;
  const uint64_t g = gen_;
  Context ctx = context(kit, 0);
  const bool used = focus_->Key(ctx, k, mods, down);
  // An unused key must not raise the focus ring, and after a removal nothing more may be touched.
  if (gen_ != g || !used) return used;
  if (down && !keyboard_) {
    keyboard_ = true;
    kit.Invalidate();
  }
  follow(kit, 0);
  return true;
}

bool Panel::HostKey(editorkit::Kit& kit, plugin::EditorKey k, bool down) {
  // Once a click gave the window the keyboard, its keys arrive as the
  // window's own; a host that hands the keys it gets (those the window
  // sends back among them) to onKeyDown does not have them used twice.
  if (!window_ || nativeKeys_) return false;
  native::Key named = native::KeyNone;
  switch (k.Code) {
    case vst3::KEY_TAB:
      named = native::KeyTab;
      break;
    case vst3::KEY_UP:
      named = native::KeyUp;
      break;
    case vst3::KEY_DOWN:
      named = native::KeyDown;
      break;
    case vst3::KEY_RETURN:
    case vst3::KEY_ENTER:
      named = native::KeyEnter;
      break;
    default:
      // For hosts that send a character in place of a key code: 9 is tab and 13 is carriage
      // return.
      if (k.Character == 9) named = native::KeyTab;
      if (k.Character == 13) named = native::KeyEnter;
      break;
  }
  if (named == native::KeyNone) return false;
  // Only Shift is carried over; other modifiers are dropped before the control sees the key.
  const uint8_t mods = (k.Modifiers & vst3::kShiftKey) ? native::ModShift : 0;
  return key(kit, named, mods, down);
}

void Panel::markChanged(const Control* c) {
  changed_.resize(controls_.size(), 0);
  for (size_t i = 0; i < controls_.size(); ++i) {
    if (controls_[i].get() == c) changed_[i] = 1;
  }
}

State Panel::stateOf(const Control* c) const {
  State st;
  st.Pressed = pressed_ == c;
  // While one control is held, no other shows hover.
  st.Hover = hover_ == c && (!pressed_ || st.Pressed);
  st.Focus = keyboard_ && focus_ == c;
  return st;
}

draw::Rect Panel::reach(const Control& c) const {
  // The focus ring, and a pixel of ink past the edge (a glyph's side
  // bearing, a stroke's antialiasing).
  return c.Bounds().Inset(-(style_.FocusGap + style_.FocusWidth + 2));
}

namespace {

bool meets(const draw::Rect& a, const draw::Rect& b) {
  // Strict comparisons: rectangles that only share an edge do not meet.
  return a.X < b.Right() && b.X < a.Right() && a.Y < b.Bottom() && b.Y < a.Bottom();
}

}  // namespace

// Sets a clip and leaves it on the canvas, so a caller that passes an area must save and restore
// around the call.
void Panel::paintArea(draw::Canvas& c, const draw::Rect* area) {
  // A whole paint has cleared the frame already.
  if (area) {
    c.Clip(*area);
    c.Clear(style_.Background);
  }
  for (const auto& ctl : controls_) {
    // An unusable control leaves bare background where it stood.
    if (!ctl->Usable()) continue;
    if (area && !meets(reach(*ctl), *area)) continue;
    auto saved = c.Saved();
    c.Translate(ctl->Bounds().X, ctl->Bounds().Y);
    ctl->Paint(c, style_, stateOf(ctl.get()));
  }
}

void Panel::Paint(editorkit::Frame& frame) {
  // A frame of the panel's shape is scaled as it is; in one of another
  // shape the panel takes the smaller scale, centred.
  const double sx = frame.ScaleX, sy = frame.ScaleY;
  placement_.reset();
  if (sx != sy && sx > 0 && sy > 0 && std::isfinite(sx) && std::isfinite(sy)) {
    const double s = std::min(sx, sy);
    placement_ = placement{sx, sy, s, (frame.RGBA.Width() - size_.Width * s) / 2,
                           (frame.RGBA.Height() - size_.Height * s) / 2};
  }
  const double scaleX = placement_ ? placement_->scale : sx, scaleY = placement_ ? placement_->scale : sy;
  draw::Canvas c(frame.RGBA, scaleX, scaleY);
  // Returning here keeps whole_ and the change marks, so the next good frame still paints what is
  // owed.
  if (!c.Ok()) return;

  // The frame shows what the last paint made of it while it is the same
  // image at the same scales; otherwise everything is painted.
  const shownFrame now{frame.RGBA.Pix().data(), frame.RGBA.Width(), frame.RGBA.Height(), sx, sy};
  const bool whole = whole_ || now.pixels != shown_.pixels || now.width != shown_.width ||
                     now.height != shown_.height || now.scaleX != shown_.scaleX || now.scaleY != shown_.scaleY ||
                     shownStates_.size() != controls_.size();
  changed_.resize(controls_.size(), 0);

  // In a frame of another shape the panel sits at its offset.
  const double tx = placement_ ? placement_->x / scaleX : 0, ty = placement_ ? placement_->y / scaleY : 0;
  if (whole) {
    c.Clear(style_.Background);
    if (placement_) {
      c.Translate(tx, ty);
      // Keeps a control that reaches past the panel's edge off the bars beside it.
      c.Clip({0, 0, double(size_.Width), double(size_.Height)});
    }
    paintArea(c, nullptr);
  } else {
    c.Translate(tx, ty);
    for (size_t i = 0; i < controls_.size(); ++i) {
      const State st = stateOf(controls_[i].get());
      const State& was = shownStates_[i];
      // When hover passes from one control to another, both differ from their recorded state, so
      // both are painted.
      if (!changed_[i] && st.Hover == was.Hover && st.Pressed == was.Pressed && st.Focus == was.Focus) continue;
      // On whole device pixels, so that the pixels inside are painted
      // afresh and those outside kept, none blended at the edge; and
      // within the panel.
      const draw::Rect a = reach(*controls_[i]);
      const double x0 = std::max(0.0, a.X), y0 = std::max(0.0, a.Y);
      const double x1 = std::min(double(size_.Width), a.Right()), y1 = std::min(double(size_.Height), a.Bottom());
      if (x1 <= x0 || y1 <= y0) continue;
      // The offset goes in before rounding, since the pixel grid belongs to the frame. At scale
      // 1.5 with no offset, 5 to 95 is 7.5 to 142.5 in pixels, widened to 7 to 143, which is 4.67
      // to 95.33 in panel units.
      const double px0 = std::floor((x0 + tx) * scaleX), py0 = std::floor((y0 + ty) * scaleY);
      const double px1 = std::ceil((x1 + tx) * scaleX), py1 = std::ceil((y1 + ty) * scaleY);
      const draw::Rect snapped{px0 / scaleX - tx, py0 / scaleY - ty, (px1 - px0) / scaleX, (py1 - py0) / scaleY};
      // Undoes this area's clip before the next one. Where two areas overlap, the second clears
      // and paints again, so translucent ink is never laid twice.
      auto saved = c.Saved();
      paintArea(c, &snapped);
    }
  }
  shown_ = now;
  whole_ = false;
  shownStates_.resize(controls_.size());
  // Recorded after painting, as the base for the next comparison.
  for (size_t i = 0; i < controls_.size(); ++i) shownStates_[i] = stateOf(controls_[i].get());
  std::fill(changed_.begin(), changed_.end(), 0);
}

Result<std::unique_ptr<plugin::EditorView>> New(plugin::EditorContext ctx, std::shared_ptr<Panel> panel,
                                                editorkit::Options options) {
  if (!panel) return Unexpected(Error::New("controls: no panel"));
  // Runs before ctx and panel are moved away below, and after the null check it relies on.
  if (Error err = panel->Check(ctx.Parameters)) return Unexpected(err);
  options.Input |= native::InputHover | native::InputKeyboard;
  if (!options.Background) options.Background = panel->Style().Background;
  return editorkit::New(std::move(ctx), std::move(panel), std::move(options));
}

}  // namespace tessel::controls
