#pragma once

// The editor kit: a complete editor view for the plug-view bridge made from
// a small content contract (a logical size, a paint routine and an event
// handler). The kit opens the native window inside the host's parent,
// runs a host timer that pumps native events and repaints, converts
// pointer positions from window pixels to the content's logical units,
// keeps and sizes the frame image, applies the host's scale factors and
// size requests, forwards host keys and wheel, and ends parameter gestures
// that would otherwise stay open when focus is lost or the view goes away.
//
// Sizes. A fixed-size editor has the content's logical size times the
// host's scale factor. A resizable one (Options.Constrain set) takes the
// sizes the host offers within what Constrain answers (in the host's
// pixels, or in logical units with Options.ConstrainLogical; a host that
// calls onSize with a size it never asked about gets
// that size, as the host's window has it); its content learns
// the new size from the next Frame it paints: Logical is the content's
// LogicalSize() and ScaleX, ScaleY the window pixels per logical unit at
// the window's size, and pointer positions keep arriving in logical
// units. A content with a fixed LogicalSize thus zooms with the window
// (AspectRange keeps ScaleX equal to ScaleY); one that would rather use
// the room returns another LogicalSize and invalidates: the kit asks for
// it at every paint and every pointer event.
//
// Pointer gestures. A content drags a parameter with a ParamDrag:
//   on EventPointerDown in the control: kit.BeginDrag(drag, id, e)
//   on EventPointerMove while drag.Active(): drag.Move(e)
//   on EventPointerUp: kit.EndDrag(drag)
// The pointer is grabbed for the drag, and a lost grab (reported by
// windows with Options.Input set), a lost focus or the view's removal
// ends the gesture for the content. A press's Clicks is
// 2 for the second press of a double click (native::doubleClickMs,
// native::doubleClickDistance); wheel events arrive at the pointer's
// logical position with WheelX and WheelY in steps, from the window and
// from the host's onWheel alike. ParamDrag::Write and Step make the whole
// gesture of a click, a double click to a value, a wheel step or a key.
//
// Everything runs on the host's UI thread. Re-entrancy is the hazard: the
// content, the host and the native pump may remove the view from inside
// any call. A generation counter changes on every attach and removal; each
// step that calls out re-checks it and abandons the rest of its work when
// it moved.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tessel/core/error.h"
#include "tessel/plugin/editor.h"
#include "tessel/ui/image/image.h"
#include "tessel/ui/native/event.h"
#include "tessel/ui/native/window.h"

namespace tessel::editorkit {

inline constexpr std::chrono::nanoseconds defaultTick = std::chrono::milliseconds(16);
inline constexpr double defaultMaxScale = 8;
inline constexpr int pumpBatch = 256;

struct Options {
  // Platforms the editor accepts; empty: every platform the native layer
  // supports.
  std::vector<std::string> Platforms{};
  std::string Title{};
  native::InputMask Input = 0;
  // Timer period; zero or negative gives defaultTick.
  std::chrono::nanoseconds Tick{0};
  // Whether host scale factors other than 1 are accepted, and their range
  // (zero or negative: 0.5 and defaultMaxScale).
  bool Scalable = false;
  double MinScale = 0;
  double MaxScale = 0;
  // When set the editor is freely resizable and this constrains the sizes
  // the host offers; when null the editor has a fixed size.
  std::function<plugin::EditorSize(plugin::EditorSize)> Constrain{};
  // Constrain takes and answers sizes in logical units instead of the
  // host's pixels: the kit divides the size the host offers by the content
  // scale (SetScaleFactor's), constrains that, and multiplies the answer
  // back (a size the constraint takes as it is stays as the host offered
  // it). A range of sizes then grows with the host's scale:
  // AspectRange({360, 180}, {1440, 720}) at scale 2 takes 720 × 360 to
  // 2880 × 1440 window pixels.
  bool ConstrainLogical = false;
  // Size the frame by the window's backing size instead of its size.
  bool BackingResolution = false;
  // Size the frame by the content's logical size at any scale; the window
  // scales it to its own size by nearest neighbour as it presents it. For
  // artwork drawn at one size, which would otherwise be scaled into the
  // frame only to be converted again, pixel by pixel, when presented.
  bool LogicalFrame = false;
  // What the window shows beyond the frame when the host makes it larger
  // than the editor's size (Ardour's plug-in window is as wide as its
  // toolbar, and its socket sizes the editor's window to it), and before
  // the first paint. Unset: after each paint, the colour of the frame's
  // bottom-right pixel, which is the background of a panel with a plain
  // one; a content whose edge is drawn otherwise names its background here.
  std::optional<image::Color> Background{};
};

// A constraint for Options.Constrain: sizes from min to max at min's
// aspect ratio (max is lowered to the largest size of that ratio within
// it). An offered size becomes the size of that ratio with the same area,
// within the range, so a host's window follows a drag of its corner or of
// either edge, growing or shrinking; a size of the ratio stays as it is.
std::function<plugin::EditorSize(plugin::EditorSize)> AspectRange(plugin::EditorSize min, plugin::EditorSize max);

// The image the content paints: frame pixels, the content's logical size
// at paint time and the frame pixels per logical unit.
struct Frame {
  image::RGBA RGBA;
  plugin::EditorSize Logical;
  double ScaleX = 0;
  double ScaleY = 0;
};

class Kit;

// Where parameter gestures go; the context's EditorParameters behind it.
class Params {
 public:
  virtual ~Params() = default;
  virtual Error BeginEdit(uint32_t id) = 0;
  virtual Error EndEdit(uint32_t id) = 0;
  virtual plugin::EditorParameters::Value Normalized(uint32_t id) = 0;
  virtual Error PerformEdit(uint32_t id, double value) = 0;
  // The parameter's name, default, steps and flags, and its display text
  // for a value (what controls show). The context's parameters answer them
  // from the instance; a Params that does not know them describes only
  // whether the parameter is there (Normalized's Found) and has no text.
  virtual plugin::EditorParameters::Description Describe(uint32_t id);
  virtual std::string Text(uint32_t id, double normalized);
};

// What a product implements.
class Content {
 public:
  virtual ~Content() = default;
  // Positions are in logical units. True: the event was used.
  virtual bool Event(Kit& kit, const native::Event& e) = 0;
  virtual plugin::EditorSize LogicalSize() = 0;
  // Must paint every pixel: a frame image of the right size is reused
  // without clearing.
  virtual void Paint(Frame& frame) = 0;
};

// Optional capabilities of a content object.
class Attacher {
 public:
  virtual ~Attacher() = default;
  virtual void Attached(Kit& kit) = 0;
  virtual void Detached(Kit& kit) = 0;
};
class Ticker {
 public:
  virtual ~Ticker() = default;
  virtual void Tick(Kit& kit) = 0;
};
class HostKeys {
 public:
  virtual ~HostKeys() = default;
  // Key calls from the host (not from the window); true when handled.
  virtual bool HostKey(Kit& kit, plugin::EditorKey key, bool down) = 0;
};

// One parameter edit gesture: Begin sends BeginEdit, each new value a
// PerformEdit, End the EndEdit. A gesture the kit tracks is ended for the
// content when focus or the pointer grab is lost and when the view is
// removed.
//
// Dragging: Begin takes the pointer's position (logical units), and each
// Move sets the value from the value at the start and the pointer's travel
// since: Range per logical unit along the axis (one window pixel at scale
// 1), Fine per unit while fine (Shift held), up or right raising it. The
// value follows the pointer from where the drag started, not from where
// the pointer is; past an end it stays clamped and comes back exactly when
// the pointer does. Switching between fine and normal (and a Set) takes
// the value and the position of that moment as the new start, so the
// value never jumps.
class ParamDrag {
 public:
  std::shared_ptr<editorkit::Params> Params;
  // Normalized change per logical unit: the whole range in 200 units, or
  // in 2000 when fine.
  double Range = 1.0 / 200;
  double Fine = 1.0 / 2000;
  // The axis followed: x when set, otherwise y (upward).
  bool Horizontal = false;

