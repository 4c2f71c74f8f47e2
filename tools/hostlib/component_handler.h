#pragma once

// The host's component handler (IComponentHandler, and IComponentHandler2
// when it offers it). It records every call the plug-in makes in a log that
// tests read; calls may come from any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "tools/hostlib/ref.h"

namespace tessel::host {

// One recorded call.
struct HandlerCall {
  enum class Kind {
    BeginEdit,          // id
    PerformEdit,        // id, value
    EndEdit,            // id
    RestartComponent,   // flags
    SetDirty,           // dirty
    RequestOpenEditor,  // name
    StartGroupEdit,
    FinishGroupEdit,
  };

  Kind kind = Kind::BeginEdit;
  vst3::ParamID id = 0;
  double value = 0;
  int32_t flags = 0;
  bool dirty = false;
  std::string name;

  static HandlerCall Of(Kind k) {
    HandlerCall c;
    c.kind = k;
    return c;
  }
  static HandlerCall Begin(vst3::ParamID id) { return Of(Kind::BeginEdit).withId(id); }
  static HandlerCall Perform(vst3::ParamID id, double v) {
    HandlerCall c = Of(Kind::PerformEdit).withId(id);
    c.value = v;
    return c;
  }
  static HandlerCall End(vst3::ParamID id) { return Of(Kind::EndEdit).withId(id); }
  static HandlerCall Restart(int32_t flags) {
    HandlerCall c = Of(Kind::RestartComponent);
    c.flags = flags;
    return c;
  }
  static HandlerCall Dirty(bool d) {
    HandlerCall c = Of(Kind::SetDirty);
    c.dirty = d;
    return c;
  }

  bool operator==(const HandlerCall&) const = default;

 private:
  HandlerCall withId(vst3::ParamID i) const {
    HandlerCall c = *this;
    c.id = i;
    return c;
  }
};

// "performEdit(3, 0.5)", "restartComponent(8)", "setDirty(1)", ...
std::string ToString(const HandlerCall& c);
std::ostream& operator<<(std::ostream& os, const HandlerCall& c);

struct ComponentHandlerOptions {
  // Whether queryInterface answers IComponentHandler2 (setDirty and the
  // group edits).
  bool offerHandler2 = true;
  // The answer of every recorded call.
  tresult result = vst3::kResultOk;
};

class ComponentHandler final : public RefCounted {
 public:
  explicit ComponentHandler(ComponentHandlerOptions options = {});

  vst3::IComponentHandler* Iface() noexcept { return &face_.iface; }
  // The IComponentHandler2 face, whether or not queryInterface offers it.
  vst3::IComponentHandler2* Iface2() noexcept { return &face2_.iface; }

  // A copy of the log, oldest call first.
  std::vector<HandlerCall> Calls() const;
  size_t CallCount() const;
  void ClearCalls();

  // Called with every call after it is recorded, on the thread of the
  // plug-in's call and outside the log's lock (it may read Calls()). What
  // it throws is dropped. An empty function removes it.
  void OnCall(std::function<void(const HandlerCall&)> f);

 private:
  static tresult queryInterface(vst3::IComponentHandler* self, const char* iid,
                                void** obj) noexcept;
  static uint32_t addRef(vst3::IComponentHandler* self) noexcept;
  static uint32_t release(vst3::IComponentHandler* self) noexcept;
  static tresult beginEdit(vst3::IComponentHandler* self, vst3::ParamID id) noexcept;
  static tresult performEdit(vst3::IComponentHandler* self, vst3::ParamID id,
                             double value) noexcept;
  static tresult endEdit(vst3::IComponentHandler* self, vst3::ParamID id) noexcept;
  static tresult restartComponent(vst3::IComponentHandler* self, int32_t flags) noexcept;

  static tresult queryInterface2(vst3::IComponentHandler2* self, const char* iid,
                                 void** obj) noexcept;
  static uint32_t addRef2(vst3::IComponentHandler2* self) noexcept;
  static uint32_t release2(vst3::IComponentHandler2* self) noexcept;
  static tresult setDirty(vst3::IComponentHandler2* self, vst3::TBool state) noexcept;
  static tresult requestOpenEditor(vst3::IComponentHandler2* self, const char* name) noexcept;
  static tresult startGroupEdit(vst3::IComponentHandler2* self) noexcept;
  static tresult finishGroupEdit(vst3::IComponentHandler2* self) noexcept;

  static const vst3::IComponentHandlerVtbl kVtbl;
  static const vst3::IComponentHandler2Vtbl kVtbl2;

  tresult query(const char* iid, void** obj) noexcept;
  tresult record(HandlerCall call) noexcept;

  Face<vst3::IComponentHandler, ComponentHandler> face_;
  Face<vst3::IComponentHandler2, ComponentHandler> face2_;
  ComponentHandlerOptions options_;
  mutable std::mutex mu_;
  std::vector<HandlerCall> calls_;
  std::shared_ptr<const std::function<void(const HandlerCall&)>> onCall_;
};

}  // namespace tessel::host
