/*
 * Ties a component to the host's handler and carries edit, latency and dirty notifications to it.
 * The handler pointer is shared between threads: setting it swaps under an exclusive lock, and
 * each notification takes its own reference under a shared lock, then calls the host unlocked.
 * Results going the other way pass through answer(), which logs errors.
 */
#include "tessel/runtime/wrapper.h"

#include <mutex>

#include "tessel/runtime/component_impl.h"
#include "tessel/runtime/guard.h"
#include "tessel/vst3/errors.h"
#include "tessel/vst3/host.h"

namespace tessel::runtime {
namespace {

// Releases a retained handler at the end of a scope.
struct heldHandler {
  vst3::IComponentHandler* h;
  ~heldHandler() {
    if (h) vst3::funknown_release(h);
  }
};

}  // namespace

componentWrapper::~componentWrapper() { releaseComponentHandler(); }

// `component` is declared before `impl_` and so initialised first; the cast must read it, because
// `c` is already empty by then.
componentWrapper::componentWrapper(std::unique_ptr<Component> c) noexcept
    : component(std::move(c)), impl_(dynamic_cast<componentImpl*>(component.get())) {}

void componentWrapper::setComponentHandler(vst3::IComponentHandler* handler) noexcept {
  if (handler) vst3::funknown_addRef(handler);
  vst3::IComponentHandler* previous;
  {
    std::unique_lock lock(handlerMu_);
    previous = componentHandler_;
    componentHandler_ = handler;
  }
  // Released outside the lock, since dropping the last reference can run host code that calls back
  // in here.
  if (previous) vst3::funknown_release(previous);
}

void componentWrapper::releaseComponentHandler() noexcept { setComponentHandler(nullptr); }

vst3::IComponentHandler* componentWrapper::retainComponentHandler() noexcept {
  std::shared_lock lock(handlerMu_);
  // The reference is added while the lock is held; otherwise a concurrent swap could release the
  // handler between the read and the addRef.
  if (componentHandler_) vst3::funknown_addRef(componentHandler_);
  return componentHandler_;
}

void componentWrapper::notifyParamBeginEdit(uint32_t id) noexcept {
  heldHandler h{retainComponentHandler()};
  if (h.h) vst3::componentHandler_beginEdit(h.h, id);
}

void componentWrapper::notifyParamPerformEdit(uint32_t id, double value) noexcept {
  heldHandler h{retainComponentHandler()};
  if (h.h) vst3::componentHandler_performEdit(h.h, id, value);
}

void componentWrapper::notifyParamEndEdit(uint32_t id) noexcept {
  heldHandler h{retainComponentHandler()};
  if (h.h) vst3::componentHandler_endEdit(h.h, id);
}

void componentWrapper::notifyLatencyChanged() noexcept {
  heldHandler h{retainComponentHandler()};
  if (h.h) vst3::componentHandler_restartComponent(h.h, vst3::kLatencyChanged);
}

Error componentWrapper::markEditorDirty() noexcept {
  heldHandler h{retainComponentHandler()};
  if (!h.h) return vst3::ErrNotImplemented;
  void* obj = nullptr;
  vst3::tresult r = vst3::kNotImplemented;
  // A successful query hands over a reference of its own, which is released separately from the
  // one `h` holds.
  if (vst3::funknown_queryInterface(h.h, vst3::IID_IComponentHandler2, &obj) == vst3::kResultOk && obj) {
    auto* h2 = static_cast<vst3::IComponentHandler2*>(obj);
    r = vst3::componentHandler2_setDirty(h2, 1);
    vst3::funknown_release(h2);
  }
  return r == vst3::kResultOk ? Error() : Error(vst3::ErrNotImplemented);
}

// An Error that tests false means success, so nothing is logged for it.
vst3::tresult componentWrapper::answer(std::string_view call, const Error& err) const noexcept {
  if (!err) return vst3::kResultOk;
  logCallError(product, call, err);
  return vst3::kResultFalse;
}

void componentWrapper::traceHostCall(std::string_view method, int64_t argument) {
  // Another Component implementation has a null impl(), and the call is then dropped.
  if (componentImpl* c = impl()) c->trace(method, argument);
}

}  // namespace tessel::runtime