  // Ends an open gesture first; "editorkit: unknown parameter" when the
  // parameter does not exist; BeginEdit's error leaves no gesture open.
  // (x, y) is the pointer's position, where the drag starts.
  Error Begin(uint32_t id, double x, double y);
  // The pointer is at (x, y): a PerformEdit when the value changes.
  // Nothing without an open gesture or for a position that is not finite.
  void Move(double x, double y, bool fine);
  // The same for a pointer event: its position, fine while Shift is held.
  void Move(const native::Event& e);
  // Clamped to 0..1; nothing without an open gesture or Params, or for
  // NaN. The host's answer is not reported.
  void Set(double normalized);
  // Closes an open gesture, telling Params when it is still set.
  void End();
  // A whole gesture to the value: BeginEdit, PerformEdit, EndEdit (an
  // open gesture of another parameter is ended first; during one of this
  // parameter the value is Set in it). Begin's errors, or "editorkit:
  // invalid value" for NaN.
  Error Write(uint32_t id, double normalized);
  // Write of the value now (the gesture's while one of this parameter is
  // open) plus delta: a wheel step, a key.
  Error Step(uint32_t id, double delta);

  bool Active() const noexcept { return active_; }
  double Value() const noexcept { return value_; }
  // The parameter of the last gesture.
  uint32_t ID() const noexcept { return id_; }

 private:
  double axis(double x, double y) const noexcept { return Horizontal ? x : -y; }

  uint32_t id_ = 0;
  bool active_ = false;
  double value_ = 0;
  // The start: the pointer along the axis and the value there, and
  // whether it was fine.
  double last_ = 0;
  double from_ = 0;
  bool fine_ = false;
  // The pointer along the axis at the last Move.
  double at_ = 0;
};

class view;

// The content's handle on its view.
class Kit {
 public:
  // The native window; null while detached.
  std::shared_ptr<native::Window> Window() const;
  std::shared_ptr<editorkit::Params> Parameters() const;
  // Adds the gesture to those ended on focus loss, capture loss and
  // removal (once; it must outlive the view or be tracked no more).
  void Track(ParamDrag& d);
  // Grabs the pointer for the window; false when detached or refused.
  bool Capture();
  void ReleaseCapture();
  // Begins a pointer drag of the parameter at the event's position: tracks
  // the gesture, grabs the pointer and begins it. "editorkit: the editor is
  // not attached", "editorkit: pointer grab refused" or Begin's error
  // leave no gesture open and no grab.
  Error BeginDrag(ParamDrag& d, uint32_t id, const native::Event& e);
  // Ends the drag and releases the grab.
  void EndDrag(ParamDrag& d);
  // The view repaints at the end of the current event, tick, resize or
  // host key call.
  void Invalidate();

 private:
  friend class view;
  explicit Kit(view* v) noexcept : v_(v) {}
  view* v_;
};

// A new editor view for the bridge. The view implements EditorView,
// EditorInput and ScalableEditor, and ResizableEditor when
// options.Constrain is set.
std::unique_ptr<plugin::EditorView> New(plugin::EditorContext ctx, std::shared_ptr<Content> content,
                                        Options options);

// The options with their defaults applied.
Options WithDefaults(Options options);

}  // namespace tessel::editorkit
