#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "tessel/core/error.h"
#include "tessel/core/io.h"
#include "tessel/param/registry.h"

namespace tessel::state {

inline constexpr ErrorKind ErrNilRegistry{"state manager requires a parameter registry"};
inline constexpr ErrorKind ErrInvalidFormat{"invalid state format"};
inline constexpr ErrorKind ErrUnsupportedVersion{"unsupported state version"};
inline constexpr ErrorKind ErrNoCustomLoader{"state contains custom data but no custom load function is registered"};

inline constexpr size_t magicHeaderSize = 6;
inline constexpr uint32_t FormatVersion = 2;
inline constexpr uint32_t customStateFramedVersion = 2;
inline constexpr uint64_t maxCustomStateSize = 64ull << 20;

// Writes the product's custom section, and reads it back from a reader that
// ends where the section ends.
using CustomSaveFunc = std::function<Error(io::Writer&)>;
using CustomLoadFunc = std::function<Error(io::Reader&)>;

// Saves a registry's values (and an optional custom section) as one
// versioned little-endian blob, and loads such a blob back all or nothing.
class Manager {
 public:
  explicit Manager(std::shared_ptr<param::Registry> registry) : registry_(std::move(registry)) {}

  void SetCustomSaveFunc(CustomSaveFunc fn) { customSave_ = std::move(fn); }
  void SetCustomLoadFunc(CustomLoadFunc fn) { customLoad_ = std::move(fn); }

  // Writes a version 2 blob. The custom section is produced first: when the
  // save function fails, or its section is larger than a load accepts
  // (maxCustomStateSize), the save fails and nothing is written.
  [[nodiscard]] Error Save(io::Writer& w) const;
  // Reads a version 1 or 2 blob. Nothing is applied unless the whole blob
  // reads; ErrNoCustomLoader reports custom data nobody could read, with the
  // parameter values applied all the same.
  [[nodiscard]] Error Load(io::Reader& r);

 private:
  std::shared_ptr<param::Registry> registry_;
  CustomSaveFunc customSave_;
  CustomLoadFunc customLoad_;
};

inline Manager NewManager(std::shared_ptr<param::Registry> registry) { return Manager(std::move(registry)); }

}  // namespace tessel::state
