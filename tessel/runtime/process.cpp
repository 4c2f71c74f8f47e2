// The audio path of a component: one process call, its sample-accurate
// parameter changes, and note input and output. Everything here runs on the
// host's audio thread and allocates nothing in steady state.
#include <algorithm>
#include <bit>
#include <cmath>

#include "tessel/runtime/component_impl.h"
#include "tessel/runtime/hazard.h"
#include "tessel/vst3/host.h"

namespace tessel::runtime {
namespace {

// Fills the transport record from the host's context, every field written
// once (a cleared record first would write it twice).
void updateTransport(process::TransportInfo& t, const vst3::ProcessContext* pc) noexcept {
  if (!pc) {
    t = process::TransportInfo{};
    return;
  }
  using PC = vst3::ProcessContext;
  const uint32_t s = pc->state;
  t.IsPlaying = s & PC::kPlaying;
  t.IsRecording = s & PC::kRecording;
  t.IsCycling = s & PC::kCycleActive;
  t.HasTempo = s & PC::kTempoValid;
  t.Tempo = t.HasTempo ? pc->tempo : 0;
  t.HasTimeSignature = s & PC::kTimeSigValid;
  t.TimeSigNumerator = t.HasTimeSignature ? pc->timeSigNumerator : 0;
  t.TimeSigDenominator = t.HasTimeSignature ? pc->timeSigDenominator : 0;
  t.HasMusicalTime = s & PC::kProjectTimeMusicValid;
  t.ProjectTimeMusic = t.HasMusicalTime ? pc->projectTimeMusic : 0;
  t.HasBarPosition = s & PC::kBarPositionValid;
  t.BarPositionMusic = t.HasBarPosition ? pc->barPositionMusic : 0;
  t.HasCycle = s & PC::kCycleValid;
  t.CycleStartMusic = t.HasCycle ? pc->cycleStartMusic : 0;
  t.CycleEndMusic = t.HasCycle ? pc->cycleEndMusic : 0;
  t.ProjectTimeSamples = pc->projectTimeSamples;
  t.HasContinuousTime = s & PC::kContTimeValid;
  t.ContinuousTimeSamples = t.HasContinuousTime ? pc->continousTimeSamples : 0;
  t.SamplesToNextClock = (s & PC::kClockValid) ? pc->samplesToNextClock : 0;
}

// Pairs the host's buses of one direction with the configured ones and
// maps the channels of each bus that matches whole (active, the same
// channel count, a pointer for every channel) into the direction's slots;
// every bus view is rewritten, the unmapped ones empty. Returns the number
// of channels mapped.
[[gnu::always_inline]] inline size_t appendAudioBuffers(process::Channel* slots, process::BusBuffers* views,
                                                        const busPlan* plan, size_t buses,
                                                        const vst3::AudioBusBuffers* host, int32_t hostCount,
                                                        size_t n) noexcept {
  if (buses == 1) {
    // One bus, the usual case, in straight-line code.
    size_t mapped = 0;
    const int32_t count = plan[0].channels;
    if (host && hostCount > 0 && host[0].numChannels == count && host[0].channelBuffers32 &&
        plan[0].active->load(std::memory_order_acquire)) {
      float* const* ptrs = host[0].channelBuffers32;
      int32_t c = 0;
      for (; c < count && ptrs[c]; ++c) slots[c] = process::Channel(ptrs[c], n);
      if (c == count) mapped = static_cast<size_t>(count);  // a bus is mapped whole or not at all
    }
    views[0].Channels = process::ChannelList(slots, mapped);
    return mapped;
  }
  const size_t pairs = host && hostCount > 0 ? std::min(static_cast<size_t>(hostCount), buses) : 0;
  size_t used = 0;
  for (size_t i = 0; i < buses; ++i) {
    process::ChannelList mapped;
    if (i < pairs) {
      const int32_t count = plan[i].channels;
      float* const* ptrs = host[i].channelBuffers32;
      if (host[i].numChannels == count && ptrs && plan[i].active->load(std::memory_order_acquire)) {
        process::Channel* at = slots + used;
        int32_t c = 0;
        for (; c < count && ptrs[c]; ++c) at[c] = process::Channel(ptrs[c], n);
        if (c == count) {  // a bus is mapped whole or not at all
          mapped = process::ChannelList(at, static_cast<size_t>(count));
          used += static_cast<size_t>(count);
        }
      }
    }
    views[i].Channels = mapped;
  }
  return used;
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

inline void componentImpl::prepareProcessContext(processState& st) {
  process::Context& ctx = *st.ctx;
  ctx.SampleRate = std::bit_cast<double>(sampleRateBits_.load(std::memory_order_relaxed));
  ctx.ResetParameterChanges();
  ctx.ClearAllEvents();
}

inline void componentImpl::mapAudioBuffers(processState& st, const vst3::ProcessData& data, size_t n) {
  process::Context& ctx = *st.ctx;
  const size_t ins = appendAudioBuffers(st.input.data(), st.inputViews.data(), st.inputPlan.data(), st.inputPlan.size(),
                                        data.inputs, data.numInputs, n);
  const size_t outs = appendAudioBuffers(st.output.data(), st.outputViews.data(), st.outputPlan.data(),
                                         st.outputPlan.size(), data.outputs, data.numOutputs, n);
  st.input.setSize(ins);
  st.output.setSize(outs);
  ctx.Input = process::ChannelList(st.input.data(), ins);
  ctx.Output = process::ChannelList(st.output.data(), outs);
  if (st.buses) {
    st.buses->InputBuses = st.inputBusList;
    st.buses->OutputBuses = st.outputBusList;
  }
}

inline void componentImpl::collectParameterChanges(process::Context& ctx, vst3::IParameterChanges* changes) {
  if (!changes) return;
  const int32_t queues = vst3::parameterChanges_getParameterCount(changes);
  for (int32_t i = 0; i < queues; ++i) {
    vst3::IParamValueQueue* q = vst3::parameterChanges_getParameterData(changes, i);
    if (!q) continue;
    const uint32_t id = vst3::paramValueQueue_getParameterId(q);
    const int32_t points = vst3::paramValueQueue_getPointCount(q);
    for (int32_t j = 0; j < points; ++j) {
      if (vst3::paramValueQueue_getPoint(q, j, &cSampleOffset_, &cValue_) != vst3::kResultOk) continue;
      ctx.AddParameterChange(id, cValue_, cSampleOffset_);
    }
  }
}

const ErrorKind* componentImpl::processBlock(vst3::ProcessData* data) {
  if (!data) return &errNilProcessData;
  // The caller (FwAudioProcess) has announced the call before these loads,
  // so a setup that swaps the state waits for it or parks the old one.
  if (!processing_.load(hazard::kGuardedLoad)) return nullptr;
  processState* st = state_.load(hazard::kGuardedLoad);
  if (!st) return &errNoProcessConfig;
  trace("IAudioProcessor.process", data->numSamples, data->numInputs, data->numOutputs);
  if (data->symbolicSampleSize != vst3::kSample32) return &errSampleSize;

  process::Context& ctx = *st->ctx;
  prepareProcessContext(*st);
  const int64_t n = std::max<int32_t>(data->numSamples, 0);
  ctx.SetNumSamples(n);
  updateTransport(ctx.Transport, data->processContext);
  mapAudioBuffers(*st, *data, static_cast<size_t>(n));
  if (st->eventInput) {
    collectInputEvents(data->inputEvents);
  } else {
    blockEvents_.clear();
  }
  collectParameterChanges(ctx, data->inputParameterChanges);
  if (programs_) programs_->applyPending(ctx.GetParameterChanges());
  if (ctx.HasParameterChanges()) {
    ctx.SortParameterChanges();
    processSampleAccurate(*st, data->outputEvents);
  } else {
    // The input queue was emptied with the block; it needs refilling only
    // when the host sent events.
    if (!blockEvents_.empty()) publishInputEvents(ctx, 0, n);
    processor_->ProcessAudio(ctx);
    if (data->outputEvents && st->noteOutputBus) sendOutputNotes(*st, data->outputEvents, 0, n);
  }
  return nullptr;
}

void componentImpl::collectInputEvents(vst3::IEventList* events) {
  blockEvents_.clear();
  if (!events) return;
  const int32_t count = vst3::eventList_getEventCount(events);
  for (int32_t i = 0; i < count; ++i) {
    if (vst3::eventList_getEvent(events, i, &cEvent_) != vst3::kResultOk) continue;
    if (std::optional<midi::Event> e = convertEvent(cEvent_)) blockEvents_.push_back(*e);
  }
}

// The sub-blocks of one block. What they share is set up once: the
// sub-blocks' channel lists and bus views (fixed storage whose channels each
// sub-block rewrites), the transport's block values and samples per beat.
// What the sub-blocks change in the context (the channel lists, the bus
// views, the block length, three transport fields) is put back once, after
// the last one: between sub-blocks only parameter changes are applied, and
// nothing that runs then sees the context.
void componentImpl::processSampleAccurate(processState& st, vst3::IEventList* outputEvents) {
  process::Context& ctx = *st.ctx;
  const std::span<const process::ParameterChange> changes = ctx.GetParameterChanges();
  const int64_t n = ctx.NumSamples();

  const process::Channel* const blockIn = st.input.data();
  const process::Channel* const blockOut = st.output.data();
  process::Channel* const chunkIn = st.chunkInput.data();
  process::Channel* const chunkOut = st.chunkOutput.data();
  const size_t ins = st.input.size(), outs = st.output.size();
  st.chunkInput.setSize(ins);
  st.chunkOutput.setSize(outs);
  const process::ChannelList chunkInput = st.chunkInput.view(), chunkOutput = st.chunkOutput.view();
  if (st.buses) {
    // A sub-block's bus views cover the same slots of the sub-block's
    // channels as the block's views do of the block's.
    auto views = [](const lineVector<process::BusBuffers>& block, lineVector<process::BusBuffers>& chunk,
                    const process::Channel* from, process::Channel* to) noexcept {
      for (size_t b = 0; b < block.size(); ++b) {
        const process::ChannelList channels = block[b].Channels;
        chunk[b].BusInfo = block[b].BusInfo;
        chunk[b].Channels = channels.empty() ? process::ChannelList()
                                             : process::ChannelList(to + (channels.data() - from), channels.size());
      }
    };
    views(st.inputViews, st.chunkInputBuses, blockIn, chunkIn);
    views(st.outputViews, st.chunkOutputBuses, blockOut, chunkOut);
  }
  const std::span<const process::BusBuffers> chunkInputBuses = st.chunkInputBuses;
  const std::span<const process::BusBuffers> chunkOutputBuses = st.chunkOutputBuses;

  // A sub-block that starts later in a running transport sees its own
  // position: three fields move by its start.
  process::TransportInfo& t = ctx.Transport;
  const bool playing = t.IsPlaying;
  const int64_t blockSamples = t.ProjectTimeSamples, blockContinuous = t.ContinuousTimeSamples;
  const double blockMusic = t.ProjectTimeMusic;
  const double samplesPerBeat = playing && t.HasMusicalTime ? t.GetSamplesPerBeat(ctx.SampleRate) : 0;
  const bool notes = outputEvents && st.noteOutputBus;

  // The sub-blocks' lists stay in place for the whole block; each
  // sub-block rewrites only the channels in them.
  ctx.Input = chunkInput;
  ctx.Output = chunkOutput;
  if (st.buses) {
    st.buses->InputBuses = chunkInputBuses;
    st.buses->OutputBuses = chunkOutputBuses;
  }
  auto chunk = [&](int64_t start, int64_t end) {
    const size_t len = static_cast<size_t>(end - start);
    for (size_t i = 0; i < ins; ++i) chunkIn[i] = process::Channel(blockIn[i].data() + start, len);
    for (size_t i = 0; i < outs; ++i) chunkOut[i] = process::Channel(blockOut[i].data() + start, len);
    ctx.SetNumSamples(end - start);
    // Refilled when the block has events, or when the processor put some in
    // during an earlier sub-block.
    if (!blockEvents_.empty() || !ctx.Events().Input().IsEmpty()) publishInputEvents(ctx, start, end);
    if (playing && start > 0) {
      t.ProjectTimeSamples = blockSamples + start;
      if (t.HasContinuousTime) t.ContinuousTimeSamples = blockContinuous + start;
      if (t.HasMusicalTime && samplesPerBeat > 0) {
        t.ProjectTimeMusic = blockMusic + static_cast<double>(start) / samplesPerBeat;
      }
    }
    processor_->ProcessAudio(ctx);
    if (notes) sendOutputNotes(st, outputEvents, start, end - start);
  };

  int64_t reached = 0;
  size_t i = 0;
  while (i < changes.size()) {
    const int64_t offset = changes[i].SampleOffset;
    const int64_t effective = std::min(offset, n);
    if (reached < effective) {
      chunk(reached, effective);
      reached = effective;
    }
    size_t end = i + 1;
    while (end < changes.size() && changes[end].SampleOffset == offset) ++end;
    if (hostCallObserver_) {
      for (size_t k = i; k < end; ++k) {
        trace("IAudioProcessor.process.parameter", changes[k].ParamID, changes[k].SampleOffset, 0, changes[k].Value);
      }
    }
    applyParameterChanges(ctx, changes.subspan(i, end - i));
    i = end;
  }
  if (reached < n) chunk(reached, n);

  if (playing) {
    t.ProjectTimeSamples = blockSamples;
    t.ContinuousTimeSamples = blockContinuous;
    t.ProjectTimeMusic = blockMusic;
  }
  if (st.buses) {
    st.buses->InputBuses = st.inputBusList;
    st.buses->OutputBuses = st.outputBusList;
  }
  ctx.SetNumSamples(n);
  ctx.Input = st.input.view();
  ctx.Output = st.output.view();
}

inline void componentImpl::applyParameterChanges(process::Context& ctx,
                                                 std::span<const process::ParameterChange> group) {
  uint32_t programID = 0;
  if (programs_) {
    // Program selections come before every other change of the group.
    programID = programs_->parameterID();
    for (const process::ParameterChange& c : group) {
      if (c.ParamID != programID) continue;
      if (std::optional<int32_t> idx = programs_->index(c.Value)) programs_->applyIndex(*idx);
    }
  }
  for (const process::ParameterChange& c : group) {
    if (programs_ && c.ParamID == programID) continue;
    // Unregistered IDs are consumed without effect.
    param::Parameter* p = ctx.FindParameter(c.ParamID);
    if (!p) continue;
    p->SetNormalized(c.Value);
    if (automation_ && std::isfinite(c.Value)) {
      automation_->AutomationParameterChanged(c.ParamID, std::clamp(c.Value, 0.0, 1.0));
    }
  }
}

void componentImpl::publishInputEvents(process::Context& ctx, int64_t start, int64_t end) {
  ctx.ClearInputEvents();
  for (const midi::Event& e : blockEvents_) {
    if (e.Offset >= start && e.Offset < end) ctx.AddInputEvent(e.ShiftOffset(static_cast<int32_t>(start)));
  }
}

void componentImpl::sendOutputNotes(processState& st, vst3::IEventList* outputEvents, int64_t start, int64_t n) {
  if (!outputEvents || !st.noteOutputBus || !st.noteOutputBus->Active()) return;
  process::Context& ctx = *st.ctx;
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

}  // namespace tessel::runtime
