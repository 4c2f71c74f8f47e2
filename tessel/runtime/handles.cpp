#include "tessel/runtime/handles.h"

#include <mutex>
#include <unordered_map>
#include <variant>

#include "tessel/core/fault.h"
#include "tessel/core/format.h"

namespace tessel::runtime {
namespace {

using entry = std::variant<std::shared_ptr<editorViewBridge>, std::shared_ptr<tickEntry>>;

// Views and timers are created and destroyed on the host's UI thread, but
// instances of other views may be handled elsewhere at the same time (a
// host with several UI threads, the tests' stress threads), so the map is
// locked. No host call is made while the lock is held.
struct registry {
  std::mutex mu;
  std::unordered_map<uintptr_t, entry> entries;
  uintptr_t next = 1;
};

registry& handles() {
  static auto* r = new registry;  // used until the module is unmapped
  return *r;
}

uintptr_t add(entry e) {
  registry& r = handles();
  std::lock_guard lock(r.mu);
  uintptr_t h = r.next++;
  r.entries.emplace(h, std::move(e));
  return h;
}

template <class T>
std::shared_ptr<T> find(uintptr_t handle, const char* what) {
  registry& r = handles();
  {
    std::lock_guard lock(r.mu);
    auto it = r.entries.find(handle);
    if (it != r.entries.end()) {
      if (auto* p = std::get_if<std::shared_ptr<T>>(&it->second)) return *p;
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
  registry& r = handles();
  entry gone;  // destroyed after the lock is released: destructors may call back
  std::lock_guard lock(r.mu);
  auto it = r.entries.find(handle);
  if (it == r.entries.end()) return;
  gone = std::move(it->second);
  r.entries.erase(it);
}

}  // namespace tessel::runtime
