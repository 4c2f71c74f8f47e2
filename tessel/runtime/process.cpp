// The audio path of a component: the audio entry point, one process call,
// its sample-accurate parameter changes, and note input and output.
// Everything here runs on the host's audio thread and allocates nothing in
// steady state. The entry point lives here, beside the call it makes, so
// that the whole way from the host's call to the product's routine is one
// function.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include <emmintrin.h>

#include "tessel/runtime/component_impl.h"
#include "tessel/runtime/entry.h"
#include "tessel/runtime/guard.h"
#include "tessel/runtime/hazard.h"
#include "tessel/runtime/table.h"
#include "tessel/runtime/wrapper.h"
#include "tessel/vst3/host.h"

namespace tessel::runtime {
namespace {

// The transport record is filled without a branch, in pairs of fields
// that lie side by side both in the host's context and in the record: a
// value whose validity bit is clear is and-ed with a zero mask, and the
// flags are stored as words of bytes. The masks and the flags come from the
// state's transport plan.
using PC = vst3::ProcessContext;
using TI = process::TransportInfo;
// The pairs: tempo with the time signature, musical position with the bar
// position, cycle start with its end.
static_assert(offsetof(PC, timeSigNumerator) == offsetof(PC, tempo) + 8 &&
              offsetof(PC, timeSigDenominator) == offsetof(PC, tempo) + 12 &&
              offsetof(TI, TimeSigNumerator) == offsetof(TI, Tempo) + 8 &&
              offsetof(TI, TimeSigDenominator) == offsetof(TI, Tempo) + 12);
static_assert(offsetof(PC, barPositionMusic) == offsetof(PC, projectTimeMusic) + 8 &&
              offsetof(TI, BarPositionMusic) == offsetof(TI, ProjectTimeMusic) + 8);
static_assert(offsetof(PC, cycleEndMusic) == offsetof(PC, cycleStartMusic) + 8 &&
              offsetof(TI, CycleEndMusic) == offsetof(TI, CycleStartMusic) + 8);
// The sample positions lie side by side in the record only.
static_assert(offsetof(TI, ContinuousTimeSamples) == offsetof(TI, ProjectTimeSamples) + 8);
// The flags, side by side in this order, with room for a whole word.
static_assert(offsetof(TI, IsRecording) == offsetof(TI, IsPlaying) + 1 &&
              offsetof(TI, IsCycling) == offsetof(TI, IsPlaying) + 2 &&
              offsetof(TI, IsPlaying) + 4 <= offsetof(TI, Tempo));
static_assert(offsetof(TI, HasTimeSignature) == offsetof(TI, HasTempo) + 1 &&
              offsetof(TI, HasMusicalTime) == offsetof(TI, HasTempo) + 2 &&
              offsetof(TI, HasBarPosition) == offsetof(TI, HasTempo) + 3 &&
              offsetof(TI, HasCycle) == offsetof(TI, HasTempo) + 4 &&
              offsetof(TI, HasContinuousTime) == offsetof(TI, HasTempo) + 5 &&
              offsetof(TI, HasTempo) + 8 <= sizeof(TI));
static_assert(std::is_trivially_copyable_v<TI>);

// Makes the plan for a state word, in place (a plan returned by value
// would go through the caller's stack).
[[gnu::cold, gnu::noinline]] void planTransport(transportPlan& plan, uint32_t s) noexcept {
  auto mask = [s](uint32_t bit) -> uint64_t { return s & bit ? ~uint64_t{0} : 0; };
  auto flag = [s](uint32_t bit, int byte) -> uint64_t { return s & bit ? uint64_t{1} << (8 * byte) : 0; };
  transportPlan p;
  p.tempo[0] = mask(PC::kTempoValid);
  p.tempo[1] = mask(PC::kTimeSigValid);
  p.music[0] = mask(PC::kProjectTimeMusicValid);
  p.music[1] = mask(PC::kBarPositionValid);
  p.cycle[0] = p.cycle[1] = mask(PC::kCycleValid);
  p.samples[0] = ~uint64_t{0};
  p.samples[1] = mask(PC::kContTimeValid);
  p.clock = static_cast<uint32_t>(mask(PC::kClockValid));
  p.has = flag(PC::kTempoValid, 0) | flag(PC::kTimeSigValid, 1) | flag(PC::kProjectTimeMusicValid, 2) |
          flag(PC::kBarPositionValid, 3) | flag(PC::kCycleValid, 4) | flag(PC::kContTimeValid, 5);
  p.flags = static_cast<uint32_t>(flag(PC::kPlaying, 0) | flag(PC::kRecording, 1) | flag(PC::kCycleActive, 2));
  p.state = s;
  plan = p;
}

// Two 8-byte values of the host's into one register, each read on its own:
// the host has just written them with stores of their own size, and a
// 16-byte load across two such stores waits for both to reach the cache
// instead of taking them from the store buffer.
inline __m128i loadHalves(const void* lo, const void* hi) noexcept {
  return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(_mm_loadl_epi64(static_cast<const __m128i*>(lo))),
                                       static_cast<const double*>(hi)));
}

