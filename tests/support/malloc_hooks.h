#pragma once

#include <cstdint>

// The C library's allocation functions, replaced in the test binary that
// links this library, so that the modules it loads (each with its own C++
// runtime, which allocates through malloc) are measured too. The binary
// must export the replacements (ENABLE_EXPORTS) for the modules to find
// them. Not for sanitizer builds, whose runtimes own malloc.
namespace tessel::testing {

// Counts the allocation calls made by the calling thread while counting is
// on for it.
void CountAllocationsOnThisThread(bool on) noexcept;
uint64_t CountedAllocations() noexcept;
void ResetCountedAllocations() noexcept;

// Bytes currently held through malloc and its relatives by every thread, as
// the allocator sizes the blocks.
int64_t LiveHeapBytes() noexcept;

}  // namespace tessel::testing
