// The runtime's own rules that a host cannot reach one by one: class
// registration, product registration, the factory's text fields, speaker
// arrangements, note conversion and the transport record of a block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tessel/bus/bus.h"
#include "tessel/core/fault.h"
#include "tessel/param/builder.h"
#include "tessel/plugin/base_processor.h"
#include "tessel/runtime/classes.h"
#include "tessel/runtime/component_impl.h"
#include "tessel/runtime/entry.h"
#include "tessel/runtime/process_events.h"
#include "tessel/runtime/product.h"
#include "tessel/runtime/table.h"
#include "tessel/runtime/wrapper.h"
#include "tools/hostlib/parameter_changes.h"

namespace tessel::runtime {
namespace {

// Carries just an ID and a name, which is what registration looks at here. The null processor does
// no harm, because these tests register and list the classes without creating an instance.
class namedPlugin final : public plugin::Plugin {
 public:
  explicit namedPlugin(std::string id, std::string name = "Named") : id_(std::move(id)), name_(std::move(name)) {}
  plugin::Info GetInfo() override {
    plugin::Info info;
    info.ID = id_;
    info.Name = name_;
    return info;
  }
  std::unique_ptr<plugin::Processor> CreateProcessor() override { return nullptr; }

 private:
  std::string id_, name_;
};

std::shared_ptr<plugin::Plugin> named(std::string id, std::string name = "Named") {
  return std::make_shared<namedPlugin>(std::move(id), std::move(name));
}

// An Error tests true when it holds a failure, so ASSERT_FALSE around a call means that the call
// succeeded. The class list is shared by the whole process, so the test first registers a list of
// its own and measures the refusals against that.
TEST(RegisterClasses, RefusalsKeepTheEarlierList) {
  ASSERT_FALSE(RegisterClasses({named("com.example.first", "First")}));
  // The pointer itself is kept, not a copy of the list: a refused registration that published even
  // an equal list would show up as a different address.
  const factoryClassList* before = loadFactoryClasses();
  ASSERT_NE(before, nullptr);
  // The number in a message is the position of the offending entry, counted from 0. With two
  // plug-ins called "dup" the second is blamed, hence class 1, although their names differ: the ID
  // alone decides.
  struct Case {
    std::vector<std::shared_ptr<plugin::Plugin>> plugins;
    const char* message;
  } cases[] = {
      {{}, "register classes: at least one plugin is required"},
      {{named("a"), nullptr}, "register class 1: plugin is nil"},
      {{named("")}, "register class 0: plugin ID cannot be empty"},
      {{named("dup", "One"), named("dup", "Two")}, "register class 1: duplicate class ID for \"dup\""},
  };
  for (const Case& c : cases) {
    Error err = RegisterClasses(c.plugins);
    EXPECT_EQ(err.Message(), c.message);
    EXPECT_EQ(loadFactoryClasses(), before);  // nothing published
  }
  int32_t count = FwCountClasses();
  EXPECT_EQ(count, 1);
  char name[64];
  ASSERT_EQ(FwGetClassInfo(0, nullptr, nullptr, nullptr, name), vst3::kResultOk);  // null fields skipped
  EXPECT_STREQ(name, "First");
  // A successful registration replaces the list whole.
  ASSERT_FALSE(RegisterClasses({named("x", "X"), named("y", "Y")}));
  EXPECT_EQ(FwCountClasses(), 2);
}

// The steps build on each other, as each one reads the factory information the one before has left
// behind. Reordering them changes what the later expectations should be.
TEST(Product, FactoryInformationIsReplacedWholeUnlessAllEmpty) {
  // The factory information is global and other tests set it too, so a known starting point is
  // needed before "unchanged" can mean anything.
  SetFactoryInfo({"Tessel", kFrameworkURL, kFrameworkEmail});
  Product quiet{"Quiet", {"", "", ""}, {named("com.example.quiet")}};
  ASSERT_FALSE(quiet.Register());
  EXPECT_EQ(CurrentFactoryInfo().Vendor, "Tessel");
  EXPECT_EQ(CurrentFactoryInfo().URL, kFrameworkURL);
  Product loud{"Loud", {"Quorlan", "", ""}, {named("com.example.loud")}};
  ASSERT_FALSE(loud.Register());
  EXPECT_EQ(CurrentFactoryInfo().Vendor, "Quorlan");
  EXPECT_EQ(CurrentFactoryInfo().URL, "");  // not kept from the defaults
  Product broken{"Broken", {"Other", "", ""}, {named("")}};
  EXPECT_EQ(broken.Register().Message(), "Broken: register class 0: plugin ID cannot be empty");
  EXPECT_EQ(CurrentFactoryInfo().Vendor, "Other");  // replaced before the classes failed
  // A product with a vendor but no classes: Register returns before it reaches the factory
  // information, so "Nobody" never appears and "Other" from the failed product stays.
  Product none{"None", {"Nobody", "", ""}, {}};
  EXPECT_FALSE(none.Register());
  EXPECT_EQ(CurrentFactoryInfo().Vendor, "Other");
  EXPECT_THROW(broken.MustRegister(), Fault);
}

// The vendor field has 64 bytes, 63 for text and one for the terminator. The accented letter takes
// two bytes in UTF-8: after 62 letters it would end at byte 64, so a cut at 63 would split it and
// the whole character goes. After 63 letters the cut falls right in front of it, and all 63
// letters stay.
TEST(FactoryInfo, EightBitFieldsAreCutOnCharacterBoundaries) {
  struct Case {
    std::string vendor;
    std::string want;
  } cases[] = {
      {std::string(70, 'v'), std::string(63, 'v')},
      {std::string(62, 'v') + "\xc3\xa9", std::string(62, 'v')},
      {std::string(63, 'v') + "\xc3\xa9", std::string(63, 'v')},
      {std::string(63, 'v'), std::string(63, 'v')},
      {"short", "short"},
  };
  for (const Case& c : cases) {
    SetFactoryInfo({c.vendor, "", ""});
    char vendor[64], url[256], email[128];
    // Filled with a visible letter first, so that the zeros checked below must have been written
    // by the call, up to the field's last byte and not just behind the text.
    std::memset(vendor, 'x', sizeof vendor);
    int32_t flags = 0;
    FwGetFactoryInfo(vendor, url, email, &flags);
    EXPECT_EQ(std::string(vendor), c.want);
    for (size_t i = c.want.size(); i < sizeof vendor; ++i) ASSERT_EQ(vendor[i], 0) << i;
    EXPECT_EQ(flags, 16);
  }
}

// Each mask has as many bits set as there are channels, for example 0x33 with four and 0x637 with
// seven. The last two rows show plain runs of low bits: nine bits give 0x1FF and 32 give
// 0xFFFFFFFF.
TEST(Runtime, SpeakerArrangements) {
  struct Case {
    int32_t channels;
    uint64_t want;
  } cases[] = {{1, 0x80000}, {2, 0x3}, {3, 0x7}, {4, 0x33}, {5, 0x37}, {6, 0x3F}, {7, 0x637}, {8, 0x63F},
               {9, 0x1FF}, {32, 0xFFFFFFFF}};
  for (const Case& c : cases) EXPECT_EQ(speakerArrangement(c.channels), c.want) << c.channels;
}

TEST(Runtime, NoteConversion) {
  struct Case {
    double velocity;
    uint8_t want;
  } velocities[] = {{1.0, 127}, {0.5, 64}, {0.003, 0}, {0.004, 1}, {-0.2, 0}, {1.5, 127}, {std::nan(""), 0}};
  for (const Case& c : velocities) EXPECT_EQ(velocityToMIDI(c.velocity), c.want) << c.velocity;

  vst3::Event on{};
  on.type = vst3::Event::kNoteOnEvent;
  on.sampleOffset = 10;
  on.noteOn.channel = 16;
  // A pitch of -1 keeps its low eight bits and arrives as 255. Like the channel of 16, it shows
  // that the conversion passes such numbers on without limiting them.
  on.noteOn.pitch = -1;
  on.noteOn.velocity = 1.0f;
  auto e = convertEvent(on);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->Type, midi::EventTypeNoteOn);
  EXPECT_EQ(e->Channel, 16);  // not limited to a range
  EXPECT_EQ(e->Data1, 255);
  EXPECT_EQ(e->Data2, 127);
  EXPECT_EQ(e->Offset, 10);
  for (uint16_t type : {vst3::Event::kDataEvent, vst3::Event::kPolyPressureEvent, vst3::Event::kChordEvent,
                        vst3::Event::kLegacyMIDICCOutEvent}) {
    vst3::Event other{};
    other.type = type;
    EXPECT_FALSE(convertEvent(other).has_value()) << type;
  }
}

// A processor that keeps the transport record and the sample rate of its
// last block, then scribbles over both: the next block must show the
// host's values again all the same.
class transportProcessor final : public plugin::BaseProcessor {
 public:
  transportProcessor() : BaseProcessor(bus::NewEffectStereo()) {}
  void ProcessAudio(process::Context& ctx) override {
    seen = ctx.Transport;
    sampleRate = ctx.SampleRate;
    // After this, a field that the next block fails to write shows the pattern instead of a
    // plausible value. The copy in seen is taken first and is not affected. Overwriting the bytes
    // is allowed because the record is trivially copyable, which process_transport.cpp asserts.
    std::memset(static_cast<void*>(&ctx.Transport), 0x5a, sizeof ctx.Transport);
    ctx.SampleRate = -1;
  }
  process::TransportInfo seen;
  double sampleRate = 0;
};

// The record as the host's context gives it, field by field: a value whose
// validity bit is clear stays zero.
process::TransportInfo expected(const vst3::ProcessContext* pc) {
  using PC = vst3::ProcessContext;
  // The plain, branching counterpart of updateTransport. It shares neither masks nor plan with the
  // code under test, so a mistake in the plan cannot hide by appearing on both sides.
  process::TransportInfo t;
  if (!pc) return t;
  const uint32_t s = pc->state;
  t.IsPlaying = s & PC::kPlaying;
  t.IsRecording = s & PC::kRecording;
  t.IsCycling = s & PC::kCycleActive;
  // The single = is meant: it stores the flag and tests it in one step, here and in the conditions
  // below.
  if ((t.HasTempo = s & PC::kTempoValid)) t.Tempo = pc->tempo;
  if ((t.HasTimeSignature = s & PC::kTimeSigValid)) {
    t.TimeSigNumerator = pc->timeSigNumerator;
    t.TimeSigDenominator = pc->timeSigDenominator;
  }
  if ((t.HasMusicalTime = s & PC::kProjectTimeMusicValid)) t.ProjectTimeMusic = pc->projectTimeMusic;
  if ((t.HasBarPosition = s & PC::kBarPositionValid)) t.BarPositionMusic = pc->barPositionMusic;
  if ((t.HasCycle = s & PC::kCycleValid)) {
    t.CycleStartMusic = pc->cycleStartMusic;
    t.CycleEndMusic = pc->cycleEndMusic;
  }
  // The project time has no validity bit, so it is copied under every state word, even 0.
  t.ProjectTimeSamples = pc->projectTimeSamples;
  if ((t.HasContinuousTime = s & PC::kContTimeValid)) t.ContinuousTimeSamples = pc->continousTimeSamples;
  // The clock distance has a validity bit but no Has flag in the record, so an invalid one can be
  // told only by its 0.
  if (s & PC::kClockValid) t.SamplesToNextClock = pc->samplesToNextClock;
  return t;
}

// Every field of the record follows the host's context, block after block,
// whichever validity bits come and go and whichever values move under the
// same bits, and a block without a context zeroes it. The context's sample
// rate is the last setup's.
TEST(Runtime, TheTransportRecordFollowsTheHostsContext) {
  using PC = vst3::ProcessContext;
  auto owned = std::make_unique<transportProcessor>();
  // The component takes over the processor, so this pointer is a view into it and is valid only
  // while comp lives.
  transportProcessor* proc = owned.get();
  auto comp = newComponent(std::move(owned));
  ProcessSetup setup{vst3::kRealtime, vst3::kSample32, 64, 48000};
  ASSERT_FALSE(comp->SetupProcessing(&setup));
  ASSERT_FALSE(comp->SetProcessing(true));

  PC pc{};
  // Differs from the 48000 of the setup on purpose: if the context's rate came from the host's
  // transport data, the sampleRate check below would see 44100.
  pc.sampleRate = 44100;
  pc.projectTimeSamples = 123456;
  pc.systemTime = 99;
  pc.continousTimeSamples = 777777;
  pc.projectTimeMusic = 12.5;
  pc.barPositionMusic = 12;
  pc.cycleStartMusic = 8;
  pc.cycleEndMusic = 16;
  pc.tempo = 120;
  pc.timeSigNumerator = 7;
  pc.timeSigDenominator = 8;
  pc.samplesToNextClock = 33;
  const uint32_t all = PC::kPlaying | PC::kCycleActive | PC::kRecording | PC::kProjectTimeMusicValid |
                       PC::kTempoValid | PC::kBarPositionValid | PC::kCycleValid | PC::kTimeSigValid |
                       PC::kClockValid | PC::kContTimeValid;
  // Neighbouring states differ, also from the last one back to the first, so the first block of
  // each state needs a new plan and its second block reuses it. 0x402 and the full set come back
  // later, and the 0 after them shows that no mask or flag of an earlier plan lingers.
  const uint32_t states[] = {0x402, all, 0x402, 0, all, PC::kCycleValid | PC::kContTimeValid, PC::kClockValid,
                             all & ~PC::kPlaying};
  // The host's values as the transport moves on, the state word the same.
  auto advance = [](PC& c) {
    // Every value moves, including both halves of each pair that is copied together, so a stale or
    // swapped half is noticed. This runs 24 times in all, 8 in each round; the denominator then
    // reaches 8 * 2^24 = 2^27, which still fits its 32 bits.
    c.projectTimeSamples += 16;
    c.systemTime += 1000;
    c.continousTimeSamples += 16;
    c.projectTimeMusic += 0.25;
    c.barPositionMusic += 4;
    c.cycleStartMusic += 1;
    c.cycleEndMusic += 2;
    c.tempo += 0.5;
    c.timeSigNumerator += 1;
    c.timeSigDenominator *= 2;
    c.samplesToNextClock -= 3;
  };
  vst3::ProcessData data{};
  data.numSamples = 16;
  // Round 0 runs with a context at 48000, round 1 without one, and round 2 with one again after a
  // setup at 96000. The last round thus also covers the return from zeroed records to filled ones.
  for (int round = 0; round < 3; ++round) {
    if (round == 2) {
      setup.SampleRate = 96000;
      ASSERT_FALSE(comp->SetupProcessing(&setup));
    }
    for (int block = 0; block < 2 * int(std::size(states)); ++block) {
      // Two blocks share a state: blocks 0 and 1 use the first entry, blocks 2 and 3 the second,
      // up to 15 for the eighth.
      const uint32_t state = states[block / 2];
      if (block % 2) advance(pc);  // the second block of each state moves on
      pc.state = state;
      data.processContext = round == 1 ? nullptr : &pc;
      ASSERT_FALSE(comp->Process(&data));
      const process::TransportInfo want = expected(data.processContext), &got = proc->seen;
      SCOPED_TRACE(testing::Message() << "state 0x" << std::hex << state << ", block " << block
                                      << (round == 1 ? ", no context" : ""));
      EXPECT_EQ(proc->sampleRate, round == 2 ? 96000 : 48000);
      // The record is compared field by field because a comparison of its raw bytes would include
      // the padding, which need not match.
      EXPECT_EQ(got.IsPlaying, want.IsPlaying);
      EXPECT_EQ(got.IsRecording, want.IsRecording);
      EXPECT_EQ(got.IsCycling, want.IsCycling);
      EXPECT_EQ(got.HasTempo, want.HasTempo);
      EXPECT_EQ(got.Tempo, want.Tempo);
      EXPECT_EQ(got.HasTimeSignature, want.HasTimeSignature);
      EXPECT_EQ(got.TimeSigNumerator, want.TimeSigNumerator);
      EXPECT_EQ(got.TimeSigDenominator, want.TimeSigDenominator);
      EXPECT_EQ(got.HasMusicalTime, want.HasMusicalTime);
      EXPECT_EQ(got.ProjectTimeMusic, want.ProjectTimeMusic);
      EXPECT_EQ(got.HasBarPosition, want.HasBarPosition);
      EXPECT_EQ(got.BarPositionMusic, want.BarPositionMusic);
      EXPECT_EQ(got.HasCycle, want.HasCycle);
      EXPECT_EQ(got.CycleStartMusic, want.CycleStartMusic);
      EXPECT_EQ(got.CycleEndMusic, want.CycleEndMusic);
      EXPECT_EQ(got.ProjectTimeSamples, want.ProjectTimeSamples);
      EXPECT_EQ(got.HasContinuousTime, want.HasContinuousTime);
      EXPECT_EQ(got.ContinuousTimeSamples, want.ContinuousTimeSamples);
      EXPECT_EQ(got.SamplesToNextClock, want.SamplesToNextClock);
    }
  }
}

// A processor that faults in one chosen call and otherwise keeps what its
// last call saw of the block: its length, channels and bus views.
class faultingProcessor final : public plugin::BaseProcessor {
 public:
  faultingProcessor() : BaseProcessor(bus::NewEffectStereo()) {
    // The parameter with ID 0 is the one the test's change points address; without it there would
    // be nothing to split the block at.
    Must(GetParameters()->Add({param::New(0, "Gain").Build()}));
  }
  void ProcessAudio(process::Context& ctx) override {
    // The count goes up before the comparison, so the first call is 1 and a faultOn of 0 never
    // matches. A faulting call leaves the fields below as the last good call set them.
    if (++calls == faultOn) throw std::runtime_error("fault in a sub-block");
    numSamples = ctx.NumSamples();
    in = ctx.Input;
    out = ctx.Output;
    // The same channels are reachable by two routes, the context's lists and the bus views, and a
    // sub-block narrows both. They are kept separately so that one left narrowed is not masked by
    // the other.
    inBus = ctx.Buses->InputBuses[0].Channels;
    outBus = ctx.Buses->OutputBuses[0].Channels;
  }
  int calls = 0, faultOn = 0;
  int64_t numSamples = 0;
  process::ChannelList in, out, inBus, outBus;
};

// A fault in the middle of a split block leaves nothing of the sub-block
// behind: the next block, split or not, sees its own length and the host's
// whole buffers, both in the channel lists and in the bus views.
TEST(Runtime, AFaultInASubBlockLeavesTheNextBlockWhole) {
  auto owned = std::make_unique<faultingProcessor>();
  faultingProcessor* proc = owned.get();
  // The test enters through the exported call and a handle instead of comp->Process, because the
  // fault has to be caught on the way out to the host: the call logs it and still returns
  // kResultOk.
  auto* wrapper = new componentWrapper(newComponent(std::move(owned)));
  componentImpl* comp = wrapper->impl();
  const uintptr_t handle = registerComponent(wrapper);  // the table owns it
  ProcessSetup setup{vst3::kRealtime, vst3::kSample32, 64, 48000};
  ASSERT_FALSE(comp->SetupProcessing(&setup));
  ASSERT_FALSE(comp->SetProcessing(true));
  std::vector<float> audio[4];
  for (auto& a : audio) a.assign(64, 0.0f);
  float* inputs[2] = {audio[0].data(), audio[1].data()};
  float* outputs[2] = {audio[2].data(), audio[3].data()};
  vst3::AudioBusBuffers inBus{}, outBus{};
  inBus.numChannels = outBus.numChannels = 2;
  inBus.channelBuffers32 = inputs;
  outBus.channelBuffers32 = outputs;
  host::ParameterChanges changes;
  vst3::ProcessData data{};
  data.symbolicSampleSize = vst3::kSample32;
  data.numSamples = 64;
  data.numInputs = data.numOutputs = 1;
  data.inputs = &inBus;
  data.outputs = &outBus;
  // Set once for the whole test: Clear and AddPoint change the contents behind this pointer, so
  // the same block data serves every call.
  data.inputParameterChanges = changes.Iface();
  for (bool splitAfter : {false, true}) {
    SCOPED_TRACE(splitAfter ? "a split block after the fault" : "a whole block after the fault");
    proc->calls = 0;
    proc->faultOn = 2;  // the second of three sub-blocks
    changes.Clear();
    // Points at 16 and 40 cut the 64 samples into 0..16, 16..40 and 40..64. The fault hits the
    // middle stretch, when the context describes 24 samples starting at 16. A count of 2
    // afterwards shows that the third stretch was not run.
    ASSERT_TRUE(changes.AddPoint(0, 16, 0.2));
    ASSERT_TRUE(changes.AddPoint(0, 40, 0.4));
    testing::internal::CaptureStderr();  // the fault's log record
    ASSERT_EQ(FwAudioProcess(handle, &data), vst3::kResultOk);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("fault in a sub-block"), std::string::npos);
    EXPECT_EQ(proc->calls, 2);
    changes.Clear();
    if (splitAfter) {
      // A change at offset 0 sends the block down the split path, yet no samples lie before it, so
      // the processor still gets one stretch of 64.
      ASSERT_TRUE(changes.AddPoint(0, 0, 0.6));
    }
    proc->faultOn = 0;
    ASSERT_EQ(FwAudioProcess(handle, &data), vst3::kResultOk);
    EXPECT_EQ(proc->numSamples, 64);
    const std::pair<process::ChannelList, float* const*> seen[] = {
        {proc->in, inputs}, {proc->out, outputs}, {proc->inBus, inputs}, {proc->outBus, outputs}};
    for (const auto& [list, host] : seen) {
      ASSERT_EQ(list.size(), 2u);
      for (size_t c = 0; c < 2; ++c) {
        // Both start and length matter: a view left over from the faulting sub-block would begin
        // 16 samples into the host's buffer and hold 24.
        EXPECT_EQ(list[c].data(), host[c]) << c;
        EXPECT_EQ(list[c].size(), 64u) << c;
      }
    }
  }
  EXPECT_NE(unregisterComponent(handle), nullptr);
}

