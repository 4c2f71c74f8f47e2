#pragma once

// The font files compiled into the module (cmake/incbin.cmake), from
// Debian's fonts-dejavu-core; their licence is DejaVu-LICENSE.txt.

#include <span>

namespace tessel::draw::fonts {

std::span<const unsigned char> dejaVuSans() noexcept;
std::span<const unsigned char> dejaVuSansBold() noexcept;

}  // namespace tessel::draw::fonts
