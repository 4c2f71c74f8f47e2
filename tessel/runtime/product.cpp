/*
 * Register does the work, MustRegister turns its error into a fault, and RegisterAtLoad runs that
 * inside a guard so that the fault stops there.
 */
#include "tessel/runtime/product.h"

#include "tessel/core/fault.h"
#include "tessel/core/format.h"
#include "tessel/runtime/guard.h"

namespace tessel::runtime {

Error Product::Register() const {
  // Without classes this succeeds and leaves the factory information untouched.
  if (Classes.empty()) return {};
  if (!Factory.Vendor.empty() || !Factory.URL.empty() || !Factory.Email.empty()) SetFactoryInfo(Factory);
  if (Error err = RegisterClasses(Classes)) return Errorf("%s: %w", Name, err);
  return {};
}

void Product::MustRegister() const { Must(Register()); }

void RegisterAtLoad(const Product& product) noexcept {
  guardedVoid("module initialisation", [&] { product.MustRegister(); });
}

}  // namespace tessel::runtime
