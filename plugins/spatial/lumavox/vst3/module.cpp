// Registers Lumavox with the framework while the module is being loaded,
// before the host can make its first call.
#include <memory>

#include "plugins/spatial/lumavox/plugin.h"
#include "tessel/runtime/product.h"

namespace {

const bool registered = [] {
  tessel::runtime::Product product;
  product.Name = "Lumavox";
  product.Factory = {"Quorlan", "", ""};
  product.Classes = {std::make_shared<lumavox::lmxPlugin>()};
  tessel::runtime::RegisterAtLoad(product);
  return true;
}();

}  // namespace
