#include "tessel/runtime/table.h"

#include <bit>
#include <mutex>

#include "tessel/runtime/wrapper.h"

namespace tessel::runtime {
namespace {

// Segment k holds 64 << k slots, for handles 64 * (2^k - 1) up to
// 64 * (2^(k+1) - 1) - 1. Forty segments cover more handles than a process
// can ever create.
constexpr size_t kFirstSegment = 64;
constexpr size_t kSegments = 40;

constinit std::atomic<tableSlot*> segments[kSegments] = {};

std::mutex& componentsMu() {
  static std::mutex mu;
  return mu;
}

uintptr_t nextID = 1;  // guarded by componentsMu

struct location {
  size_t segment;
  size_t index;
};

location locate(uintptr_t handle) noexcept {
  size_t k = static_cast<size_t>(std::bit_width(handle / kFirstSegment + 1)) - 1;
  size_t base = kFirstSegment * ((size_t{1} << k) - 1);
  return {k, static_cast<size_t>(handle) - base};
}

tableSlot* findSlot(uintptr_t handle) noexcept {
  if (handle == 0) return nullptr;
  location at = locate(handle);
  if (at.segment >= kSegments) return nullptr;
  tableSlot* seg = segments[at.segment].load(std::memory_order_acquire);
  return seg ? &seg[at.index] : nullptr;
}

// Deletes the parked wrapper if nobody holds the slot.
void reclaim(tableSlot& s) noexcept {
  if (componentWrapper* r = s.retired.exchange(nullptr)) delete r;
}

}  // namespace

ComponentRef::~ComponentRef() {
  if (slot_ && slot_->users.fetch_sub(1) == 1 && slot_->retired.load() != nullptr) reclaim(*slot_);
}

uintptr_t registerComponent(componentWrapper* w) {
  std::lock_guard lock(componentsMu());
  uintptr_t handle = nextID;
  location at = locate(handle);
  tableSlot* seg = segments[at.segment].load(std::memory_order_relaxed);
  if (!seg) {
    seg = new tableSlot[kFirstSegment << at.segment];
    segments[at.segment].store(seg, std::memory_order_release);
  }
  ++nextID;
  w->id = handle;
  seg[at.index].wrapper.store(w);
  return handle;
}

componentWrapper* unregisterComponent(uintptr_t handle) {
  std::lock_guard lock(componentsMu());
  tableSlot* s = findSlot(handle);
  if (!s) return nullptr;
  componentWrapper* w = s->wrapper.exchange(nullptr);
  if (!w) return nullptr;
  s->retired.store(w);
  if (s->users.load() == 0) reclaim(*s);
  return w;
}

ComponentRef getComponent(uintptr_t handle) noexcept {
  tableSlot* s = findSlot(handle);
  if (!s) return {};
  s->users.fetch_add(1);
  componentWrapper* w = s->wrapper.load();
  if (!w) {
    if (s->users.fetch_sub(1) == 1 && s->retired.load() != nullptr) reclaim(*s);
    return {};
  }
  return ComponentRef(s, w);
}

}  // namespace tessel::runtime
