#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "tessel/runtime/hazard.h"

namespace tessel::runtime {

class componentImpl;
class componentWrapper;
struct tableSlot;

namespace detail {
// Deletes the slot's parked wrapper when no lookup can still hold it.
void reclaim(tableSlot& s) noexcept;
}  // namespace detail

// The component table: handle → wrapper, for every instance ever created.
//
// Handles start at 1, grow by one per instance and are never reused. Slots
// live in segments that never move or shrink (the first one static, the
// others allocated once), so a lookup is a few loads with no lock and no
// allocation, on every thread, the audio thread included. Writers serialise
// on one mutex.
//
// Lifetime: a lookup announces the slot (hazard.h) before it loads the
// wrapper, and retracts it when its reference ends: plain stores into the
// calling thread's own record, no locked instruction. Removing an instance
// empties the slot and parks the wrapper in it; the wrapper is deleted once
// a scan after a heavy fence finds no announcement of the slot, by the
// remover or else by the last lookup to end (which sees the parked wrapper
// when it retracts). So a reader never touches freed memory, whichever
// thread a misbehaving host releases the instance on.
//
// A lookup that cannot announce (its thread's stack of announcements is
// full, or no record could be had) counts itself in the slot's `users`
// instead, a locked increment and decrement; the reclaimer waits for both.
//
// A process call announces the slot's `processMark` instead of the slot
// itself: the table treats it like any other announcement, and the
// component asks processCallInFlight() whether a setup may reclaim what a
// process call could still be using.
struct alignas(64) tableSlot {
  std::atomic<componentWrapper*> wrapper{nullptr};
  // The wrapper's framework component (null for another implementation):
  // what a process call runs, one load nearer. Set and cleared with
  // `wrapper`, and guarded by the same announcements.
  std::atomic<componentImpl*> impl{nullptr};
  std::atomic<componentWrapper*> retired{nullptr};
  std::atomic<int32_t> users{0};         // lookups that could not announce
  std::atomic<int32_t> processUsers{0};  // process calls that could not announce
  char processMark = 0;                  // its address is a process call's announcement
};
static_assert(std::atomic<componentWrapper*>::is_always_lock_free);
static_assert(std::atomic<componentImpl*>::is_always_lock_free);
static_assert(std::atomic<int32_t>::is_always_lock_free);

// What a lookup is for.
enum class lookupKind : uint8_t {
  call,     // any entry point
  process,  // the audio processor's process call
};

// A reference to a wrapper found in the table, held by the thread that
// looked it up for the duration of one call; empty when the handle names no
// live instance.
class ComponentRef {
 public:
  ComponentRef() noexcept = default;
  ComponentRef(const ComponentRef&) = delete;
  ComponentRef& operator=(const ComponentRef&) = delete;
  ComponentRef(ComponentRef&& o) noexcept
      : slot_(o.slot_), w_(o.w_), r_(o.r_), counter_(o.counter_), index_(o.index_) {
    o.slot_ = nullptr;
    o.w_ = nullptr;
  }
  ~ComponentRef() {
    if (slot_) end();
  }

  explicit operator bool() const noexcept { return w_ != nullptr; }
  componentWrapper* get() const noexcept { return w_; }
  componentWrapper* operator->() const noexcept { return w_; }
  componentWrapper& operator*() const noexcept { return *w_; }

 private:
  friend ComponentRef getComponent(uintptr_t handle, lookupKind kind) noexcept;

  // Ends the reference: retracts the announcement (or the count), and
  // deletes a wrapper parked meanwhile when this was its last lookup.
  void end() noexcept {
    tableSlot& s = *slot_;
    slot_ = nullptr;
    w_ = nullptr;
    if (r_) {
      hazard::retract(r_, index_);
      hazard::lightFence();
    } else {
      counter_->fetch_sub(1);
    }
    if (s.retired.load(hazard::kGuardedLoad) != nullptr) detail::reclaim(s);
  }

