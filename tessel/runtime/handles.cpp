#include "tessel/runtime/handles.h"

#include <mutex>
#include <unordered_map>
#include <utility>
#include <variant>

#include "tessel/core/fault.h"
#include "tessel/core/format.h"

namespace tessel::runtime {
namespace {

using entry = std::variant<std::shared_ptr<editorViewBridge>, std::shared_ptr<tickEntry>>;
using entryMap = std::unordered_map<uintptr_t, entry>;

// Views and timers are created and destroyed on the host's UI thread, but
// instances of other views may be handled elsewhere at the same time (a
// host with several UI threads, the tests' stress threads), so the map is
// locked. No host call is made while the lock is held.
//
// The registry holds heap storage only while a handle is live: the map is
// made with the first handle and given back with the last one. A host that
// unloads the module with no editor open (scanning, closing a project) then
// gets back everything the registry took, and since the lock and the
// counter are constant-initialised and need no destructor, no static
// destructor can leave a late call with freed storage.
constinit std::mutex registryMu;
constinit entryMap* live = nullptr;  // guarded by registryMu; null: no handle is live
constinit uintptr_t next = 1;        // guarded by registryMu

uintptr_t add(entry e) {
  std::lock_guard lock(registryMu);
  std::unique_ptr<entryMap> made;
  if (!live) made = std::make_unique<entryMap>();
  entryMap& entries = made ? *made : *live;
  const uintptr_t h = next;
  entries.emplace(h, std::move(e));
  if (made) live = made.release();
  ++next;
  return h;
}

template <class T>
std::shared_ptr<T> find(uintptr_t handle, const char* what) {
  {
    std::lock_guard lock(registryMu);
    if (live) {
      auto it = live->find(handle);
      if (it != live->end()) {
        if (auto* p = std::get_if<std::shared_ptr<T>>(&it->second)) return *p;
      }
    }
  }
  Panic(Sprintf("%s handle %d is not live", what, handle));
}

}  // namespace

uintptr_t newViewHandle(std::shared_ptr<editorViewBridge> bridge) { return add(std::move(bridge)); }
uintptr_t newTickHandle(std::shared_ptr<tickEntry> entry) { return add(std::move(entry)); }

std::shared_ptr<editorViewBridge> lookupView(uintptr_t handle) { return find<editorViewBridge>(handle, "view"); }
std::shared_ptr<tickEntry> lookupTick(uintptr_t handle) { return find<tickEntry>(handle, "tick"); }

void deleteHandle(uintptr_t handle) noexcept {
  // Destroyed after the lock is released: destructors may call back.
  entry gone;
  std::unique_ptr<entryMap> emptied;
  std::lock_guard lock(registryMu);
  if (!live) return;
  auto it = live->find(handle);
  if (it == live->end()) return;
  gone = std::move(it->second);
  live->erase(it);
  if (live->empty()) emptied.reset(std::exchange(live, nullptr));
}

}  // namespace tessel::runtime
