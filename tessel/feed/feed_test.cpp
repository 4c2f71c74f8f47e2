#include "tessel/feed/feed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tessel/feed/levels.h"
#include "tests/support/alloc_counter.h"

namespace tessel::feed {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Each merge over a sequence of publishes between two reads, and the read
// that follows with nothing new.
TEST(Feed, MergesEachValueItsOwnWayBetweenReads) {
  struct Case {
    const char* name;
    Merge merge;
    std::vector<double> published;
    double want;       // the read after the publishes
    double wantAgain;  // the next read, nothing published
  };
  const Case cases[] = {
      {"max keeps an earlier larger peak", Merge::Max, {0.2, 0.9, 0.1}, 0.9, -inf},
      {"max of negatives", Merge::Max, {-3, -1, -2}, -1, -inf},
      {"max skips NaN", Merge::Max, {0.3, nan}, 0.3, -inf},
      {"max keeps infinity", Merge::Max, {0.3, inf, 0.5}, inf, -inf},
      {"max of nothing", Merge::Max, {}, -inf, -inf},
      {"sum adds every publish", Merge::Sum, {1, 2, 4}, 7, 0},
      {"sum skips NaN", Merge::Sum, {1, nan, 2}, 3, 0},
      {"latest is the last", Merge::Latest, {1, 5, 3}, 3, 3},
      {"latest skips NaN", Merge::Latest, {1, nan}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Feed f{c.merge};
    Reader r = f.NewReader();
    for (double v : c.published) f.Publish({v});
    Reading got = r.Read();
    EXPECT_EQ(got.Blocks, c.published.size());
    ASSERT_EQ(got.Values.size(), 1u);
    EXPECT_EQ(got.Values[0], c.want);
    got = r.Read();
    EXPECT_EQ(got.Blocks, 0u);
    EXPECT_EQ(got.Values[0], c.wantAgain);
  }
  Feed f{Merge::Latest};
  EXPECT_TRUE(std::isnan(f.NewReader().Read().Values[0])) << "nothing published yet";
}

// Three editors reading at their own times: each sees every peak since its
// own last read, whatever the others took, including a peak that a smaller
// one followed.
TEST(Feed, EachReaderHasItsOwnSinceLastRead) {
  Feed f{Merge::Max, Merge::Sum};
  Reader a = f.NewReader(), b = f.NewReader(), c = f.NewReader();
  f.Publish({0.8, 1});
  EXPECT_EQ(a.Read().Values[0], 0.8);
  f.Publish({0.3, 1});
  Reading ra = a.Read();
  EXPECT_EQ(ra.Values[0], 0.3);
  EXPECT_EQ(ra.Values[1], 1);
  Reading rb = b.Read();
  EXPECT_EQ(rb.Blocks, 2u);
  EXPECT_EQ(rb.Values[0], 0.8) << "the peak a read of another reader took";
  EXPECT_EQ(rb.Values[1], 2);
  f.Publish({0.1, 1});
  Reading rc = c.Read();
  EXPECT_EQ(rc.Blocks, 3u);
  EXPECT_EQ(rc.Values[0], 0.8);
  EXPECT_EQ(rc.Values[1], 3);
}

// A reader connected late covers only what follows; a disconnected one's
// slot goes to the next reader empty; a reader outliving its feed reads
// nothing more; a default reader reads nothing. Readers beyond one segment
// of slots work as the first ones do.
TEST(Feed, ReadersConnectDisconnectAndOutliveTheFeed) {
  Reader kept;
  {
    Feed f{Merge::Max};
    f.Publish({5});
    std::vector<Reader> many;
    for (int i = 0; i < 9; ++i) many.push_back(f.NewReader());
    f.Publish({2});
    for (Reader& r : many) EXPECT_EQ(r.Read().Values[0], 2);
    f.Publish({7});
    many.erase(many.begin());  // its slot now free, holding 7
    Reader again = f.NewReader();
    Reading got = again.Read();
    EXPECT_EQ(got.Blocks, 0u);
    EXPECT_EQ(got.Values[0], -inf);
    f.Publish({1});
    for (Reader& r : many) EXPECT_EQ(r.Read().Values[0], 7);
    EXPECT_EQ(again.Read().Values[0], 1);
    Reader moved = std::move(many.back());
    EXPECT_FALSE(many.back().Connected());
    EXPECT_EQ(many.back().Read().Values.size(), 0u);
    kept = std::move(moved);
    f.Publish({3});
  }
  ASSERT_TRUE(kept.Connected());
  EXPECT_EQ(kept.Read().Values[0], 3);
  EXPECT_EQ(kept.Read().Blocks, 0u);
  Reader none;
  EXPECT_EQ(none.Read().Blocks, 0u);
  EXPECT_FALSE(none.Connected());
}

// A paused reader takes nothing and counts as no reader; resumed, it reads
// what is published from then on. The writer sees whether anyone reads.
TEST(Feed, PausedReadersTakeNothingAndCountAsNone) {
  Feed f{Merge::Max, Merge::Sum};
  EXPECT_FALSE(f.HasReaders());
  Reader a = f.NewReader();
  Reader b = f.NewReader();
  EXPECT_TRUE(f.HasReaders());
  a.Pause();
  a.Pause();  // twice is once
  EXPECT_FALSE(a.Connected());
  EXPECT_TRUE(f.HasReaders()) << "b still reads";
  f.Publish({4, 1});
  b.Pause();
  EXPECT_FALSE(f.HasReaders());
  f.Publish({9, 1});
  EXPECT_EQ(a.Read().Values.size(), 0u);
  a.Resume();
  b.Resume();
  b.Resume();  // a connected reader stays as it is
  EXPECT_TRUE(f.HasReaders());
  f.Publish({2, 1});
  Reading got = a.Read();
  EXPECT_EQ(got.Blocks, 1u);
  EXPECT_EQ(got.Values[0], 2);
  got = b.Read();
  EXPECT_EQ(got.Blocks, 1u) << "what was published while paused is not read";
  EXPECT_EQ(got.Values[1], 1);
  { Reader gone = std::move(a); }
  b = Reader();
  EXPECT_FALSE(f.HasReaders());
  Reader none;
  none.Resume();
  EXPECT_FALSE(none.Connected());
  EXPECT_FALSE(f.HasReaders());
}

// Values past the layout are ignored, missing ones publish nothing.
TEST(Feed, PublishOfTheWrongLength) {
  Feed f{Merge::Sum, Merge::Sum};
  Reader r = f.NewReader();
  f.Publish({1, 2, 3});
  f.Publish({10});
  f.Publish(std::span<const double>{});
  Reading got = r.Read();
  EXPECT_EQ(got.Blocks, 3u);
  EXPECT_EQ(got.Values[0], 11);
  EXPECT_EQ(got.Values[1], 2);
}

// The writer's side allocates nothing, with readers and without; reading
// allocates nothing either.
TEST(Feed, PublishAndReadAllocateNothing) {
  Feed f{Merge::Max, Merge::Sum, Merge::Latest};
  Levels levels(2);
  std::vector<float> left(256, 0.5f), right(256, -0.25f);
  const std::span<float> chans[2] = {left, right};
  {
    testing::AllocationScope scope;
    for (int i = 0; i < 100; ++i) {
      f.Publish({0.5, 1, 2});
      levels.Publish(chans, 256);
    }
    EXPECT_EQ(scope.Count(), 0u) << "no reader";
  }
  std::vector<Reader> readers;
  for (int i = 0; i < 6; ++i) readers.push_back(f.NewReader());
  LevelsReader lr = levels.NewReader();
  testing::AllocationScope scope;
  for (int i = 0; i < 100; ++i) {
    f.Publish({0.5, 1, 2});
    levels.Publish(chans, 256);
    if (i % 10 == 0) {
      for (Reader& r : readers) (void)r.Read();
      (void)lr.Read();
    }
  }
  EXPECT_EQ(scope.Count(), 0u);
}

TEST(Levels, PeakAndRMSOverEverySampleSinceTheLastRead) {
  Levels levels(3);
  LevelsReader r = levels.NewReader();
  // A full-scale square wave of 0.5 on the left, one spike on the right
  // in the first block only; the third channel is missing (silence).
  std::vector<float> left(64), right(64, 0.0f);
  for (size_t i = 0; i < left.size(); ++i) left[i] = i % 2 ? 0.5f : -0.5f;
  right[10] = -0.9f;
  right[11] = std::numeric_limits<float>::quiet_NaN();
  std::span<float> chans[2] = {left, right};
  levels.Publish(chans, 64);
  right[10] = 0;
  // The second block: the left channel at 0.25, with a buffer shorter than
  // the block.
  for (float& s : left) s *= 0.5f;
  chans[0] = std::span<float>(left).first(32);
  levels.Publish(chans, 64);

  LevelsReading got = r.Read();
  EXPECT_EQ(got.Blocks, 2u);
  ASSERT_EQ(got.Channels.size(), 3u);
  EXPECT_DOUBLE_EQ(got.Channels[0].Peak, 0.5);
  // 64 samples of 0.25 (squares) and 32 of 0.0625.
  EXPECT_DOUBLE_EQ(got.Channels[0].RMS, std::sqrt((64 * 0.25 + 32 * 0.0625) / 96));
  EXPECT_NEAR(got.Channels[1].Peak, 0.9, 1e-7);
  EXPECT_NEAR(got.Channels[1].RMS, std::sqrt(0.81 / 128), 1e-7) << "the NaN sample skipped";
  EXPECT_EQ(got.Channels[2].Peak, 0);
  EXPECT_EQ(got.Channels[2].RMS, 0);

  got = r.Read();
  EXPECT_EQ(got.Blocks, 0u);
  EXPECT_EQ(got.Channels[0].Peak, 0);
  EXPECT_EQ(got.Channels[0].RMS, 0);
  EXPECT_FALSE(LevelsReader().Connected());
  EXPECT_EQ(LevelsReader().Read().Channels.size(), 0u);

  // Paused, the reader reads nothing, and what is published meanwhile is
  // not measured for it.
  r.Pause();
  chans[0] = left;
  levels.Publish(chans, 64);
  EXPECT_EQ(r.Read().Channels.size(), 0u);
  r.Resume();
  EXPECT_EQ(r.Read().Blocks, 0u);
  levels.Publish(chans, 64);
  got = r.Read();
  EXPECT_EQ(got.Blocks, 1u);
  EXPECT_DOUBLE_EQ(got.Channels[0].Peak, 0.25);
}

}  // namespace
}  // namespace tessel::feed
