/*
 * Describes the product to the framework and makes a new processor on each request, keeping no
 * audio state itself.
 */
#include "plugins/utility/orvento/plugin.h"

#include "plugins/utility/orvento/processor.h"

namespace orvento {

tessel::plugin::Info ovtPlugin::GetInfo() {
  return {.ID = kClassIDString, .Name = "Orvento", .Version = "1.0.0", .Vendor = "Quorlan", .Category = "Fx|Tools"};
}

std::unique_ptr<tessel::plugin::Processor> ovtPlugin::CreateProcessor() { return std::make_unique<processor>(); }

}  // namespace orvento
