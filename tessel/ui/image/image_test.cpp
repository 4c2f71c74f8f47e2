/*
 * Checks the image operations against small images whose pixels encode their own coordinates, so a
 * pixel taken from the wrong place shows up as a wrong colour. The PNG test makes its input in
 * memory with libpng's writer, then decodes it, and needs no files on disk.
 */
#include "tessel/ui/image/image.h"

#include <gtest/gtest.h>
#include <png.h>

#include <vector>

#include "tessel/ui/image/png.h"
#include "tests/support/alloc_counter.h"

namespace tessel::image {
namespace {

// Red is x, green is y and blue their sum, each cut to a byte. Columns 256 apart therefore look
// alike, which matters only for the 368-wide cases.
RGBA numbered(int32_t w, int32_t h) {
  RGBA img(w, h);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) img.Set(x, y, {uint8_t(x), uint8_t(y), uint8_t(x + y), 255});
  }
  return img;
}

// One bad dimension is enough for an image without pixels, and access outside the bounds must
// neither fail nor write.
TEST(Image, NewImagesAreZeroAndEmptyDimensionsGiveNoPixels) {
  RGBA img(3, 2);
  EXPECT_EQ(img.Stride(), 12);
  for (uint8_t b : img.Pix()) EXPECT_EQ(b, 0);
  EXPECT_TRUE(RGBA(0, 5).Empty());
  EXPECT_TRUE(RGBA(-1, 5).Pix().empty());
  EXPECT_EQ(img.At(3, 0), Color{});  // outside
  img.Set(-1, 0, Black);             // ignored
}

TEST(Image, CopyClipsToBothImagesAndKeepsTheSourceOffset) {
  RGBA src = numbered(4, 4);
  RGBA dst(4, 4);
  // Destination starts left of the image: the first column is cut and the
  // source point moves with it.
  Copy(dst, {-1, 1, 2, 3}, src, 0, 0);
  EXPECT_EQ(dst.At(0, 1), src.At(1, 0));
  EXPECT_EQ(dst.At(1, 2), src.At(2, 1));
  // Column 2 is the exclusive right edge of the rectangle, so it keeps its zero bytes.
  EXPECT_EQ(dst.At(2, 1), Color{});
  // A source point near the edge copies only what exists.
  RGBA d2(4, 4);
  // Only source pixel (3, 3) exists from that point on, so a 4 × 4 request copies a single pixel.
  Copy(d2, {0, 0, 4, 4}, src, 3, 3);
  EXPECT_EQ(d2.At(0, 0), src.At(3, 3));
  EXPECT_EQ(d2.At(1, 0), Color{});
}

TEST(Image, FillInvertAndNearestScaling) {
  RGBA img(4, 2);
  // The right edge 9 is clipped to 4, so columns 1 to 3 of row 0 are filled.
  Fill(img, {1, 0, 9, 1}, {10, 20, 30, 40});
  EXPECT_EQ(img.At(0, 0), Color{});
  EXPECT_EQ(img.At(3, 0), (Color{10, 20, 30, 40}));
  Invert(img, 3, 0);
  EXPECT_EQ(img.At(3, 0), (Color{245, 235, 225, 40}));

  RGBA src = numbered(3, 2);
  RGBA up(6, 4);
  ScaleNearest(up, src);
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 6; ++x) EXPECT_EQ(up.At(x, y), src.At(x / 2, y / 2)) << x << "," << y;
  }
  RGBA down(3, 2);
  // Halving samples columns 0, 2 and 4 and rows 0 and 2 of the doubled image, which gives back the
  // source exactly.
  ScaleNearest(down, up);
  EXPECT_EQ(down.Pix().size(), src.Pix().size());
  EXPECT_TRUE(std::equal(down.Pix().begin(), down.Pix().end(), src.Pix().begin()));
}

// The ratios cover growing, shrinking, one axis unchanged, and a single pixel as source or as
// destination.
TEST(Image, NearestScalingSamplesTheTruncatedSourcePointAtAnyRatio) {
  struct Case {
    int32_t sw, sh, dw, dh;
  } cases[] = {{3, 2, 7, 5}, {7, 5, 3, 2}, {5, 3, 5, 9}, {1, 1, 4, 3}, {368, 150, 460, 188}, {368, 150, 736, 300},
               {9, 4, 1, 1}};
  for (const Case& c : cases) {
    const RGBA src = numbered(c.sw, c.sh);
    RGBA dst(c.dw, c.dh);
    // The scope opens after both images are built, so their buffers do not count and the scaling
    // itself must allocate nothing.
    tessel::testing::AllocationScope scope;
    ScaleNearest(dst, src);
    EXPECT_EQ(scope.Count(), 0u) << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh;
    int wrong = 0;
    for (int32_t y = 0; y < c.dh; ++y) {
      for (int32_t x = 0; x < c.dw; ++x) {
        // This divides for each pixel, an independent check on the stepped remainder in
        // ScaleNearest.
        const Color want = src.At(int32_t(int64_t(x) * c.sw / c.dw), int32_t(int64_t(y) * c.sh / c.dh));
        wrong += dst.At(x, y) == want ? 0 : 1;
      }
    }
    EXPECT_EQ(wrong, 0) << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh;
  }
}

// Takes w × h × 3 packed bytes. The first write has no buffer and only reports the size needed;
// the second fills the buffer, and the final resize keeps just the bytes written.
std::vector<uint8_t> encodeRGB(int32_t w, int32_t h, const std::vector<uint8_t>& rgb) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = uint32_t(w);
  img.height = uint32_t(h);
  img.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  EXPECT_TRUE(png_image_write_to_memory(&img, nullptr, &size, 0, rgb.data(), 0, nullptr));
  std::vector<uint8_t> out(size);
  EXPECT_TRUE(png_image_write_to_memory(&img, out.data(), &size, 0, rgb.data(), 0, nullptr));
  out.resize(size);
  return out;
}

TEST(PNG, DecodesRGBAsOpaqueRGBAAndRefusesDamage) {
  std::vector<uint8_t> file = encodeRGB(2, 1, {1, 2, 3, 250, 251, 252});
  auto img = DecodePNG(file);
  ASSERT_TRUE(img) << img.error().Message();
  EXPECT_EQ(img->Width(), 2);
  EXPECT_EQ(img->At(0, 0), (Color{1, 2, 3, 255}));
  EXPECT_EQ(img->At(1, 0), (Color{250, 251, 252, 255}));

  std::vector<uint8_t> cut(file.begin(), file.begin() + long(file.size() / 2));
  auto bad = DecodePNG(cut);
  ASSERT_FALSE(bad);
  // rfind from position 0 can match only at the start, so this tests for the prefix.
  EXPECT_EQ(bad.error().Message().rfind("png: ", 0), 0u) << bad.error().Message();
  EXPECT_FALSE(DecodePNG({}));
}

}  // namespace
}  // namespace tessel::image
