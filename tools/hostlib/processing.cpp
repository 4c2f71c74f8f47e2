/*
 * Brings a plug-in's processor to a running state, feeds it blocks and shuts it down again. Start
 * reads the bus layout before allocate, which sizes flat per-channel arrays from it; a channel is
 * then found at its bus's first index plus its own. One ProcessData points into those arrays and
 * is reused by each Process call, so rebinding a channel only changes a pointer in place. Two
 * flags record which switches Start has turned on, and Stop undoes just those. Queued input lasts
 * for one block, while output stays readable until the next.
 */
#include "tools/hostlib/processing.h"

#include "tessel/core/format.h"
#include "tools/hostlib/errors.h"

namespace tessel::host {

using namespace vst3;

Processing::Processing(Instance& instance, const ProcessingOptions& options)
    : instance_(instance), options_(options) {}

Result<std::unique_ptr<Processing>> Processing::Start(Instance& instance,
                                                      ProcessingOptions options) {
  IAudioProcessor* proc = instance.Processor();
  IComponent* comp = instance.Component();
  if (proc == nullptr) return Unexpected(ErrNoProcessor);
  if (options.maxSamplesPerBlock <= 0) {
    return Unexpected(Errorf("start processing: block size %d", options.maxSamplesPerBlock));
  }
  // Whatever has been switched on when a step fails is switched off again
  // by the destructor.
  std::unique_ptr<Processing> p(new Processing(instance, options));

  tresult r =
      CallSlot(proc, &IAudioProcessorVtbl::canProcessSampleSize, kNotImplemented, kSample32);
  if (r != kResultOk) return Unexpected(CallError("can process 32-bit samples", r));

  for (BusDirection dir : {kInput, kOutput}) {
    auto& buses = dir == kInput ? p->inputs_ : p->outputs_;
    // Running offset into the flat channel arrays: buses of 2, 1 and 2 channels start at 0, 2 and
    // 3. A negative channel count is taken as 0, so the offset can't move backwards.
    size_t first = 0;
    int32_t n = instance.BusCount(kAudio, dir);
    for (int32_t i = 0; i < n; ++i) {
      auto info = instance.GetBusInfo(kAudio, dir, i);
      if (!info) return Unexpected(info.error());
      int32_t ch = info->channelCount < 0 ? 0 : info->channelCount;
      buses.push_back(Bus{ch, first});
      first += static_cast<size_t>(ch);
    }
  }

  if (options.setBusArrangements) {
    std::vector<SpeakerArrangement> ins, outs;
    // The arrays need one entry per bus in bus order, so a single unreadable arrangement drops the
    // whole call, and arrangementResult_ keeps its initial kNotImplemented.
    bool known = true;
    for (BusDirection dir : {kInput, kOutput}) {
      auto& arrs = dir == kInput ? ins : outs;
      int32_t n = static_cast<int32_t>((dir == kInput ? p->inputs_ : p->outputs_).size());
      for (int32_t i = 0; i < n && known; ++i) {
        auto a = instance.GetBusArrangement(dir, i);
        if (!a)
          known = false;
        else
          arrs.push_back(*a);
      }
    }
    // A refusal is no failure: hosts go on with the arrangements the
    // plug-in reports.
    if (known) {
      p->arrangementResult_ = CallSlot(
          proc, &IAudioProcessorVtbl::setBusArrangements, kNotImplemented, ins.data(),
          static_cast<int32_t>(ins.size()), outs.data(), static_cast<int32_t>(outs.size()));
    }
  }

  // Setup has to come before setActive, because VST 3 expects setupProcessing while the component
  // is inactive.
  ProcessSetup setup{options.processMode, kSample32, options.maxSamplesPerBlock,
                     options.sampleRate};
  r = CallSlot(proc, &IAudioProcessorVtbl::setupProcessing, kNotImplemented, &setup);
  if (r != kResultOk) return Unexpected(CallError("setup processing", r));

  if (options.activateBuses) {
    for (MediaType type : {kAudio, kEvent}) {
      for (BusDirection dir : {kInput, kOutput}) {
        int32_t n = instance.BusCount(type, dir);
        for (int32_t i = 0; i < n; ++i) {
          // The answer is ignored, so a bus that refuses activation does not stop the start.
          CallSlot(comp, &IComponentVtbl::activateBus, kNotImplemented, type, dir, i, TBool{1});
        }
      }
    }
  }

  // Both flags are still false here, so if an allocation throws, the destructor makes no call into
  // the plug-in.
  p->allocate();

  r = CallSlot(comp, &IComponentVtbl::setActive, kNotImplemented, TBool{1});
  if (r != kResultOk) return Unexpected(CallError("activate component", r));
  // Set only after success. If setProcessing fails below, the destructor sees this flag alone and
  // calls just setActive(0).
  p->active_ = true;

  r = CallSlot(proc, &IAudioProcessorVtbl::setProcessing, kNotImplemented, TBool{1});
  // CallSlot also yields kNotImplemented for an empty slot, so a plug-in without setProcessing
  // still starts.
  if (r != kResultOk && r != kNotImplemented) return Unexpected(CallError("start processing", r));
  p->processing_ = true;
  return p;
}

void Processing::allocate() {
  bufferSamples_ =
      options_.bufferSamples > 0 ? options_.bufferSamples : options_.maxSamplesPerBlock;
  // Builds one direction in three layers: sample storage, a flat list of channel pointers, and
  // per-bus structures pointing into that list. The list gets its final size before its address is
  // taken; resizing it later would leave channelBuffers32 dangling.
  auto build = [&](std::vector<Bus>& buses, std::vector<std::vector<float>>& store,
                   std::vector<float*>& ptrs, std::vector<AudioBusBuffers>& buffers) {
    size_t total = 0;
    for (const Bus& b : buses) total += static_cast<size_t>(b.channels);
    store.assign(total, std::vector<float>(static_cast<size_t>(bufferSamples_), 0.0f));
    ptrs.resize(total);
    for (size_t c = 0; c < total; ++c) ptrs[c] = store[c].data();
    buffers.resize(buses.size());
    for (size_t i = 0; i < buses.size(); ++i) {
      buffers[i] = AudioBusBuffers{};
      buffers[i].numChannels = buses[i].channels;
      buffers[i].silenceFlags = 0;
      // A bus without channels may get a one-past-the-end pointer: with buses of 2 and 0 channels,
      // the second gets data() + 2. Its numChannels of 0 means there is nothing to read there.
      buffers[i].channelBuffers32 = ptrs.empty() ? nullptr : ptrs.data() + buses[i].firstChannel;
    }
  };
  build(inputs_, inputStore_, inputPtrs_, inputBuffers_);
  build(outputs_, outputStore_, outputPtrs_, outputBuffers_);

  inputChanges_ =
      MakeRef<ParameterChanges>(options_.maxParameterQueues, options_.maxPointsPerQueue);
  outputChanges_ =
      MakeRef<ParameterChanges>(options_.maxParameterQueues, options_.maxPointsPerQueue);
  inputEvents_ = MakeRef<EventList>(options_.eventCapacity);
  outputEvents_ = MakeRef<EventList>(options_.eventCapacity);

  context_ = ProcessContext{};
  context_.state = ProcessContext::kTempoValid | ProcessContext::kTimeSigValid |
                   ProcessContext::kProjectTimeMusicValid | ProcessContext::kContTimeValid |
                   (options_.playing ? ProcessContext::kPlaying : 0u);
  context_.sampleRate = options_.sampleRate;
  context_.tempo = options_.tempo;
  context_.timeSigNumerator = options_.timeSigNumerator;
  context_.timeSigDenominator = options_.timeSigDenominator;

  // Everything but numSamples is filled in here for good. The pointers lead to members and to
  // objects held by members, so they stay valid as long as this object, which can't be copied.
  data_ = ProcessData{};
  data_.processMode = options_.processMode;
  data_.symbolicSampleSize = kSample32;
  data_.numInputs = static_cast<int32_t>(inputBuffers_.size());
  data_.numOutputs = static_cast<int32_t>(outputBuffers_.size());
  data_.inputs = inputBuffers_.empty() ? nullptr : inputBuffers_.data();
  data_.outputs = outputBuffers_.empty() ? nullptr : outputBuffers_.data();
  data_.inputParameterChanges = inputChanges_->Iface();
  data_.outputParameterChanges = outputChanges_->Iface();
  data_.inputEvents = inputEvents_->Iface();
  data_.outputEvents = outputEvents_->Iface();
  data_.processContext = options_.passContext ? &context_ : nullptr;
}

// A destructor can't report the error, so a caller that wants it must call Stop first.
Processing::~Processing() { (void)Stop(); }

Error Processing::Stop() {
  Error err;
  IAudioProcessor* proc = instance_.Processor();
  if (processing_) {
    // Cleared before the call, so a failed stop is not tried again by a second Stop or the
    // destructor.
    processing_ = false;
    tresult r = CallSlot(proc, &IAudioProcessorVtbl::setProcessing, kNotImplemented, TBool{0});
    if (r != kResultOk && r != kNotImplemented) err = CallError("stop processing", r);
  }
  // Runs even when setProcessing(0) failed; Join then keeps both errors.
  if (active_) {
    active_ = false;
    tresult r =
        CallSlot(instance_.Component(), &IComponentVtbl::setActive, kNotImplemented, TBool{0});
    if (r != kResultOk) err = Error::Join({err, CallError("deactivate component", r)});
  }
  return err;
}

int32_t Processing::InputChannels(int32_t bus) const noexcept {
  // Answering 0 for a bad bus lets the accessors below reject bad buses and bad channels with one
  // test, before they index the bus list.
  return bus >= 0 && bus < InputBusCount() ? inputs_[static_cast<size_t>(bus)].channels : 0;
}

int32_t Processing::OutputChannels(int32_t bus) const noexcept {
  return bus >= 0 && bus < OutputBusCount() ? outputs_[static_cast<size_t>(bus)].channels : 0;
}

float* Processing::Input(int32_t bus, int32_t channel) const noexcept {
  if (channel < 0 || channel >= InputChannels(bus)) return nullptr;
  // With two stereo buses, bus 1 channel 1 is entry 2 + 1 = 3.
  return inputPtrs_[inputs_[static_cast<size_t>(bus)].firstChannel + static_cast<size_t>(channel)];
}

float* Processing::Output(int32_t bus, int32_t channel) const noexcept {
  if (channel < 0 || channel >= OutputChannels(bus)) return nullptr;
  return outputPtrs_[outputs_[static_cast<size_t>(bus)].firstChannel +
                     static_cast<size_t>(channel)];
}

void Processing::BindInput(int32_t bus, int32_t channel, float* samples) noexcept {
  if (channel < 0 || channel >= InputChannels(bus)) return;
  // Only the pointer is replaced and no ownership is taken, so the samples must outlive the
  // Process calls that use them. The own buffer stays in inputStore_ for ResetBindings.
  inputPtrs_[inputs_[static_cast<size_t>(bus)].firstChannel + static_cast<size_t>(channel)] =
      samples;
}

void Processing::BindOutput(int32_t bus, int32_t channel, float* samples) noexcept {
  if (channel < 0 || channel >= OutputChannels(bus)) return;
  outputPtrs_[outputs_[static_cast<size_t>(bus)].firstChannel + static_cast<size_t>(channel)] =
      samples;
}

void Processing::ResetBindings() noexcept {
  for (size_t c = 0; c < inputPtrs_.size(); ++c) inputPtrs_[c] = inputStore_[c].data();
  for (size_t c = 0; c < outputPtrs_.size(); ++c) outputPtrs_[c] = outputStore_[c].data();
}

Error Processing::SetParameter(ParamID id, double value) {
  // The controller goes first, so a value it refuses is never queued. When the queue is full, the
  // controller has already taken the value.
  if (Error err = instance_.SetNormalized(id, value)) return err;
  if (!inputChanges_->AddPoint(id, 0, value)) {
    return Errorf("queue parameter %d: the parameter changes are full", id);
  }
  return {};
}

tresult Processing::Process(int32_t numSamples) noexcept {
  // Emptied here rather than after the call, so the caller can read a block's output until the
  // next Process.
  outputEvents_->Clear();
  outputChanges_->Clear();
  data_.numSamples = numSamples;
  if (options_.advanceTransport) {
    // position_ advances only after the call, so this is the time of the block's first sample.
    // With advanceTransport off, the times stay as the caller set them through Context().
    context_.projectTimeSamples = position_;
    context_.continousTimeSamples = position_;
    if (context_.tempo > 0 && context_.sampleRate > 0) {
      // Converts samples to quarter notes: 24000 samples at tempo 120 and 48000 Hz give 24000 *
      // 120 / (60 * 48000) = 1.0. The guard avoids a division by zero and leaves the previous
      // value in place.
      context_.projectTimeMusic =
          static_cast<double>(position_) * context_.tempo / (60.0 * context_.sampleRate);
    }
  }
  if (hooks_.before) hooks_.before();
  tresult r =
      CallSlot(instance_.Processor(), &IAudioProcessorVtbl::process, kNotImplemented, &data_);
  if (hooks_.after) hooks_.after();
  // Cleared whatever the plug-in answered, so changes and events are not sent twice, even after a
  // failed block.
  inputChanges_->Clear();
  inputEvents_->Clear();
  // A count of zero or less still reaches the plug-in but does not move the time. A positive count
  // moves it even when the call fails.
  if (numSamples > 0) position_ += numSamples;
  return r;
}

}  // namespace tessel::host
