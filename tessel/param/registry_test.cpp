/*
 * Checks that the registry refuses bad additions without losing earlier ones, hands out the same
 * objects through each lookup, and keeps registration order. Parameters come from the builder
 * through the param helper, and ids reads the order back through All. An Error converts to true on
 * failure, so a successful Add is expected to be false.
 */
#include "tessel/param/registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tessel/param/builder.h"

namespace tessel::param {
namespace {

std::shared_ptr<Parameter> param(uint32_t id, double lo = 0, double hi = 1) {
  return New(id, "P").Range(lo, hi).Build();
}

std::vector<uint32_t> ids(const Registry& r) {
  std::vector<uint32_t> out;
  for (const auto& p : r.All()) out.push_back(p->ID);
  return out;
}

TEST(RegistryTest, DuplicateEndsTheCallKeepingEarlierOnes) {
  auto r = NewRegistry();
  // The second 1 stops the call: 1 and 2 stay, and 4 is not reached.
  Error err = r->Add({param(1), param(2), param(1), param(4)});
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.Is(ErrDuplicateID));
  EXPECT_EQ(err.Message(), "parameter ID already registered: 1");
  EXPECT_EQ(r->Count(), 2);
  EXPECT_EQ(ids(*r), (std::vector<uint32_t>{1, 2}));

  EXPECT_FALSE(r->Add({param(0xFFFFFFFF), param(3)}));
  err = r->Add({param(3)});
  EXPECT_EQ(err.Message(), "parameter ID already registered: 3");
  err = r->Add({param(5), param(0xFFFFFFFF)});
  // The largest 32-bit ID must print as an unsigned number, not as -1.
  EXPECT_EQ(err.Message(), "parameter ID already registered: 4294967295");
  EXPECT_EQ(ids(*r), (std::vector<uint32_t>{1, 2, 0xFFFFFFFF, 3, 5}));

  // The first of two parameters with one ID stays the registered one.
  auto first = param(9);
  ASSERT_FALSE(r->Add({first}));
  EXPECT_TRUE(r->Add({param(9)}));
  EXPECT_EQ(r->Get(9), first);
}

TEST(RegistryTest, EmptyReferenceIsRefused) {
  auto r = NewRegistry();
  // An empty reference ends the call as a duplicate does, so 1 stays registered and 2 is not
  // added.
  Error err = r->Add({param(1), nullptr, param(2)});
  ASSERT_TRUE(err);
  EXPECT_EQ(r->Count(), 1);
  EXPECT_EQ(r->Get(2), nullptr);
}

TEST(RegistryTest, LookupsShareOneObject) {
  auto r = NewRegistry();
  auto gain = param(10, -12, 12);
  auto mix = param(20);
  ASSERT_FALSE(r->Add({gain, mix}));

  EXPECT_EQ(r->Get(10), gain);
  EXPECT_EQ(r->Get(11), nullptr);
  auto [found, ok] = r->GetOK(20);
  EXPECT_TRUE(ok);
  EXPECT_EQ(found, mix);
  auto [missing, notOK] = r->GetOK(0);
  EXPECT_FALSE(notOK);
  EXPECT_EQ(missing, nullptr);
  EXPECT_EQ(r->Find(10), gain.get());
  EXPECT_EQ(r->Find(99), nullptr);

  r->Find(10)->SetNormalized(0.75);  // seen through every reference
  EXPECT_EQ(gain->GetNormalized(), 0.75);
  EXPECT_EQ(r->GetNormalized(10), (std::pair<double, bool>{0.75, true}));
  // The value set through Find maps to -12 + 0.75 * 24 = 6.
  EXPECT_EQ(r->GetPlain(10), (std::pair<double, bool>{6, true}));
  EXPECT_EQ(r->GetNormalized(99), (std::pair<double, bool>{0, false}));
  EXPECT_EQ(r->GetPlain(99), (std::pair<double, bool>{0, false}));
}

TEST(RegistryTest, IndexAndCopy) {
  auto r = NewRegistry();
  EXPECT_EQ(r->Count(), 0);
  EXPECT_EQ(r->GetByIndex(0), nullptr);
  ASSERT_FALSE(r->Add({param(30), param(10)}));
  ASSERT_FALSE(r->Add({param(20)}));
  EXPECT_EQ(r->Count(), 3);
  EXPECT_EQ(r->GetByIndex(0)->ID, 30u);
  EXPECT_EQ(r->GetByIndex(1)->ID, 10u);
  EXPECT_EQ(r->GetByIndex(2)->ID, 20u);
  EXPECT_EQ(r->GetByIndex(-1), nullptr);
  // Count is one past the last valid index.
  EXPECT_EQ(r->GetByIndex(r->Count()), nullptr);
  EXPECT_EQ(r->GetByIndex(INT32_MIN), nullptr);

  // Clearing and refilling the returned list must leave the registry as it was, because All gives
  // out a copy.
  auto all = r->All();
  all.clear();
  all.push_back(param(40));
  EXPECT_EQ(r->Count(), 3);
  EXPECT_EQ(ids(*r), (std::vector<uint32_t>{30, 10, 20}));
}

// Lookups from other threads while parameters are being added: the lock
// keeps the map consistent, and a parameter once found stays valid.
TEST(RegistryTest, ConcurrentLookupsDuringAdd) {
  auto r = NewRegistry();
  constexpr uint32_t kCount = 400;
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      while (!done.load()) {
        // Read before the lookups and used after them: the count never goes down, so index n - 1
        // must still be valid however many were added meanwhile.
        int32_t n = r->Count();
        for (uint32_t id = 0; id < kCount; id += 7) {
          if (Parameter* p = r->Find(id)) {
            if (p->ID != id) bad.fetch_add(1);
            p->SetNormalized(0.5);
          }
          auto [v, ok] = r->GetNormalized(id);
          // The parameter may be registered between Find and this read, so an untouched 0 is as
          // valid as the 0.5 the readers store.
          if (ok && v != 0 && v != 0.5) bad.fetch_add(1);
        }
        if (n > 0 && !r->GetByIndex(n - 1)) bad.fetch_add(1);
      }
    });
  }
  for (uint32_t id = 0; id < kCount; ++id) {
    if (r->Add({param(id)})) bad.fetch_add(1);
  }
  // Set after the last Add, so the readers overlap the additions for as long as they go on.
  done.store(true);
  for (auto& t : readers) t.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(r->Count(), static_cast<int32_t>(kCount));
}

}  // namespace
}  // namespace tessel::param
