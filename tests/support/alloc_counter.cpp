/*
 * Replaces the global operator new and delete, sending every new form through one helper that
 * raises two counters of the calling thread before it asks the C library for memory. The two
 * readers return those running totals. Nothing resets them and deletes leave them alone, so a
 * measurement is the difference between two readings on the same thread.
 */
#include "tests/support/alloc_counter.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

thread_local uint64_t tCount = 0;
thread_local uint64_t tBytes = 0;

// An align of 0, passed by the forms without an alignment argument, leads to malloc.
void* allocate(std::size_t n, std::size_t align, bool nothrow) {
  // Counted before the attempt, so a failed request counts too. The bytes are those asked for,
  // before any rounding: a request for 0 adds a call and no bytes.
  ++tCount;
  tBytes += n;
  // malloc(0) may return null, which would pass for a failure below.
  if (n == 0) n = 1;
  // The size is rounded up to a multiple of the alignment: 100 bytes at 64 become 163 / 64 * 64 =
  // 128.
  void* p = align > alignof(std::max_align_t) ? std::aligned_alloc(align, (n + align - 1) / align * align)
                                               : std::malloc(n);
  if (!p && !nothrow) throw std::bad_alloc();
  return p;
}

}  // namespace

namespace tessel::testing {
uint64_t AllocationCount() noexcept { return tCount; }
uint64_t AllocatedBytes() noexcept { return tBytes; }
}  // namespace tessel::testing

void* operator new(std::size_t n) { return allocate(n, 0, false); }
void* operator new[](std::size_t n) { return allocate(n, 0, false); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n, 0, true); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n, 0, true); }
void* operator new(std::size_t n, std::align_val_t a) { return allocate(n, static_cast<std::size_t>(a), false); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocate(n, static_cast<std::size_t>(a), false); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(n, static_cast<std::size_t>(a), true);
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(n, static_cast<std::size_t>(a), true);
}
// free takes blocks from both malloc and aligned_alloc, so the deletes can ignore size and
// alignment.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