  tableSlot* slot_ = nullptr;
  componentWrapper* w_ = nullptr;
  hazard::record* r_ = nullptr;              // the announcing record; null: counted
  std::atomic<int32_t>* counter_ = nullptr;  // the count of a lookup that could not announce
  uint32_t index_ = 0;
};

// Takes ownership of the wrapper, stores it under a new handle, sets the
// wrapper's id and returns the handle.
uintptr_t registerComponent(componentWrapper* w);

// Removes the handle's wrapper from the table and returns it (null when the
// handle names none). The wrapper is deleted once no lookup holds it; a
// caller that wants to keep using it holds a ComponentRef across the call.
componentWrapper* unregisterComponent(uintptr_t handle);

namespace detail {
// Segment k holds 64 << k slots, for handles 64 * (2^k - 1) up to
// 64 * (2^(k+1) - 1) - 1. Forty segments cover more handles than a process
// can ever create.
// The first segment is static, the others are allocated as handles reach
// them.
inline constexpr size_t kFirstSegment = 64;
inline constexpr size_t kSegments = 40;
extern tableSlot firstSegment[kFirstSegment];
extern constinit std::atomic<tableSlot*> segments[kSegments];

// The slot of a handle, or null beyond the segments made so far. Handle 0
// finds slot 0, which is never used: it stays empty, so 0 names no instance
// without a test of its own.
inline tableSlot* findSlot(uintptr_t handle) noexcept {
  // The first instances of a session, the usual case: no load at all.
  if (handle < kFirstSegment) [[likely]] return &firstSegment[handle];
  // Beyond it, handle + 64 is (64 << k) + the index in segment k: its top
  // bit names the segment, the bits below it the index. (The sum of a
  // handle so large that it wraps is below 128, which names no segment.)
  const uintptr_t u = handle + kFirstSegment;
  if (u < 2 * kFirstSegment) [[unlikely]] return nullptr;
  static_assert(sizeof(uintptr_t) == sizeof(unsigned long long));
  const unsigned top = 63u ^ static_cast<unsigned>(__builtin_clzll(u));  // one bsr
  const size_t k = top - static_cast<unsigned>(std::countr_zero(kFirstSegment));
  if (k >= kSegments) return nullptr;
  tableSlot* seg = segments[k].load(std::memory_order_acquire);
  return seg ? &seg[u ^ (uintptr_t{1} << top)] : nullptr;
}
}  // namespace detail

// Lock-free lookup; empty for 0, unknown and released handles. Inline: the
// audio thread's process call pays for nothing else on its way in.
inline ComponentRef getComponent(uintptr_t handle, lookupKind kind = lookupKind::call) noexcept {
  tableSlot* s = detail::findSlot(handle);
  if (!s) return {};
  ComponentRef ref;
  ref.slot_ = s;
  const bool process = kind == lookupKind::process;
  hazard::record* r = hazard::self();
  const uint32_t i = r ? hazard::announce(r, process ? static_cast<const void*>(&s->processMark) : s) : hazard::kDepth;
  if (i < hazard::kDepth) {
    ref.r_ = r;
    ref.index_ = i;
  } else {
    ref.counter_ = process ? &s->processUsers : &s->users;
    ref.counter_->fetch_add(1);
  }
  ref.w_ = s->wrapper.load(hazard::kGuardedLoad);
  if (!ref.w_) ref.end();
  return ref;
}

// The audio processor's process call on its instance: a lookup like
// getComponent(handle, lookupKind::process), which announces the slot's
// processMark in the thread's process entry (hazard.h) instead of its
// stack, so that it takes and ends with a store each. The table treats it
// like any other announcement. The caller ends it with end(), after its
// fault guard, on every path: it has no destructor, which would keep it in
// memory for the unwinder instead of in registers.
class processCall {
 public:
  explicit processCall(uintptr_t handle) noexcept : slot_(detail::findSlot(handle)) {
    if (!slot_) [[unlikely]] return;
    hazard::record* r = hazard::self();
    if (r && hazard::announceProcess(r, &slot_->processMark)) [[likely]] {
      record_ = r;
    } else {
      slot_->processUsers.fetch_add(1);
    }
    impl_ = slot_->impl.load(hazard::kGuardedLoad);
  }
  processCall(const processCall&) = delete;
  processCall& operator=(const processCall&) = delete;

  // The instance's framework component, or null when the handle names none
  // or names another implementation.
  componentImpl* impl() const noexcept { return impl_; }
  // The instance, or null when the handle names none.
  componentWrapper* wrapper() const noexcept {
    return slot_ ? slot_->wrapper.load(hazard::kGuardedLoad) : nullptr;
  }

  // Ends the call: retracts the announcement (or the count), and deletes a
  // wrapper parked meanwhile when this was its last lookup. Once only.
  void end() noexcept {
    if (!slot_) [[unlikely]] return;
    if (record_) [[likely]] {
      hazard::retractProcess(record_);
    } else {
      slot_->processUsers.fetch_sub(1);
    }
    if (slot_->retired.load(hazard::kGuardedLoad) != nullptr) [[unlikely]] detail::reclaim(*slot_);
  }

 private:
  tableSlot* const slot_;
  hazard::record* record_ = nullptr;  // the announcing record; null: counted
  componentImpl* impl_ = nullptr;
};

// Whether a process call on the handle's instance may still be using what
// the caller unpublished before its last hazard::heavyFence().
bool processCallInFlight(uintptr_t handle) noexcept;

}  // namespace tessel::runtime
