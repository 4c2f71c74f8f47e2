#pragma once

// A knob: a parameter on a dial, with its name above and its value's text
// below.
//
// - Dragging up raises it by Range per logical unit of the pointer's
//   travel (Fine while Shift is held), following the pointer from where
//   the press began and clamped at the ends without drift; one gesture
//   from the press to the release.
// - A double click sets the parameter's default.
// - The wheel, and Up and Down while it has the focus, move it by one step
//   of a stepped parameter or 1 % of a continuous one, one gesture each.
// - A read-only parameter is shown and not moved.

#include "tessel/ui/controls/control.h"

namespace tessel::controls {

struct KnobOptions {
  // The name shown above the dial; empty: the parameter's name.
  std::string Label{};
  // Where the value's arc starts (normalized): 0 for a level, 0.5 for a
  // parameter whose middle is its rest (a balance).
  double Origin = 0;
  // Normalized change per logical unit of drag, and while Shift is held.
  double Range = 1.0 / 200;
  double Fine = 1.0 / 2000;
};

class Knob : public ParameterControl {
 public:
  Knob(uint32_t id, draw::Rect bounds, KnobOptions o = {});

  std::string_view Kind() const override { return "knob"; }
  void Paint(draw::Canvas& c, const Style& s, State state) override;
  bool Press(Context& ctx, const native::Event& e) override;
  bool Move(Context& ctx, const native::Event& e) override;
  void Release(Context& ctx, const native::Event& e) override;
  void Cancel(Context& ctx) override;
  bool Wheel(Context& ctx, const native::Event& e) override;
  bool Key(Context& ctx, native::Key k, uint8_t mods, bool down) override;

  // The dial's centre and the radius of its arc in the control's
  // coordinates, for a style (where the panel lays it out).
  draw::Point DialCentre(const Style& s) const;
  double DialRadius(const Style& s) const;

 private:
  bool dragging(const Context& ctx) const;
  KnobOptions o_;
};

}  // namespace tessel::controls
