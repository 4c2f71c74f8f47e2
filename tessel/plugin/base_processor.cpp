/*
 * Supplies a processor's registry and buses and runs its optional hooks, returning a hook's error
 * unchanged and treating an unset hook as success.
 */
#include "tessel/plugin/base_processor.h"

namespace tessel::plugin {

BaseProcessor::BaseProcessor(std::shared_ptr<bus::Configuration> buses)
    : params_(param::NewRegistry()), buses_(buses ? std::move(buses) : bus::Stereo()) {}

Error BaseProcessor::Initialize(double sampleRate, int32_t maxBlockSize) {
  sampleRate_ = sampleRate;
  if (onInitialize_) return onInitialize_(sampleRate, maxBlockSize);
  return {};
}

Error BaseProcessor::SetActive(bool active) {
  // An error from the activation hook below does not undo this reset.
  if (!active && onReset_) onReset_();
  if (onSetActive_) return onSetActive_(active);
  return {};
}

}  // namespace tessel::plugin
