#include "tessel/runtime/editor.h"

#include <limits>
#include <vector>

#include "tessel/core/format.h"
#include "tessel/runtime/component_impl.h"
#include "tessel/runtime/guard.h"
#include "tessel/runtime/handles.h"
#include "tessel/runtime/services.h"
#include "tessel/runtime/table.h"
#include "tessel/runtime/wrapper.h"
#include "tessel/ui/uitimer/uitimer.h"
#include "tessel/vst3/errors.h"

namespace tessel::runtime {

using plugin::EditorSize;

bool editorRect(int32_t left, int32_t top, EditorSize size, vst3::ViewRect& out) noexcept {
  if (size.Width < 1 || size.Height < 1) return false;
  const int64_t right = int64_t{left} + size.Width, bottom = int64_t{top} + size.Height;
  constexpr int64_t top32 = std::numeric_limits<int32_t>::max();
  if (right > top32 || bottom > top32) return false;
  out = {left, top, static_cast<int32_t>(right), static_cast<int32_t>(bottom)};
  return true;
}

bool editorSize(const vst3::ViewRect& r, EditorSize& out) noexcept {
  const int64_t w = int64_t{r.right} - r.left, h = int64_t{r.bottom} - r.top;
  constexpr int64_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
  if (w < lo || w > hi || h < lo || h > hi) return false;
  out = {static_cast<int32_t>(w), static_cast<int32_t>(h)};
  return true;
}

uint64_t timerMilliseconds(std::chrono::nanoseconds interval) noexcept {
  const int64_t ns = interval.count();
  if (ns <= 0) return 0;
  return static_cast<uint64_t>(ns / 1'000'000 + (ns % 1'000'000 != 0 ? 1 : 0));
}

namespace {

// The editor's gateway to its instance: every call finds the instance by
// its handle again, so an editor that outlives its instance (it cannot,
// while the view holds the owner, but a stray copy of its context could)
// finds nothing instead of freed memory.
class instanceParameters final : public plugin::EditorParameterAccess {
 public:
  explicit instanceParameters(uintptr_t handle) noexcept : handle_(handle) {}

  std::shared_ptr<param::Registry> Registry() const override {
    ComponentRef c = getComponent(handle_);
    componentImpl* impl = c ? c->impl() : nullptr;
    return impl ? impl->parameterRegistry() : nullptr;
  }
  Error SetParamNormalized(uint32_t id, double value) const override {
    ComponentRef c = getComponent(handle_);
    if (!c) return vst3::ErrInvalidArgument;
    return c->component->SetParamNormalized(id, value);
  }
  void NotifyBeginEdit(uint32_t id) const override {
    if (ComponentRef c = getComponent(handle_)) c->notifyParamBeginEdit(id);
  }
  void NotifyPerformEdit(uint32_t id, double value) const override {
    if (ComponentRef c = getComponent(handle_)) c->notifyParamPerformEdit(id, value);
  }
  void NotifyEndEdit(uint32_t id) const override {
    if (ComponentRef c = getComponent(handle_)) c->notifyParamEndEdit(id);
  }

