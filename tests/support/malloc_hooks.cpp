/*
 * Defines malloc and its relatives over the C library's internal entry points and keeps two
 * process-wide figures: calls made by threads that have counting on, and usable bytes held by all
 * threads. New blocks pass through counted, and freed ones through released. The switch alone is
 * per thread, so the call total adds up every thread that turned it on.
 */
#include "tests/support/malloc_hooks.h"

#include <malloc.h>

#include <atomic>
#include <cstddef>

#include "tessel/core/export.h"

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {

thread_local bool counting = false;
std::atomic<uint64_t> allocations{0};
std::atomic<int64_t> live{0};

void* counted(void* p) noexcept {
  if (counting) allocations.fetch_add(1, std::memory_order_relaxed);
  // Usable size, not the size asked for, because free has only the pointer to work out what to
  // subtract.
  if (p) live.fetch_add(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  return p;
}

void released(void* p) noexcept {
  if (p) live.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
}

}  // namespace

namespace tessel::testing {
void CountAllocationsOnThisThread(bool on) noexcept { counting = on; }
uint64_t CountedAllocations() noexcept { return allocations.load(); }
void ResetCountedAllocations() noexcept { allocations.store(0); }
int64_t LiveHeapBytes() noexcept { return live.load(); }
}  // namespace tessel::testing

extern "C" {
TESSEL_EXPORT void* malloc(size_t n) { return counted(__libc_malloc(n)); }
TESSEL_EXPORT void* calloc(size_t n, size_t m) { return counted(__libc_calloc(n, m)); }
TESSEL_EXPORT void* realloc(void* p, size_t n) {
  // The old block is gone when the new one is had; a failed realloc keeps it.
  const int64_t old = p ? static_cast<int64_t>(malloc_usable_size(p)) : 0;
  void* q = __libc_realloc(p, n);
  // Null with n of 0 means the block was freed, not that the call failed. Growing 24 usable bytes
  // to 40 subtracts 24 here and adds 40 in counted.
  if (q || n == 0) live.fetch_sub(old, std::memory_order_relaxed);
  return counted(q);
}
TESSEL_EXPORT void* memalign(size_t a, size_t n) { return counted(__libc_memalign(a, n)); }
TESSEL_EXPORT void* aligned_alloc(size_t a, size_t n) { return counted(__libc_memalign(a, n)); }
TESSEL_EXPORT int posix_memalign(void** out, size_t a, size_t n) {
  void* p = counted(__libc_memalign(a, n));
  if (!p) return 12;  // ENOMEM
  *out = p;
  return 0;
}
TESSEL_EXPORT void free(void* p) {
  // The size must be read while the block is still allocated.
  released(p);
  __libc_free(p);
}
}