// A processor that keeps what its last block saw of the context's storage.
class storageProcessor final : public plugin::BaseProcessor {
 public:
  storageProcessor(std::shared_ptr<bus::Configuration> buses, int32_t params, plugin::ProcessStorage use)
      : BaseProcessor(std::move(buses)) {
    std::vector<std::shared_ptr<param::Parameter>> all;
    // The IDs run from 0 to params - 1, since they have to be distinct within one registry; the
    // shared name "P" is of no concern.
    for (int32_t i = 0; i < params; ++i) all.push_back(param::New(static_cast<uint32_t>(i), "P").Build());
    Must(GetParameters()->Add(all));
    UseProcessStorage(use);
  }
  void ProcessAudio(process::Context& ctx) override {
    // Filled by position, so this order has to match the declaration of sizes. All the members
    // have one type, and the compiler would not notice two of them exchanged.
    seen = {ctx.WorkBuffer().size(),           ctx.TempBuffer().size(),
            ctx.SampleIn().capacity(),         ctx.SampleOut().capacity(),
            ctx.ParameterChangeCapacity(),     ctx.Events().Input().Capacity(),
            ctx.Events().Output().Capacity(), ctx.EventScratch().capacity(),
            ctx.DispatchScratch().capacity()};
  }
  struct sizes {
    size_t work, temp, sampleIn, sampleOut, changes, inputEvents, outputEvents, eventScratch, dispatchScratch;
  } seen{};
};

