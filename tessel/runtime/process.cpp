// The audio path of a component: one process call, its sample-accurate
// parameter changes, and note input and output. Everything here runs on the
// host's audio thread and allocates nothing in steady state.
#include <algorithm>
#include <bit>
#include <cmath>

#include "tessel/runtime/component_impl.h"
#include "tessel/vst3/host.h"

namespace tessel::runtime {
namespace {

// Counts a process call in progress for the lifetime of the scope, so that
// a setup never reclaims a state a call is using.
class processCall {
 public:
  explicit processCall(std::atomic<int32_t>& users) noexcept : users_(users) { users_.fetch_add(1); }
  ~processCall() { users_.fetch_sub(1); }
  processCall(const processCall&) = delete;
  processCall& operator=(const processCall&) = delete;

 private:
  std::atomic<int32_t>& users_;
};

void updateTransport(process::TransportInfo& t, const vst3::ProcessContext* pc) noexcept {
  t = process::TransportInfo{};
  if (!pc) return;
  using PC = vst3::ProcessContext;
  const uint32_t s = pc->state;
  t.IsPlaying = s & PC::kPlaying;
  t.IsRecording = s & PC::kRecording;
  t.IsCycling = s & PC::kCycleActive;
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
  t.ProjectTimeSamples = pc->projectTimeSamples;
  if ((t.HasContinuousTime = s & PC::kContTimeValid)) t.ContinuousTimeSamples = pc->continousTimeSamples;
  if (s & PC::kClockValid) t.SamplesToNextClock = pc->samplesToNextClock;
}

// Pairs the host's buses of one direction with the configured ones and
// appends the channels of each bus that matches whole: active, the same
// channel count, and a pointer for every channel.
void appendAudioBuffers(channelSlots& list, std::vector<process::BusBuffers>& views,
                        const vst3::AudioBusBuffers* host, int32_t hostCount, size_t n) noexcept {
  const size_t pairs = std::min(static_cast<size_t>(hostCount), views.size());
  for (size_t i = 0; i < pairs; ++i) {
    process::BusBuffers& view = views[i];
    const vst3::AudioBusBuffers& hb = host[i];
    if (hb.numChannels != view.BusInfo->ChannelCount || !view.BusInfo->Active()) continue;
    float* const* ptrs = hb.channelBuffers32;
    if (!ptrs) continue;
    const size_t first = list.size();
    int32_t c = 0;
    for (; c < hb.numChannels && ptrs[c]; ++c) list.push(process::Channel(ptrs[c], n));
    if (c == hb.numChannels) {
      view.Channels = list.view(first);
    } else {
      list.truncate(first);  // a bus is mapped whole or not at all
    }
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

Error componentImpl::Process(vst3::ProcessData* data) {
  if (!data) return errNilProcessData;
  if (!processing_.load(std::memory_order_acquire)) return {};
  processCall call(processUsers_);
  processState* st = state_.load();
  if (!st) return errNoProcessConfig;
  trace("IAudioProcessor.process", data->numSamples, data->numInputs, data->numOutputs);
  if (data->symbolicSampleSize != vst3::kSample32) return errSampleSize;

  process::Context& ctx = *st->ctx;
  prepareProcessContext(*st);
  const int64_t n = std::max<int32_t>(data->numSamples, 0);
  ctx.SetNumSamples(n);
  updateTransport(ctx.Transport, data->processContext);
  mapAudioBuffers(*st, *data, static_cast<size_t>(n));
  collectInputEvents(data->inputEvents);
  collectParameterChanges(ctx, data->inputParameterChanges);
  if (programs_) programs_->applyPending(ctx.GetParameterChanges());
  if (ctx.HasParameterChanges()) {
    ctx.SortParameterChanges();
    processSampleAccurate(*st, data->outputEvents);
  } else {
    publishInputEvents(ctx, 0, n);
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
  st.input.clear();
  st.output.clear();
  ctx.Input = {};
  ctx.Output = {};
  if (st.buses) {
    for (auto& v : st.inputViews) v.Channels = {};
    for (auto& v : st.outputViews) v.Channels = {};
    st.buses->InputBuses = st.inputViews;
    st.buses->OutputBuses = st.outputViews;
  }
}

void componentImpl::mapAudioBuffers(processState& st, const vst3::ProcessData& data, size_t n) {
  if (!st.buses) return;
  if (data.numInputs > 0 && data.inputs) appendAudioBuffers(st.input, st.inputViews, data.inputs, data.numInputs, n);
  if (data.numOutputs > 0 && data.outputs) {
    appendAudioBuffers(st.output, st.outputViews, data.outputs, data.numOutputs, n);
  }
  st.ctx->Input = st.input.view();
  st.ctx->Output = st.output.view();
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
  const process::ChannelList blockIn = ctx.Input;
  const process::ChannelList blockOut = ctx.Output;
  int64_t reached = 0;
  size_t i = 0;
  while (i < changes.size()) {
    const int64_t offset = changes[i].SampleOffset;
    const int64_t effective = std::min(offset, n);
    if (reached < effective) {
      processChunk(st, blockIn, blockOut, reached, effective, outputEvents);
      reached = effective;
    }
    size_t end = i + 1;
    while (end < changes.size() && changes[end].SampleOffset == offset) ++end;
    for (size_t k = i; k < end; ++k) {
      trace("IAudioProcessor.process.parameter", changes[k].ParamID, changes[k].SampleOffset, 0, changes[k].Value);
    }
    applyParameterChanges(ctx, changes.subspan(i, end - i));
    i = end;
  }
  if (reached < n) processChunk(st, blockIn, blockOut, reached, n, outputEvents);
  ctx.Input = blockIn;
  ctx.Output = blockOut;
}

void componentImpl::applyParameterChanges(process::Context& ctx, std::span<const process::ParameterChange> group) {
  const uint32_t programID = programs_ ? programs_->parameterID() : 0;
  if (programs_) {
    // Program selections come before every other change of the group.
    for (const process::ParameterChange& c : group) {
      if (c.ParamID != programID) continue;
      if (std::optional<int32_t> idx = programs_->index(c.Value)) programs_->applyIndex(*idx);
    }
  }
  for (const process::ParameterChange& c : group) {
    if (programs_ && c.ParamID == programID) continue;
    // Unregistered IDs are consumed without effect.
    if (!ctx.ApplyParameterChange(c)) continue;
    if (automation_ && std::isfinite(c.Value)) automation_->AutomationParameterChanged(c.ParamID, std::clamp(c.Value, 0.0, 1.0));
  }
}

void componentImpl::processChunk(processState& st, process::ChannelList blockIn, process::ChannelList blockOut,
                                 int64_t start, int64_t end, vst3::IEventList* outputEvents) {
  process::Context& ctx = *st.ctx;
  const int64_t blockLength = ctx.NumSamples();
  ctx.SetNumSamples(end - start);
  const size_t from = static_cast<size_t>(start);
  const size_t to = static_cast<size_t>(end);
  auto cut = [from, to](channelSlots& dst, process::ChannelList src) noexcept {
    for (process::Channel ch : src) {
      if (ch.size() > from) dst.push(ch.subspan(from, std::min(ch.size(), to) - from));
    }
  };
  st.chunkInput.clear();
  st.chunkOutput.clear();
  if (st.buses) {
    auto views = [&](channelSlots& dst, const std::vector<process::BusBuffers>& block,
                     std::vector<process::BusBuffers>& chunk) noexcept {
      for (size_t b = 0; b < block.size(); ++b) {
        const size_t first = dst.size();
        cut(dst, block[b].Channels);
        chunk[b] = {dst.view(first), block[b].BusInfo};
      }
    };
    views(st.chunkInput, st.inputViews, st.chunkInputBuses);
    views(st.chunkOutput, st.outputViews, st.chunkOutputBuses);
    st.buses->InputBuses = st.chunkInputBuses;
    st.buses->OutputBuses = st.chunkOutputBuses;
  } else {
    cut(st.chunkInput, blockIn);
    cut(st.chunkOutput, blockOut);
  }
  ctx.Input = st.chunkInput.view();
  ctx.Output = st.chunkOutput.view();
  publishInputEvents(ctx, start, end);

  // A sub-block that starts later in a running transport sees its own
  // position; only these three fields move, and they are put back after.
  process::TransportInfo& t = ctx.Transport;
  const bool moved = start > 0 && t.IsPlaying;
  const int64_t blockSamples = t.ProjectTimeSamples, blockContinuous = t.ContinuousTimeSamples;
  const double blockMusic = t.ProjectTimeMusic;
  if (moved) {
    t.ProjectTimeSamples += start;
    if (t.HasContinuousTime) t.ContinuousTimeSamples += start;
    const double spb = t.GetSamplesPerBeat(ctx.SampleRate);
    if (t.HasMusicalTime && spb > 0) t.ProjectTimeMusic += static_cast<double>(start) / spb;
  }
  processor_->ProcessAudio(ctx);
  sendOutputNotes(st, outputEvents, start, end - start);
  if (moved) {
    t.ProjectTimeSamples = blockSamples;
    t.ContinuousTimeSamples = blockContinuous;
    t.ProjectTimeMusic = blockMusic;
  }
  if (st.buses) {
    st.buses->InputBuses = st.inputViews;
    st.buses->OutputBuses = st.outputViews;
  }
  ctx.SetNumSamples(blockLength);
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