// Copies the pair of fields at `from` in the host's context to `to` in the
// record, masked.
inline void maskedPair(TI& t, size_t to, const PC& pc, size_t from, const uint64_t* mask) noexcept {
  const char* const at = reinterpret_cast<const char*>(&pc) + from;
  const __m128i v = loadHalves(at, at + 8);
  const __m128i m = _mm_load_si128(reinterpret_cast<const __m128i*>(mask));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(reinterpret_cast<char*>(&t) + to), _mm_and_si128(v, m));
}

// Fills the transport record from the host's context, every field written
// once (a cleared record first would write it twice).
[[gnu::always_inline]] inline void updateTransport(TI& t, const PC* pc, transportPlan& plan) noexcept {
  if (!pc) [[unlikely]] {
    t = TI{};
    return;
  }
  const uint32_t s = pc->state;
  if (s != plan.state) [[unlikely]] planTransport(plan, s);
  std::memcpy(reinterpret_cast<char*>(&t) + offsetof(TI, IsPlaying), &plan.flags, sizeof plan.flags);
  maskedPair(t, offsetof(TI, Tempo), *pc, offsetof(PC, tempo), plan.tempo);
  maskedPair(t, offsetof(TI, ProjectTimeMusic), *pc, offsetof(PC, projectTimeMusic), plan.music);
  maskedPair(t, offsetof(TI, CycleStartMusic), *pc, offsetof(PC, cycleStartMusic), plan.cycle);
  // The two sample positions, which the record holds side by side and the
  // context does not (the system time lies between them): gathered into one
  // register, masked and stored together.
  const __m128i samples = loadHalves(&pc->projectTimeSamples, &pc->continousTimeSamples);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&t.ProjectTimeSamples),
                   _mm_and_si128(samples, _mm_load_si128(reinterpret_cast<const __m128i*>(plan.samples))));
  t.SamplesToNextClock = pc->samplesToNextClock & static_cast<int32_t>(plan.clock);
  std::memcpy(reinterpret_cast<char*>(&t) + offsetof(TI, HasTempo), &plan.has, sizeof plan.has);
}

// Pairs the host's buses of one direction with the configured ones and
// maps the channels of each bus that matches whole (active, the same
// channel count, a pointer for every channel) into the direction's slots;
// every bus view is rewritten, the unmapped ones empty. Returns the number
// of channels mapped.
[[gnu::always_inline]] inline uint32_t mapChannels(directionPlan& d, keptMapping& kept,
                                                   const vst3::AudioBusBuffers* host, int32_t hostCount,
                                                   size_t n) noexcept {
  float* const* ptrs;
  if (kept.active) {
    // One stereo bus, in straight-line code.
    uint32_t mapped = 0;
    kept.host = &nothingKept;
    if (hostCount > 0 && host && host->numChannels == 2 && (ptrs = host->channelBuffers32) &&
        kept.active->load(std::memory_order_acquire)) {
      float* const left = ptrs[0];
      float* const right = ptrs[1];
      if (left && right) {  // a bus is mapped whole or not at all
        d.slots[0] = process::Channel(left, n);
        d.slots[1] = process::Channel(right, n);
        mapped = 2;
        kept.host = host;
        kept.count = hostCount;
        kept.channels = ptrs;
        kept.left = left;
        kept.right = right;
      }
    }
    d.views[0].Channels = process::ChannelList(d.slots, mapped);
    return mapped;
  }
  const size_t pairs = host && hostCount > 0 ? std::min<size_t>(static_cast<size_t>(hostCount), d.buses) : 0;
  uint32_t used = 0;
  for (size_t i = 0; i < d.buses; ++i) {
    process::ChannelList mapped;
    if (i < pairs) {
      const int32_t count = d.plan[i].channels;
      float* const* ptrs = host[i].channelBuffers32;
      if (host[i].numChannels == count && ptrs && d.plan[i].active->load(std::memory_order_acquire)) {
        process::Channel* at = d.slots + used;
        int32_t c = 0;
        for (; c < count && ptrs[c]; ++c) at[c] = process::Channel(ptrs[c], n);
        if (c == count) {  // a bus is mapped whole or not at all
          mapped = process::ChannelList(at, static_cast<size_t>(count));
          used += static_cast<uint32_t>(count);
        }
      }
    }
    d.views[i].Channels = mapped;
  }
  return used;
}

