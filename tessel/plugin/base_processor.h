#pragma once

#include <functional>
#include <memory>

#include "tessel/plugin/processor.h"

namespace tessel::plugin {

// The ready-made half of a processor: it owns the parameter registry and the
// bus configuration, remembers the sample rate, reports no latency and no
// tail, and forwards initialisation, activation and reset to optional hooks.
// A product derives from it and supplies ProcessAudio.
//
// The process context's block-sized storage is made only when the product
// asks for it, with UseProcessStorage (usually in its constructor): a
// product whose audio routine uses WorkBuffer, TempBuffer, SampleIn or
// SampleOut sets ScratchBuffers; one that wants room for a parameter change
// at every sample sets ChangePerSample. Without it those buffers are empty.
class BaseProcessor : public Processor, public ProcessStorageUser {
 public:
  using InitializeHook = std::function<Error(double sampleRate, int32_t maxBlockSize)>;
  using SetActiveHook = std::function<Error(bool active)>;
  using ResetHook = std::function<void()>;

  // Without a configuration the processor gets the default stereo layout.
  explicit BaseProcessor(std::shared_ptr<bus::Configuration> buses = nullptr);

  std::shared_ptr<param::Registry> GetParameters() override { return params_; }
  const std::shared_ptr<param::Registry>& Parameters() const noexcept { return params_; }
  std::shared_ptr<bus::Configuration> GetBuses() override { return buses_; }
  double SampleRate() const noexcept { return sampleRate_; }

  // Stores the rate, then calls the initialise hook.
  Error Initialize(double sampleRate, int32_t maxBlockSize) override;
  // Deactivating calls the reset hook first; then the activation hook.
  Error SetActive(bool active) override;
  int32_t GetLatencySamples() override { return 0; }
  int32_t GetTailSamples() override { return 0; }

  void OnInitialize(InitializeHook hook) { onInitialize_ = std::move(hook); }
  void OnSetActive(SetActiveHook hook) { onSetActive_ = std::move(hook); }
  void OnReset(ResetHook hook) { onReset_ = std::move(hook); }

  // What the runtime makes at each processing setup (nothing by default);
  // takes effect at the next setup.
  void UseProcessStorage(ProcessStorage storage) noexcept { storage_ = storage; }
  ProcessStorage UsesProcessStorage(int32_t) override { return storage_; }

 private:
  std::shared_ptr<param::Registry> params_;
  std::shared_ptr<bus::Configuration> buses_;
  double sampleRate_ = 0;
  InitializeHook onInitialize_;
  SetActiveHook onSetActive_;
  ResetHook onReset_;
  ProcessStorage storage_;
};

}  // namespace tessel::plugin
