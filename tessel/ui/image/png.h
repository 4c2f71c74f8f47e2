#pragma once

// PNG decoding into an RGBA image, with libpng's simplified interface.

#include <cstdint>
#include <span>

#include "tessel/core/result.h"
#include "tessel/ui/image/image.h"

namespace tessel::image {

// Decodes a whole PNG file held in memory. Every colour type becomes 8-bit
// RGBA (opaque where the file has no alpha). A damaged file, or one whose
// pixels would need more than 256 MiB, gives an error naming libpng's
// reason.
Result<RGBA> DecodePNG(std::span<const uint8_t> bytes);

}  // namespace tessel::image
