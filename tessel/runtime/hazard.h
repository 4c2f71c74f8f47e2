#pragma once

// Announcements: how a rare writer (an instance's final release, a
// processing setup) learns whether any thread may still be using something
// it has just unpublished, while the readers (every entry point, the audio
// thread's process call among them) pay no locked instruction for it.
//
// Each thread that calls into the module owns one record: a small stack of
// addresses it announces, written only by that thread with plain stores.
//
//   reader:  announce p        (store into its own record)
//            light fence
//            load what p guards (the table slot's wrapper, a component's
//            current process state) and use it
//            retract p         (release store of 0)
//
//   writer:  unpublish         (store null or the replacement)
//            heavy fence
//            scan every record for p: none means no reader can still hold
//            the old object, which may then be reclaimed
//
// This is Dekker's pattern: each side stores, fences, then loads what the
// other side stored, so at least one of them sees the other. Either the
// reader loads the new value (and never touches the old object) or the
// writer's scan finds the announcement (and leaves the object alone). The
// same pattern run backwards hands the object over when a reader still
// held it: the writer parks it and fences before it scans; the reader
// retracts and fences before it checks for a parked object. Either the
// writer's scan sees the retraction, or the reader sees the parked object
// and retries the reclamation itself, so the last one out frees it.
//
// The fence pair is asymmetric. The light fence is a compiler barrier only;
// the heavy fence is membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED), which
// returns only after every running thread of the process has executed a
// full memory barrier (a thread that is not running passed one when it was
// switched out). Wherever a reader is between its store and its load when
// the writer calls it, that barrier orders them, so the pair behaves like a
// full fence on both sides while the readers, called thousands of times a
// second, execute none. The process registers for it once, when the module
// loads. Where membarrier is not available (an old kernel, a sandbox that
// refuses the call), both sides use a full fence (atomic_thread_fence with
// seq_cst), decided once at load time too.
//
// ThreadSanitizer models neither membarrier nor stand-alone fences, so in a
// ThreadSanitizer build the same pattern is written with sequentially
// consistent stores and loads instead of fences: the announcement, the
// loads it guards and the writer's unpublishing store are all seq_cst, which
// gives the same guarantee in a form the tool understands.
//
// A record holds kDepth announcements: entry points may nest on one thread
// (a host that calls back into an instance from a notification the
// instance sent it). A thread whose stack is full, or that could not get a
// record at all, falls back to a locked counter kept by the caller (see the
// component table). The audio processor's process call has an entry of its
// own beside the stack: a thread runs one process call at a time, so it
// takes no index and ends with one store (a process call nested in another
// on the same thread, which no host has a reason to make, is counted; so is
// every process call where the fences are symmetric). Records come from a static pool (more are allocated
// only past 64 threads); a thread gives its record back when it exits, and
// the pool goes with the module.

#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_THREAD__)
#define TESSEL_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TESSEL_TSAN 1
#endif
#endif

namespace tessel::runtime::hazard {

inline constexpr size_t kDepth = 8;

// One thread's announcements. The owner alone writes them and `depth`; any
// thread may read the entries.
struct alignas(128) record {
  std::atomic<uintptr_t> entries[kDepth] = {};
  // The process call's announcement; kProcessTaken for good in a record
  // claimed while the fences are symmetric.
  std::atomic<uintptr_t> process{0};
  uint32_t depth = 0;
  std::atomic<bool> claimed{false};
};
static_assert(std::atomic<uintptr_t>::is_always_lock_free);

// The process entry of a record whose process calls count themselves: it
// reads as taken, so announceProcess tests one word for both reasons to
// count. No object lies at address 1, so no scan ever finds it.
inline constexpr uintptr_t kProcessTaken = 1;

#ifdef TESSEL_TSAN
inline constexpr std::memory_order kAnnounceOrder = std::memory_order_seq_cst;
inline constexpr std::memory_order kRetractOrder = std::memory_order_seq_cst;
#else
inline constexpr std::memory_order kAnnounceOrder = std::memory_order_relaxed;
inline constexpr std::memory_order kRetractOrder = std::memory_order_release;
#endif
// Loads of what an announcement guards. Sequentially consistent loads cost
// nothing more than plain ones on x86-64 and make every form of the pattern
// (fences, membarrier, the counters of the fallback) pair with them.
inline constexpr std::memory_order kGuardedLoad = std::memory_order_seq_cst;

namespace detail {
// This thread's record, or null before its first announcement.
extern constinit thread_local record* tSelf;
// True when membarrier is unavailable and both sides fence. Decided while
// the module loads, before any entry point can run, and never changed.
extern constinit bool gSymmetric;
// Claims a record for this thread; null when none can be had.
record* claim() noexcept;
}  // namespace detail

// The reader's side of the fence pair.
inline void lightFence() noexcept {
#ifndef TESSEL_TSAN
  if (detail::gSymmetric) [[unlikely]] std::atomic_thread_fence(std::memory_order_seq_cst);
  std::atomic_signal_fence(std::memory_order_seq_cst);
#endif
}

// The writer's side: after it, every thread that loads what the caller
// unpublished before the call sees the new value, unless the scan that
// follows finds its announcement. False when that could not be ensured (a
// membarrier that failed after it had been registered, which the kernel
// does not do): the caller must then treat the object as still in use.
[[nodiscard]] bool heavyFence() noexcept;

// Whether any thread announces an address in [p, p + span). Call after
// heavyFence.
bool announced(const void* p, size_t span = 1) noexcept;

// Whether this process uses membarrier for the heavy fence.
bool asymmetric() noexcept;

// This thread's record, claimed on its first use; null when none can be had.
inline record* self() noexcept {
  record* r = detail::tSelf;
  return r ? r : detail::claim();
}

// Announces p in this thread's record r and returns the entry's index, or
// kDepth when the record is full and nothing was announced (the caller then
// takes its fallback).
inline uint32_t announce(record* r, const void* p) noexcept {
  const uint32_t i = r->depth;
  if (i >= kDepth) return kDepth;
  r->depth = i + 1;
  r->entries[i].store(reinterpret_cast<uintptr_t>(p), kAnnounceOrder);
  lightFence();
  return i;
}

// Announces p in the process entry of this thread's record r; false when
// a process call of this thread holds it already, or when the fences are
// symmetric (nothing was announced: the caller counts itself instead, as a
// full fence costs what a locked count does). Both read as a taken entry
// (a symmetric record's holds kProcessTaken from its claim on), so one test
// serves the whole call: its end retracts with a compiler barrier only.
inline bool announceProcess(record* r, const void* p) noexcept {
  if (r->process.load(std::memory_order_relaxed) != 0) [[unlikely]] return false;
  r->process.store(reinterpret_cast<uintptr_t>(p), kAnnounceOrder);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  return true;
}

// Retracts the process entry, with the same ordering as retract(), and the
// reader's side of the fence pair after it.
inline void retractProcess(record* r) noexcept {
  r->process.store(0, kRetractOrder);
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

// Retracts entry i of this thread's record: everything the thread did while
// it was announced happens before a writer's scan that sees it gone.
// Announcements end in the reverse order of their start; one ended out of
// order is cleared, and its place given back with the one above it.
inline void retract(record* r, uint32_t i) noexcept {
  r->entries[i].store(0, kRetractOrder);
  uint32_t d = r->depth;
  if (d != i + 1) return;
  do --d;
  while (d > 0 && r->entries[d - 1].load(std::memory_order_relaxed) == 0);
  r->depth = d;
}

}  // namespace tessel::runtime::hazard
