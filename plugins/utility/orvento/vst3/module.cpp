// Registers Orvento with the framework while the module is being loaded,
// before the host can make its first call.
#include <memory>

#include "plugins/utility/orvento/plugin.h"
#include "tessel/runtime/product.h"

namespace {

const bool registered = [] {
  tessel::runtime::Product product;
  product.Name = "Orvento";
  product.Factory = {"Quorlan", "", ""};
  product.Classes = {std::make_shared<orvento::ovtPlugin>()};
  tessel::runtime::RegisterAtLoad(product);
  return true;
}();

}  // namespace