// Maps one direction and points the context's list for it (Input or
// Output) at what was mapped.
[[gnu::always_inline]] inline void mapDirection(directionPlan& d, keptMapping& kept, const vst3::AudioBusBuffers* host,
                                                int32_t hostCount, size_t n, bool sameLength,
                                                process::ChannelList& list) noexcept {
  // One stereo bus, the usual layout: when the host passes what the last
  // block mapped (the same bus array, channel array and channel pointers,
  // the same length, which the caller compares once for both directions)
  // and the bus is still active, the mapping stands as it is. Only a stereo
  // bus mapped whole is ever kept.
  float* const* ptrs;
  if (__builtin_expect(host == kept.host && hostCount == kept.count && host->numChannels == 2 &&
                           (ptrs = host->channelBuffers32) == kept.channels && ptrs[0] == kept.left &&
                           ptrs[1] == kept.right && sameLength && kept.active->load(std::memory_order_acquire),
                       1)) {
    list = kept.list;
    return;
  }
  list = process::ChannelList(d.slots, mapChannels(d, kept, host, hostCount, n));
}

// Sets every output channel of the block to silence and marks it silent.
// The samples are written through whichever of the two pointer arrays the
// block's sample size names; a block of any other size is left alone.
[[gnu::cold, gnu::noinline]] void silenceOutputs(vst3::ProcessData* data) noexcept {
  if (!data || !data->outputs || data->numOutputs <= 0 || data->numSamples <= 0) return;
  size_t sampleBytes;
  if (data->symbolicSampleSize == vst3::kSample32) {
    sampleBytes = sizeof(float);
  } else if (data->symbolicSampleSize == vst3::kSample64) {
    sampleBytes = sizeof(double);
  } else {
    return;
  }
  const size_t bytes = static_cast<size_t>(data->numSamples) * sampleBytes;
  for (int32_t b = 0; b < data->numOutputs; ++b) {
    vst3::AudioBusBuffers& bus = data->outputs[b];
    if (bus.numChannels <= 0) continue;
    if (sampleBytes == sizeof(float)) {
      if (!bus.channelBuffers32) continue;
      for (int32_t c = 0; c < bus.numChannels; ++c) {
        if (float* ch = bus.channelBuffers32[c]) std::memset(ch, 0, bytes);
      }
    } else {
      if (!bus.channelBuffers64) continue;
      for (int32_t c = 0; c < bus.numChannels; ++c) {
        if (double* ch = bus.channelBuffers64[c]) std::memset(ch, 0, bytes);
      }
    }
    bus.silenceFlags = bus.numChannels >= 64 ? ~uint64_t{0} : (uint64_t{1} << bus.numChannels) - 1;
  }
}

void addOutputNote(vst3::IEventList* list, int32_t offset, uint8_t channel, uint8_t note, uint8_t velocity,
                   bool on) noexcept {
  vst3::Event e{};
  e.sampleOffset = offset;
  if (on) {
    e.type = vst3::Event::kNoteOnEvent;
    e.noteOn.channel = channel;
    e.noteOn.pitch = note;
    e.noteOn.velocity = static_cast<float>(velocity) / 127.0f;
    e.noteOn.noteId = -1;
  } else {
    e.type = vst3::Event::kNoteOffEvent;
    e.noteOff.channel = channel;
    e.noteOff.pitch = note;
    e.noteOff.velocity = static_cast<float>(velocity) / 127.0f;
    e.noteOff.noteId = -1;
  }
  vst3::eventList_addEvent(list, &e);
}

}  // namespace

uint8_t velocityToMIDI(double v) noexcept {
  double r = std::round(v * 127.0);
  if (!(r > 0)) return 0;
  if (r > 127) return 127;
  return static_cast<uint8_t>(r);
}

