#pragma once

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "tessel/core/error.h"
#include "tessel/runtime/component.h"
#include "tessel/vst3/abi.h"

namespace tessel::runtime {

class componentImpl;

// One live instance as the entry points see it: the framework component,
// the C-level record the host holds, the handle, and a counted reference to
// the host's component handler.
class componentWrapper {
 public:
  explicit componentWrapper(std::unique_ptr<Component> c) noexcept;
  ~componentWrapper();
  componentWrapper(const componentWrapper&) = delete;
  componentWrapper& operator=(const componentWrapper&) = delete;

  std::unique_ptr<Component> component;
  void* handle = nullptr;  // the instance's C-level record, once it exists
  uintptr_t id = 0;
  // The name of the instance's class, which its log lines name; empty for
  // a component made outside the factory.
  std::string product;

  // The framework's own component, or null for another implementation
  // (found once: the component never changes).
  componentImpl* impl() const noexcept { return impl_; }

  // Installs a handler (null uninstalls): the new one is referenced before
  // the swap, the old one released after it, so re-installing the current
  // handler is safe.
  void setComponentHandler(vst3::IComponentHandler* handler) noexcept;
  void releaseComponentHandler() noexcept;
  // The current handler with one more reference for the caller, or null.
  vst3::IComponentHandler* retainComponentHandler() noexcept;

  // Each notification calls the host on its own reference with no lock held,
  // so a host that calls back into the instance cannot deadlock and a handler
  // replaced meanwhile stays valid. The host's result is ignored.
  void notifyParamBeginEdit(uint32_t id) noexcept;
  void notifyParamPerformEdit(uint32_t id, double value) noexcept;
  void notifyParamEndEdit(uint32_t id) noexcept;
  void notifyLatencyChanged() noexcept;
  // setDirty(true) through IComponentHandler2; ErrNotImplemented when there
  // is no handler, no IComponentHandler2 or the host refuses.
  Error markEditorDirty() noexcept;

  // One host-call report with Int = (argument, 0, 0), when the component has
  // an observer.
  void traceHostCall(std::string_view method, int64_t argument);

  // The result code of a host call made on the control thread: kResultOk,
  // or kResultFalse once the error is logged with the product and the call
  // (logCallError). Not for the audio thread, which logs nothing.
  vst3::tresult answer(std::string_view call, const Error& err) const noexcept;

 private:
  componentImpl* impl_ = nullptr;
  std::shared_mutex handlerMu_;
  vst3::IComponentHandler* componentHandler_ = nullptr;
};

}  // namespace tessel::runtime
