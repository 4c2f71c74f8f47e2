#pragma once

// Drives an instance's audio processing the way a host does.
//
// Start: canProcessSampleSize(kSample32); setBusArrangements with the
// plug-in's own arrangements (getBusArrangement of every audio bus), when
// asked; setupProcessing (kSample32, the mode, block size and rate given);
// activateBus(1) for every bus, when asked; setActive(1); setProcessing(1)
// (kNotImplemented counts as success). Stop, or the destructor, undoes the
// last two: setProcessing(0), setActive(0).
//
// Everything a process call needs is allocated at Start: one audio buffer
// per channel of every audio bus (bufferSamples long, zeroed), the
// AudioBusBuffers and channel-pointer arrays, the input and output event
// lists and parameter changes, the ProcessContext. Process then only fills
// in the block's sample count and time and calls the plug-in; it allocates
// nothing and takes no lock.
//
// Buffers: the channel pointers point at the processing's own buffers
// unless the caller binds its own (BindInput/BindOutput), which must hold
// at least as many samples as the blocks it processes. Binding null passes
// null to the plug-in, for tests of bad host input.
//
// Parameters: a value set on the controller (Instance::SetNormalized) does
// not reach the processor by itself; a host sends it as a parameter change
// in the next process call. SetParameter does both: the controller's
// setParamNormalized and a point at offset 0 of the next block. For
// automation inside a block, add points to InputChanges() at their offsets.
//
// A Processing borrows its Instance: destroy it first.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "tessel/core/result.h"
#include "tools/hostlib/event_list.h"
#include "tools/hostlib/instance.h"
#include "tools/hostlib/parameter_changes.h"

namespace tessel::host {

struct ProcessingOptions {
  int32_t processMode = vst3::kRealtime;
  int32_t maxSamplesPerBlock = 512;
  double sampleRate = 48000;
  // Length of the processing's own channel buffers; maxSamplesPerBlock when
  // 0 or less.
  int32_t bufferSamples = 0;
  bool setBusArrangements = true;
  bool activateBuses = true;
  // Capacities of the event lists and the parameter changes (input and
  // output alike).
  int32_t eventCapacity = 1024;
  int32_t maxParameterQueues = 64;
  int32_t maxPointsPerQueue = 256;
  // The ProcessContext: passed at all, playing, tempo and signature. With
  // advanceTransport each block's project and continuous time follow the
  // samples processed so far.
  bool passContext = true;
  bool playing = true;
  double tempo = 120;
  int32_t timeSigNumerator = 4;
  int32_t timeSigDenominator = 4;
  bool advanceTransport = true;
};

class Processing {
 public:
  static Result<std::unique_ptr<Processing>> Start(Instance& instance,
                                                   ProcessingOptions options = {});
  ~Processing();

  Processing(const Processing&) = delete;
  Processing& operator=(const Processing&) = delete;

  // setProcessing(0) and setActive(0); later calls do nothing.
  Error Stop();

  Instance& GetInstance() const noexcept { return instance_; }
  const ProcessingOptions& Options() const noexcept { return options_; }
  // The answer of setBusArrangements (kNotImplemented when not called).
  tresult ArrangementResult() const noexcept { return arrangementResult_; }

  // Audio buses and their channel counts, as set up.
  int32_t InputBusCount() const noexcept { return static_cast<int32_t>(inputs_.size()); }
  int32_t OutputBusCount() const noexcept { return static_cast<int32_t>(outputs_.size()); }
  int32_t InputChannels(int32_t bus) const noexcept;
  int32_t OutputChannels(int32_t bus) const noexcept;

  // The channel pointer currently passed for a channel (null for a channel
  // that does not exist).
  float* Input(int32_t bus, int32_t channel) const noexcept;
  float* Output(int32_t bus, int32_t channel) const noexcept;
  void BindInput(int32_t bus, int32_t channel, float* samples) noexcept;
  void BindOutput(int32_t bus, int32_t channel, float* samples) noexcept;
  // Points every channel at the processing's own buffers again.
  void ResetBindings() noexcept;
  int32_t BufferSamples() const noexcept { return bufferSamples_; }

  // The block's input and output objects. Process clears the output lists
  // before the call and the input lists after it.
  ParameterChanges& InputChanges() noexcept { return *inputChanges_; }
  ParameterChanges& OutputChanges() noexcept { return *outputChanges_; }
  EventList& InputEvents() noexcept { return *inputEvents_; }
  EventList& OutputEvents() noexcept { return *outputEvents_; }
  vst3::ProcessContext& Context() noexcept { return context_; }
  // The ProcessData passed to every call; tests may change it.
  vst3::ProcessData& Data() noexcept { return data_; }

  // Sets a parameter on the controller and queues it for the processor at
  // offset 0 of the next block.
  Error SetParameter(vst3::ParamID id, double value);

  // One process call of numSamples samples (passed on unchanged). Returns
  // the plug-in's answer.
  tresult Process(int32_t numSamples) noexcept;
  // Functions called on the processing thread right before and right
  // after the plug-in's process call, with nothing of the host's between
  // them and the call (the checker watches what the plug-in does there);
  // null for none.
  struct CallHooks {
    void (*before)() = nullptr;
    void (*after)() = nullptr;
  };
  void SetCallHooks(CallHooks hooks) noexcept { hooks_ = hooks; }
  // Samples processed so far (the project time of the next block).
  int64_t Position() const noexcept { return position_; }
  void SetPosition(int64_t samples) noexcept { position_ = samples; }

 private:
  struct Bus {
    int32_t channels = 0;
    size_t firstChannel = 0;  // index into the flat channel arrays
  };

  Processing(Instance& instance, const ProcessingOptions& options);
  void allocate();

  Instance& instance_;
  ProcessingOptions options_;
  int32_t bufferSamples_ = 0;
  tresult arrangementResult_ = vst3::kNotImplemented;
  bool active_ = false;
  bool processing_ = false;

  std::vector<Bus> inputs_;
  std::vector<Bus> outputs_;
  std::vector<std::vector<float>> inputStore_;
  std::vector<std::vector<float>> outputStore_;
  std::vector<float*> inputPtrs_;
  std::vector<float*> outputPtrs_;
  std::vector<vst3::AudioBusBuffers> inputBuffers_;
  std::vector<vst3::AudioBusBuffers> outputBuffers_;

  Ref<ParameterChanges> inputChanges_;
  Ref<ParameterChanges> outputChanges_;
  Ref<EventList> inputEvents_;
  Ref<EventList> outputEvents_;
  vst3::ProcessContext context_{};
  vst3::ProcessData data_{};
  int64_t position_ = 0;
  CallHooks hooks_;
};

}  // namespace tessel::host
