#pragma once

// The panel's artwork: two PNG images (artwork/panel.png and
// artwork/focus.png, drawn by artwork/make_artwork.py) compiled into the
// module as bytes, and decoded once per process.

#include <cstddef>
#include <cstdint>
#include <span>

#include "tessel/core/result.h"
#include "tessel/ui/image/image.h"

namespace lumavox {

// The PNG files, embedded by the build (cmake/embed.cmake).
extern const unsigned char lmxPanelPNG[];
extern const std::size_t lmxPanelPNGSize;
extern const unsigned char lmxFocusPNG[];
extern const std::size_t lmxFocusPNGSize;

// The panel's logical size, which is the size of its artwork.
inline constexpr int32_t lmxWidth = 368;
inline constexpr int32_t lmxHeight = 150;
// The side of one focus tile; the focus image holds two side by side.
inline constexpr int32_t lmxFocusTile = 12;

struct lmxArtwork {
  // 368 × 150: the title, the two empty check boxes and their labels.
  tessel::image::RGBA lmxPanel;
  // 24 × 12: a sunken check box, empty at x 0 and checked at x 12.
  tessel::image::RGBA lmxFocus;
};

// Decodes both images and checks that each has the size the painting code
// relies on.
[[nodiscard]] tessel::Result<lmxArtwork> decodeArtwork(std::span<const uint8_t> panelPNG,
                                                       std::span<const uint8_t> focusPNG);

// The artwork of a finished decoding; a failed one is an unexpected fault
// (tessel::Panic) carrying its error, raised again at every call.
const lmxArtwork& mustArtwork(const tessel::Result<lmxArtwork>& decoded);

// The embedded artwork, decoded at the first call (safe from any thread) and
// kept for the life of the process. The bytes are part of the build, so a
// failure is a programming error: a fault at the first call and at every
// later one, never a silent retry.
const lmxArtwork& decodeLMXArtwork();

}  // namespace lumavox
