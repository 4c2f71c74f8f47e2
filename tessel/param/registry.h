#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <shared_mutex>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tessel/core/error.h"
#include "tessel/param/parameter.h"

namespace tessel::param {

// The parameters of one processor, by ID and in registration order.
// Parameters are shared objects and are never removed, so a parameter found
// here lives at least as long as the registry. The reader/writer lock guards
// the map and the order, not the values.
class Registry {
 public:
  Registry() = default;
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // Registers the parameters in order; a repeated ID ends the call with
  // "%w: %d" (ErrDuplicateID, the ID), keeping those registered before it.
  Error Add(std::span<const std::shared_ptr<Parameter>> params);
  Error Add(std::initializer_list<std::shared_ptr<Parameter>> params) {
    return Add(std::span<const std::shared_ptr<Parameter>>(params.begin(), params.size()));
  }

  std::shared_ptr<Parameter> Get(uint32_t id) const;
  std::pair<std::shared_ptr<Parameter>, bool> GetOK(uint32_t id) const;
  // Audio-path lookup under the shared lock; touches no reference count.
  Parameter* Find(uint32_t id) const noexcept;
  // (value, found); (0, false) for an unknown ID.
  std::pair<double, bool> GetNormalized(uint32_t id) const noexcept;
  std::pair<double, bool> GetPlain(uint32_t id) const noexcept;
  // The parameter at a registration index, or null.
  std::shared_ptr<Parameter> GetByIndex(int32_t index) const;
  int32_t Count() const noexcept;
  // A new list of every parameter in registration order.
  std::vector<std::shared_ptr<Parameter>> All() const;
  // Calls fn(Parameter&) for every parameter in registration order, under
  // the shared lock and touching no reference count: for a walk over all
  // of them (a state saved, a lookup table built). fn must not call the
  // registry.
  template <class F>
  void ForEach(F&& fn) const {
    std::shared_lock lock(mu_);
    for (const std::shared_ptr<Parameter>& p : order_) fn(*p);
  }
  // Changes whenever a parameter is added (it is the number of parameters
  // registered, which never goes down). Lock-free, for the audio path: a
  // table of parameters taken earlier is complete while it has not moved.
  uint64_t Revision() const noexcept { return revision_.load(std::memory_order_acquire); }

 private:
  mutable std::shared_mutex mu_;
  std::unordered_map<uint32_t, std::shared_ptr<Parameter>> params_;
  // The same parameters in registration order: a walk over them, or one by
  // index, reads them in turn instead of looking each up by ID.
  std::vector<std::shared_ptr<Parameter>> order_;
  std::atomic<uint64_t> revision_{0};
};

// A new empty registry.
std::shared_ptr<Registry> NewRegistry();

}  // namespace tessel::param
