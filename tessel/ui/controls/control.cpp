/*
 * Keeps a cached description, value and text in step with one parameter by polling it in Update.
 * Clearing found_ and read_ makes the next Update that finds the parameter fetch all three again.
 */
#include "tessel/ui/controls/control.h"

#include <cmath>

#include "tessel/param/parameter.h"

namespace tessel::controls {

void ParameterControl::Attached(Context& ctx) {
  found_ = false;
  read_ = false;
  (void)Update(ctx);
}

void ParameterControl::Detached() {
  found_ = false;
  read_ = false;
}

bool ParameterControl::Update(Context& ctx) {
  const plugin::EditorParameters::Value v = ctx.Params.Normalized(id_);
  if (!v.Found) {
    // Gone (an instance that went away): shown no more, no input.
    const bool changed = found_;
    found_ = false;
    read_ = false;
    return changed;
  }
  bool changed = false;
  if (!found_) {
    info_ = ctx.Params.Describe(id_);
    found_ = true;
    changed = true;
  }
  // Without read_, a first value equal to value_, such as the initial 0, would leave text_ empty.
  if (!read_ || v.Normalized != value_) {
    value_ = v.Normalized;
    read_ = true;
    text_ = ctx.Params.Text(id_, value_);
    changed = true;
  }
  return changed;
}

bool ParameterControl::editable() const noexcept { return found_ && !(info_.Flags & param::IsReadOnly); }

// A StepCount of 4 gives 0.25 of the normalized range.
double ParameterControl::step() const noexcept { return info_.StepCount > 0 ? 1.0 / info_.StepCount : 0.01; }

void PaintFocus(draw::Canvas& c, const Style& s, draw::Rect r, double radius) {
  // Half the width is added so that a stroke centred on its path leaves FocusGap clear.
  const double g = s.FocusGap + s.FocusWidth / 2;
  c.StrokeRoundRect(r.Inset(-g), radius + g, {.Width = s.FocusWidth}, s.Focus);
}

}  // namespace tessel::controls