std::optional<midi::Event> convertEvent(const vst3::Event& e) noexcept {
  midi::Event out;
  switch (e.type) {
    case vst3::Event::kNoteOnEvent:
      out = midi::NewNoteOn(static_cast<uint8_t>(e.noteOn.channel), static_cast<uint8_t>(e.noteOn.pitch),
                            velocityToMIDI(e.noteOn.velocity), e.sampleOffset);
      return out;
    case vst3::Event::kNoteOffEvent:
      out = midi::NewNoteOff(static_cast<uint8_t>(e.noteOff.channel), static_cast<uint8_t>(e.noteOff.pitch),
                             velocityToMIDI(e.noteOff.velocity), e.sampleOffset);
      return out;
    default:
      return std::nullopt;
  }
}

namespace {

// Empties the context's event queues.
[[gnu::noinline]] void clearEvents(process::Context& ctx) { ctx.ClearAllEvents(); }

// The block's preparation, in the order the context sees it.
[[gnu::always_inline]] inline void prepareBlock(processState& st, size_t n) {
  process::Context& ctx = st.ctx;
  ctx.SampleRate = st.sampleRate;
  ctx.ResetParameterChanges();
  // Only a queue that holds something is cleared, out of line. (Both sizes
  // are read and tested at once.)
  if ((ctx.Events().Input().Size() | ctx.Events().Output().Size()) != 0) [[unlikely]] clearEvents(ctx);
  ctx.SetNumSamples(static_cast<int64_t>(n));
}

using PD = vst3::ProcessData;

// Whether the block keeps both directions' mappings as they stand: the
// same length, bus counts and bus arrays as the last block, and on each
// side the stereo bus's channel array and channel pointers the mapping was
// made from (both pointers of a side compared at once), the bus still
// active. The bus arrays are read only once they are known to be the kept
// ones. The host's fields are read one by one, at the width it writes them
// (see loadHalves).
[[gnu::always_inline]] inline bool keepsBoth(const processState& st, const PD& data) noexcept {
  const keptLayout& k = st.kept;
  if (data.numSamples != k.numSamples || data.numInputs != k.numInputs || data.numOutputs != k.numOutputs ||
      data.inputs != k.buses[0] || data.outputs != k.buses[1]) [[unlikely]] {
    return false;
  }
  const vst3::AudioBusBuffers* const in = data.inputs;
  const vst3::AudioBusBuffers* const out = data.outputs;
  if (in->numChannels != 2 || out->numChannels != 2) [[unlikely]] return false;
  float* const* const ip = in->channelBuffers32;
  float* const* const op = out->channelBuffers32;
  if (ip != st.keptIn.channels || op != st.keptOut.channels) [[unlikely]] return false;
  // Both channel pointers of each side, against the kept left and right.
  const __m128i l = _mm_cmpeq_epi32(loadHalves(ip, ip + 1),
                                    _mm_load_si128(reinterpret_cast<const __m128i*>(&st.keptIn.left)));
  const __m128i r = _mm_cmpeq_epi32(loadHalves(op, op + 1),
                                    _mm_load_si128(reinterpret_cast<const __m128i*>(&st.keptOut.left)));
  if (_mm_movemask_epi8(_mm_and_si128(l, r)) != 0xffff) [[unlikely]] return false;
  return st.keptIn.active->load(std::memory_order_acquire) && st.keptOut.active->load(std::memory_order_acquire);
}

// Maps each direction on its own, keeping what it can, and notes the
// layout for the next block's test. A function of its own, which the usual
// block does not call.
[[gnu::noinline]] void mapEachDirection(processState& st, const PD& data, size_t n) noexcept {
  // Every mapping made or kept in a block is made for its length, so what
  // is kept was made for the last block's (the length of the count it
  // noted).
  const bool sameLength = n == static_cast<size_t>(std::max<int32_t>(st.kept.numSamples, 0));
  mapDirection(st.in, st.keptIn, data.inputs, data.numInputs, n, sameLength, st.ctx.Input);
  mapDirection(st.out, st.keptOut, data.outputs, data.numOutputs, n, sameLength, st.ctx.Output);
  st.kept.numSamples = data.numSamples;
  st.kept.numInputs = data.numInputs;
  st.kept.numOutputs = data.numOutputs;
  st.kept.buses[0] = st.keptIn.host;
  st.kept.buses[1] = st.keptOut.host;
}

// Maps the host's buffers of both directions into the block's channels and
// bus views, and points the context's lists at them. (The multi-bus view's
// lists point at the block's bus views from setup on; a split block puts
// them back when it ends.)
[[gnu::always_inline]] inline void mapAudioBuffers(processState& st, const PD& data, size_t n) noexcept {
  // One stereo bus each way, as the last block passed it: both mappings
  // stand as they are. Only a stereo bus mapped whole is ever kept.
  if (keepsBoth(st, data)) [[likely]] {
    st.ctx.Input = st.keptIn.list;
    st.ctx.Output = st.keptOut.list;
    return;
  }
  mapEachDirection(st, data, n);
}

// Every point of the host's queues, into the context's change storage; a
// function of its own, which only blocks with changes call. Returns whether
// the block has changes (the host's points may all have been refused).
[[gnu::noinline]] bool collectQueues(process::Context& ctx, vst3::IParameterChanges* changes, int32_t queues) {
  for (int32_t i = 0; i < queues; ++i) {
    vst3::IParamValueQueue* q = vst3::parameterChanges_getParameterData(changes, i);
    if (!q) continue;
    const uint32_t id = vst3::paramValueQueue_getParameterId(q);
    const int32_t points = vst3::paramValueQueue_getPointCount(q);
    // The queue's reader, taken once for its points. The host writes each
    // point into locals, which count only when it answers kResultOk.
    auto getPoint = vst3::detail::slotOf(q, &vst3::IParamValueQueueVtbl::getPoint);
    if (!getPoint) [[unlikely]] continue;
    for (int32_t j = 0; j < points; ++j) {
      int32_t offset = 0;
      double value = 0;
      if (getPoint(q, j, &offset, &value) != vst3::kResultOk) [[unlikely]] continue;
      ctx.AddParameterChange(id, value, offset);
    }
  }
  return ctx.HasParameterChanges();
}

// Collects the host's changes; returns whether the block has any. (The
// storage was emptied with the block, so without queues it has none.)
[[gnu::always_inline]] inline bool collectParameterChanges(processState& st, vst3::IParameterChanges* changes) {
  if (!changes) return false;
  const int32_t queues = vst3::parameterChanges_getParameterCount(changes);
  return queues > 0 && collectQueues(st.ctx, changes, queues);
}

[[gnu::noinline]] void collectInputEvents(processState& st, vst3::IEventList* events) {
  st.blockEvents.clear();
  if (!events) return;
  const int32_t count = vst3::eventList_getEventCount(events);
  for (int32_t i = 0; i < count; ++i) {
    if (vst3::eventList_getEvent(events, i, &st.event) != vst3::kResultOk) continue;
    if (std::optional<midi::Event> e = convertEvent(st.event)) st.blockEvents.push_back(*e);
  }
}

// The block's input events whose offsets lie in start..end, shifted by
// -start, into the context's input queue.
[[gnu::noinline]] void publishInputEvents(processState& st, int64_t start, int64_t end) {
  process::Context& ctx = st.ctx;
  ctx.ClearInputEvents();
  for (const midi::Event& e : st.blockEvents) {
    if (e.Offset >= start && e.Offset < end) ctx.AddInputEvent(e.ShiftOffset(static_cast<int32_t>(start)));
  }
}

// The notes the processor queued in a (sub-)block of n samples starting at
// `start`, to the host's output list.
[[gnu::noinline]] void sendOutputNotes(processState& st, vst3::IEventList* outputEvents, int64_t start, int64_t n) {
  if (!outputEvents || !st.noteOutputBus || !st.noteOutputBus->Active()) return;
  process::Context& ctx = st.ctx;
  st.outputEvents.clear();
  ctx.AppendOutputEvents(st.outputEvents);
  for (const midi::Event& e : st.outputEvents) {
    const bool on = e.Type == midi::EventTypeNoteOn;
    if (e.Offset < 0 || e.Offset >= n) continue;
    if (e.Note() > 127 || e.Velocity() > 127 || e.Channel > 15) continue;
    if (!on && e.Type != midi::EventTypeNoteOff) continue;
    addOutputNote(outputEvents, static_cast<int32_t>(start + e.Offset), e.Channel, e.Note(), e.Velocity(), on);
  }
  st.outputEvents.clear();
  ctx.ClearOutputEvents();
}

// A pending program selection, resolved against the block's changes.
[[gnu::noinline]] void applyPendingProgram(processState& st) {
  st.programs->applyPending(st.ctx.GetParameterChanges());
}

// Applies one change that is not a program selection.
[[gnu::always_inline]] inline void applyParameterChange(processState& st, const process::ParameterChange& c) {
  // Unregistered IDs are consumed without effect.
  param::Parameter* p = st.ctx.FindParameter(c.ParamID);
  if (!p) [[unlikely]] return;
  p->SetNormalized(c.Value);
  if (st.automation && std::isfinite(c.Value)) [[unlikely]] {
    st.automation->AutomationParameterChanged(c.ParamID, std::clamp(c.Value, 0.0, 1.0));
  }
}

// Applies one group of changes that share a sample offset.
[[gnu::always_inline]] inline void applyParameterChanges(processState& st, const process::ParameterChange* first,
                                                         const process::ParameterChange* last) {
  factoryPrograms* const programs = st.programs;
  uint32_t programID = 0;
  if (programs) [[unlikely]] {
    // Program selections come before every other change of the group.
    programID = programs->parameterID();
    for (const process::ParameterChange* c = first; c != last; ++c) {
      if (c->ParamID != programID) continue;
      if (std::optional<int32_t> idx = programs->index(c->Value)) programs->applyIndex(*idx);
    }
  }
  for (const process::ParameterChange* c = first; c != last; ++c) {
    if (programs && c->ParamID == programID) [[unlikely]] continue;
    applyParameterChange(st, *c);
  }
}

// What the sub-blocks of one split block share, set up once.
struct splitBlock {
  processState& st;
  const process::Channel* blockIn;
  const process::Channel* blockOut;
  process::Channel* chunkIn;
  process::Channel* chunkOut;
  size_t ins, outs;
  bool stereo;  // two channels each way, the usual case
  bool events;  // the block has input events
  vst3::IEventList* notes;  // where output notes go; null: none
  // A running transport: what a sub-block that starts later moves.
  bool moveSamples, moveContinuous, moveMusic;
  int64_t blockSamples, blockContinuous;
  double blockMusic, samplesPerBeat;
};

// One sub-block: samples start (inclusive) to end (exclusive).
[[gnu::always_inline]] inline void runChunk(const splitBlock& b, int64_t start, int64_t end) {
  process::Context& ctx = b.st.ctx;
  const size_t len = static_cast<size_t>(end - start);
  if (b.stereo) [[likely]] {
    b.chunkIn[0] = process::Channel(b.blockIn[0].data() + start, len);
    b.chunkIn[1] = process::Channel(b.blockIn[1].data() + start, len);
    b.chunkOut[0] = process::Channel(b.blockOut[0].data() + start, len);
    b.chunkOut[1] = process::Channel(b.blockOut[1].data() + start, len);
  } else {
    for (size_t i = 0; i < b.ins; ++i) b.chunkIn[i] = process::Channel(b.blockIn[i].data() + start, len);
    for (size_t i = 0; i < b.outs; ++i) b.chunkOut[i] = process::Channel(b.blockOut[i].data() + start, len);
  }
  ctx.SetNumSamples(end - start);
  // Refilled when the block has events, or when the processor put some in
  // during an earlier sub-block.
  if (b.events || !ctx.Events().Input().IsEmpty()) [[unlikely]] publishInputEvents(b.st, start, end);
  if (start > 0) {
    process::TransportInfo& t = ctx.Transport;
    if (b.moveSamples) t.ProjectTimeSamples = b.blockSamples + start;
    if (b.moveContinuous) t.ContinuousTimeSamples = b.blockContinuous + start;
    if (b.moveMusic) t.ProjectTimeMusic = b.blockMusic + static_cast<double>(start) / b.samplesPerBeat;
  }
  b.st.processor->ProcessAudio(ctx);
  if (b.notes) [[unlikely]] sendOutputNotes(b.st, b.notes, start, end - start);
}

// Points the multi-bus view's lists back at the block's bus views.
inline void restoreBusViews(processState& st) noexcept {
  st.multi->InputBuses = std::span<const process::BusBuffers>(st.in.views, st.in.buses);
  st.multi->OutputBuses = std::span<const process::BusBuffers>(st.out.views, st.out.buses);
}

// The sub-blocks of one block. What they share is set up once: the
// sub-blocks' channel lists and bus views (fixed storage whose channels each
// sub-block rewrites), the transport's block values and samples per beat.
// What the sub-blocks change in the context (the channel lists, the bus
// views, the block length, three transport fields) is put back once, after
// the last one: between sub-blocks only parameter changes are applied, and
// nothing that runs then sees the context.
[[gnu::noinline]] void processSampleAccurate(processState& st, vst3::IEventList* outputEvents) {
  process::Context& ctx = st.ctx;
  ctx.SortParameterChanges();
  const std::span<const process::ParameterChange> changes = ctx.GetParameterChanges();
  const int64_t n = ctx.NumSamples();
  // The block's mapping, as it was just made.
  const size_t ins = ctx.Input.size(), outs = ctx.Output.size();
  if (st.multi) {
    // A sub-block's bus views cover the same slots of the sub-block's
    // channels as the block's views do of the block's.
    auto views = [](const directionPlan& d) noexcept {
      for (size_t b = 0; b < d.buses; ++b) {
        const process::ChannelList channels = d.views[b].Channels;
        d.chunkViews[b].BusInfo = d.views[b].BusInfo;
        d.chunkViews[b].Channels = channels.empty() ? process::ChannelList()
                                                    : process::ChannelList(d.chunk + (channels.data() - d.slots),
                                                                           channels.size());
      }
    };
    views(st.in);
    views(st.out);
    st.multi->InputBuses = std::span<const process::BusBuffers>(st.in.chunkViews, st.in.buses);
    st.multi->OutputBuses = std::span<const process::BusBuffers>(st.out.chunkViews, st.out.buses);
  }

  // A sub-block that starts later in a running transport sees its own
  // position: three fields move by its start.
  process::TransportInfo& t = ctx.Transport;
  const bool playing = t.IsPlaying;
  const double samplesPerBeat = playing && t.HasMusicalTime ? t.GetSamplesPerBeat(ctx.SampleRate) : 0;
  const splitBlock b{st,
                     st.in.slots,
                     st.out.slots,
                     st.in.chunk,
                     st.out.chunk,
                     ins,
                     outs,
                     ins == 2 && outs == 2,
                     !st.blockEvents.empty(),
                     st.noteOutput ? outputEvents : nullptr,
                     playing,
                     playing && t.HasContinuousTime,
                     playing && t.HasMusicalTime && samplesPerBeat > 0,
                     t.ProjectTimeSamples,
                     t.ContinuousTimeSamples,
                     t.ProjectTimeMusic,
                     samplesPerBeat};

  // The sub-blocks' lists stay in place for the whole block; each
  // sub-block rewrites only the channels in them.
  ctx.Input = process::ChannelList(b.chunkIn, ins);
  ctx.Output = process::ChannelList(b.chunkOut, outs);

  int64_t reached = 0;
  const process::ParameterChange* c = changes.data();
  const process::ParameterChange* const last = c + changes.size();
  if (!st.programs && !st.observer) [[likely]] {
    // Without programs to select first and reports to make before a group,
    // applying a group is applying its changes one by one, in order.
    for (; c != last; ++c) {
      const int64_t effective = std::min(c->SampleOffset, n);
      if (reached < effective) {
        runChunk(b, reached, effective);
        reached = effective;
      }
      applyParameterChange(st, *c);
    }
  }
  while (c != last) {
    const int64_t offset = c->SampleOffset;
    const int64_t effective = std::min(offset, n);
    if (reached < effective) {
      runChunk(b, reached, effective);
      reached = effective;
    }
    const process::ParameterChange* group = c + 1;
    while (group != last && group->SampleOffset == offset) ++group;
    if (st.observer) [[unlikely]] {
      for (const process::ParameterChange* k = c; k != group; ++k) {
        reportHostCall(*st.observer, "IAudioProcessor.process.parameter", k->ParamID, k->SampleOffset, 0, k->Value);
      }
    }
    applyParameterChanges(st, c, group);
    c = group;
  }
  if (reached < n) runChunk(b, reached, n);

  if (playing) {
    t.ProjectTimeSamples = b.blockSamples;
    t.ContinuousTimeSamples = b.blockContinuous;
    t.ProjectTimeMusic = b.blockMusic;
  }
  if (st.multi) restoreBusViews(st);
  ctx.SetNumSamples(n);
  ctx.Input = process::ChannelList(b.blockIn, ins);
  ctx.Output = process::ChannelList(b.blockOut, outs);
}

// One block once the call has been checked: from here on it uses only the
// state and the host's data. A plain state (a processor without event
// buses, factory programs or an observer, as most are) runs without the
// tests for them.
template <bool Plain>
[[gnu::always_inline]] inline void runBlock(processState& st, vst3::ProcessData& data) {
  const size_t n = static_cast<size_t>(std::max<int32_t>(data.numSamples, 0));
  prepareBlock(st, n);
  updateTransport(st.ctx.Transport, data.processContext, st.transport);
  mapAudioBuffers(st, data, n);
  // A state without event input never collects any: its list stays empty.
  if (!Plain && st.eventInput) collectInputEvents(st, data.inputEvents);
  const bool changes = collectParameterChanges(st, data.inputParameterChanges);
  if (!Plain && st.programs) applyPendingProgram(st);
  if (changes) {
    processSampleAccurate(st, data.outputEvents);
  } else {
    // The input queue was emptied with the block; it needs refilling only
    // when the host sent events. (The block's length is read again where it
    // is needed, rather than kept across the processor's call.)
    if (!Plain && st.eventInput && !st.blockEvents.empty()) {
      publishInputEvents(st, 0, std::max<int32_t>(data.numSamples, 0));
    }
    st.processor->ProcessAudio(st.ctx);
    if (!Plain && st.noteOutput && data.outputEvents) {
      sendOutputNotes(st, data.outputEvents, 0, std::max<int32_t>(data.numSamples, 0));
    }
  }
}

// The same for any other state, out of line.
[[gnu::noinline]] void runFullBlock(processState& st, vst3::ProcessData& data) {
  runBlock<false>(st, data);
}

}  // namespace

