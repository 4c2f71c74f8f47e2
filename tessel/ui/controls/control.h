#pragma once

// What every control is to the panel that holds it: a place in the panel
// (Bounds, in the panel's logical units), a look it paints, and the input
// it takes. The panel (panel.h) routes pointer events to the control under
// the pointer, holds the pointer for the control a press began on until
// the release, gives keys to the control with the keyboard focus and calls
// Update on every tick, repainting when a control says it changed.
//
// A control paints and takes events in its own coordinates: (0, 0) is the
// top left of its Bounds.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tessel/plugin/editor.h"
#include "tessel/ui/controls/style.h"
#include "tessel/ui/draw/canvas.h"
#include "tessel/ui/editorkit/kit.h"
#include "tessel/ui/native/event.h"

namespace tessel::controls {

// What a control may use while it handles an event or a tick: the kit
// (pointer grabs, drags), the editor's parameters, the panel's one edit
// gesture (tracked by the kit, so a lost grab or focus ends it) and the
// time since the last tick.
struct Context {
  editorkit::Kit& Kit;
  editorkit::Params& Params;
  editorkit::ParamDrag& Drag;
  // Seconds since the last tick; 0 outside ticks.
  double Seconds = 0;
};

// How the panel shows a control now.
struct State {
  bool Hover = false;    // the pointer is over it (and no other control holds the pointer)
  bool Pressed = false;  // a press on it holds the pointer
  bool Focus = false;    // it has the keyboard focus and keys are in use
};

class Control {
 public:
  explicit Control(draw::Rect bounds) : bounds_(bounds) {}
  virtual ~Control() = default;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  const draw::Rect& Bounds() const noexcept { return bounds_; }
  void SetBounds(draw::Rect r) noexcept { bounds_ = r; }

  // What the control is, for messages ("knob").
  virtual std::string_view Kind() const = 0;
  // The parameter it shows and edits, if any: the panel checks it exists
  // when the editor is made.
  virtual std::optional<uint32_t> Parameter() const { return std::nullopt; }
  // Whether it takes input at all (a label does not).
  virtual bool Interactive() const { return false; }
  // Whether it can be used now: one whose parameter is gone is not. The
  // panel neither paints nor routes input to a control that is not.
  virtual bool Usable() const { return true; }
  // Whether Tab stops on it.
  virtual bool Focusable() const { return false; }
  // Whether the point (own coordinates) is on it: its bounds.
  virtual bool Hit(draw::Point p) const { return p.X >= 0 && p.Y >= 0 && p.X < bounds_.W && p.Y < bounds_.H; }

  // The view attached (follow what is shown now) and was removed.
  virtual void Attached(Context&) {}
  virtual void Detached() {}
  // On every tick and after every event: follow the parameter or the feed.
  // True when the control must be painted again.
  virtual bool Update(Context&) { return false; }
  virtual void Paint(draw::Canvas& c, const Style& s, State state) = 0;

  // A left-button press on it; true when it takes the press, and with it
  // the pointer's motion and release. Clicks is 2 for a double click.
  virtual bool Press(Context&, const native::Event&) { return false; }
  // The pointer moved while its press holds it; true to be painted again.
  virtual bool Move(Context&, const native::Event&) { return false; }
  virtual void Release(Context&, const native::Event&) {}
  // The press ended without a release (the pointer grab or the keyboard
  // focus was lost, the view removed).
  virtual void Cancel(Context&) {}
  // Wheel steps over it; true when used.
  virtual bool Wheel(Context&, const native::Event&) { return false; }
  // A key while it has the focus; true when used (an unused key goes back
  // to the host).
  virtual bool Key(Context&, native::Key, uint8_t /*mods*/, bool /*down*/) { return false; }

 private:
  draw::Rect bounds_;
};

// A control that shows one parameter: it follows the parameter's value and
// display text through the editor's parameters, and takes no input while
// the parameter cannot be found.
class ParameterControl : public Control {
 public:
  ParameterControl(uint32_t id, draw::Rect bounds, std::string label)
      : Control(bounds), id_(id), label_(std::move(label)) {}

  std::optional<uint32_t> Parameter() const override { return id_; }
  bool Interactive() const override { return true; }
  bool Usable() const override { return found_; }
  bool Focusable() const override { return found_ && editable(); }
  void Attached(Context& ctx) override;
  void Detached() override;
  bool Update(Context& ctx) override;

  uint32_t ID() const noexcept { return id_; }
  // The normalized value and its text as last read (0 and empty before).
  double Value() const noexcept { return value_; }
  const std::string& Text() const noexcept { return text_; }
  // The label given, or the parameter's name.
  const std::string& Label() const noexcept { return label_.empty() ? info_.Name : label_; }
  const plugin::EditorParameters::Description& Description() const noexcept { return info_; }

 protected:
  // Found and not read-only.
  bool editable() const noexcept;
  // The change of a wheel step or an arrow key: one step of a stepped
  // parameter, 1 % of a continuous one.
  double step() const noexcept;

 private:
  uint32_t id_;
  std::string label_;
  bool found_ = false;
  double value_ = 0;
  bool read_ = false;
  std::string text_;
  plugin::EditorParameters::Description info_;
};

// The keyboard focus ring around a control's bounds, in its coordinates.
void PaintFocus(draw::Canvas& c, const Style& s, draw::Rect r, double radius);

}  // namespace tessel::controls
