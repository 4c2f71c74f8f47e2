#pragma once

#include <atomic>
#include <cstdint>

namespace tessel::runtime {

class componentWrapper;

// The component table: handle → wrapper, for every instance ever created.
//
// Handles start at 1, grow by one per instance and are never reused. Slots
// live in segments that are allocated once and never move or shrink, so a
// lookup is a few atomic loads with no lock and no allocation, on every
// thread, the audio thread included. Writers serialise on one mutex.
//
// Lifetime: each slot counts the lookups in progress (its `users`). A
// removed wrapper is parked in the slot and deleted by whoever sees the
// count reach zero afterwards, the remover or the last reader, so a reader
// never touches freed memory. Slots are padded to a cache line each: the
// counter that an instance's calls write is not shared with any other
// instance.
struct alignas(64) tableSlot {
  std::atomic<componentWrapper*> wrapper{nullptr};
  std::atomic<componentWrapper*> retired{nullptr};
  std::atomic<int32_t> users{0};
};
static_assert(std::atomic<componentWrapper*>::is_always_lock_free);
static_assert(std::atomic<int32_t>::is_always_lock_free);

// A counted reference to a wrapper found in the table; empty when the
// handle names no live instance.
class ComponentRef {
 public:
  ComponentRef() noexcept = default;
  ComponentRef(tableSlot* slot, componentWrapper* w) noexcept : slot_(slot), w_(w) {}
  ComponentRef(const ComponentRef&) = delete;
  ComponentRef& operator=(const ComponentRef&) = delete;
  ComponentRef(ComponentRef&& o) noexcept : slot_(o.slot_), w_(o.w_) { o.slot_ = nullptr, o.w_ = nullptr; }
  ~ComponentRef();

  explicit operator bool() const noexcept { return w_ != nullptr; }
  componentWrapper* get() const noexcept { return w_; }
  componentWrapper* operator->() const noexcept { return w_; }
  componentWrapper& operator*() const noexcept { return *w_; }

 private:
  tableSlot* slot_ = nullptr;
  componentWrapper* w_ = nullptr;
};

// Takes ownership of the wrapper, stores it under a new handle, sets the
// wrapper's id and returns the handle.
uintptr_t registerComponent(componentWrapper* w);

// Removes the handle's wrapper from the table and returns it (null when the
// handle names none). The wrapper is deleted once no lookup holds it; a
// caller that wants to keep using it holds a ComponentRef across the call.
componentWrapper* unregisterComponent(uintptr_t handle);

// Lock-free lookup; empty for 0, unknown and released handles.
ComponentRef getComponent(uintptr_t handle) noexcept;

}  // namespace tessel::runtime
