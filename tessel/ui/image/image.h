#pragma once

// The software image that editors draw into: 8-bit RGBA, four bytes per
// pixel in the order red, green, blue, alpha, rows top to bottom, origin
// (0, 0). Also the few operations editor content needs on it: fill and copy
// of rectangles, inversion and nearest-neighbour scaling.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tessel::image {

// A rectangle: Min inclusive, Max exclusive.
struct Rect {
  int32_t MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;

  int32_t Dx() const noexcept { return MaxX - MinX; }
  int32_t Dy() const noexcept { return MaxY - MinY; }
  bool Empty() const noexcept { return MinX >= MaxX || MinY >= MaxY; }
  bool Contains(int32_t x, int32_t y) const noexcept { return x >= MinX && x < MaxX && y >= MinY && y < MaxY; }
  // The part both rectangles cover (empty when they do not meet).
  Rect Intersect(const Rect& o) const noexcept;
  bool operator==(const Rect&) const = default;
};

struct Color {
  uint8_t R = 0, G = 0, B = 0, A = 0;
  bool operator==(const Color&) const = default;
};

inline constexpr Color Black{0, 0, 0, 255};
inline constexpr Color White{255, 255, 255, 255};

class RGBA {
 public:
  RGBA() = default;
  // A width × height image with every byte zero; a non-positive dimension
  // gives an empty image.
  RGBA(int32_t width, int32_t height);

  int32_t Width() const noexcept { return width_; }
  int32_t Height() const noexcept { return height_; }
  // Bytes per row (4 × width).
  int32_t Stride() const noexcept { return width_ * 4; }
  Rect Bounds() const noexcept { return {0, 0, width_, height_}; }
  bool Empty() const noexcept { return width_ <= 0 || height_ <= 0; }

  std::span<uint8_t> Pix() noexcept { return pix_; }
  std::span<const uint8_t> Pix() const noexcept { return pix_; }
  uint8_t* Row(int32_t y) noexcept { return pix_.data() + static_cast<size_t>(y) * static_cast<size_t>(Stride()); }
  const uint8_t* Row(int32_t y) const noexcept {
    return pix_.data() + static_cast<size_t>(y) * static_cast<size_t>(Stride());
  }

  // The pixel at (x, y); transparent black outside the bounds.
  Color At(int32_t x, int32_t y) const noexcept;
  // Sets one pixel; points outside the bounds are ignored.
  void Set(int32_t x, int32_t y, Color c) noexcept;

 private:
  int32_t width_ = 0;
  int32_t height_ = 0;
  std::vector<uint8_t> pix_;
};

// Fills r (clipped to the image) with c; the colour replaces what was there.
void Fill(RGBA& dst, Rect r, Color c) noexcept;

// Copies the part of src that starts at (sx, sy) into dst's rectangle r,
// clipped to both images; the source replaces the destination.
void Copy(RGBA& dst, Rect r, const RGBA& src, int32_t sx, int32_t sy) noexcept;

// Replaces red, green and blue of one pixel by 255 minus their value;
// alpha stays. Points outside the bounds are ignored.
void Invert(RGBA& dst, int32_t x, int32_t y) noexcept;

// Scales the whole of src into the whole of dst by nearest neighbour: the
// destination pixel (x, y) takes the source pixel
// (x × src width / dst width, y × src height / dst height), truncated.
void ScaleNearest(RGBA& dst, const RGBA& src) noexcept;

}  // namespace tessel::image