[[gnu::always_inline]] inline const ErrorKind* componentImpl::processBlock(vst3::ProcessData* data) {
  if (!data) return &errNilProcessData;
  // The caller (FwAudioProcess) has announced the call before these loads,
  // so a setup that swaps the state waits for it or parks the old one.
  if (!processing_.load(hazard::kGuardedLoad)) return nullptr;
  processState* const st = state_.load(hazard::kGuardedLoad);
  if (!st) return &errNoProcessConfig;
  if (st->plain) [[likely]] {
    if (data->symbolicSampleSize != vst3::kSample32) return &errSampleSize;
    runBlock<true>(*st, *data);
  } else {
    if (st->observer) {
      reportHostCall(*st->observer, "IAudioProcessor.process", data->numSamples, data->numInputs, data->numOutputs, 0);
    }
    if (data->symbolicSampleSize != vst3::kSample32) return &errSampleSize;
    runFullBlock(*st, *data);
  }
  return nullptr;
}

void componentImpl::abandonBlock() noexcept {
  // A split block puts the bus views back only when it ends, and a next
  // block that keeps its mapping does not write them; everything else a
  // sub-block changes in the context, every block sets anew.
  processState* const st = state_.load(hazard::kGuardedLoad);
  if (st && st->multi) restoreBusViews(*st);
}

