#include "tessel/runtime/hazard.h"

#include <linux/membarrier.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>
#include <new>

namespace tessel::runtime::hazard {
namespace {

// Records live in chunks that never move. The first chunk is static, so a
// host with up to kChunk threads calling into the module never makes it
// allocate for this; more threads get further chunks, kept until the module
// unloads. A thread gives its record back when it exits.
constexpr size_t kChunk = 64;

struct chunk {
  record records[kChunk];
  std::atomic<chunk*> next{nullptr};
};

constinit chunk firstChunk;
constinit std::mutex chunksMu;  // serialises adding chunks

// The thread-exit hook: gives the record back. The key is created on the
// first claim and deleted when the module unloads, so no thread calls into
// unloaded code when it exits.
constinit pthread_key_t exitKey{};
constinit bool haveExitKey = false;

void giveBack(void* p) {
  auto* r = static_cast<record*>(p);
  if (detail::tSelf == r) detail::tSelf = nullptr;
  r->depth = 0;
  r->process.store(0, std::memory_order_relaxed);
  r->claimed.store(false, std::memory_order_release);
}

bool tryClaim(record& r) noexcept {
  return !r.claimed.load(std::memory_order_relaxed) && !r.claimed.exchange(true, std::memory_order_acquire);
}

template <class F>
void forEachRecord(F&& f) noexcept {
  for (chunk* c = &firstChunk; c; c = c->next.load(std::memory_order_acquire)) {
    for (record& r : c->records) f(r);
  }
}

#ifndef TESSEL_TSAN
long membarrier(int cmd) noexcept { return syscall(__NR_membarrier, cmd, 0, 0); }
#endif

// Registers the process for expedited private membarrier once, while the
// module loads; without it every fence is symmetric.
bool registerMembarrier() noexcept {
#ifdef TESSEL_TSAN
  return false;  // unused: sanitizer builds order with seq_cst operations
#else
  const long supported = membarrier(MEMBARRIER_CMD_QUERY);
  if (supported < 0 || !(supported & MEMBARRIER_CMD_PRIVATE_EXPEDITED)) return false;
  return membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
#endif
}

// Unload: the key goes, and the added chunks are freed when no thread owns
// a record in them. A host that exits while some of its threads still call
// into the module (an audio thread left running) keeps them: its threads
// still point at their records.
struct unloader {
  ~unloader() {
    if (haveExitKey) {
      pthread_key_delete(exitKey);
      haveExitKey = false;
    }
    bool owned = false;
    for (chunk* c = firstChunk.next.load(); c; c = c->next.load()) {
      for (record& r : c->records) owned |= r.claimed.load(std::memory_order_acquire);
    }
    if (owned) return;
    chunk* c = firstChunk.next.exchange(nullptr);
    while (c) {
      chunk* next = c->next.load();
      delete c;
      c = next;
    }
  }
};
unloader atUnload;

}  // namespace

namespace detail {

constinit thread_local record* tSelf = nullptr;
constinit bool gSymmetric = true;
const bool decided = [] {
  gSymmetric = !registerMembarrier();
  return true;
}();

record* claim() noexcept {
  record* got = nullptr;
  forEachRecord([&](record& r) {
    if (!got && tryClaim(r)) got = &r;
  });
  if (!got) {
    std::lock_guard lock(chunksMu);
    chunk* last = &firstChunk;
    while (chunk* n = last->next.load(std::memory_order_acquire)) last = n;
    auto* fresh = new (std::nothrow) chunk;
    if (!fresh) return nullptr;
    fresh->records[0].claimed.store(true, std::memory_order_relaxed);
    got = &fresh->records[0];
    last->next.store(fresh, std::memory_order_release);
  }
  {
    std::lock_guard lock(chunksMu);
    if (!haveExitKey) haveExitKey = pthread_key_create(&exitKey, giveBack) == 0;
  }
  // Without the key the record stays claimed after the thread ends; it
  // still works, it is only not reused.
  if (haveExitKey) pthread_setspecific(exitKey, got);
#ifndef TESSEL_TSAN
  // Process calls count themselves while the fences are symmetric (in a
  // ThreadSanitizer build they always announce, in seq_cst).
  if (gSymmetric) got->process.store(kProcessTaken, std::memory_order_relaxed);
#endif
  tSelf = got;
  return got;
}

}  // namespace detail

bool heavyFence() noexcept {
#ifndef TESSEL_TSAN
  if (detail::gSymmetric) {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return true;
  }
  if (membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0) {
    // The readers fence with compiler barriers only: a fence here alone
    // would not pair with them.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return false;
  }
#endif
  return true;
}

bool announced(const void* p, size_t span) noexcept {
  const uintptr_t lo = reinterpret_cast<uintptr_t>(p);
  bool found = false;
  forEachRecord([&](record& r) {
    for (auto& e : r.entries) {
      const uintptr_t v = e.load(kGuardedLoad);
      found |= v - lo < span;
    }
    found |= r.process.load(kGuardedLoad) - lo < span;
  });
  return found;
}

bool asymmetric() noexcept { return !detail::gSymmetric; }

}  // namespace tessel::runtime::hazard
