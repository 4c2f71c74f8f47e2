// Processing through the binary interface: Lumavox's switches at their
// exact samples, the split of a block at parameter changes, the transport
// of each sub-block, a block changing every parameter of a large product,
// and bad host input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/bundles.h"
#include "tools/hostlib/processing.h"

namespace tessel {
namespace {

using namespace vst3;
using host::Processing;
using host::ProcessingOptions;
using testing::Create;
using testing::Lumavox;
using testing::Probe;

std::unique_ptr<Processing> start(host::Instance& inst, ProcessingOptions options = {}) {
  auto p = Processing::Start(inst, options);
  if (!p) ADD_FAILURE() << p.error().Message();
  return p ? std::move(*p) : nullptr;
}

void fill(float* ch, size_t n, float v) {
  for (size_t i = 0; i < n; ++i) ch[i] = v;
}

// The first index in [from, to) where ch differs from v, or `to`.
size_t firstOther(const float* ch, size_t from, size_t to, float v) {
  for (size_t i = from; i < to; ++i) {
    if (ch[i] != v) return i;
  }
  return to;
}

TEST(Lumavox, AutomatedSwitchSilencesFromItsExactSample) {
  auto made = Create(Lumavox(), {}, false);
  auto p = start(*made.instance);
  ASSERT_TRUE(p);
  fill(p->Input(0, 0), 512, 1.0f);
  fill(p->Input(0, 1), 512, 0.5f);
  ASSERT_TRUE(p->InputChanges().AddPoint(0, 100, 0.0));
  ASSERT_EQ(p->Process(512), kResultOk);
  EXPECT_EQ(firstOther(p->Output(0, 0), 0, 512, 1.0f), 100u);
  EXPECT_EQ(firstOther(p->Output(0, 0), 100, 512, 0.0f), 512u);
  EXPECT_EQ(firstOther(p->Output(0, 1), 0, 512, 0.5f), 512u);
  // The switch stays off in the next block, and the host's value agrees.
  fill(p->Output(0, 0), 512, 3.0f);
  ASSERT_EQ(p->Process(512), kResultOk);
  EXPECT_EQ(firstOther(p->Output(0, 0), 0, 512, 0.0f), 512u);
  EXPECT_EQ(made.instance->GetNormalized(0), 0.0);
}

// Lumavox's block split, seen in its output: each channel passes its input
// while its switch is on and is silent while it is off. The segments list
// where each stretch of one state ends.
TEST(Lumavox, ChangesSwitchAtTheirOffsetsInOrder) {
  using Segments = std::vector<std::pair<size_t, bool>>;  // (end, passes)
  struct Case {
    const char* name;
    std::vector<std::tuple<ParamID, int32_t, double>> points;  // in queue order
    Segments left, right;
    bool leftNext, rightNext;  // the switches in the next block
  } cases[] = {
      {"off and on again", {{0, 100, 0.0}, {0, 200, 1.0}, {0, 300, 0.0}},
       {{100, true}, {200, false}, {300, true}, {512, false}}, {{512, true}}, false, true},
      {"same offset twice: the later wins", {{0, 100, 0.0}, {0, 100, 1.0}}, {{512, true}}, {{512, true}}, true, true},
      {"both switches at one offset", {{0, 300, 0.0}, {1, 300, 0.0}}, {{300, true}, {512, false}},
       {{300, true}, {512, false}}, false, false},
      {"queues out of order", {{1, 300, 0.0}, {0, 100, 0.0}}, {{100, true}, {512, false}},
       {{300, true}, {512, false}}, false, false},
      {"before the block and beyond it", {{0, -5, 0.0}, {1, 600, 0.0}}, {{512, false}}, {{512, true}}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = Create(Lumavox(), {}, false);
    auto p = start(*made.instance);
    ASSERT_TRUE(p);
    fill(p->Input(0, 0), 512, 1.0f);
    fill(p->Input(0, 1), 512, 0.5f);
    for (auto [id, offset, value] : c.points) {
      host::ParamValueQueue* q = p->InputChanges().Find(id);
      if (!q) q = p->InputChanges().AddQueue(id);
      ASSERT_NE(q, nullptr);
      q->AddPoint(offset, value);
    }
    ASSERT_EQ(p->Process(512), kResultOk);
    auto check = [&](int32_t ch, float in, const Segments& segments) {
      size_t from = 0;
      for (auto [end, passes] : segments) {
        EXPECT_EQ(firstOther(p->Output(0, ch), from, end, passes ? in : 0.0f), end) << "channel " << ch;
        from = end;
      }
    };
    check(0, 1.0f, c.left);
    check(1, 0.5f, c.right);
    ASSERT_EQ(p->Process(512), kResultOk);
    check(0, 1.0f, {{512, c.leftNext}});
    check(1, 0.5f, {{512, c.rightNext}});
  }
}

struct Split {
  const char* name;
  std::vector<std::tuple<ParamID, int32_t, double>> points;  // in queue order
  int32_t block;
  std::vector<int32_t> chunks;  // the lengths ProcessAudio saw
  double finalGain;             // parameter 0 afterwards
};

TEST(Probe, BlocksSplitAtTheirParameterChanges) {
  const Split cases[] = {
      {"one change", {{0, 100, 0.9}}, 512, {100, 412}, 0.9},
      {"two queues out of order", {{1, 300, 0.2}, {0, 100, 0.8}}, 512, {100, 200, 212}, 0.8},
      {"same offset twice", {{0, 64, 0.2}, {0, 64, 0.7}}, 512, {64, 448}, 0.7},
      {"at offset zero", {{0, 0, 0.3}}, 512, {512}, 0.3},
      {"beyond the block", {{0, 600, 0.6}}, 512, {512}, 0.6},
      {"negative offset", {{0, -5, 0.1}}, 256, {256}, 0.1},
      {"unregistered ID", {{55, 128, 0.1}}, 256, {128, 128}, 0.5},
      {"empty block with changes", {{0, 0, 0.25}, {1, 10, 0.5}}, 0, {}, 0.25},
      {"empty block without changes", {}, 0, {0}, 0.5},
  };
  for (const Split& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = Create(Probe());
    auto p = start(*made.instance);
    ASSERT_TRUE(p);
    for (auto [id, offset, value] : c.points) {
      host::ParamValueQueue* q = p->InputChanges().Find(id);
      if (!q) q = p->InputChanges().AddQueue(id);
      ASSERT_NE(q, nullptr);
      q->AddPoint(offset, value);
    }
    ASSERT_EQ(p->Process(c.block), kResultOk);
    std::vector<int32_t> seen;
    for (uint32_t i = 0; i < made.ctl->chunkCount.load(); ++i) seen.push_back(made.ctl->chunks[i].numSamples);
    EXPECT_EQ(seen, c.chunks);
    EXPECT_EQ(made.instance->GetNormalized(0), c.finalGain);
  }
}

TEST(Probe, ChangesAreReportedAndAppliedBetweenTheStretches) {
  auto made = Create(Probe());
  auto p = start(*made.instance);
  ASSERT_TRUE(p);
  p->InputChanges().AddPoint(0, 100, 0.9);
  ASSERT_EQ(p->Process(512), kResultOk);
  ASSERT_EQ(made.ctl->chunkCount.load(), 2u);
  const probe::Chunk& before = made.ctl->chunks[0];
  const probe::Chunk& after = made.ctl->chunks[1];
  EXPECT_EQ(before.param0, 0.5);
  EXPECT_EQ(after.param0, 0.9);
  // The report of the change lies between the two stretches.
  int report = -1;
  for (uint32_t i = before.callsBefore; i < after.callsBefore; ++i) {
    if (std::string(made.ctl->calls[i].method) == "IAudioProcessor.process.parameter") report = int(i);
  }
  ASSERT_GE(report, 0);
  EXPECT_EQ(made.ctl->calls[report].ints[0], 0);
  EXPECT_EQ(made.ctl->calls[report].ints[1], 100);
  EXPECT_EQ(made.ctl->calls[report].value, 0.9);
  EXPECT_EQ(made.ctl->automationCalls.load(), 1);
  EXPECT_EQ(made.ctl->lastAutomation.load(), 0.9);
}

TEST(Probe, AutomationValuesAreClampedOrIgnored) {
  auto made = Create(Probe());
  auto p = start(*made.instance);
  p->InputChanges().AddPoint(0, 10, 1.5);
  ASSERT_EQ(p->Process(64), kResultOk);
  EXPECT_EQ(made.instance->GetNormalized(0), 1.0);
  EXPECT_EQ(made.ctl->lastAutomation.load(), 1.0);
  p->InputChanges().AddPoint(0, 10, std::nan(""));
  ASSERT_EQ(p->Process(64), kResultOk);
  EXPECT_EQ(made.instance->GetNormalized(0), 1.0);
  EXPECT_EQ(made.ctl->automationCalls.load(), 1);  // not for a value that is not a number
}

TEST(Probe, AFullChangeBufferCoalesces) {
  // A setup for 64-sample blocks keeps 128 changes; 200 points for one
  // parameter fill it, and the other 72 move its newest entry along.
  auto made = Create(Probe());
  auto p = start(*made.instance, {.maxSamplesPerBlock = 64, .bufferSamples = 256, .maxPointsPerQueue = 256});
  ASSERT_TRUE(p);
  host::ParamValueQueue* q = p->InputChanges().AddQueue(0);
  for (int i = 0; i < 200; ++i) q->AddPoint(i, i / 200.0);
  ASSERT_EQ(p->Process(256), kResultOk);
  ASSERT_EQ(made.ctl->chunkCount.load(), 128u);
  EXPECT_EQ(made.ctl->chunks[126].numSamples, 199 - 126);
  EXPECT_EQ(made.ctl->chunks[127].numSamples, 256 - 199);
  EXPECT_EQ(made.instance->GetNormalized(0), 199 / 200.0);
}

TEST(Probe, SubBlocksSeeTheirOwnTransportPosition) {
  for (bool playing : {true, false}) {
    auto made = Create(Probe());
    auto p = start(*made.instance, {.playing = playing, .tempo = 120});
    ASSERT_TRUE(p);
    p->SetPosition(4800);
    p->InputChanges().AddPoint(0, 256, 0.1);
    ASSERT_EQ(p->Process(512), kResultOk);
    ASSERT_EQ(made.ctl->chunkCount.load(), 2u);
    const probe::Chunk& a = made.ctl->chunks[0];
    const probe::Chunk& b = made.ctl->chunks[1];
    EXPECT_EQ(a.projectTimeSamples, 4800);
    EXPECT_EQ(b.projectTimeSamples, playing ? 4800 + 256 : 4800);
    EXPECT_NEAR(b.projectTimeMusic - a.projectTimeMusic, playing ? 256.0 / 24000.0 : 0.0, 1e-12);
    EXPECT_EQ(a.sampleRate, 48000);
  }
}

TEST(Probe, ProcessingWithoutASetupSeesNoChannels) {
  auto made = Create(Probe());
  IComponent* c = made.instance->Component();
  IAudioProcessor* ap = made.instance->Processor();
  ASSERT_EQ(c->lpVtbl->setActive(c, 1), kResultOk);
  ASSERT_EQ(ap->lpVtbl->setProcessing(ap, 1), kResultOk);
  std::vector<float> in(64, 1.0f), out(64, 2.0f);
  float* ins[2] = {in.data(), in.data()};
  float* outs[2] = {out.data(), out.data()};
  AudioBusBuffers ib{}, ob{};
  ib.numChannels = ob.numChannels = 2;
  ib.channelBuffers32 = ins;
  ob.channelBuffers32 = outs;
  ProcessData d{};
  d.numSamples = 64;
  d.numInputs = d.numOutputs = 1;
  d.inputs = &ib;
  d.outputs = &ob;
  ASSERT_EQ(ap->lpVtbl->process(ap, &d), kResultOk);
  ASSERT_EQ(made.ctl->chunkCount.load(), 1u);
  EXPECT_EQ(made.ctl->chunks[0].inputs, 0);
  EXPECT_EQ(made.ctl->chunks[0].outputs, 0);
  EXPECT_EQ(made.ctl->chunks[0].sampleRate, 0);
  ap->lpVtbl->setProcessing(ap, 0);
  c->lpVtbl->setActive(c, 0);
}

// How Lumavox's output looks after a process call with damaged host data.
enum class Out { Untouched, Passed, Silent };

struct BadInput {
  const char* name;
  void (*damage)(Processing& p, ProcessData& d, std::vector<std::vector<float>>& own);
  tresult want;
  Out out;
};

TEST(Lumavox, BadHostInputGetsADefinedAnswer) {
  static float* nullChannels[2] = {nullptr, nullptr};
  const BadInput cases[] = {
      {"intact", [](Processing&, ProcessData&, auto&) {}, kResultOk, Out::Passed},
      {"64-bit samples", [](Processing&, ProcessData& d, auto&) { d.symbolicSampleSize = kSample64; }, kResultFalse,
       Out::Untouched},
      {"an unknown sample size", [](Processing&, ProcessData& d, auto&) { d.symbolicSampleSize = 7; }, kResultFalse,
       Out::Untouched},
      {"negative sample count", [](Processing&, ProcessData& d, auto&) { d.numSamples = -5; }, kResultOk,
       Out::Untouched},
      {"negative input count", [](Processing&, ProcessData& d, auto&) { d.numInputs = -1; }, kResultOk, Out::Silent},
      {"no input array", [](Processing&, ProcessData& d, auto&) { d.inputs = nullptr; }, kResultOk, Out::Silent},
      {"no output array", [](Processing&, ProcessData& d, auto&) { d.outputs = nullptr; }, kResultOk,
       Out::Untouched},
      {"one null input channel", [](Processing& p, ProcessData&, auto&) { p.BindInput(0, 1, nullptr); }, kResultOk,
       Out::Silent},
      {"a null channel array", [](Processing&, ProcessData& d, auto&) { d.inputs[0].channelBuffers32 = nullptr; },
       kResultOk, Out::Silent},
      {"every output channel null",
       [](Processing&, ProcessData& d, auto&) { d.outputs[0].channelBuffers32 = nullChannels; }, kResultOk,
       Out::Untouched},
      {"mono input bus", [](Processing&, ProcessData& d, auto&) { d.inputs[0].numChannels = 1; }, kResultOk,
       Out::Silent},
      {"more buses than configured", [](Processing&, ProcessData& d, auto&) { d.numOutputs = 5; }, kResultOk,
       Out::Passed},
      {"more samples than set up",
       [](Processing& p, ProcessData& d, auto& own) {
         for (int c = 0; c < 2; ++c) {
           own[size_t(c)].assign(2048, 1.0f);
           own[size_t(c) + 2].assign(2048, 7.0f);
           p.BindInput(0, c, own[size_t(c)].data());
           p.BindOutput(0, c, own[size_t(c) + 2].data());
         }
         d.numSamples = 2048;
       },
       kResultOk, Out::Passed},
  };
  for (const BadInput& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = Create(Lumavox(), {}, false);
    auto p = start(*made.instance, {.maxSamplesPerBlock = 512});
    ASSERT_TRUE(p);
    fill(p->Input(0, 0), 512, 1.0f);
    fill(p->Input(0, 1), 512, 1.0f);
    fill(p->Output(0, 0), 512, 7.0f);
    fill(p->Output(0, 1), 512, 7.0f);
    // Process calls Data() as it stands after setting the block's fields,
    // so damage goes through a block of the right length first.
    ASSERT_EQ(p->Process(512), kResultOk);
    fill(p->Output(0, 0), 512, 7.0f);
    fill(p->Output(0, 1), 512, 7.0f);
    std::vector<std::vector<float>> own(4);
    ProcessData saved = p->Data();
    ProcessData& d = p->Data();
    d.numSamples = 512;
    AudioBusBuffers inCopy = *d.inputs, outCopy = *d.outputs;
    d.inputs = &inCopy;
    d.outputs = &outCopy;
    c.damage(*p, d, own);
    IAudioProcessor* ap = made.instance->Processor();
    EXPECT_EQ(ap->lpVtbl->process(ap, &d), c.want);
    const size_t n = d.numSamples > 512 ? size_t(d.numSamples) : 512;
    const float* out0 = own[2].empty() ? p->Output(0, 0) : own[2].data();
    float want = c.out == Out::Untouched ? 7.0f : c.out == Out::Passed ? 1.0f : 0.0f;
    if (out0) {
      EXPECT_EQ(firstOther(out0, 0, n, want), n);
    }
    p->Data() = saved;
    p->ResetBindings();
  }
}

TEST(Lumavox, ProcessingOffLeavesEverythingAlone) {
  auto made = Create(Lumavox(), {}, false);
  auto p = start(*made.instance);
  IAudioProcessor* ap = made.instance->Processor();
  ASSERT_EQ(ap->lpVtbl->setProcessing(ap, 0), kResultOk);
  fill(p->Input(0, 0), 512, 1.0f);
  fill(p->Output(0, 0), 512, 7.0f);
  ProcessData d = p->Data();
  d.numSamples = 512;
  d.symbolicSampleSize = kSample64;  // would fail with processing on
  EXPECT_EQ(ap->lpVtbl->process(ap, &d), kResultOk);
  EXPECT_EQ(firstOther(p->Output(0, 0), 0, 512, 7.0f), 512u);
  EXPECT_EQ(ap->lpVtbl->process(ap, nullptr), kResultFalse);
  ap->lpVtbl->setProcessing(ap, 1);
}

TEST(Lumavox, AnInactiveBusIsNotMapped) {
  auto made = Create(Lumavox(), {}, false);
  auto p = start(*made.instance);
  IComponent* c = made.instance->Component();
  ASSERT_EQ(c->lpVtbl->activateBus(c, kAudio, kInput, 0, 0), kResultOk);
  fill(p->Input(0, 0), 512, 1.0f);
  fill(p->Output(0, 0), 512, 7.0f);
  ASSERT_EQ(p->Process(512), kResultOk);
  EXPECT_EQ(firstOther(p->Output(0, 0), 0, 512, 0.0f), 512u);  // no input: silence
}

// The host's changes of one direction (Dir: kInput or kOutput) for one
// block, each returning the block's length, and their undoing.
template <BusDirection Dir>
AudioBusBuffers*& busArray(Processing& p) {
  return Dir == kInput ? p.Data().inputs : p.Data().outputs;
}
template <BusDirection Dir>
int32_t& busCount(Processing& p) {
  return Dir == kInput ? p.Data().numInputs : p.Data().numOutputs;
}
template <BusDirection Dir, int32_t Channel>
int32_t newBuffer(Processing& p, IComponent*, std::vector<float>& other) {
  if (Dir == kInput) {
    p.BindInput(0, Channel, other.data());
  } else {
    p.BindOutput(0, Channel, other.data());
  }
  return 512;
}
void resetBindings(Processing& p, IComponent*) { p.ResetBindings(); }
template <BusDirection Dir>
int32_t switchOff(Processing&, IComponent* c, std::vector<float>&) {
  c->lpVtbl->activateBus(c, kAudio, Dir, 0, 0);
  return 512;
}
template <BusDirection Dir>
void switchOn(Processing&, IComponent* c) {
  c->lpVtbl->activateBus(c, kAudio, Dir, 0, 1);
}
template <BusDirection Dir>
int32_t mono(Processing& p, IComponent*, std::vector<float>&) {
  busArray<Dir>(p)[0].numChannels = 1;
  return 512;
}
template <BusDirection Dir>
void stereo(Processing& p, IComponent*) {
  busArray<Dir>(p)[0].numChannels = 2;
}
template <BusDirection Dir>
int32_t noBus(Processing& p, IComponent*, std::vector<float>&) {
  busCount<Dir>(p) = 0;
  return 512;
}
template <BusDirection Dir>
void oneBus(Processing& p, IComponent*) {
  busCount<Dir>(p) = 1;
}
// The same buses and channels in another bus array; `from` keeps the
// host's own for the undoing.
template <BusDirection Dir>
struct movedArray {
  static inline AudioBusBuffers moved;
  static inline AudioBusBuffers* from = nullptr;
  static int32_t move(Processing& p, IComponent*, std::vector<float>&) {
    moved = *busArray<Dir>(p);
    from = busArray<Dir>(p);
    busArray<Dir>(p) = &moved;
    return 512;
  }
  static void back(Processing& p, IComponent*) { busArray<Dir>(p) = from; }
};

// Hosts pass the same buffers block after block, and the module keeps the
// mapping when they do. A host that changes them in place (the same bus
// and pointer arrays with other contents) on either side, moves a bus
// array, or switches a bus off between blocks, gets the new mapping at
// once, and keeps it while the change stands; the next intact block is
// mapped again too.
TEST(Lumavox, AKeptMappingSeesWhatTheHostChangedInPlace) {
  struct Case {
    const char* name;
    // Changes the host's data for one block and returns its length.
    int32_t (*change)(Processing& p, IComponent* c, std::vector<float>& other);
    // Undoes it.
    void (*undo)(Processing& p, IComponent* c);
    float left0, left256, right;  // output samples 0 and 256 of the left channel, and the right one
  } cases[] = {
      {"a new output buffer", newBuffer<kOutput, 0>, resetBindings, 7.0f, 7.0f, 2.0f},
      {"a new input buffer", newBuffer<kInput, 0>, resetBindings, 5.0f, 5.0f, 2.0f},
      {"a shorter block", [](Processing&, IComponent*, std::vector<float>&) { return int32_t{256}; },
       [](Processing&, IComponent*) {}, 1.0f, 7.0f, 2.0f},
      {"the input bus switched off", switchOff<kInput>, switchOn<kInput>, 0.0f, 0.0f, 0.0f},
      {"a null input channel",
       [](Processing& p, IComponent*, std::vector<float>&) {
         p.BindInput(0, 1, nullptr);
         return int32_t{512};
       },
       resetBindings, 0.0f, 0.0f, 0.0f},
      {"a mono input bus", mono<kInput>, stereo<kInput>, 0.0f, 0.0f, 0.0f},
      {"no input bus", noBus<kInput>, oneBus<kInput>, 0.0f, 0.0f, 0.0f},
      {"a new right output buffer", newBuffer<kOutput, 1>, resetBindings, 1.0f, 1.0f, 2.0f},
      {"the output bus switched off", switchOff<kOutput>, switchOn<kOutput>, 7.0f, 7.0f, 7.0f},
      {"a mono output bus", mono<kOutput>, stereo<kOutput>, 7.0f, 7.0f, 7.0f},
      {"no output bus", noBus<kOutput>, oneBus<kOutput>, 7.0f, 7.0f, 7.0f},
      // The same buses and channels in another bus array: mapped as before.
      {"the input bus array moved", movedArray<kInput>::move, movedArray<kInput>::back, 1.0f, 1.0f, 2.0f},
      {"the output bus array moved", movedArray<kOutput>::move, movedArray<kOutput>::back, 1.0f, 1.0f, 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = Create(Lumavox(), {}, false);
    auto p = start(*made.instance, {.maxSamplesPerBlock = 512});
    ASSERT_TRUE(p);
    IComponent* comp = made.instance->Component();
    auto intact = [&](float left, float right) {
      fill(p->Input(0, 0), 512, left);
      fill(p->Input(0, 1), 512, right);
      fill(p->Output(0, 0), 512, 7.0f);
      fill(p->Output(0, 1), 512, 7.0f);
      ASSERT_EQ(p->Process(512), kResultOk);
      EXPECT_EQ(firstOther(p->Output(0, 0), 0, 512, left), 512u);
      EXPECT_EQ(firstOther(p->Output(0, 1), 0, 512, right), 512u);
    };
    intact(1.0f, 2.0f);
    intact(1.0f, 2.0f);  // now the mapping is kept

    std::vector<float> other(512);
    float* const left = p->Output(0, 0);
    float* const right = p->Output(0, 1);
    const int32_t n = c.change(*p, comp, other);
    for (const char* block : {"the changed block", "the change repeated"}) {
      SCOPED_TRACE(block);
      fill(left, 512, 7.0f);
      fill(right, 512, 7.0f);
      fill(other.data(), 512, 5.0f);
      ASSERT_EQ(p->Process(n), kResultOk);
      EXPECT_EQ(left[0], c.left0);
      EXPECT_EQ(left[256], c.left256);
      EXPECT_EQ(p->Output(0, 1)[0], c.right);
      if (p->Output(0, 0) != left) {
        EXPECT_EQ(firstOther(p->Output(0, 0), 0, 512, 1.0f), 512u);  // the new buffer
      }
      if (p->Output(0, 1) != right) {
        EXPECT_EQ(firstOther(right, 0, 512, 7.0f), 512u);  // the old buffer is left alone
      }
    }
    c.undo(*p, comp);

    intact(3.0f, 4.0f);
  }
}

// A block that changes every parameter of a large product (a host's flush
// after loading a preset, automation of everything) leaves each parameter
// with its last value, however many points the earlier parameters send
// and however few changes the storage holds beside one for each parameter.
TEST(ParamsProbe, ABlockChangingEveryParameterLosesNone) {
  struct Case {
    const char* name;
    int32_t params, block, points, samples;
  } cases[] = {
      {"a flush of every parameter", 1000, 512, 1, 0},
      {"every parameter twice", 1000, 512, 2, 512},
      {"every parameter three times in a small block", 300, 64, 3, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setenv("TESSEL_PARAMS_PROBE_COUNT", std::to_string(c.params).c_str(), 1);
    auto made = Create(testing::ParamsProbe(), {}, false);
    unsetenv("TESSEL_PARAMS_PROBE_COUNT");
    auto p = start(*made.instance,
                   {.maxSamplesPerBlock = c.block, .maxParameterQueues = c.params, .maxPointsPerQueue = c.points});
    ASSERT_TRUE(p);
    auto last = [](int32_t k) { return (k * 13 % 97) / 100.0; };
    for (int32_t k = 0; k < c.params; ++k) {
      for (int32_t j = 0; j < c.points; ++j) {
        // Each parameter's points in order, the last one last.
        const int32_t part = c.samples / c.points;
        const int32_t offset = c.samples ? j * part + k % part : 0;
        ASSERT_TRUE(p->InputChanges().AddPoint(static_cast<ParamID>(k), offset, j + 1 == c.points ? last(k) : 0.9));
      }
    }
    ASSERT_EQ(p->Process(c.samples), kResultOk);
    for (int32_t k = 0; k < c.params; ++k) {
      ASSERT_EQ(made.instance->GetNormalized(static_cast<ParamID>(k)), last(k)) << "parameter " << k;
    }
  }
}

}  // namespace
}  // namespace tessel
