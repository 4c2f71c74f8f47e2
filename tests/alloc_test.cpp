// The audio path allocates nothing: 10 000 process calls with automation and
// note events, counted at the C library's allocation functions. This binary
// replaces malloc and its relatives, which the modules (each with its own
// C++ runtime) reach through the dynamic linker, so their allocations are
// counted too. Not built with sanitizers, whose runtimes own malloc.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "tessel/core/export.h"
#include "tests/support/bundles.h"
#include "tools/hostlib/processing.h"

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {
// Only the measuring thread counts.
thread_local bool counting = false;
std::atomic<uint64_t> allocations{0};
void count() {
  if (counting) allocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

extern "C" {
TESSEL_EXPORT void* malloc(size_t n) {
  count();
  return __libc_malloc(n);
}
TESSEL_EXPORT void* calloc(size_t n, size_t m) {
  count();
  return __libc_calloc(n, m);
}
TESSEL_EXPORT void* realloc(void* p, size_t n) {
  count();
  return __libc_realloc(p, n);
}
TESSEL_EXPORT void* memalign(size_t a, size_t n) {
  count();
  return __libc_memalign(a, n);
}
TESSEL_EXPORT void* aligned_alloc(size_t a, size_t n) {
  count();
  return __libc_memalign(a, n);
}
TESSEL_EXPORT int posix_memalign(void** out, size_t a, size_t n) {
  count();
  void* p = __libc_memalign(a, n);
  if (!p) return 12;  // ENOMEM
  *out = p;
  return 0;
}
TESSEL_EXPORT void free(void* p) { __libc_free(p); }
}

namespace tessel {
namespace {

using host::Processing;

void drive(Processing& p, int block) {
  const int32_t n = 256;
  p.InputChanges().AddPoint(0, (block * 37) % n, (block % 2) ? 0.0 : 1.0);
  p.InputChanges().AddPoint(1, (block * 91) % n, (block % 3) ? 1.0 : 0.0);
  p.InputEvents().Add(host::EventList::NoteOn((block * 13) % n, 0, 60, 0.8f));
  p.InputEvents().Add(host::EventList::NoteOff((block * 29) % n, 0, 60, 0.0f));
  ASSERT_EQ(p.Process(n), vst3::kResultOk);
}

TEST(AudioPath, TenThousandProcessCallsAllocateNothing) {
  struct Case {
    const char* name;
    std::shared_ptr<host::Module> module;
    bool probe;
  } cases[] = {{"Lumavox", testing::Lumavox(), false}, {"probe", testing::Probe(), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = testing::Create(c.module, {}, c.probe);
    if (made.ctl) {
      made.ctl->recordCalls.store(1);
      made.ctl->echoNotes.store(1);
    }
    auto p = Processing::Start(*made.instance, {.maxSamplesPerBlock = 256});
    ASSERT_TRUE(p.has_value());
    for (int b = 0; b < 10; ++b) drive(**p, b);  // the first blocks size the event list
    allocations.store(0);
    counting = true;
    for (int b = 0; b < 10000; ++b) drive(**p, b);
    counting = false;
    EXPECT_EQ(allocations.load(), 0u);
    // The calls did happen: the probe saw them, Lumavox switched.
    if (made.ctl) {
      EXPECT_GT(made.ctl->chunkCount.load(), 0u);
    }
  }
}

}  // namespace
}  // namespace tessel
