#pragma once

// The module-wide registry of view and tick handles: the plug-view records
// know their framework side only by a number, and each editor timer's tick
// function by another. A handle is non-zero, stays valid until it is
// deleted and is never handed out again. Looking up a deleted or foreign
// handle is an unexpected fault: only a host that keeps calling a view or
// timer it has destroyed, or a memory error, can cause one.

#include <cstdint>
#include <functional>
#include <memory>

namespace tessel::runtime {

class editorViewBridge;

// What a tick handle names: the tick function, and the bridge whose editor
// it belongs to, so that the editor stays alive while it ticks.
struct tickEntry {
  std::function<void()> tick;
  std::weak_ptr<editorViewBridge> bridge;
};

uintptr_t newViewHandle(std::shared_ptr<editorViewBridge> bridge);
uintptr_t newTickHandle(std::shared_ptr<tickEntry> entry);

// The object behind a live handle; a fault for a deleted, foreign or zero
// handle. The result keeps the object alive while the caller uses it, even
// if the handle is deleted meanwhile.
std::shared_ptr<editorViewBridge> lookupView(uintptr_t handle);
std::shared_ptr<tickEntry> lookupTick(uintptr_t handle);

// Forgets a handle; deleting one that is not live does nothing.
void deleteHandle(uintptr_t handle) noexcept;

}  // namespace tessel::runtime
