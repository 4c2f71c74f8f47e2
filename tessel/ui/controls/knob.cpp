#include "tessel/ui/controls/knob.h"

#include <algorithm>
#include <cmath>

namespace tessel::controls {

namespace {

// The name's line and the value's line, above and below the dial.
double labelHeight(const Style& s) { return s.LabelSize * 1.5; }
double valueHeight(const Style& s) { return s.ValueSize * 1.6; }

}  // namespace

Knob::Knob(uint32_t id, draw::Rect bounds, KnobOptions o)
    : ParameterControl(id, bounds, std::move(o.Label)), o_(std::move(o)) {}

draw::Point Knob::DialCentre(const Style& s) const {
  const double top = labelHeight(s), bottom = Bounds().H - valueHeight(s);
  return {Bounds().W / 2, (top + bottom) / 2};
}

double Knob::DialRadius(const Style& s) const {
  const double h = Bounds().H - labelHeight(s) - valueHeight(s);
  return std::min(Bounds().W, h) / 2 - s.TrackWidth / 2 - 1;
}

void Knob::Paint(draw::Canvas& c, const Style& s, State state) {
  const double w = Bounds().W;
  c.Text({s.Regular, s.LabelSize, s.LabelText}, Label(), {0, 0, w, labelHeight(s)}, draw::Align::Center,
         draw::VAlign::Middle);
  c.Text({s.Bold, s.ValueSize, s.ValueText}, Text(), {0, Bounds().H - valueHeight(s), w, valueHeight(s)},
         draw::Align::Center, draw::VAlign::Middle);
  const double r = DialRadius(s);
  if (r <= 0) return;
  const draw::Point at = DialCentre(s);
  // The travel is centred on the top: a 270° knob runs from the bottom
  // left (135°, clockwise from +x on the screen) to the bottom right.
  const double travel = draw::Radians(std::clamp(s.KnobTravel, 10.0, 360.0));
  const double from = draw::Radians(270) - travel / 2;
  const double v = std::clamp(Value(), 0.0, 1.0), origin = std::clamp(o_.Origin, 0.0, 1.0);
  const draw::Stroke track{.Width = s.TrackWidth, .Cap = draw::Cap::Round};
  c.Arc(at, r, from, from + travel, track, s.Track);
  c.Arc(at, r, from + travel * origin, from + travel * v, track, s.Value);

  const double body = r * std::clamp(s.KnobSize, 0.0, 1.0) - s.TrackWidth / 2;
  const double a = from + travel * v;
  if (body > 1) {
    const draw::Gradient lit = draw::Gradient::Radial({at.X - body * 0.35, at.Y - body * 0.45}, 0, at, body * 1.15)
                                   .Stop(0, s.KnobBodyLight)
                                   .Stop(1, s.KnobBody);
    c.FillCircle(at, body, lit);
    c.StrokeCircle(at, body, {.Width = 1}, s.KnobEdge);
    if (state.Hover || state.Pressed) c.FillCircle(at, body, state.Pressed ? s.Press : s.Hover);
    c.Line({at.X + std::cos(a) * body * 0.3, at.Y + std::sin(a) * body * 0.3},
           {at.X + std::cos(a) * body * 0.85, at.Y + std::sin(a) * body * 0.85},
           {.Width = std::max(1.5, s.TrackWidth * 0.6), .Cap = draw::Cap::Round}, s.Pointer);
  } else {
    // No body: the value's end carries the pointer as a dot on the arc.
    c.FillCircle({at.X + std::cos(a) * r, at.Y + std::sin(a) * r}, s.TrackWidth, s.Pointer);
    if (state.Hover || state.Pressed) c.FillCircle(at, r, state.Pressed ? s.Press : s.Hover);
  }
  if (state.Focus) PaintFocus(c, s, {0, 0, w, Bounds().H}, s.Corner);
}

bool Knob::dragging(const Context& ctx) const { return ctx.Drag.Active() && ctx.Drag.ID() == ID(); }

bool Knob::Press(Context& ctx, const native::Event& e) {
  if (!editable()) return false;
  if (e.Clicks == 2) {
    // The first press of the double click began (and its release ended) a
    // drag that moved nothing; this one is a gesture of its own.
    (void)ctx.Drag.Write(ID(), Description().Default);
    return true;
  }
  ctx.Drag.Range = o_.Range;
  ctx.Drag.Fine = o_.Fine;
  ctx.Drag.Horizontal = false;
  return !ctx.Kit.BeginDrag(ctx.Drag, ID(), e);
}

bool Knob::Move(Context& ctx, const native::Event& e) {
  if (!dragging(ctx)) return false;
  ctx.Drag.Move(e);
  return false;  // the value's change shows through Update
}

void Knob::Release(Context& ctx, const native::Event&) {
  if (dragging(ctx)) ctx.Kit.EndDrag(ctx.Drag);
}

void Knob::Cancel(Context& ctx) {
  if (dragging(ctx)) ctx.Kit.EndDrag(ctx.Drag);
}

bool Knob::Wheel(Context& ctx, const native::Event& e) {
  if (!editable() || e.WheelY == 0 || !std::isfinite(e.WheelY)) return false;
  (void)ctx.Drag.Step(ID(), step() * e.WheelY);
  return true;
}

bool Knob::Key(Context& ctx, native::Key k, uint8_t, bool down) {
  if (!editable() || (k != native::KeyUp && k != native::KeyDown)) return false;
  if (down) (void)ctx.Drag.Step(ID(), k == native::KeyUp ? step() : -step());
  return true;
}

}  // namespace tessel::controls
