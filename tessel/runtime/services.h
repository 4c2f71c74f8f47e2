#pragma once

// What the binary-interface layer provides to the framework. The framework
// calls these C functions; the layer that owns the C-level objects defines
// them, so no framework header depends on it.

#include <cstdint>

extern "C" {

// A new C-level component object for a registered handle, with one
// reference for its creator, or null when it cannot be allocated.
void* createComponent(uintptr_t handle);

}  // extern "C"
