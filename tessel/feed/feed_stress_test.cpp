// The feed under load: a writer publishing blocks as fast as it can while
// readers read at their own pace and one reader connects and disconnects
// over and over. Each block's values are logged before they are published,
// so a read can be checked against the blocks it must and may cover: a
// block published wholly between two reads of a reader is in the second;
// nothing outside the blocks that ran during or between them is. The
// writer waits for every reader to have read again after each stretch of
// blocks, so reads and blocks interleave however fast either side runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "tessel/feed/feed.h"

namespace tessel::feed {
namespace {

constexpr uint64_t blocks = 60000;

TEST(FeedStress, NoPeakLostAndNothingCountedTwiceUnderLoad) {
  Feed f{Merge::Max, Merge::Sum};
  std::vector<std::atomic<double>> log(blocks);
  std::atomic<uint64_t> published{0};

  constexpr int readers = 6;  // more than one segment of slots
  struct result {
    uint64_t blocks = 0;
    double sum = 0;
    uint64_t reads = 0;
    std::vector<std::string> faults;
  };
  std::vector<result> results(readers);
  std::vector<std::atomic<uint64_t>> readsDone(readers);
  std::vector<Reader> rs;
  for (int i = 0; i < readers; ++i) rs.push_back(f.NewReader());

  std::thread writer([&] {
    uint64_t x = 12345;
    std::vector<uint64_t> seen(readers);
    for (uint64_t k = 0; k < blocks; ++k) {
      x = x * 6364136223846793005ull + 1442695040888963407ull;
      // Whole numbers, so that sums are exact; a rare large peak among
      // small values.
      const double v = static_cast<double>((x >> 33) % 1000) + ((x >> 20) % 97 == 0 ? 100000 + k : 0);
      log[k].store(v, std::memory_order_relaxed);
      f.Publish({v, v});
      // Every stretch of blocks waits for a read of each reader that began
      // after it (the counts are taken before the block is shown as done).
      const bool pause = k % 100 == 99;
      if (pause) {
        for (int i = 0; i < readers; ++i) seen[i] = readsDone[i].load();
      }
      // Read-modify-writes on the count on both sides: either the reader's
      // comes first, and this block's merges come after its exchanges, or
      // this one does, and the reader sees the block counted.
      published.fetch_add(1, std::memory_order_acq_rel);
      if (pause) {
        for (int i = 0; i < readers; ++i) {
          while (readsDone[i].load() == seen[i]) std::this_thread::yield();
        }
      }
    }
  });

  auto maxOf = [&](uint64_t from, uint64_t to) {
    double m = -std::numeric_limits<double>::infinity();
    for (uint64_t k = from; k < to && k < blocks; ++k) m = std::max(m, log[k].load(std::memory_order_relaxed));
    return m;
  };

  std::vector<std::thread> ticks;
  for (int i = 0; i < readers; ++i) {
    ticks.emplace_back([&, i] {
      Reader& r = rs[i];
      result& res = results[i];
      // Blocks [lastStart, ...) may be in this read; blocks from lastEnd + 1
      // on that finished before it began must be.
      uint64_t lastStart = 0, lastEnd = 0;
      bool first = true;
      for (;;) {
        const uint64_t before = published.load(std::memory_order_acquire);
        const Reading got = r.Read();
        const uint64_t after = published.fetch_add(0, std::memory_order_acq_rel);
        ++res.reads;
        readsDone[i].store(res.reads);
        res.blocks += got.Blocks;
        res.sum += got.Values[1];
        const uint64_t mustFrom = first ? 0 : lastEnd + 1;
        const double must = maxOf(mustFrom, before);
        const double may = maxOf(lastStart, after + 1);
        if (got.Values[0] < must || got.Values[0] > may) {
          res.faults.push_back("read " + std::to_string(res.reads) + ": " + std::to_string(got.Values[0]) +
                               " outside " + std::to_string(must) + ".." + std::to_string(may));
        }
        first = false;
        lastStart = before;
        lastEnd = after;
        if (before == blocks) break;
        if (i % 2) std::this_thread::yield();
      }
    });
  }
  std::thread churn([&] {
    while (published.load(std::memory_order_acquire) < blocks) {
      Reader r = f.NewReader();
      (void)r.Read();
    }
  });

  writer.join();
  churn.join();
  for (std::thread& t : ticks) t.join();

  double total = 0;
  for (uint64_t k = 0; k < blocks; ++k) total += log[k].load();
  for (int i = 0; i < readers; ++i) {
    SCOPED_TRACE("reader " + std::to_string(i));
    const result& res = results[i];
    EXPECT_TRUE(res.faults.empty()) << res.faults.size() << " faults, first: " << res.faults.front();
    EXPECT_EQ(res.blocks, blocks);
    EXPECT_EQ(res.sum, total);
    EXPECT_GT(res.reads, 1u);
  }
}

}  // namespace
}  // namespace tessel::feed
