#pragma once

// What the binary-interface layer provides to the framework. The framework
// calls these C functions; the layer that owns the C-level objects defines
// them, so no framework header depends on it.

#include <cstdint>

#include "tessel/vst3/abi.h"

extern "C" {

// A new C-level component object for a registered handle, with one
// reference for its creator, or null when it cannot be allocated.
void* createComponent(uintptr_t handle);

// The plug-view record's services (`view` is the record the framework was
// given at creation). A resize request goes to the host's frame:
// kResultFalse without a frame, otherwise the host's answer. A timer is
// registered on the frame's run loop with the tick handle `id`; null when
// there is no frame, no run loop or the host refuses. A stopped timer never
// ticks again.
tessel::vst3::tresult requestPlugViewResize(void* view, tessel::vst3::ViewRect* rect);
void* startPlugViewTimer(void* view, uintptr_t id, uint64_t intervalMs);
void stopPlugViewTimer(void* timer);

}  // extern "C"
