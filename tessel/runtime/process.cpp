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
[[gnu::always_inline]] inline size_t appendAudioBuffers(process::Channel* slots, process::BusBuffers* views, size_t viewCount,
                                            const vst3::AudioBusBuffers* host, int32_t hostCount, size_t n) noexcept {
  size_t used = 0;
  const size_t pairs = host && hostCount > 0 ? std::min(static_cast<size_t>(hostCount), viewCount) : 0;
  for (size_t i = 0; i < viewCount; ++i) {
    process::BusBuffers& view = views[i];
    view.Channels = {};
    if (i >= pairs) continue;
    const vst3::AudioBusBuffers& hb = host[i];
    const size_t count = static_cast<size_t>(hb.numChannels);
    float* const* ptrs = hb.channelBuffers32;
    if (!ptrs || hb.numChannels != view.BusInfo->ChannelCount || !view.BusInfo->Active()) continue;
    process::Channel* at = slots + used;
    size_t c = 0;
    while (c < count && ptrs[c]) {
      at[c] = process::Channel(ptrs[c], n);
      ++c;
    }
    if (c != count) continue;  // a bus is mapped whole or not at all
    view.Channels = process::ChannelList(at, count);
    used += count;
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

// What every sub-block of one block shares, worked out once per block: the
// block's channels and views, the sub-block's views (fixed storage whose
// channels processChunk rewrites), the samples per beat of the block's
// transport, and whether output notes can go anywhere.
struct chunkFrame {
  chunkFrame(processState& st, const process::Context& ctx, vst3::IEventList* events) noexcept
      : blockLength(ctx.NumSamples()),
        blockIn(st.input.data()),
        blockOut(st.output.data()),
        chunkIn(st.chunkInput.data()),
        chunkOut(st.chunkOutput.data()),
        inputCount(st.input.size()),
        outputCount(st.output.size()),
        blockInput(st.input.view()),
        blockOutput(st.output.view()),
        outputEvents(events),
        notes(events && st.noteOutputBus) {
    st.chunkInput.setSize(inputCount);
    st.chunkOutput.setSize(outputCount);
    chunkInput = st.chunkInput.view();
    chunkOutput = st.chunkOutput.view();
    // A sub-block's bus views cover the same slots of the sub-block's
    // channels as the block's views do of the block's.
    auto views = [](const std::vector<process::BusBuffers>& block, std::vector<process::BusBuffers>& chunk,
                    const process::Channel* from, process::Channel* to) noexcept {
      for (size_t b = 0; b < block.size(); ++b) {
        const process::ChannelList channels = block[b].Channels;
        chunk[b].BusInfo = block[b].BusInfo;
        chunk[b].Channels = channels.empty() ? process::ChannelList()
                                             : process::ChannelList(to + (channels.data() - from), channels.size());
      }
    };
    if (st.buses) {
      views(st.inputViews, st.chunkInputBuses, blockIn, chunkIn);
      views(st.outputViews, st.chunkOutputBuses, blockOut, chunkOut);
      blockInputBuses = st.inputViews;
      blockOutputBuses = st.outputViews;
      chunkInputBuses = st.chunkInputBuses;
      chunkOutputBuses = st.chunkOutputBuses;
    }
    // The tempo and the rate hold for the whole block.
    const process::TransportInfo& t = ctx.Transport;
    samplesPerBeat = t.IsPlaying && t.HasMusicalTime ? t.GetSamplesPerBeat(ctx.SampleRate) : 0;
  }

  int64_t blockLength;
  const process::Channel* blockIn;
  const process::Channel* blockOut;
  process::Channel* chunkIn;
  process::Channel* chunkOut;
  size_t inputCount, outputCount;
  process::ChannelList blockInput, blockOutput, chunkInput, chunkOutput;
  std::span<const process::BusBuffers> blockInputBuses, blockOutputBuses, chunkInputBuses, chunkOutputBuses;
  double samplesPerBeat = 0;
  vst3::IEventList* outputEvents;
  bool notes;
};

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

Error componentImpl::Process(vst3::ProcessData* data) {
  if (!data) return errNilProcessData;
  // The caller (FwAudioProcess) has announced the call before these loads,
  // so a setup that swaps the state waits for it or parks the old one.
  if (!processing_.load(hazard::kGuardedLoad)) return {};
  processState* st = state_.load(hazard::kGuardedLoad);
  if (!st) return errNoProcessConfig;
  trace("IAudioProcessor.process", data->numSamples, data->numInputs, data->numOutputs);
  if (data->symbolicSampleSize != vst3::kSample32) return errSampleSize;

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
    sendOutputNotes(*st, data->outputEvents, 0, n);
  }
  return {};
}

void componentImpl::prepareProcessContext(processState& st) {
  process::Context& ctx = *st.ctx;
  ctx.SampleRate = std::bit_cast<double>(sampleRateBits_.load(std::memory_order_relaxed));
  ctx.ResetParameterChanges();
  ctx.ClearAllEvents();
}

void componentImpl::mapAudioBuffers(processState& st, const vst3::ProcessData& data, size_t n) {
  process::Context& ctx = *st.ctx;
  if (!st.buses) {
    ctx.Input = {};
    ctx.Output = {};
    return;
  }
  const size_t ins =
      appendAudioBuffers(st.input.data(), st.inputViews.data(), st.inputViews.size(), data.inputs, data.numInputs, n);
  const size_t outs = appendAudioBuffers(st.output.data(), st.outputViews.data(), st.outputViews.size(), data.outputs,
                                         data.numOutputs, n);
  st.input.setSize(ins);
  st.output.setSize(outs);
  st.buses->InputBuses = st.inputViews;
  st.buses->OutputBuses = st.outputViews;
  ctx.Input = process::ChannelList(st.input.data(), ins);
  ctx.Output = process::ChannelList(st.output.data(), outs);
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

void componentImpl::collectParameterChanges(process::Context& ctx, vst3::IParameterChanges* changes) {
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

void componentImpl::processSampleAccurate(processState& st, vst3::IEventList* outputEvents) {
  process::Context& ctx = *st.ctx;
  const std::span<const process::ParameterChange> changes = ctx.GetParameterChanges();
  const int64_t n = ctx.NumSamples();
  const chunkFrame frame(st, ctx, outputEvents);
  int64_t reached = 0;
  size_t i = 0;
  while (i < changes.size()) {
    const int64_t offset = changes[i].SampleOffset;
    const int64_t effective = std::min(offset, n);
    if (reached < effective) {
      processChunk(st, frame, reached, effective);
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
  if (reached < n) processChunk(st, frame, reached, n);
  ctx.Input = frame.blockInput;
  ctx.Output = frame.blockOutput;
}

void componentImpl::applyParameterChanges(process::Context& ctx, std::span<const process::ParameterChange> group) {
  if (programs_) {
    // Program selections come before every other change of the group.
    const uint32_t programID = programs_->parameterID();
    for (const process::ParameterChange& c : group) {
      if (c.ParamID != programID) continue;
      if (std::optional<int32_t> idx = programs_->index(c.Value)) programs_->applyIndex(*idx);
    }
    for (const process::ParameterChange& c : group) {
      if (c.ParamID == programID) continue;
      // Unregistered IDs are consumed without effect.
      if (!ctx.ApplyParameterChange(c)) continue;
      if (automation_ && std::isfinite(c.Value)) automation_->AutomationParameterChanged(c.ParamID, std::clamp(c.Value, 0.0, 1.0));
    }
    return;
  }
  for (const process::ParameterChange& c : group) {
    if (!ctx.ApplyParameterChange(c)) continue;
    if (automation_ && std::isfinite(c.Value)) automation_->AutomationParameterChanged(c.ParamID, std::clamp(c.Value, 0.0, 1.0));
  }
}

void componentImpl::processChunk(processState& st, const chunkFrame& frame, int64_t start, int64_t end) {
  process::Context& ctx = *st.ctx;
  const size_t from = static_cast<size_t>(start);
  const size_t len = static_cast<size_t>(end - start);
  // Every mapped channel is a block long, so each is cut whole; the views
  // of the sub-block are the same every time, only their channels move.
  for (size_t i = 0; i < frame.inputCount; ++i) frame.chunkIn[i] = process::Channel(frame.blockIn[i].data() + from, len);
  for (size_t i = 0; i < frame.outputCount; ++i) {
    frame.chunkOut[i] = process::Channel(frame.blockOut[i].data() + from, len);
  }
  ctx.SetNumSamples(end - start);
  ctx.Input = frame.chunkInput;
  ctx.Output = frame.chunkOutput;
  if (st.buses) {
    st.buses->InputBuses = frame.chunkInputBuses;
    st.buses->OutputBuses = frame.chunkOutputBuses;
  }
  // Refilled when the block has events, or when the processor put some in
  // during an earlier sub-block.
  if (!blockEvents_.empty() || !ctx.Events().Input().IsEmpty()) publishInputEvents(ctx, start, end);

  // A sub-block that starts later in a running transport sees its own
  // position; only these three fields move, and they are put back after.
  process::TransportInfo& t = ctx.Transport;
  const bool moved = start > 0 && t.IsPlaying;
  const int64_t blockSamples = t.ProjectTimeSamples, blockContinuous = t.ContinuousTimeSamples;
  const double blockMusic = t.ProjectTimeMusic;
  if (moved) {
    t.ProjectTimeSamples += start;
    if (t.HasContinuousTime) t.ContinuousTimeSamples += start;
    if (t.HasMusicalTime && frame.samplesPerBeat > 0) {
      t.ProjectTimeMusic += static_cast<double>(start) / frame.samplesPerBeat;
    }
  }
  processor_->ProcessAudio(ctx);
  if (frame.notes) sendOutputNotes(st, frame.outputEvents, start, end - start);
  if (moved) {
    t.ProjectTimeSamples = blockSamples;
    t.ContinuousTimeSamples = blockContinuous;
    t.ProjectTimeMusic = blockMusic;
  }
  if (st.buses) {
    st.buses->InputBuses = frame.blockInputBuses;
    st.buses->OutputBuses = frame.blockOutputBuses;
  }
  ctx.SetNumSamples(frame.blockLength);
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
