#pragma once

// A switch: a button with a light that shows an on/off parameter (on at
// 0.5 and above). A click (press and release on it) writes the opposite of
// the parameter's value at that moment, as one gesture; so does Return
// while it has the focus. A press that leaves the switch before its
// release does nothing.

#include "tessel/ui/controls/control.h"

namespace tessel::controls {

struct SwitchOptions {
  // The text on the switch; empty: the parameter's name.
  std::string Label{};
};

class Switch : public ParameterControl {
 public:
  Switch(uint32_t id, draw::Rect bounds, SwitchOptions o = {});

  std::string_view Kind() const override { return "switch"; }
  void Paint(draw::Canvas& c, const Style& s, State state) override;
  bool Press(Context& ctx, const native::Event& e) override;
  bool Move(Context& ctx, const native::Event& e) override;
  void Release(Context& ctx, const native::Event& e) override;
  void Cancel(Context& ctx) override;
  bool Key(Context& ctx, native::Key k, uint8_t mods, bool down) override;

  bool On() const noexcept { return Value() >= 0.5; }

 private:
  void toggle(Context& ctx);
  bool pressed_ = false;
  bool inside_ = false;
};

}  // namespace tessel::controls
