#pragma once

// The contract between the framework and editor code: the capabilities a
// processor and its editor offer, and the context a new editor is given
// (parameter gestures, resize requests, timers, dirty marking).
//
// Everything here runs on the host's user-interface thread, the thread
// that calls the plug view and its timers.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "tessel/core/error.h"
#include "tessel/core/io.h"
#include "tessel/core/result.h"
#include "tessel/param/registry.h"

namespace tessel::plugin {

// The host's window system type, as VST 3 passes it ("X11EmbedWindowID"
// on Linux).
using EditorPlatform = std::string_view;

// A size in the host's pixels.
struct EditorSize {
  int32_t Width = 0;
  int32_t Height = 0;
  bool operator==(const EditorSize&) const = default;
};

// A key event from the host: a UTF-16 unit (0 when none), the VST 3 virtual
// key code and the VST 3 modifier bits.
struct EditorKey {
  uint16_t Character = 0;
  int16_t Code = 0;
  int16_t Modifiers = 0;
};

// What EditorParameters needs from the instance; the runtime provides it.
class EditorParameterAccess {
 public:
  virtual ~EditorParameterAccess() = default;
  // The processor's registry, or null when the instance is gone.
  virtual std::shared_ptr<param::Registry> Registry() const = 0;
  // Sets the value on the controller side of the instance.
  virtual Error SetParamNormalized(uint32_t id, double value) const = 0;
  // Tell the host's component handler (nothing without one).
  virtual void NotifyBeginEdit(uint32_t id) const = 0;
  virtual void NotifyPerformEdit(uint32_t id, double value) const = 0;
  virtual void NotifyEndEdit(uint32_t id) const = 0;
};

// The editor's gateway to the instance's parameters and to the host's
// component handler. Each operation first finds the parameter in the
// processor's registry; it is not found when there is no instance or no
// parameter with the ID.
class EditorParameters {
 public:
  EditorParameters() = default;
  explicit EditorParameters(std::shared_ptr<const EditorParameterAccess> access) : access_(std::move(access)) {}

  struct Value {
    double Normalized = 0;
    bool Found = false;
  };
  // The parameter's current normalized value; {0, false} when not found.
  Value Normalized(uint32_t id) const;
  // What a control shows of a parameter and how it moves it.
  struct Description {
    bool Found = false;
    std::string Name;
    double Default = 0;     // normalized
    int32_t StepCount = 0;  // 0: continuous
    uint32_t Flags = 0;     // param::CanAutomate, IsReadOnly, ...
  };
  // The parameter's name, default, steps and flags; Found false (and the
  // rest empty) when not found.
  Description Describe(uint32_t id) const;
  // The parameter's display text for a normalized value, as the host
  // shows it (the parameter's own formatter); empty when not found.
  std::string Text(uint32_t id, double normalized) const;
  // ErrInvalidArgument when not found; otherwise the host's beginEdit.
  Error BeginEdit(uint32_t id) const;
  // ErrInvalidArgument when not found or the value is NaN or infinite;
  // otherwise the value, clamped to 0..1, is set on the controller side and
  // then sent to the host's performEdit. When setting fails the host is
  // not told and the error is returned.
  Error PerformEdit(uint32_t id, double normalized) const;
  // ErrInvalidArgument when not found; otherwise the host's endEdit.
  Error EndEdit(uint32_t id) const;

 private:
  bool found(uint32_t id) const;
  std::shared_ptr<const EditorParameterAccess> access_;
};

using TickFunc = std::function<void()>;
using StopFunc = std::function<void()>;

// What a new editor is given. The bridge fills every function; a context
// built without one answers ErrNotImplemented for that operation.
struct EditorContext {
  EditorParameters Parameters;
  std::function<Error(EditorSize)> resize;
  std::function<Result<StopFunc>(std::chrono::nanoseconds, TickFunc)> startTimer;
  std::function<Error()> markDirty;

  // Asks the host for a new size; the editor is resized when the host
  // answers with onSize.
  Error RequestResize(EditorSize size) const;
  // Calls tick every interval on the host's run loop until the returned
  // function is called (calling it again does nothing).
  Result<StopFunc> StartTimer(std::chrono::nanoseconds interval, TickFunc tick) const;
  // Asks the host to treat the plug-in's state as changed.
  Error MarkDirty() const;
};

// Capabilities. A processor or an editor offers one by also deriving from
// it; the framework tests for it with dynamic_cast at the moment of use.

// The editor itself, created for each plug view.
class EditorView {
 public:
  virtual ~EditorView() = default;
  virtual bool SupportsPlatform(EditorPlatform platform) = 0;
  // Opens the editor inside the host's window `parent`.
  virtual Error Attach(EditorPlatform platform, uintptr_t parent) = 0;
  virtual void Remove() = 0;
  virtual EditorSize InitialSize() = 0;
  // The host gives the editor a new size.
  virtual Error Resize(EditorSize size) = 0;
};

// On a processor: it has an editor.
class EditorProvider {
 public:
  virtual ~EditorProvider() = default;
  // A new editor, or null for none.
  virtual std::unique_ptr<EditorView> CreateEditor(EditorContext context) = 0;
};

// On an editor: the host may resize it freely within what it accepts.
class ResizableEditor {
 public:
  virtual ~ResizableEditor() = default;
  virtual EditorSize ConstrainSize(EditorSize size) = 0;
};

// On an editor: it follows the host's content scale factor.
class ScalableEditor {
 public:
  virtual ~ScalableEditor() = default;
  virtual Error SetScaleFactor(float factor) = 0;
};

// On an editor: it takes focus, key and wheel calls from the host.
class EditorInput {
 public:
  virtual ~EditorInput() = default;
  virtual void OnFocus(bool focused) = 0;
  // Returns whether the key was handled.
  virtual bool OnKey(EditorKey key, bool down) = 0;
  virtual bool OnWheel(float distance) = 0;
};

// On a processor: the edit controller's own state, saved and loaded by the
// host beside the component state.
class EditorStateProvider {
 public:
  virtual ~EditorStateProvider() = default;
  virtual Error SaveEditorState(io::Writer& w) = 0;
  virtual Error LoadEditorState(io::Reader& r) = 0;
};

}  // namespace tessel::plugin
