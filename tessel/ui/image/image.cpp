/*
 * Allocates a packed block of four-byte pixels and reads, writes, fills, copies, inverts and
 * scales them in place. Row does no checking, so each operation first tests its point, clips its
 * rectangle or rejects empty images, and only then forms a row pointer. Fill and Copy rest on
 * Intersect for that clipping, so their loops need no test per pixel.
 */
#include "tessel/ui/image/image.h"

#include <algorithm>
#include <cstring>

namespace tessel::image {

Rect Rect::Intersect(const Rect& o) const noexcept {
  Rect r{std::max(MinX, o.MinX), std::max(MinY, o.MinY), std::min(MaxX, o.MaxX), std::min(MaxY, o.MaxY)};
  // Rectangles that do not meet become the zero rectangle, so Dx and Dy of the result are never
  // negative. {0, 0, 2, 2} with {5, 5, 6, 6} would otherwise give {5, 5, 2, 2}.
  if (r.Empty()) return {};
  return r;
}

RGBA::RGBA(int32_t width, int32_t height) {
  // Both sizes stay 0 here, so RGBA(0, 5) has height 0, not 5.
  if (width <= 0 || height <= 0) return;
  width_ = width;
  height_ = height;
  pix_.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
}

Color RGBA::At(int32_t x, int32_t y) const noexcept {
  if (!Bounds().Contains(x, y)) return {};
  const uint8_t* p = Row(y) + static_cast<size_t>(x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

void RGBA::Set(int32_t x, int32_t y, Color c) noexcept {
  if (!Bounds().Contains(x, y)) return;
  uint8_t* p = Row(y) + static_cast<size_t>(x) * 4;
  p[0] = c.R, p[1] = c.G, p[2] = c.B, p[3] = c.A;
}

void Fill(RGBA& dst, Rect r, Color c) noexcept {
  r = r.Intersect(dst.Bounds());
  if (r.Empty()) return;
  const uint8_t px[4] = {c.R, c.G, c.B, c.A};
  for (int32_t y = r.MinY; y < r.MaxY; ++y) {
    uint8_t* p = dst.Row(y) + static_cast<size_t>(r.MinX) * 4;
    for (int32_t x = r.MinX; x < r.MaxX; ++x, p += 4) std::memcpy(p, px, 4);
  }
}

void Copy(RGBA& dst, Rect r, const RGBA& src, int32_t sx, int32_t sy) noexcept {
  // Clip the destination to both images, moving the source point along.
  Rect d = r.Intersect(dst.Bounds());
  if (d.Empty()) return;
  // Cutting the left or top edge moves the source point equally: with r.MinX = -1 and sx = 0, d
  // starts at 0 and sx becomes 1.
  sx += d.MinX - r.MinX;
  sy += d.MinY - r.MinY;
  Rect s = Rect{sx, sy, sx + d.Dx(), sy + d.Dy()}.Intersect(src.Bounds());
  if (s.Empty()) return;
  // A negative source point shifts the destination instead: sx = -2 clips to 0 and d.MinX grows by
  // 2. Cuts at the right and bottom show in the size of s, which drives the loop.
  d.MinX += s.MinX - sx;
  d.MinY += s.MinY - sy;
  const size_t bytes = static_cast<size_t>(s.Dx()) * 4;
  for (int32_t y = 0; y < s.Dy(); ++y) {
    // memmove allows the two ranges of a row to overlap when dst and src are the same image.
    std::memmove(dst.Row(d.MinY + y) + static_cast<size_t>(d.MinX) * 4,
                 src.Row(s.MinY + y) + static_cast<size_t>(s.MinX) * 4, bytes);
  }
}

void Invert(RGBA& dst, int32_t x, int32_t y) noexcept {
  if (!dst.Bounds().Contains(x, y)) return;
  uint8_t* p = dst.Row(y) + static_cast<size_t>(x) * 4;
  p[0] = static_cast<uint8_t>(255 - p[0]);
  p[1] = static_cast<uint8_t>(255 - p[1]);
  p[2] = static_cast<uint8_t>(255 - p[2]);
}

void ScaleNearest(RGBA& dst, const RGBA& src) noexcept {
  if (dst.Empty() || src.Empty()) return;
  const int64_t dw = dst.Width(), dh = dst.Height(), sw = src.Width(), sh = src.Height();
  // The source column x × sw / dw is stepped along the row, without a
  // division per pixel; a destination row that samples the same source
  // row as the one above is a copy of it.
  const int64_t step = sw / dw, stepRem = sw % dw;
  const size_t rowBytes = static_cast<size_t>(dw) * 4;
  int64_t prev = -1;
  for (int64_t y = 0; y < dh; ++y) {
    const int64_t sy = y * sh / dh;
    uint8_t* d = dst.Row(static_cast<int32_t>(y));
    // prev starts at -1, which no sy equals, so row 0 is always sampled and d - rowBytes never
    // points before the buffer.
    if (sy == prev) {
      std::memcpy(d, d - rowBytes, rowBytes);
      continue;
    }
    const uint8_t* s = src.Row(static_cast<int32_t>(sy));
    int64_t sx = 0, rem = 0;
    for (int64_t x = 0; x < dw; ++x) {
      std::memcpy(d + x * 4, s + sx * 4, 4);
      sx += step;
      rem += stepRem;
      // Both rem and stepRem are below dw, so one subtraction is enough. From 3 to 7 columns, rem
      // runs 3, 6, 9; the 9 becomes 2 and sx moves to 1 for x = 3, matching 3 × 3 / 7.
      if (rem >= dw) {
        rem -= dw;
        ++sx;
      }
    }
    prev = sy;
  }
}

}  // namespace tessel::image
