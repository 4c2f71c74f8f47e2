/*
 * Draws an on/off parameter as a lit button and turns clicks and Return into writes of its value.
 * Press takes the pointer capture, Move tracks whether the pointer is still over the switch, and
 * Release or Cancel ends the press. Nothing here stores the on/off state: Paint reads it through
 * On(), and toggle() asks for it again before writing.
 */
#include "tessel/ui/controls/switch.h"

#include <algorithm>

namespace tessel::controls {

Switch::Switch(uint32_t id, draw::Rect bounds, SwitchOptions o) : ParameterControl(id, bounds, std::move(o.Label)) {}

void Switch::Paint(draw::Canvas& c, const Style& s, State state) {
  const draw::Rect r{0, 0, Bounds().W, Bounds().H};
  const bool on = On();
  const draw::Rect body = r.Inset(0.5);
  c.FillRoundRect(body, s.Corner, on ? s.SwitchOn : s.SwitchOff);
  // The pressed shade goes away while a held pointer is outside, showing that a release there does
  // nothing.
  if (state.Pressed && inside_) {
    c.FillRoundRect(body, s.Corner, s.Press);
  } else if (state.Hover) {
    c.FillRoundRect(body, s.Corner, s.Hover);
  }
  c.StrokeRoundRect(body, s.Corner, {.Width = 1}, s.SwitchEdge);
  // The light and the text beside it, centred together; the text is
  // elided when the two do not fit.
  const double light = std::clamp(r.H * 0.11, 2.0, 5.0);
  const double gap = light + 1.5;
  const double margin = std::min(5.0, r.W / 10);
  const double room = std::max(0.0, r.W - 2 * margin - 2 * light - gap);
  const double text = std::min(room, s.Regular.Measure(s.LabelSize, Label()).Advance);
  // For an 80 by 24 switch with text 30 wide, light is 2.64 and gap 4.14, so the group is 39.42
  // wide and the light's centre lies at 22.93. The margin takes over when the text fills the room.
  const double lx = std::max(margin, (r.W - (2 * light + gap + text)) / 2) + light;
  c.FillCircle({lx, r.H / 2}, light, on ? s.LightOn : s.LightOff);
  if (on) c.FillCircle({lx, r.H / 2}, light * 2, draw::WithAlpha(s.LightOn, 0.18));
  c.Text({s.Regular, s.LabelSize, on ? s.SwitchTextOn : s.SwitchText}, Label(), {lx + light + gap, 0, room, r.H},
         draw::Align::Left, draw::VAlign::Middle);
  if (state.Focus) PaintFocus(c, s, r, s.Corner);
}

bool Switch::Press(Context& ctx, const native::Event&) {
  if (!editable() || !ctx.Kit.Capture()) return false;
  pressed_ = inside_ = true;
  return true;
}

bool Switch::Move(Context&, const native::Event& e) {
  const bool in = Hit({e.X, e.Y});
  // True asks for a repaint, so only crossing the edge reports a change.
  if (in == inside_) return false;
  inside_ = in;
  return true;
}

void Switch::Release(Context& ctx, const native::Event& e) {
  // The flag is read before it is cleared, since toggle() depends on it.
  const bool was = pressed_;
  pressed_ = inside_ = false;
  ctx.Kit.ReleaseCapture();
  if (was && Hit({e.X, e.Y})) toggle(ctx);
}

void Switch::Cancel(Context& ctx) {
  if (!pressed_) return;
  pressed_ = inside_ = false;
  ctx.Kit.ReleaseCapture();
}

bool Switch::Key(Context& ctx, native::Key k, uint8_t, bool down) {
  if (!editable() || k != native::KeyEnter) return false;
  if (down) toggle(ctx);
  return true;
}

void Switch::toggle(Context& ctx) {
  // The value now, not the one shown: an edit from elsewhere since the
  // last tick is not undone.
  const plugin::EditorParameters::Value v = ctx.Params.Normalized(ID());
  if (v.Found) (void)ctx.Drag.Write(ID(), v.Normalized >= 0.5 ? 0.0 : 1.0);
}

}  // namespace tessel::controls
