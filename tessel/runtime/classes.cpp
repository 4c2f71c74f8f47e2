#include "tessel/runtime/classes.h"

#include <atomic>
#include <mutex>

#include "tessel/core/format.h"

namespace tessel::runtime {
namespace {

// Written at load time by the product and read by factory calls on any
// thread; the lock keeps both sides consistent.
std::mutex& factoryInfoMu() {
  static std::mutex mu;
  return mu;
}

FactoryInfo& globalFactoryInfo() {
  static FactoryInfo info{"Tessel", kFrameworkURL, kFrameworkEmail};
  return info;
}

// The published class list. Replaced lists are retired, never freed: a
// factory call on another thread may still be reading one, and the lists are
// few and small (one per registration, which happens at load time).
constinit std::atomic<const factoryClassList*> factoryClasses{nullptr};

std::mutex& retiredMu() {
  static std::mutex mu;
  return mu;
}

std::vector<std::unique_ptr<const factoryClassList>>& retiredLists() {
  static std::vector<std::unique_ptr<const factoryClassList>> lists;
  return lists;
}

}  // namespace

void SetFactoryInfo(FactoryInfo info) {
  std::lock_guard lock(factoryInfoMu());
  globalFactoryInfo() = std::move(info);
}

FactoryInfo CurrentFactoryInfo() {
  std::lock_guard lock(factoryInfoMu());
  return globalFactoryInfo();
}

Error RegisterClasses(const std::vector<std::shared_ptr<plugin::Plugin>>& plugins) {
  if (plugins.empty()) return Error::New("register classes: at least one plugin is required");
  auto list = std::make_unique<factoryClassList>();
  for (size_t i = 0; i < plugins.size(); ++i) {
    const auto& p = plugins[i];
    if (!p) return Errorf("register class %d: plugin is nil", i);
    plugin::Info info = p->GetInfo();
    if (Error err = info.ValidateUID()) return Errorf("register class %d: %w", i, err);
    plugin::ClassID cid = info.UID();
    for (const factoryClass& earlier : *list) {
      if (earlier.cid == cid) return Errorf("register class %d: duplicate class ID for %q", i, info.ID);
    }
    list->push_back(factoryClass{p, cid, info.Name});
  }
  const factoryClassList* published = list.get();
  std::lock_guard lock(retiredMu());
  retiredLists().push_back(std::move(list));
  factoryClasses.store(published, std::memory_order_release);
  return {};
}

const factoryClassList* loadFactoryClasses() noexcept { return factoryClasses.load(std::memory_order_acquire); }

}  // namespace tessel::runtime
