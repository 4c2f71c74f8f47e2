#pragma once

#include <memory>

#include "tessel/plugin/processor.h"

namespace orvento {

// The reverse-domain identifier from which the class identifier is derived.
// Hosts find saved instances by it: it must never change.
inline constexpr const char* kClassIDString = "com.quorlan.orvento";

// The product's one plug-in class; one value serves every instance.
class ovtPlugin final : public tessel::plugin::Plugin {
 public:
  tessel::plugin::Info GetInfo() override;
  std::unique_ptr<tessel::plugin::Processor> CreateProcessor() override;
};

}  // namespace orvento
