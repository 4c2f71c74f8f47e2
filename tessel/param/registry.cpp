/*
 * Keeps parameters in a map for lookup by ID and in a list for lookup by position, both filled by
 * Add under the exclusive lock. Lookups take the shared lock only to find a parameter; its value
 * is read afterwards through its own atomic.
 */
#include "tessel/param/registry.h"

#include <mutex>

#include "tessel/core/format.h"

namespace tessel::param {

Error Registry::Add(std::span<const std::shared_ptr<Parameter>> params) {
  std::unique_lock lock(mu_);
  for (size_t i = 0; i < params.size(); ++i) {
    const std::shared_ptr<Parameter>& p = params[i];
    if (!p) return Errorf("add parameter at position %d: empty parameter reference", i);
    // Checked before either container changes: emplace would keep the old entry, but the list
    // would still gain a second one.
    if (params_.contains(p->ID)) return Errorf("%w: %d", Error(ErrDuplicateID), p->ID);
    params_.emplace(p->ID, p);
    order_.push_back(p);
    // Stored after both insertions, with release order to pair with the acquire load in Revision.
    revision_.store(order_.size(), std::memory_order_release);
  }
  return {};
}

std::shared_ptr<Parameter> Registry::Get(uint32_t id) const {
  std::shared_lock lock(mu_);
  auto it = params_.find(id);
  return it == params_.end() ? nullptr : it->second;
}

std::pair<std::shared_ptr<Parameter>, bool> Registry::GetOK(uint32_t id) const {
  std::shared_lock lock(mu_);
  auto it = params_.find(id);
  if (it == params_.end()) return {nullptr, false};
  return {it->second, true};
}

// The pointer outlives the lock because the registry keeps its reference and removes nothing.
Parameter* Registry::Find(uint32_t id) const noexcept {
  std::shared_lock lock(mu_);
  auto it = params_.find(id);
  return it == params_.end() ? nullptr : it->second.get();
}

std::pair<double, bool> Registry::GetNormalized(uint32_t id) const noexcept {
  const Parameter* p = Find(id);
  if (!p) return {0, false};
  return {p->GetNormalized(), true};
}

std::pair<double, bool> Registry::GetPlain(uint32_t id) const noexcept {
  const Parameter* p = Find(id);
  if (!p) return {0, false};
  return {p->GetPlain(), true};
}

std::shared_ptr<Parameter> Registry::GetByIndex(int32_t index) const {
  std::shared_lock lock(mu_);
  if (index < 0 || static_cast<size_t>(index) >= order_.size()) return nullptr;
  return order_[static_cast<size_t>(index)];
}

int32_t Registry::Count() const noexcept {
  std::shared_lock lock(mu_);
  return static_cast<int32_t>(order_.size());
}

std::vector<std::shared_ptr<Parameter>> Registry::All() const {
  std::shared_lock lock(mu_);
  return order_;
}

std::shared_ptr<Registry> NewRegistry() { return std::make_shared<Registry>(); }

}  // namespace tessel::param
