// The plug-in class and the product's registration, which runs while the
// module loads, before the host's first call.
#include <memory>

#include "plugin.h"
#include "processor.h"
#include "tessel/runtime/product.h"

namespace mygain_plugin {
namespace {

class Plugin final : public tessel::plugin::Plugin {
 public:
  tessel::plugin::Info GetInfo() override {
    return {.ID = kClassIDString, .Name = kName, .Version = kVersion, .Vendor = kVendor, .Category = "Fx|Tools"};
  }
  std::unique_ptr<tessel::plugin::Processor> CreateProcessor() override { return std::make_unique<Processor>(); }
};

const bool registered = [] {
  tessel::runtime::Product product;
  product.Name = kName;
  product.Factory = {kVendor, "", ""};
  product.Classes = {std::make_shared<Plugin>()};
  tessel::runtime::RegisterAtLoad(product);
  return true;
}();

}  // namespace
}  // namespace mygain_plugin