 private:
  uintptr_t handle_;
};

}  // namespace

plugin::EditorContext editorViewBridge::newContext() {
  plugin::EditorContext ctx;
  ctx.Parameters = plugin::EditorParameters(std::make_shared<instanceParameters>(component_));
  std::weak_ptr<editorViewBridge> self = weak_from_this();
  ctx.resize = [self](EditorSize size) -> Error {
    auto b = self.lock();
    return b ? b->requestResize(size) : Error(vst3::ErrNotImplemented);
  };
  ctx.startTimer = [self](std::chrono::nanoseconds interval, plugin::TickFunc tick) -> Result<plugin::StopFunc> {
    auto b = self.lock();
    if (!b) return Unexpected(vst3::ErrNotImplemented);
    return b->startTimer(interval, std::move(tick));
  };
  ctx.markDirty = [self]() -> Error {
    auto b = self.lock();
    return b ? b->markDirty() : Error(vst3::ErrNotImplemented);
  };
  return ctx;
}

plugin::EditorInput* editorViewBridge::input() const noexcept {
  if (attachment_ != editorAttachment::editorAttached) return nullptr;
  return dynamic_cast<plugin::EditorInput*>(view_.get());
}

void editorViewBridge::trace(const char* method) const {
  ComponentRef c = getComponent(component_);
  if (c) c->traceHostCall(method, 0);
}

vst3::tresult editorViewBridge::answer(const char* call, const Error& err) const noexcept {
  if (!err) return vst3::kResultOk;
  ComponentRef c = getComponent(component_);
  if (c) return c->answer(call, err);
  logCallError({}, call, err);
  return vst3::kResultFalse;
}

Error editorViewBridge::attach(const char* platform, uintptr_t parent) {
  if (attachment_ != editorAttachment::editorDetached) return Error::New("view: the editor is not detached");
  if (!view_->SupportsPlatform(platform)) return Errorf("view: platform %q not supported", platform);
  // Nothing else moves the state while the editor attaches: an attach or a
  // removal from inside it is refused. A failed or faulting attach goes back
  // to detached, with the timers it started stopped.
  attachment_ = editorAttachment::editorAttaching;
  detachOnExit undo{this};
  if (Error err = view_->Attach(platform, parent)) return err;
  undo.b = nullptr;
  attachment_ = editorAttachment::editorAttached;
  // The host released the view while the editor was attaching: nothing
  // will ever remove it, so it goes now.
  if (!native_) remove();
  return {};
}

bool editorViewBridge::remove() {
  if (attachment_ != editorAttachment::editorAttached) return false;
  attachment_ = editorAttachment::editorRemoving;
  detachOnExit detached{this};  // even when the editor faults
  stopTimers();
  view_->Remove();
  return true;
}

void editorViewBridge::destroy() {
  native_ = nullptr;
  remove();
}

Error editorViewBridge::requestResize(EditorSize size) {
  if (!native_) return vst3::ErrNotImplemented;
  vst3::ViewRect r;
  if (!editorRect(rect_.left, rect_.top, size, r)) return vst3::ErrInvalidArgument;
  // The stored rectangle changes when the host answers with onSize.
  const vst3::tresult res = requestPlugViewResize(native_, &r);
  if (res == vst3::kResultOk) return {};
  return Errorf("host resizeView returned %d", res);
}

Result<plugin::StopFunc> editorViewBridge::startTimer(std::chrono::nanoseconds interval, plugin::TickFunc tick) {
  if (!tick || interval.count() <= 0) return Unexpected(vst3::ErrInvalidArgument);
  if (!native_ || (attachment_ != editorAttachment::editorAttaching &&
                   attachment_ != editorAttachment::editorAttached)) {
    return Unexpected(vst3::ErrNotImplemented);
  }
  auto entry = std::make_shared<tickEntry>(tickEntry{std::move(tick), weak_from_this()});
  const uintptr_t tickHandle = newTickHandle(entry);
  plugin::StopFunc stop;
  if (void* timer = startPlugViewTimer(native_, tickHandle, timerMilliseconds(interval))) {
    stop = [timer, tickHandle] {
      stopPlugViewTimer(timer);
      deleteHandle(tickHandle);
    };
  } else {
    deleteHandle(tickHandle);
    // Without the host's run loop the platform's own timer service is the
    // fallback; Linux has none, so the editor gets no timer.
    Result<plugin::StopFunc> fallback = uitimer::Start(interval, entry->tick);
    if (!fallback) return Unexpected(vst3::ErrNotImplemented);
    stop = std::move(*fallback);
  }
  const uint64_t key = nextTimer_++;
  timers_.emplace(key, editorTimer{std::move(stop)});
  std::weak_ptr<editorViewBridge> self = weak_from_this();
  return plugin::StopFunc([self, key] {
    if (auto b = self.lock()) b->stopTimer(key);
  });
}

void editorViewBridge::stopTimer(uint64_t key) noexcept {
  auto it = timers_.find(key);
  if (it == timers_.end()) return;
  plugin::StopFunc stop = std::move(it->second.stop);
  timers_.erase(it);
  if (stop) stop();
}

void editorViewBridge::stopTimers() noexcept {
  // Stopping calls the host, which may call back and start or stop timers:
  // take one at a time from the live set.
  while (!timers_.empty()) stopTimer(timers_.begin()->first);
}

Error editorViewBridge::markDirty() {
  ComponentRef c = getComponent(component_);
  if (!c) return vst3::ErrNotImplemented;
  return c->markEditorDirty();
}

}  // namespace tessel::runtime
