/*
 * Describes the plugin to its host and makes a new processor, owned by the caller, at each
 * CreateProcessor call.
 */
#include "plugins/spatial/lumavox/plugin.h"

#include "plugins/spatial/lumavox/processor.h"

namespace lumavox {

tessel::plugin::Info lmxPlugin::GetInfo() {
  return {.ID = kClassIDString, .Name = "Lumavox", .Version = "1.0.0", .Vendor = "Quorlan", .Category = "Fx|Tools"};
}

std::unique_ptr<tessel::plugin::Processor> lmxPlugin::CreateProcessor() { return std::make_unique<processor>(); }

}  // namespace lumavox
