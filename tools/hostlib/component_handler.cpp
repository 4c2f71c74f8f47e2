/*
 * Implements the two handler interfaces as tables of static functions over one shared object. A
 * call enters through a face's table, from() turns the interface pointer back into the
 * ComponentHandler, and the edit, restart, dirty, editor and group calls become a HandlerCall
 * passed to record(). That appends to the log under mu_, then runs the observer with the lock
 * released. Both faces share the reference count, the log and the configured result.
 */
#include "tools/hostlib/component_handler.h"

#include <cstring>

#include "tessel/core/format.h"

namespace tessel::host {

using namespace vst3;

std::string ToString(const HandlerCall& c) {
  using K = HandlerCall::Kind;
  switch (c.kind) {
    case K::BeginEdit:
      return Sprintf("beginEdit(%d)", c.id);
    case K::PerformEdit:
      return Sprintf("performEdit(%d, %v)", c.id, c.value);
    case K::EndEdit:
      return Sprintf("endEdit(%d)", c.id);
    case K::RestartComponent:
      return Sprintf("restartComponent(%d)", c.flags);
    case K::SetDirty:
      return Sprintf("setDirty(%d)", c.dirty ? 1 : 0);
    case K::RequestOpenEditor:
      return Sprintf("requestOpenEditor(%q)", c.name);
    case K::StartGroupEdit:
      return "startGroupEdit()";
    case K::FinishGroupEdit:
      return "finishGroupEdit()";
  }
  // Reached only when kind holds a value outside the enumerators.
  return "?";
}

std::ostream& operator<<(std::ostream& os, const HandlerCall& c) { return os << ToString(c); }

// The entries are matched to the table's slots by position, so their order must follow the
// interface's declaration.
const IComponentHandlerVtbl ComponentHandler::kVtbl = {
    &ComponentHandler::queryInterface,   &ComponentHandler::addRef,      &ComponentHandler::release,
    &ComponentHandler::beginEdit,        &ComponentHandler::performEdit, &ComponentHandler::endEdit,
    &ComponentHandler::restartComponent,
};

const IComponentHandler2Vtbl ComponentHandler::kVtbl2 = {
    &ComponentHandler::queryInterface2,   &ComponentHandler::addRef2,
    &ComponentHandler::release2,          &ComponentHandler::setDirty,
    &ComponentHandler::requestOpenEditor, &ComponentHandler::startGroupEdit,
    &ComponentHandler::finishGroupEdit,
};

// Each face carries its table pointer and a pointer to this object, which is what lets the static
// functions find their way back.
ComponentHandler::ComponentHandler(ComponentHandlerOptions options)
    : face_{{&kVtbl}, this}, face2_{{&kVtbl2}, this}, options_(options) {}

std::vector<HandlerCall> ComponentHandler::Calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

size_t ComponentHandler::CallCount() const {
  std::lock_guard lock(mu_);
  return calls_.size();
}

void ComponentHandler::ClearCalls() {
  std::lock_guard lock(mu_);
  calls_.clear();
}

// Serves both faces, so a query gives the same answer whichever interface it came through.
// FUnknown is answered with Iface() in both cases, which gives the object a single identity as COM
// rules demand. When the second handler is not offered, its entry holds null in place of a face.
tresult ComponentHandler::query(const char* iid, void** obj) noexcept {
  return AnswerQuery(*this, iid, obj,
                     {{&IID_FUnknown, Iface()},
                      {&IID_IComponentHandler, Iface()},
                      {&IID_IComponentHandler2, options_.offerHandler2 ? Iface2() : nullptr}});
}

void ComponentHandler::OnCall(std::function<void(const HandlerCall&)> f) {
  std::shared_ptr<const std::function<void(const HandlerCall&)>> fn;
  // Allocated before the lock is taken, so threads that are recording don't wait for it. An empty
  // f leaves fn null, which record() takes as no observer.
  if (f) fn = std::make_shared<const std::function<void(const HandlerCall&)>>(std::move(f));
  std::lock_guard lock(mu_);
  onCall_ = std::move(fn);
}

// Returns the configured result once the call is logged. If logging throws, it answers
// kOutOfMemory and the observer is not told.
tresult ComponentHandler::record(HandlerCall call) noexcept {
  std::shared_ptr<const std::function<void(const HandlerCall&)>> observer;
  try {
    std::lock_guard lock(mu_);
    calls_.push_back(call);
    // Copying the shared pointer keeps the function alive for this call even if OnCall replaces it
    // meanwhile. A call already under way may therefore still reach the old observer.
    observer = onCall_;
  } catch (...) {
    return kOutOfMemory;
  }
  if (observer) {
    try {
      (*observer)(call);
    } catch (...) {
      // The plug-in's call is answered as recorded whatever the observer does.
    }
  }
  return options_.result;
}

namespace {
// The two overloads differ by interface type, so each static function gets the lookup that fits
// its own face.
ComponentHandler* from(IComponentHandler* self) noexcept {
  return Face<IComponentHandler, ComponentHandler>::From(self);
}
ComponentHandler* from(IComponentHandler2* self) noexcept {
  return Face<IComponentHandler2, ComponentHandler>::From(self);
}
}  // namespace

tresult ComponentHandler::queryInterface(IComponentHandler* self, const char* iid,
                                         void** obj) noexcept {
  return from(self)->query(iid, obj);
}
uint32_t ComponentHandler::addRef(IComponentHandler* self) noexcept { return from(self)->AddRef(); }
uint32_t ComponentHandler::release(IComponentHandler* self) noexcept {
  return from(self)->Release();
}
tresult ComponentHandler::beginEdit(IComponentHandler* self, ParamID id) noexcept {
  return from(self)->record(HandlerCall::Begin(id));
}
tresult ComponentHandler::performEdit(IComponentHandler* self, ParamID id, double value) noexcept {
  return from(self)->record(HandlerCall::Perform(id, value));
}
tresult ComponentHandler::endEdit(IComponentHandler* self, ParamID id) noexcept {
  return from(self)->record(HandlerCall::End(id));
}
tresult ComponentHandler::restartComponent(IComponentHandler* self, int32_t flags) noexcept {
  return from(self)->record(HandlerCall::Restart(flags));
}

tresult ComponentHandler::queryInterface2(IComponentHandler2* self, const char* iid,
                                          void** obj) noexcept {
  return from(self)->query(iid, obj);
}
uint32_t ComponentHandler::addRef2(IComponentHandler2* self) noexcept {
  return from(self)->AddRef();
}
uint32_t ComponentHandler::release2(IComponentHandler2* self) noexcept {
  return from(self)->Release();
}
// Any non-zero state is logged as true, so 2 and 1 give equal records.
tresult ComponentHandler::setDirty(IComponentHandler2* self, TBool state) noexcept {
  return from(self)->record(HandlerCall::Dirty(state != 0));
}
tresult ComponentHandler::requestOpenEditor(IComponentHandler2* self, const char* name) noexcept {
  // Copying the name can allocate and throw, and an exception must not leave a noexcept function.
  return Guarded([&] {
    HandlerCall c = HandlerCall::Of(HandlerCall::Kind::RequestOpenEditor);
    // Reads at most 1024 bytes, so a longer name is cut and one without a terminator doesn't run
    // on past that. A null name is logged as an empty one.
    if (name != nullptr) c.name.assign(name, strnlen(name, 1024));
    return from(self)->record(std::move(c));
  });
}
tresult ComponentHandler::startGroupEdit(IComponentHandler2* self) noexcept {
  return from(self)->record(HandlerCall::Of(HandlerCall::Kind::StartGroupEdit));
}
tresult ComponentHandler::finishGroupEdit(IComponentHandler2* self) noexcept {
  return from(self)->record(HandlerCall::Of(HandlerCall::Kind::FinishGroupEdit));
}

}  // namespace tessel::host
