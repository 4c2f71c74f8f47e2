/*
 * Publishes component wrappers in numbered slots and frees each one after its last reader is done.
 * Registration and removal change the slots under one mutex, while lookups read the same atomics
 * without it. Removal parks the wrapper in its slot and attempts the deletion at once; if a reader
 * still holds the slot, the end of a later lookup tries again.
 */
#include "tessel/runtime/table.h"

#include <bit>
#include <mutex>

#include "tessel/runtime/wrapper.h"

namespace tessel::runtime {

namespace detail {
constinit tableSlot firstSegment[kFirstSegment];
constinit std::atomic<tableSlot*> segments[kSegments] = {firstSegment};
}  // namespace detail

namespace {

using detail::findSlot;
using detail::kFirstSegment;
using detail::kSegments;
using detail::segments;

constinit std::mutex componentsMu;
constinit uintptr_t nextID = 1;  // guarded by componentsMu

struct location {
  size_t segment;
  size_t index;
};

// Handle 200 gives 200 / 64 + 1 = 4, so k is 2, base is 64 * 3 = 192 and the index is 8.
location locate(uintptr_t handle) noexcept {
  size_t k = static_cast<size_t>(std::bit_width(handle / kFirstSegment + 1)) - 1;
  size_t base = kFirstSegment * ((size_t{1} << k) - 1);
  return {k, static_cast<size_t>(handle) - base};
}

// When the module unloads, the segments go too, unless an instance is still
// alive: a host that exits without releasing its instances may still have
// a thread calling them.
struct unloader {
  ~unloader() {
    std::lock_guard lock(componentsMu);
    for (size_t k = 0; k < kSegments; ++k) {
      tableSlot* seg = segments[k].load();
      // Handles grow by one, so segments fill in order and the first null ends the scan.
      if (!seg) break;
      for (size_t i = 0; i < (kFirstSegment << k); ++i) {
        if (seg[i].wrapper.load() || seg[i].retired.load()) return;
      }
    }
    for (size_t k = 1; k < kSegments; ++k) delete[] segments[k].exchange(nullptr);
  }
};
unloader atUnload;

}  // namespace

void detail::reclaim(tableSlot& s) noexcept {
  componentWrapper* victim = nullptr;
  {
    std::lock_guard lock(componentsMu);
    // Several ending lookups can arrive together; rereading and clearing `retired` under the lock
    // lets just one of them delete.
    componentWrapper* w = s.retired.load();
    if (!w) return;
    if (!hazard::heavyFence()) return;
    // The range spans the whole slot, so it also catches announcements of processMark.
    if (s.users.load() != 0 || s.processUsers.load() != 0 || hazard::announced(&s, sizeof s)) return;
    s.retired.store(nullptr);
    victim = w;
  }
  // Outside the lock: the component's end runs the product's destructors.
  delete victim;
}

uintptr_t registerComponent(componentWrapper* w) {
  std::lock_guard lock(componentsMu);
  uintptr_t handle = nextID;
  location at = locate(handle);
  tableSlot* seg = segments[at.segment].load(std::memory_order_relaxed);
  if (!seg) {
    seg = new tableSlot[kFirstSegment << at.segment];
    segments[at.segment].store(seg, std::memory_order_release);
  }
  // Advanced after the allocation, so a throwing new uses up no handle.
  ++nextID;
  w->id = handle;
  seg[at.index].impl.store(w->impl());
  seg[at.index].wrapper.store(w);
  return handle;
}

componentWrapper* unregisterComponent(uintptr_t handle) {
  tableSlot* s = nullptr;
  componentWrapper* w = nullptr;
  {
    std::lock_guard lock(componentsMu);
    s = findSlot(handle);
    if (!s) return nullptr;
    w = s->wrapper.exchange(nullptr);
    if (!w) return nullptr;
    s->impl.store(nullptr);
    // Parked after the slot is emptied: new lookups find nothing, and those ending later see what
    // to reclaim.
    s->retired.store(w);
  }
  detail::reclaim(*s);
  return w;
}

bool processCallInFlight(uintptr_t handle) noexcept {
  tableSlot* s = findSlot(handle);
  if (!s) return false;
  return s->processUsers.load() != 0 || hazard::announced(&s->processMark);
}

}  // namespace tessel::runtime
