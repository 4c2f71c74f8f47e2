#include "tessel/process/context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "tessel/param/builder.h"

namespace tessel::process {
namespace {

TEST(Context, CapacitiesFollowTheMaximumBlockSize) {
  struct Case {
    int32_t block;
    size_t buffer, changes;
  } cases[] = {{512, 512, 512}, {64, 64, 128}, {100000, 100000, 16384}, {-5, 0, 128}, {8192, 8192, 8192}};
  for (const Case& c : cases) {
    auto ctx = NewContext(c.block, nullptr);
    EXPECT_EQ(ctx->WorkBuffer().size(), c.buffer) << c.block;
    EXPECT_EQ(ctx->TempBuffer().size(), c.buffer) << c.block;
    EXPECT_EQ(ctx->ParameterChangeCapacity(), c.changes) << c.block;
    EXPECT_GE(ctx->SampleIn().capacity(), maxScratchChannels);
    EXPECT_GE(ctx->EventScratch().capacity(), eventScratchCapacity);
    EXPECT_TRUE(ctx->SampleIn().empty());
  }
}

TEST(Context, NumSamplesPrefersTheSetLengthThenTheChannels) {
  auto ctx = NewContext(512, nullptr);
  std::vector<float> out(256);
  Channel outs[] = {Channel(out)};
  Channel ins[] = {Channel()};
  ctx->Input = ins;
  ctx->Output = outs;
  EXPECT_EQ(ctx->NumSamples(), 256);  // first input empty: the first output decides
  ctx->SetNumSamples(-3);
  EXPECT_EQ(ctx->NumSamples(), 0);
  ctx->SetNumSamples(100);
  EXPECT_EQ(ctx->NumSamples(), 100);
}

TEST(Context, FullChangeBufferCoalescesIntoTheNewestEntryOrDrops) {
  auto ctx = NewContext(64, nullptr);  // 128 slots
  for (int i = 0; i < 128; ++i) ctx->AddParameterChange(i % 2 == 0 ? 1 : 2, i / 128.0, i);
  ctx->AddParameterChange(2, 0.99, 500);
  ctx->AddParameterChange(3, 0.5, 7);
  auto changes = ctx->GetParameterChanges();
  ASSERT_EQ(changes.size(), 128u);
  EXPECT_EQ(changes[127].ParamID, 2u);  // the newest entry of parameter 2 took the value
  EXPECT_EQ(changes[127].Value, 0.99);
  EXPECT_EQ(changes[127].SampleOffset, 500);
  EXPECT_EQ(changes[125].Value, 125 / 128.0);  // older entries untouched
  EXPECT_EQ(ctx->CoalescedParameterChanges(), 1);
  EXPECT_EQ(ctx->DroppedParameterChanges(), 1);
  ctx->ResetParameterChanges();
  EXPECT_FALSE(ctx->HasParameterChanges());
  EXPECT_EQ(ctx->CoalescedParameterChanges(), 0);
  EXPECT_EQ(ctx->DroppedParameterChanges(), 0);
}

TEST(Context, SortIsStableByOffset) {
  auto ctx = NewContext(512, nullptr);
  ctx->AddParameterChange(5, 0, 10);
  ctx->AddParameterChange(3, 0, 0);
  ctx->AddParameterChange(5, 0, 0);
  ctx->SortParameterChanges();
  auto c = ctx->GetParameterChanges();
  EXPECT_EQ(c[0].ParamID, 3u);
  EXPECT_EQ(c[1].ParamID, 5u);
  EXPECT_EQ(c[1].SampleOffset, 0);
  EXPECT_EQ(c[2].SampleOffset, 10);

  // Larger inputs take the merge paths; compare with a reference stable
  // sort, identifying entries by their insertion order stored in the value.
  // The merges work through the storage's free part: back and forth when it
  // holds them all (in place for two runs), in place when the storage is
  // more than half full, which leaves some merges too little room and a
  // full storage none.
  struct Case {
    int32_t block;  // the storage: one change per sample, at least 128
    size_t n;
    size_t runs;  // 0: random offsets; else that many sorted runs, as hosts send queues
  } cases[] = {{8192, 33, 0},  {8192, 512, 0}, {8192, 4097, 0}, {8192, 200, 2},  {8192, 500, 5},
               {64, 100, 0},   {64, 128, 0},   {64, 128, 5},    {512, 512, 16},  {4096, 4096, 0},
               {4096, 3000, 7}};
  for (const Case& k : cases) {
    auto big = NewContext(k.block, nullptr);
    ASSERT_GE(big->ParameterChangeCapacity(), k.n);
    std::mt19937 rng(static_cast<unsigned>(k.n + k.runs));
    std::vector<ParameterChange> want;
    const size_t perRun = k.runs ? (k.n + k.runs - 1) / k.runs : 0;
    for (size_t i = 0; i < k.n; ++i) {
      const int64_t offset = k.runs ? static_cast<int64_t>((i % perRun) * 7 + rng() % 7)
                                    : static_cast<int64_t>(rng() % 40) - 5;
      ParameterChange pc{static_cast<uint32_t>(rng() % 7), static_cast<double>(i), offset};
      big->AddParameterChange(pc.ParamID, pc.Value, pc.SampleOffset);
      want.push_back(pc);
    }
    std::stable_sort(want.begin(), want.end(),
                     [](const ParameterChange& x, const ParameterChange& y) { return x.SampleOffset < y.SampleOffset; });
    big->SortParameterChanges();
    auto got = big->GetParameterChanges();
    ASSERT_EQ(got.size(), k.n);
    for (size_t i = 0; i < k.n; ++i) {
      ASSERT_EQ(got[i].Value, want[i].Value) << k.n << " in " << k.block << " at " << i;
      ASSERT_EQ(got[i].SampleOffset, want[i].SampleOffset);
      ASSERT_EQ(got[i].ParamID, want[i].ParamID);
    }
  }
}

// Block after block, a full storage fills, coalesces and sorts in place.
TEST(Context, BlocksAfterASortUseTheStorageItLeft) {
  auto ctx = NewContext(128, nullptr);
  for (int block = 0; block < 3; ++block) {
    ctx->ResetParameterChanges();
    for (int i = 0; i < 128; ++i) ctx->AddParameterChange(uint32_t(i % 2), double(block * 1000 + i), 127 - i);
    ctx->AddParameterChange(0, -1.0, 500);  // full: merged into the newest change of parameter 0
    EXPECT_EQ(ctx->CoalescedParameterChanges(), 1);
    ctx->SortParameterChanges();
    auto c = ctx->GetParameterChanges();
    ASSERT_EQ(c.size(), 128u);
    for (size_t i = 1; i < c.size(); ++i) ASSERT_LE(c[i - 1].SampleOffset, c[i].SampleOffset) << block;
    EXPECT_EQ(c.back().Value, -1.0);  // the merged change, now at offset 500
    EXPECT_EQ(c[0].Value, double(block * 1000 + 127));
  }
}

// A full storage merges each further change into its parameter's newest
// stored change, or drops it, exactly as a search of the storage from its
// end would: checked against that search, over blocks that overflow many
// times, with sorts between changes (a processor adding its own), for
// registries the context indexes by ID and by hash, and IDs it knows
// nothing of.
TEST(Context, FullStorageMergesAsASearchFromTheNewestWould) {
  struct Case {
    const char* name;
    std::vector<uint32_t> registered;
    std::vector<uint32_t> sent;  // the IDs the blocks' changes go to
  } cases[] = {
      {"small IDs", {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7, 9, 40}},
      {"spread IDs",
       {7, 1u << 20, 3u << 20, 0xFFFFFFFF, 0x80000000},
       {7, 1u << 20, 3u << 20, 0xFFFFFFFF, 0x80000000, 5}},
      {"no registry", {}, {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<param::Registry> reg;
    if (!c.registered.empty()) {
      reg = param::NewRegistry();
      for (uint32_t id : c.registered) ASSERT_FALSE(reg->Add({param::New(id, "P").Build()}));
    }
    auto ctx = NewContext(64, reg);  // 128 slots
    std::mt19937 rng(7);
    for (int block = 0; block < 6; ++block) {
      ctx->ResetParameterChanges();
      std::vector<ParameterChange> want;
      int64_t coalesced = 0, dropped = 0;
      for (int i = 0; i < 600; ++i) {
        const ParameterChange pc{c.sent[rng() % c.sent.size()], double(block * 1000 + i), int64_t(rng() % 512)};
        ctx->AddParameterChange(pc.ParamID, pc.Value, pc.SampleOffset);
        if (want.size() < 128) {
          want.push_back(pc);
        } else {
          auto newest = std::find_if(want.rbegin(), want.rend(),
                                     [&](const ParameterChange& w) { return w.ParamID == pc.ParamID; });
          if (newest == want.rend()) {
            ++dropped;
          } else {
            newest->Value = pc.Value;
            newest->SampleOffset = pc.SampleOffset;
            ++coalesced;
          }
        }
        if (i % 211 == 210) {  // sorted part way, as a block's changes are before a processor adds its own
          ctx->SortParameterChanges();
          std::stable_sort(want.begin(), want.end(), [](const ParameterChange& x, const ParameterChange& y) {
            return x.SampleOffset < y.SampleOffset;
          });
        }
      }
      auto got = ctx->GetParameterChanges();
      ASSERT_EQ(got.size(), want.size());
      for (size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(got[i].ParamID, want[i].ParamID) << "block " << block << " at " << i;
        ASSERT_EQ(got[i].Value, want[i].Value) << "block " << block << " at " << i;
        ASSERT_EQ(got[i].SampleOffset, want[i].SampleOffset) << "block " << block << " at " << i;
      }
      EXPECT_EQ(ctx->CoalescedParameterChanges(), coalesced);
      EXPECT_EQ(ctx->DroppedParameterChanges(), dropped);
    }
  }
}

TEST(Context, ApplyParameterChangeSetsOnlyRegisteredParameters) {
  auto reg = param::NewRegistry();
  auto p = param::New(4, "Mix").Build();
  ASSERT_FALSE(reg->Add({p}));
  auto ctx = NewContext(128, reg);
  EXPECT_EQ(ctx->ApplyParameterChange({4, 1.5, 0}), p.get());
  EXPECT_EQ(p->GetNormalized(), 1.0);
  EXPECT_EQ(ctx->ApplyParameterChange({9, 0.2, 0}), nullptr);  // unknown ID: nothing
  EXPECT_EQ(p->GetNormalized(), 1.0);
  EXPECT_EQ(ctx->Param(4), 1.0);
  EXPECT_EQ(ctx->Param(9), 0.0);
  auto bare = NewContext(128, nullptr);
  EXPECT_EQ(bare->ApplyParameterChange({4, 0.0, 0}), nullptr);
  EXPECT_EQ(p->GetNormalized(), 1.0);
}

// The context resolves IDs through its own table, indexed by ID when the
// IDs are small and hashed otherwise: every registered ID, and no other; a
// parameter registered after the context was made is found through the
// registry, inside the indexed range or beyond it.
TEST(Context, FindsEveryRegisteredParameterAndNoOther) {
  std::vector<uint32_t> spread = {0, 1, 2, 0xFFFFFFFF, 0x80000000, 7};
  for (uint32_t k = 1; k <= 200; ++k) spread.push_back(k << 12);  // many IDs that share low bits
  struct Case {
    const char* name;
    std::vector<uint32_t> ids, absent, late;
  } cases[] = {
      {"spread IDs", spread, {3, 0x1001, 0xFFFFFFFE, 201u << 12}, {3, 0x1002}},
      {"small IDs", {0, 1, 2, 5, 7, 40}, {3, 6, 39, 41, 64, 0xFFFFFFFF}, {3, 1000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto reg = param::NewRegistry();
    for (uint32_t id : c.ids) ASSERT_FALSE(reg->Add({param::New(id, "P").Build()}));
    auto ctx = NewContext(128, reg);
    for (uint32_t id : c.ids) {
      param::Parameter* p = ctx->FindParameter(id);
      ASSERT_NE(p, nullptr) << id;
      EXPECT_EQ(p, reg->Find(id));
    }
    for (uint32_t id : c.absent) EXPECT_EQ(ctx->FindParameter(id), nullptr) << id;

    for (uint32_t id : c.late) {
      auto late = param::New(id, "Late").Build();
      ASSERT_FALSE(reg->Add({late}));
      EXPECT_EQ(ctx->FindParameter(id), late.get()) << id;
      EXPECT_EQ(ctx->ApplyParameterChange({id, 0.75, 0}), late.get());
      EXPECT_EQ(late->GetNormalized(), 0.75);
    }
    EXPECT_EQ(ctx->FindParameter(4), nullptr);
  }
  EXPECT_EQ(NewContext(128, param::NewRegistry())->FindParameter(0), nullptr);
}

TEST(Transport, SamplesPerBeat) {
  struct Case {
    bool has;
    double tempo, want;
  } cases[] = {{true, 120, 24000}, {false, 120, 0}, {true, 0, 0}, {true, -60, 0}, {true, 90, 32000}};
  for (const Case& c : cases) {
    TransportInfo t;
    t.HasTempo = c.has;
    t.Tempo = c.tempo;
    EXPECT_EQ(t.GetSamplesPerBeat(48000), c.want) << c.tempo;
  }
}

TEST(Context, BufferHelpersStayInsideTheChannels) {
  auto ctx = NewContext(64, nullptr);
  ctx->Clear();  // no outputs: nothing to do
  std::vector<float> in(8, 1.0f), outA(8, 5.0f), outB(4, 5.0f);
  Channel ins[] = {Channel(in)};
  Channel outs[] = {Channel(outA), Channel(outB)};
  ctx->Input = ins;
  ctx->Output = outs;
  ctx->SetNumSamples(8);
  ctx->PassThrough();
  EXPECT_EQ(outA, std::vector<float>(8, 1.0f));
  EXPECT_EQ(outB, std::vector<float>(4, 0.0f));  // no input 1: silenced, only its own 4 samples
  ctx->Clear();
  EXPECT_EQ(outA, std::vector<float>(8, 0.0f));
}

}  // namespace
}  // namespace tessel::process
