#pragma once

// Pixel formats of an X server's TrueColor visuals, and conversion of RGBA
// rows into a ZPixmap buffer of such a format, with nearest-neighbour
// resampling when the sizes differ.

#include <cstdint>
#include <span>

#include "tessel/core/error.h"
#include "tessel/ui/image/image.h"

namespace tessel::pixfmt {

inline constexpr ErrorKind ErrFormat{"pixfmt: unsupported pixel format"};

// A server pixel format: depth, bits per pixel (8, 16, 24 or 32 are
// supported), scanline pad in bits (0 counts as 32), image byte order and
// the three channel masks (Bl is blue).
struct Visual {
  uint8_t Depth = 0;
  uint8_t BitsPerPixel = 0;
  uint8_t ScanlinePad = 0;
  bool MSBFirst = false;
  uint32_t Red = 0;
  uint32_t Green = 0;
  uint32_t Bl = 0;

  // Bytes per converted row of `width` pixels, padded to the scanline pad.
  int32_t Stride(int32_t width) const noexcept;
  // The bits every pixel carries set: at depth 32 the bits outside the
  // three masks (the alpha byte), otherwise 0.
  uint32_t Opaque() const noexcept;
  // Whether the common layout applies: 32 bits per pixel, least significant
  // byte first, masks 0xFF0000, 0xFF00, 0xFF.
  bool Fast() const noexcept;
  // One pixel value.
  uint32_t Pixel(uint8_t r, uint8_t g, uint8_t b) const noexcept;

  // Writes rows y0 (inclusive) to y1 (exclusive) of a width × height
  // ZPixmap into dst, sampling src by nearest neighbour when its size
  // differs. The alpha of src is never read; bytes of the scanline pad are
  // not written. ErrFormat for an unsupported bits-per-pixel; "pixfmt:
  // destination too small" when dst holds fewer than height × Stride(width)
  // bytes or the row range is not inside 0..height. Nothing is written on
  // an error.
  Error Convert(std::span<uint8_t> dst, const image::RGBA& src, int32_t width, int32_t height, int32_t y0,
                int32_t y1) const;
};

// One 8-bit channel value placed into a mask, rounded to the mask's
// precision: 255 fills the mask, 0 gives 0, a zero mask gives 0.
uint32_t Channel(uint32_t mask, uint8_t value) noexcept;

}  // namespace tessel::pixfmt
