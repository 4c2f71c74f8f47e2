#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "tessel/core/error.h"

namespace tessel::plugin {

// The 16-byte class identifier in the order the host receives it.
using ClassID = std::array<uint8_t, 16>;

inline constexpr uint8_t uuidVersionMask = 15;
inline constexpr uint8_t uuidVersion4 = 64;
inline constexpr uint8_t uuidVariantMask = 63;
inline constexpr uint8_t uuidVariant = 128;

// Describes one plug-in class. The class identifier is derived from ID
// alone, so a host finds the class again in saved projects whatever else
// changes.
struct Info {
  std::string ID;        // reverse-domain identifier; must not be empty
  std::string Name;      // the class name reported to the host
  std::string Version;   // e.g. "1.0.0"
  std::string Vendor;
  std::string Category;  // e.g. "Fx|Tools"

  // MD5 of ID's bytes with the RFC 4122 version-4 and variant bits set.
  ClassID UID() const noexcept;
  // "plugin ID cannot be empty" when ID is empty.
  Error ValidateUID() const;
};

}  // namespace tessel::plugin
