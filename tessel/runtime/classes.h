#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tessel/core/error.h"
#include "tessel/plugin/info.h"
#include "tessel/plugin/processor.h"

namespace tessel::runtime {

// The module-wide vendor information the factory reports.
struct FactoryInfo {
  std::string Vendor;
  std::string URL;
  std::string Email;
};

inline constexpr const char* kFrameworkURL = "https://tessel.audio";
inline constexpr const char* kFrameworkEmail = "plugins@tessel.audio";

// Replaces the factory information whole (empty fields included).
void SetFactoryInfo(FactoryInfo info);
// A copy of the current factory information; "Tessel" and the framework's
// addresses until a product sets its own.
FactoryInfo CurrentFactoryInfo();

// One registered plug-in class.
struct factoryClass {
  std::shared_ptr<plugin::Plugin> plugin;
  plugin::ClassID cid{};
  std::string name;
};

using factoryClassList = std::vector<factoryClass>;

// Builds the class list from the plugins and publishes it whole, replacing
// any earlier list. A failing call publishes nothing.
Error RegisterClasses(const std::vector<std::shared_ptr<plugin::Plugin>>& plugins);

// The current class list, or null before the first registration. A list is
// never modified once published and is kept for the life of the process,
// so a reader may use the snapshot it loaded without further care.
const factoryClassList* loadFactoryClasses() noexcept;

}  // namespace tessel::runtime
