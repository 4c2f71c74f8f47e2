// The audio path allocates nothing: every library call a process block
// makes, and the product's audio routine, measured with the global
// allocation functions replaced.
#include <gtest/gtest.h>

#include <vector>

#include "plugins/spatial/lumavox/processor.h"
#include "tessel/midi/event.h"
#include "tessel/param/builder.h"
#include "tests/support/alloc_counter.h"

namespace lumavox {
namespace {

using tessel::testing::AllocationScope;

TEST(AudioPath, AllocatesNothing) {
  processor p;
  auto reg = p.GetParameters();
  auto log = tessel::param::New(7, "Cutoff").Range(20, 20000).Logarithmic(999).Build();
  auto stepped = tessel::param::New(8, "Mode").Range(0, 4).Steps(4).Build();
  ASSERT_FALSE(reg->Add({log, stepped}));
  // The context, the parameters and the sample buffers are made before the counter starts, so
  // their own allocations do not count.
  auto ctx = tessel::process::NewContext(512, reg);
  std::vector<float> inL(512, 0.5f), inR(512, 0.25f), outL(512), outR(512);
  tessel::process::Channel ins[] = {inL, inR};
  tessel::process::Channel outs[] = {outL, outR};
  tessel::midi::EventQueue queue;

  AllocationScope scope;
  // Gathers the results of the getters, and the check at the end reads it, so the calls have a
  // visible use.
  double sink = 0;
  for (int block = 0; block < 50; ++block) {
    // Raw pointers, so the loop handles no shared ownership. The written value steps through 0,
    // 0.25, 0.5, 0.75 and 1 as the blocks go by.
    for (auto* prm : {p.Channels()[0].get(), log.get(), stepped.get()}) {
      sink += prm->Normalize(0.3) + prm->Denormalize(0.7) + prm->GetPlain();
      prm->SetNormalized(0.25 * (block % 5));
    }
    sink += reg->Find(1) != nullptr;
    sink += reg->GetNormalized(7).first + reg->GetPlain(8).first;
    ctx->ResetParameterChanges();
    // Offsets fall from 511 to 212, the reverse of time order, so the sort has real work to do.
    for (int i = 0; i < 300; ++i) ctx->AddParameterChange(uint32_t(i % 9), i / 300.0, 511 - i);
    ctx->SortParameterChanges();
    for (const auto& change : ctx->GetParameterChanges()) ctx->ApplyParameterChange(change);
    queue.Clear();
    // The offsets wrap out of order as well: i = 13 gives 481 and i = 14 gives 6.
    for (int i = 0; i < 128; ++i) queue.Add(tessel::midi::NewNoteOn(0, uint8_t(i), 100, (i * 37) % 512));
    ctx->ClearAllEvents();
    ctx->Input = ins;
    ctx->Output = outs;
    ctx->SetNumSamples(512);
    p.ProcessAudio(*ctx);
  }
  EXPECT_EQ(scope.Count(), 0u) << "bytes: " << scope.Bytes();
  EXPECT_NE(sink, 0);
}

}  // namespace
}  // namespace lumavox