Error componentImpl::Process(vst3::ProcessData* data) {
  const ErrorKind* failed = processBlock(data);
  return failed ? Error(*failed) : Error();
}

}  // namespace tessel::runtime

using namespace tessel;
using namespace tessel::runtime;

namespace {

// A fault caught in a process call. The rest of the block is abandoned and
// the call still answers kResultOk, so the host keeps its audio running;
// what the block wrote before the fault is replaced by silence, so the host
// never plays half-written buffers, and the component's state is made ready
// for the next block.
[[gnu::cold, gnu::noinline]] tresult processFault(const processCall& call, vst3::ProcessData* data) noexcept {
  // Found through the call's slot, which the call keeps until it ends
  // anyway.
  componentWrapper* w = call.wrapper();
  if (componentImpl* impl = w ? w->impl() : nullptr) impl->abandonBlock();
  silenceOutputs(data);
  logPanic("FwAudioProcess", DescribeCurrentException());
  return vst3::kResultOk;
}

// A process call on an instance whose component is not the framework's
// own, or on a handle that names none.
[[gnu::cold, gnu::noinline]] tresult processForeign(const processCall& call, vst3::ProcessData* data) {
  componentWrapper* w = call.wrapper();
  return w ? resultOf(w->component->Process(data)) : vst3::kResultFalse;
}

}  // namespace

extern "C" tresult FwAudioProcess(uintptr_t handle, vst3::ProcessData* data) {
  processCall call(handle);
  tresult result = vst3::kResultFalse;
  try {
    if (componentImpl* impl = call.impl()) [[likely]] {
      result = impl->processBlock(data) ? vst3::kResultFalse : vst3::kResultOk;
    } else {
      result = processForeign(call, data);
    }
  } catch (...) {
    result = processFault(call, data);
  }
  call.end();
  return result;
}
