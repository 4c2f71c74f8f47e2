#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tessel/core/error.h"
#include "tessel/plugin/processor.h"
#include "tessel/runtime/classes.h"

namespace tessel::runtime {

// What a product registers when its module loads: its name, its vendor
// information and its plug-in classes.
struct Product {
  std::string Name;
  FactoryInfo Factory;
  std::vector<std::shared_ptr<plugin::Plugin>> Classes;

  // Replaces the factory information (unless all of it is empty) and
  // registers the classes; a registration error comes back as "%s: %w".
  Error Register() const;
  // Register, and an unexpected fault carrying the error when it fails.
  void MustRegister() const;
};

// Registers a product from a module's initialisation. A failure is a
// defect of the product, but a fault must not end the host's process while
// it loads the module: it is logged, and the module offers no classes.
void RegisterAtLoad(const Product& product) noexcept;

}  // namespace tessel::runtime
