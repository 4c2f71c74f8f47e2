#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace tessel {

using MD5Digest = std::array<uint8_t, 16>;

// The MD5 digest of RFC 1321. Written here so that no crypto library has to
// be loaded into a host's process for deriving class identifiers.
MD5Digest md5(std::span<const uint8_t> data) noexcept;
MD5Digest md5(std::string_view text) noexcept;

}  // namespace tessel
