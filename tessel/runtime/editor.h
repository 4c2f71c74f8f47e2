#pragma once

// The framework side of one plug view: it turns the host's view calls into
// calls on the editor, tracks whether the editor is attached, and owns the
// editor's timers on the host's run loop.
//
// Everything runs on the host's UI thread: the view calls, the timer ticks
// and the editor's calls on its context from inside them. Re-entrancy, not
// concurrency, is the hazard: the editor may start or stop timers and ask
// for a resize from inside any call, and the host may release the view from
// inside its own resizeView or from a call the editor makes. Every entry
// point holds the bridge (and with it the editor) for its whole call.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>

#include "tessel/core/error.h"
#include "tessel/core/result.h"
#include "tessel/plugin/editor.h"
#include "tessel/vst3/abi.h"

namespace tessel::runtime {

enum class editorAttachment { editorDetached, editorAttaching, editorAttached, editorRemoving };

// The rectangle at (left, top) with the size; fails for a width or height
// below 1, or when the right or bottom edge would pass 2147483647.
bool editorRect(int32_t left, int32_t top, plugin::EditorSize size, vst3::ViewRect& out) noexcept;
// The size of a rectangle; fails when a dimension does not fit in 32 bits.
// Zero and negative sizes pass.
bool editorSize(const vst3::ViewRect& r, plugin::EditorSize& out) noexcept;

// Milliseconds for a host timer: the interval rounded up to a whole
// millisecond (1 ns gives 1 ms).
uint64_t timerMilliseconds(std::chrono::nanoseconds interval) noexcept;

class editorViewBridge : public std::enable_shared_from_this<editorViewBridge> {
 public:
  editorViewBridge(uintptr_t component, void* native) noexcept : component_(component), native_(native) {}
  editorViewBridge(const editorViewBridge&) = delete;
  editorViewBridge& operator=(const editorViewBridge&) = delete;

  // The context for a new editor; its functions reach this bridge as long
  // as it lives.
  plugin::EditorContext newContext();
  void setView(std::unique_ptr<plugin::EditorView> view, const vst3::ViewRect& rect) noexcept {
    view_ = std::move(view);
    rect_ = rect;
  }

  plugin::EditorView& view() const noexcept { return *view_; }
  const vst3::ViewRect& rect() const noexcept { return rect_; }
  void setRect(const vst3::ViewRect& r) noexcept { rect_ = r; }
  // Host input reaches an attached editor that takes it.
  plugin::EditorInput* input() const noexcept;

  // Reports a host call on the view to the instance's observer.
  void trace(const char* method) const;
  // The result code of a view call: kResultOk, or kResultFalse once the
  // error is logged under the instance's product (componentWrapper::answer).
  vst3::tresult answer(const char* call, const Error& err) const noexcept;

  // The attachment state machine. attach answers why the editor is not
  // attached (a state that allows no attach, a platform the editor does not
  // take, or the editor's own error), remove whether it changed the state;
  // a fault in the editor is passed on after the state is put back
  // (detached, timers stopped). The editor is detached, with
  // no timer, by the time the bridge's last reference goes: destroy()
  // removes an attached editor, and an attach still running then removes
  // it as it ends; so the bridge needs no teardown of its own.
  Error attach(const char* platform, uintptr_t parent);
  bool remove();
  // The view record is being freed: no host service can be reached any
  // more, an attached editor is removed.
  void destroy();

  // The context's operations.
  Error requestResize(plugin::EditorSize size);
  Result<plugin::StopFunc> startTimer(std::chrono::nanoseconds interval, plugin::TickFunc tick);
  void stopTimers() noexcept;
  Error markDirty();

 private:
  // A running timer: stopping it stops the host timer and forgets its
  // tick handle.
  struct editorTimer {
    plugin::StopFunc stop;
  };
  void stopTimer(uint64_t key) noexcept;
  // Back to detached on leaving a scope, with every timer stopped, unless
  // `b` was cleared.
  struct detachOnExit {
    editorViewBridge* b;
    ~detachOnExit() {
      if (!b) return;
      b->stopTimers();
      b->attachment_ = editorAttachment::editorDetached;
    }
  };

  uintptr_t component_;  // the instance's handle, for tracing and dirty marking
  void* native_;         // the PlugView record; null once the view is being destroyed
  std::unique_ptr<plugin::EditorView> view_;
  vst3::ViewRect rect_{};
  editorAttachment attachment_ = editorAttachment::editorDetached;
  std::map<uint64_t, editorTimer> timers_;
  uint64_t nextTimer_ = 1;
};

}  // namespace tessel::runtime
