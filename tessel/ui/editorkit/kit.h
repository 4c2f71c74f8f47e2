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
// Everything runs on the host's UI thread. Re-entrancy is the hazard: the
// content, the host and the native pump may remove the view from inside
// any call. A generation counter changes on every attach and removal; each
// step that calls out re-checks it and abandons the rest of its work when
// it moved.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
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
  // Size the frame by the window's backing size instead of its size.
  bool BackingResolution = false;
  // Size the frame by the content's logical size at any scale; the window
  // scales it to its own size by nearest neighbour as it presents it. For
  // artwork drawn at one size, which would otherwise be scaled into the
  // frame only to be converted again, pixel by pixel, when presented.
  bool LogicalFrame = false;
};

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

// One parameter edit gesture: Begin sends BeginEdit, Set a PerformEdit,
// End the EndEdit. A gesture the kit tracks is ended for the content when
// focus or the pointer grab is lost and when the view is removed.
class ParamDrag {
 public:
  std::shared_ptr<editorkit::Params> Params;

  // Ends an open gesture first; "editorkit: unknown parameter" when the
  // parameter does not exist; BeginEdit's error leaves no gesture open.
  Error Begin(uint32_t id);
  // Clamped to 0..1; nothing without an open gesture or Params, or for
  // NaN. The host's answer is not reported.
  void Set(double normalized);
  // Closes an open gesture, telling Params when it is still set.
  void End();
  bool Active() const noexcept { return active_; }
  double Value() const noexcept { return value_; }

 private:
  friend class view;
  uint32_t id_ = 0;
  bool active_ = false;
  double value_ = 0;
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
