#pragma once

#include <array>
#include <memory>

#include "tessel/param/parameter.h"
#include "tessel/plugin/base_processor.h"

namespace lumavox {

inline constexpr uint32_t kLeftSwitch = 0;
inline constexpr uint32_t kRightSwitch = 1;

// The channel switches: while a switch is on its output channel carries the
// input channel unchanged; while it is off the output channel is silent.
// The panel editor switches them with the mouse.
class processor final : public tessel::plugin::BaseProcessor, public tessel::plugin::EditorProvider {
 public:
  processor();

  void ProcessAudio(tessel::process::Context& ctx) override;
  std::unique_ptr<tessel::plugin::EditorView> CreateEditor(tessel::plugin::EditorContext context) override;

  // The two switch parameters, index 0 left and 1 right (the registry's own
  // objects).
  const std::array<std::shared_ptr<tessel::param::Parameter>, 2>& Channels() const noexcept { return channels_; }

 private:
  std::array<std::shared_ptr<tessel::param::Parameter>, 2> channels_;
  // The same two, as the audio routine reads them.
  tessel::param::Parameter* left_ = nullptr;
  tessel::param::Parameter* right_ = nullptr;
};

// The switch label: "On" for plain values of 0.5 or more, else "Off".
std::string switchLabel(double plain);

}  // namespace lumavox
