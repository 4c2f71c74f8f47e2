// The component table's lifetimes: a removed instance lives until the last
// lookup that holds it ends, whichever thread that is, also for lookups
// nested deeper than a thread's announcements reach; and a setup can tell
// whether a process call is in flight.
#include "tessel/runtime/table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "tessel/plugin/base_processor.h"
#include "tessel/runtime/component_impl.h"
#include "tessel/runtime/wrapper.h"

namespace tessel::runtime {
namespace {

// A processor that records its own end.
class watchedProcessor final : public plugin::BaseProcessor {
 public:
  explicit watchedProcessor(std::atomic<bool>& gone) : gone_(gone) {}
  ~watchedProcessor() override { gone_.store(true); }
  void ProcessAudio(process::Context&) override {}

 private:
  std::atomic<bool>& gone_;
};

// One registered instance whose end is watched.
struct registered {
  std::atomic<bool> gone{false};
  uintptr_t handle = registerComponent(
      new componentWrapper(newComponent(std::make_unique<watchedProcessor>(gone))));
};

TEST(Table, ARemovedInstanceLivesUntilItsLastLookupEnds) {
  struct Case {
    const char* name;
    int lookups;        // held on this thread, nested
    bool otherThread;   // one more held by another thread, which ends last
  } cases[] = {
      {"no lookup", 0, false},
      {"one lookup", 1, false},
      {"nested lookups", 3, false},
      {"beyond the announcements, counted", static_cast<int>(hazard::kDepth) + 3, false},
      {"the last lookup on another thread", 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    registered r;
    std::vector<std::optional<ComponentRef>> held(static_cast<size_t>(c.lookups));
    for (auto& h : held) {
      h.emplace(getComponent(r.handle));
      ASSERT_TRUE(*h);
    }
    std::atomic<int> phase{0};
    std::thread other;
    if (c.otherThread) {
      other = std::thread([&] {
        ComponentRef mine = getComponent(r.handle);
        EXPECT_TRUE(mine);
        phase.store(1);
        while (phase.load() != 2) std::this_thread::yield();
      });
      while (phase.load() != 1) std::this_thread::yield();
    }
    EXPECT_NE(unregisterComponent(r.handle), nullptr);
    EXPECT_FALSE(getComponent(r.handle));  // gone for every new lookup
    // Ended out of order: the middle first, then from the outside in.
    if (held.size() > 2) held[held.size() / 2].reset();
    for (auto& h : held) {
      EXPECT_FALSE(r.gone.load());
      h.reset();
    }
    if (c.otherThread) {
      EXPECT_FALSE(r.gone.load());
      phase.store(2);
      other.join();
    }
    EXPECT_TRUE(r.gone.load());
    EXPECT_EQ(unregisterComponent(r.handle), nullptr);
  }
}

// A lookup finds the slot the registration filled, in every segment the
// handles reach, and nothing beyond the segments made.
TEST(Table, EveryHandleFindsItsOwnSlot) {
  std::vector<std::unique_ptr<registered>> all;
  for (int i = 0; i < 400; ++i) all.push_back(std::make_unique<registered>());  // into the fourth segment
  for (const auto& r : all) {
    SCOPED_TRACE(r->handle);
    tableSlot* s = detail::findSlot(r->handle);
    ASSERT_NE(s, nullptr);
    componentWrapper* w = s->wrapper.load();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->id, r->handle);
    ComponentRef ref = getComponent(r->handle);
    EXPECT_EQ(ref.get(), w);
  }
  for (uintptr_t past : {~uintptr_t{0}, ~uintptr_t{0} - 63, uintptr_t{1} << 63, uintptr_t{64} << 45}) {
    EXPECT_EQ(detail::findSlot(past), nullptr) << past;
    EXPECT_FALSE(getComponent(past)) << past;
  }
  for (const auto& r : all) EXPECT_NE(unregisterComponent(r->handle), nullptr);
}

TEST(Table, AProcessLookupIsACallInFlight) {
  registered r;
  auto inFlight = [&] { return hazard::heavyFence() && processCallInFlight(r.handle); };
  EXPECT_FALSE(inFlight());
  {
    ComponentRef call = getComponent(r.handle);
    EXPECT_FALSE(inFlight());  // any other entry point is not a process call
    ComponentRef process = getComponent(r.handle, lookupKind::process);
    EXPECT_TRUE(inFlight());
  }
  EXPECT_FALSE(inFlight());
  {
    // Beyond the announcements a process call is counted, and still seen.
    std::vector<std::optional<ComponentRef>> deep(hazard::kDepth);
    for (auto& d : deep) d.emplace(getComponent(r.handle));
    ComponentRef process = getComponent(r.handle, lookupKind::process);
    EXPECT_TRUE(inFlight());
  }
  EXPECT_FALSE(inFlight());
  EXPECT_NE(unregisterComponent(r.handle), nullptr);
  EXPECT_TRUE(r.gone.load());
}

// The process call's own lookup: in flight from its start to its end, also
// when it nests in another on the same thread (then counted); a removed
// instance lives until the last one ends, on this thread or another; one
// made after the removal finds nothing.
TEST(Table, AProcessCallKeepsItsInstanceUntilItEnds) {
  for (bool otherThread : {false, true}) {
    SCOPED_TRACE(otherThread ? "ended on another thread" : "ended on this thread");
    registered r;
    auto inFlight = [&] { return hazard::heavyFence() && processCallInFlight(r.handle); };
    std::atomic<int> phase{0};
    std::thread other;
    if (otherThread) {
      other = std::thread([&] {
        processCall call(r.handle);
        EXPECT_NE(call.impl(), nullptr);
        phase.store(1);
        while (phase.load() != 2) std::this_thread::yield();
        call.end();
      });
      while (phase.load() != 1) std::this_thread::yield();
    }
    processCall call(r.handle);
    ASSERT_NE(call.impl(), nullptr);
    EXPECT_EQ(call.wrapper()->impl(), call.impl());
    EXPECT_TRUE(inFlight());
    processCall nested(r.handle);  // the thread's process entry is taken: counted
    EXPECT_EQ(nested.impl(), call.impl());
    nested.end();
    EXPECT_TRUE(inFlight());

    EXPECT_NE(unregisterComponent(r.handle), nullptr);
    processCall late(r.handle);
    EXPECT_EQ(late.impl(), nullptr);
    EXPECT_EQ(late.wrapper(), nullptr);
    late.end();
    call.end();
    if (otherThread) {
      EXPECT_FALSE(r.gone.load());
      EXPECT_TRUE(inFlight());
      phase.store(2);
      other.join();
    }
    EXPECT_TRUE(r.gone.load());
    EXPECT_FALSE(inFlight());
  }
}

// Where the fences are symmetric (no membarrier) a process call counts
// itself in the slot instead of announcing, since its end would retract
// without the fence a symmetric writer pairs with; where they are
// asymmetric it announces. (A ThreadSanitizer build always announces, in
// seq_cst.) Either way it is in flight until it ends. The fence kind is the
// one in force when the thread claims its record.
TEST(Table, AProcessCallCountsItselfWhereTheFencesAreSymmetric) {
  struct Case {
    const char* name;
    bool symmetric;
  } cases[] = {{"symmetric fences", true}, {"membarrier", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.symmetric && !hazard::asymmetric()) continue;  // this machine has no membarrier
#ifdef TESSEL_TSAN
    const bool counted = false;
#else
    const bool counted = c.symmetric;
#endif
    registered r;
    tableSlot* slot = detail::findSlot(r.handle);
    auto inFlight = [&] { return hazard::heavyFence() && processCallInFlight(r.handle); };
    std::thread([&] {
      const bool saved = hazard::detail::gSymmetric;
      hazard::detail::gSymmetric = c.symmetric;
      ASSERT_NE(hazard::self(), nullptr);  // a new thread: claims its record now
      hazard::detail::gSymmetric = saved;
      for (int round = 0; round < 2; ++round) {
        processCall call(r.handle);
        ASSERT_NE(call.impl(), nullptr);
        EXPECT_EQ(slot->processUsers.load(), counted ? 1 : 0);
        EXPECT_TRUE(inFlight());
        call.end();
        EXPECT_EQ(slot->processUsers.load(), 0);
        EXPECT_FALSE(inFlight());
      }
    }).join();
    EXPECT_NE(unregisterComponent(r.handle), nullptr);
    EXPECT_TRUE(r.gone.load());
  }
}

}  // namespace
}  // namespace tessel::runtime