// The context holds what the processor asks for and its buses use, sized
// by the setup's maximum block, and nothing more: no scratch, no event
// queues, and room for a change of every parameter.
TEST(Runtime, TheContextHoldsWhatTheProcessorAndItsBusesUse) {
  using sizes = storageProcessor::sizes;
  const plugin::ProcessStorage none{}, scratch{.ScratchBuffers = true}, perSample{.ChangePerSample = true};
  auto stereo = [] { return bus::NewEffectStereo(); };
  // Both variants keep the stereo audio buses, so a difference in the results comes from the event
  // buses alone.
  auto withEvents = [](bool in, bool out) {
    bus::Builder b = bus::NewBuilder().WithStereoInput("In").WithStereoOutput("Out");
    if (in) b.WithEventInput("MIDI In");
    if (out) b.WithEventOutput("MIDI Out");
    return b.MustBuild();
  };
  // Room for changes is the largest of 128, the parameter count and, with a change per sample, the
  // block length capped at 16384. So 300 parameters give 300, a per-sample block of 64 stays at
  // 128, one of 100000 stops at 16384, and 3000 parameters outweigh a block of 1024. An event bus
  // in either direction brings both event scratch lists, but a queue for its own direction only.
  struct Case {
    const char* name;
    std::shared_ptr<bus::Configuration> buses;
    int32_t params, block;
    plugin::ProcessStorage use;
    sizes want;
  } cases[] = {
      {"nothing asked", stereo(), 2, 1024, none, {0, 0, 0, 0, 128, 0, 0, 0, 0}},
      {"nothing asked, large block", stereo(), 2, 8192, none, {0, 0, 0, 0, 128, 0, 0, 0, 0}},
      {"a change for each of many parameters", stereo(), 300, 64, none, {0, 0, 0, 0, 300, 0, 0, 0, 0}},
      {"scratch buffers", stereo(), 2, 1024, scratch, {1024, 1024, 32, 32, 128, 0, 0, 0, 0}},
      {"a change per sample", stereo(), 2, 1024, perSample, {0, 0, 0, 0, 1024, 0, 0, 0, 0}},
      {"a change per sample, small block", stereo(), 2, 64, perSample, {0, 0, 0, 0, 128, 0, 0, 0, 0}},
      {"a change per sample, huge block", stereo(), 2, 100000, perSample, {0, 0, 0, 0, 16384, 0, 0, 0, 0}},
      {"a change per sample or per parameter", stereo(), 3000, 1024, perSample, {0, 0, 0, 0, 3000, 0, 0, 0, 0}},
      {"event input", withEvents(true, false), 2, 512, none, {0, 0, 0, 0, 128, 128, 0, 64, 64}},
      {"event output", withEvents(false, true), 2, 512, none, {0, 0, 0, 0, 128, 0, 128, 64, 64}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto owned = std::make_unique<storageProcessor>(c.buses, c.params, c.use);
    storageProcessor* proc = owned.get();
    auto comp = newComponent(std::move(owned));
    ProcessSetup setup{vst3::kRealtime, vst3::kSample32, c.block, 48000};
    ASSERT_FALSE(comp->SetupProcessing(&setup));
    ASSERT_FALSE(comp->SetProcessing(true));
    vst3::ProcessData data{};
    // Much shorter than the blocks in the setups, so the sizes seen must follow the setup's
    // maximum and not the block being processed.
    data.numSamples = 16;
    ASSERT_FALSE(comp->Process(&data));
    const sizes& got = proc->seen;
    EXPECT_EQ(got.work, c.want.work);
    EXPECT_EQ(got.temp, c.want.temp);
    EXPECT_EQ(got.sampleIn, c.want.sampleIn);
    EXPECT_EQ(got.sampleOut, c.want.sampleOut);
    EXPECT_EQ(got.changes, c.want.changes);
    EXPECT_EQ(got.inputEvents, c.want.inputEvents);
    EXPECT_EQ(got.outputEvents, c.want.outputEvents);
    EXPECT_EQ(got.eventScratch, c.want.eventScratch);
    EXPECT_EQ(got.dispatchScratch, c.want.dispatchScratch);
  }
}

// Before any processing setup there is no process state: a process call
// is refused until a setup or, for a host that activates without one, the
// activation makes it.
TEST(Runtime, NoProcessStateBeforeASetupOrAnActivation) {
  auto owned =
      std::make_unique<storageProcessor>(bus::NewEffectStereo(), 2, plugin::ProcessStorage{.ScratchBuffers = true});
  storageProcessor* proc = owned.get();
  auto comp = newComponent(std::move(owned));
  // Switching processing on succeeds without a setup but makes no process state, which is why the
  // call below is still refused.
  ASSERT_FALSE(comp->SetProcessing(true));
  vst3::ProcessData data{};
  data.numSamples = 16;
  EXPECT_EQ(comp->Process(&data).Message(), "process: processing not set up");
  // Deactivating must not make the state either; only the activation in the next step does, and
  // the same block is then accepted.
  EXPECT_FALSE(comp->SetActive(false));  // nothing to reset
  ASSERT_FALSE(comp->SetActive(true));
  ASSERT_FALSE(comp->Process(&data));
  EXPECT_EQ(proc->seen.work, 8192u);  // the default block
}

}  // namespace
}  // namespace tessel::runtime
