/*
 * Checks pixel conversion in two ways: against values worked out by hand (strides, channel
 * roundings, the bytes of single pixels) and against a slow per-pixel model run on seeded random
 * images. The visuals declared at the top feed the tests. The layout and path tests go through
 * ConvertWith once per instruction set, while the others call Convert. Buffers that must stay
 * partly or wholly untouched are filled with 0xAB first, so a stray write shows up as a changed
 * byte.
 */
#include "tessel/ui/pixfmt/pixfmt.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tessel/ui/pixfmt/isa.h"

namespace tessel::pixfmt {
namespace {

using image::RGBA;

// depth, bits per pixel, pad, MSB first, red, green, blue
constexpr Visual kStd24{24, 32, 32, false, 0xFF0000, 0xFF00, 0xFF};
constexpr Visual kStd32{32, 32, 32, false, 0xFF0000, 0xFF00, 0xFF};
constexpr Visual kStd24MSB{24, 32, 32, true, 0xFF0000, 0xFF00, 0xFF};
constexpr Visual kStd32MSB{32, 32, 32, true, 0xFF0000, 0xFF00, 0xFF};
// Red sits in the lowest byte, so in memory a pixel reads red, green, blue, zero.
constexpr Visual kBGR32{24, 32, 32, false, 0xFF, 0xFF00, 0xFF0000};
// Ten bits per channel leave bits 30 and 31 outside the masks; as the depth is not 32, they stay
// 0.
constexpr Visual k30{30, 32, 32, false, 0x3FF00000, 0xFFC00, 0x3FF};
constexpr Visual kPacked24{24, 24, 32, false, 0xFF0000, 0xFF00, 0xFF};
constexpr Visual kPacked24MSB{24, 24, 32, true, 0xFF0000, 0xFF00, 0xFF};
constexpr Visual k565{16, 16, 32, false, 0xF800, 0x07E0, 0x001F};
constexpr Visual k565MSB{16, 16, 32, true, 0xF800, 0x07E0, 0x001F};
// Bit 15 lies outside the masks and stays 0, so white is 0x7FFF rather than 0xFFFF.
constexpr Visual k555{15, 16, 16, false, 0x7C00, 0x03E0, 0x001F};
constexpr Visual k332{8, 8, 8, false, 0xE0, 0x1C, 0x03};

// Every instruction set; one the CPU lacks runs as the best it has.
const Isa kIsas[] = {Isa::Baseline, Isa::SSSE3, Isa::AVX2};

// The enum value indexes the array, so the names must stay in the order of Isa's values.
std::string isaName(Isa isa) {
  const char* names[] = {"sse2", "ssse3", "avx2"};
  std::string n = names[static_cast<int>(isa)];
  // Marks a set that falls back to a lesser one here, so a failure under this name is not blamed
  // on code that did not run.
  if (isa > BestIsa()) n += " (not on this CPU)";
  return n;
}

// The fixed seed makes a failure repeatable. The alpha bytes are random too, so a conversion that
// let alpha leak into its output would differ from the model.
RGBA randomImage(int32_t w, int32_t h, uint32_t seed) {
  RGBA img(w, h);
  std::mt19937 rng(seed);
  for (uint8_t& b : img.Pix()) b = static_cast<uint8_t>(rng());
  return img;
}

// The conversion written out pixel by pixel: the source pixel at
// (x × srcW / width, y × srcH / height), its Pixel value written as n
// bytes in the visual's byte order. Rows outside y0..y1 and pad bytes keep
// `fill`.
std::vector<uint8_t> reference(const Visual& v, const RGBA& src, int32_t w, int32_t h, int32_t y0, int32_t y1,
                               uint8_t fill) {
  const int32_t stride = v.Stride(w), n = v.BitsPerPixel / 8;
  std::vector<uint8_t> out(static_cast<size_t>(stride) * static_cast<size_t>(h), fill);
  for (int32_t y = y0; y < y1; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      // The product is taken in 64 bits and the division rounds down, so the index stays below the
      // source size: 37 columns stretched to 50 give 49 × 37 / 50 = 36 for the last one.
      const image::Color c = src.At(static_cast<int32_t>(int64_t{x} * src.Width() / w),
                                    static_cast<int32_t>(int64_t{y} * src.Height() / h));
      const uint32_t p = v.Pixel(c.R, c.G, c.B);
      for (int32_t i = 0; i < n; ++i) {
        // Byte i takes bits 8i upwards when the least significant byte comes first, and the
        // mirrored position otherwise: 0x8410 in two bytes is 10 84, or 84 10 with MSBFirst.
        out[static_cast<size_t>(y * stride + n * x + i)] =
            static_cast<uint8_t>(p >> (8 * (v.MSBFirst ? n - 1 - i : i)));
      }
    }
  }
  return out;
}

TEST(Pixfmt, StrideOpaqueFastChannelAndPixel) {
  // Rows round up to the pad: 3 pixels of 24 bits are 72 bits, which a 32-bit pad makes 96, or 12
  // bytes. The case with pad 0 gives 8 bytes for 5 one-byte pixels, as a pad of 32 would.
  const struct {
    uint8_t bpp, pad;
    int32_t width, want;
  } strides[] = {{24, 32, 3, 12}, {32, 32, 368, 1472}, {8, 8, 5, 5},  {8, 0, 5, 8},
                 {16, 32, 3, 8},  {16, 16, 3, 6},      {32, 0, 0, 0}, {24, 8, 1, 3}};
  for (const auto& c : strides) {
    Visual v;
    v.BitsPerPixel = c.bpp;
    v.ScanlinePad = c.pad;
    EXPECT_EQ(v.Stride(c.width), c.want) << int(c.bpp) << "/" << int(c.pad) << "/" << c.width;
  }

  EXPECT_EQ(kStd32.Opaque(), 0xFF000000u);
  EXPECT_EQ(kStd24.Opaque(), 0u);
  EXPECT_EQ(k30.Opaque(), 0u);
  EXPECT_TRUE(kStd24.Fast());
  EXPECT_TRUE(kStd32.Fast());
  // Each of these three breaks one condition of the common layout: byte order, masks, then bits
  // per pixel.
  EXPECT_FALSE(kStd24MSB.Fast());
  EXPECT_FALSE(kBGR32.Fast());
  EXPECT_FALSE(kPacked24.Fast());

  // The mask has 5 bits, so 128 × 31 / 255 = 15.56 rounds to 16, and 16 << 11 is 0x8000.
  // Truncating would give 0x7800.
  EXPECT_EQ(Channel(0xF800, 128), 0x8000u);
  EXPECT_EQ(Channel(0xF800, 255), 0xF800u);
  EXPECT_EQ(Channel(0xF800, 0), 0u);
  EXPECT_EQ(Channel(0, 255), 0u);
  // Masks wider than 24 bits still fill up with a full channel.
  EXPECT_EQ(Channel(0xFFFFFFFF, 255), 0xFFFFFFFFu);
  EXPECT_EQ(Channel(0xFFFFFFFF, 0), 0u);

  // Green has 6 bits: 128 × 63 / 255 = 31.6 rounds to 32, giving 0x400 between red's 0x8000 and
  // blue's 0x10.
  EXPECT_EQ(k565.Pixel(128, 128, 128), 0x8410u);
  EXPECT_EQ(k565.Pixel(255, 0, 0), 0xF800u);
  // Red and green round 2.75 up to 3, blue rounds 1.18 down to 1: 0x60 + 0x0C + 0x01.
  EXPECT_EQ(k332.Pixel(100, 100, 100), 0x6Du);
  EXPECT_EQ(k332.Pixel(255, 255, 255), 0xFFu);
  EXPECT_EQ(kStd32.Pixel(10, 20, 30), 0xFF0A141Eu);
}

// The length of want also marks where the pad bytes begin.
struct LayoutCase {
  const char* name;
  Visual v;
  image::Color c;
  std::vector<uint8_t> want;  // the bytes of one pixel
};

TEST(Pixfmt, ConvertWritesEachLayoutsBytes) {
  // The 10-10-10 case shows a channel crossing bytes: full red and blue make 0x3FF003FF, stored
  // low byte first as FF 03 F0 3F.
  const LayoutCase cases[] = {
      {"32 bits depth 24", kStd24, {10, 20, 30, 255}, {30, 20, 10, 0}},
      {"32 bits depth 32", kStd32, {10, 20, 30, 255}, {30, 20, 10, 0xFF}},
      {"32 bits depth 32, alpha not read", kStd32, {10, 20, 30, 7}, {30, 20, 10, 0xFF}},
      {"32 bits MSB first depth 24", kStd24MSB, {10, 20, 30, 255}, {0, 10, 20, 30}},
      {"32 bits MSB first depth 32", kStd32MSB, {10, 20, 30, 255}, {0xFF, 10, 20, 30}},
      {"32 bits blue high", kBGR32, {10, 20, 30, 255}, {10, 20, 30, 0}},
      {"32 bits 10-10-10", k30, {255, 0, 255, 0}, {0xFF, 0x03, 0xF0, 0x3F}},
      {"24 bits", kPacked24, {10, 20, 30, 255}, {30, 20, 10}},
      {"24 bits MSB first", kPacked24MSB, {10, 20, 30, 255}, {10, 20, 30}},
      {"565 grey", k565, {128, 128, 128, 255}, {0x10, 0x84}},
      {"565 grey MSB first", k565MSB, {128, 128, 128, 255}, {0x84, 0x10}},
      {"565 red", k565, {255, 0, 0, 0}, {0x00, 0xF8}},
      {"555 white", k555, {255, 255, 255, 0}, {0xFF, 0x7F}},
      {"332 grey", k332, {100, 100, 100, 255}, {0x6D}},
      {"332 white", k332, {255, 255, 255, 255}, {0xFF}},
  };
  for (const LayoutCase& c : cases) {
    for (Isa isa : kIsas) {
      RGBA src(1, 1);
      src.Set(0, 0, c.c);
      std::vector<uint8_t> dst(static_cast<size_t>(c.v.Stride(1)), 0xAB);
      ASSERT_FALSE(ConvertWith(isa, c.v, dst, src, 1, 1, 0, 1)) << c.name;
      const std::vector<uint8_t> got(dst.begin(), dst.begin() + static_cast<ptrdiff_t>(c.want.size()));
      EXPECT_EQ(got, c.want) << c.name << " " << isaName(isa);
      // One 565 pixel fills 2 bytes of a 4-byte row, so bytes 2 and 3 must still hold the fill.
      for (size_t i = c.want.size(); i < dst.size(); ++i) EXPECT_EQ(dst[i], 0xAB) << c.name << ": pad byte " << i;
    }
  }
}

struct PathCase {
  const char* name;
  Visual v;
  int32_t srcW, srcH, w, h, y0, y1;
};

// Every path (1:1, doubled, other integer ratios, column table, strips of
// the table, SIMD tails) against the pixel-by-pixel conversion, with rows
// outside the range and pad bytes left alone.
TEST(Pixfmt, EveryPathMatchesThePixelByPixelConversion) {
  // Odd widths leave leftovers for the SIMD tails: 37 pixels are one more than a multiple of 4 and
  // five more than a multiple of 8. Cases with y0 above 0 or y1 below h also check that skipped
  // rows keep the fill.
  const PathCase cases[] = {
      {"fast 1:1 with tails", kStd24, 37, 5, 37, 5, 0, 5},
      {"fast 1:1 depth 32, part of the rows", kStd32, 70, 9, 70, 9, 2, 7},
      {"fast doubled", kStd24, 37, 5, 74, 10, 0, 10},
      {"fast doubled depth 32, 368 to 736", kStd32, 368, 3, 736, 6, 1, 6},
      {"fast tripled", kStd32, 13, 4, 39, 12, 0, 12},
      {"fast non-integer up", kStd24, 37, 5, 50, 7, 0, 7},
      {"fast halved, 736 to 368", kStd24, 736, 6, 368, 3, 0, 3},
      {"fast table across strips", kStd32, 1000, 3, 2500, 4, 0, 4},
      {"fast taller source", kStd24, 8, 9, 8, 4, 0, 4},
      {"32 MSB 1:1", kStd32MSB, 37, 5, 37, 5, 0, 5},
      {"32 MSB table", kStd24MSB, 37, 5, 60, 3, 0, 3},
      {"10-10-10 doubled", k30, 9, 2, 18, 4, 0, 4},
      {"24 bits 1:1", kPacked24, 33, 3, 33, 3, 0, 3},
      {"24 bits MSB table across strips", kPacked24MSB, 700, 2, 1500, 3, 0, 3},
      {"565 1:1", k565, 37, 5, 37, 5, 1, 4},
      {"565 MSB doubled", k565MSB, 37, 5, 74, 10, 0, 10},
      {"555 down", k555, 50, 7, 37, 5, 0, 5},
      {"332 up", k332, 5, 3, 11, 8, 0, 8},
      {"332 pad 32", Visual{8, 8, 32, false, 0xE0, 0x1C, 0x03}, 5, 3, 5, 3, 0, 3},
  };
  // Seeds follow the position in the table, so inserting a case changes the images of those after
  // it.
  uint32_t seed = 1;
  for (const PathCase& c : cases) {
    const RGBA src = randomImage(c.srcW, c.srcH, seed++);
    const std::vector<uint8_t> want = reference(c.v, src, c.w, c.h, c.y0, c.y1, 0xAB);
    for (Isa isa : kIsas) {
      // Must be the fill passed to reference, or untouched rows and pad bytes would count as
      // differences.
      std::vector<uint8_t> dst(want.size(), 0xAB);
      ASSERT_FALSE(ConvertWith(isa, c.v, dst, src, c.w, c.h, c.y0, c.y1)) << c.name;
      // Stops at the first mismatch, or at the size when all bytes agree, so a failure prints one
      // offset instead of whole buffers. Dividing it by the stride gives the row.
      size_t bad = 0;
      while (bad < dst.size() && dst[bad] == want[bad]) ++bad;
      EXPECT_EQ(bad, dst.size()) << c.name << " " << isaName(isa) << ": first difference at byte " << bad;
    }
  }
}

TEST(Pixfmt, ResampledColumnsRepeatOrSkipSourceColumns) {
  // Grey levels that name the source column.
  RGBA narrow(368, 1), wide(736, 1);
  // Levels wrap at 256, so column 300 is stored as 44; the expected values below are cut to 8 bits
  // in the same way.
  for (int32_t x = 0; x < 368; ++x) narrow.Set(x, 0, {uint8_t(x), uint8_t(x), uint8_t(x), 255});
  for (int32_t x = 0; x < 736; ++x) wide.Set(x, 0, {uint8_t(x), uint8_t(x), uint8_t(x), 255});
  std::vector<uint8_t> up(736 * 4), down(368 * 4);
  ASSERT_FALSE(kStd24.Convert(up, narrow, 736, 1, 0, 1));
  ASSERT_FALSE(kStd24.Convert(down, wide, 368, 1, 0, 1));
  // The first byte of a pixel is enough because grey has equal channels. Output column 5 comes
  // from source column 5 × 368 / 736 = 2.
  for (int32_t x = 0; x < 736; ++x) EXPECT_EQ(up[4 * x], uint8_t(x / 2)) << x;
  for (int32_t x = 0; x < 368; ++x) EXPECT_EQ(down[4 * x], uint8_t(2 * x)) << x;
}

// Converted pixels decoded with the visual's masks give back each channel
// within the mask's precision; bits outside the masks are the opaque bits.
TEST(Pixfmt, DecodedChannelsStayWithinTheirMasksPrecision) {
  const Visual families[] = {kStd24, kStd32, kStd32MSB, kBGR32, k30, kPacked24, kPacked24MSB,
                             k565,   k565MSB, k555,     k332};
  // Source and output sizes match in this test, so pixel (x, y) decodes straight back to src.At(x,
  // y).
  const RGBA src = randomImage(64, 16, 99);
  for (const Visual& v : families) {
    const int32_t stride = v.Stride(64), n = v.BitsPerPixel / 8;
    std::vector<uint8_t> dst(static_cast<size_t>(stride) * 16);
    ASSERT_FALSE(v.Convert(dst, src, 64, 16, 0, 16));
    for (int32_t y = 0; y < 16; ++y) {
      for (int32_t x = 0; x < 64; ++x) {
        uint32_t p = 0;
        for (int32_t i = 0; i < n; ++i) {
          const uint32_t byte = dst[static_cast<size_t>(y * stride + n * x + i)];
          p |= byte << (8 * (v.MSBFirst ? n - 1 - i : i));
        }
        const image::Color c = src.At(x, y);
        const uint8_t in[3] = {c.R, c.G, c.B};
        const uint32_t masks[3] = {v.Red, v.Green, v.Bl};
        for (int ch = 0; ch < 3; ++ch) {
          // unit is the mask's lowest set bit and max its largest channel value: 0xF800 gives
          // 0x800 and 31. A zero mask would divide by zero, so every family needs three non-zero
          // masks.
          const uint64_t unit = masks[ch] & (~masks[ch] + 1), max = masks[ch] / unit;
          const uint64_t q = (p & masks[ch]) / unit;
          // |q / max − value / 255| within half a step of the mask.
          const int64_t err = static_cast<int64_t>(q * 255) - static_cast<int64_t>(in[ch] * max);
          // Half a step is 1 / (2 × max); multiplying by 2 × 255 × max leaves whole numbers. For
          // 128 in 5 bits, 16 gives 2 × |4080 − 3968| = 224 and passes, while 15 gives 286 and
          // fails.
          EXPECT_LE(2 * std::llabs(err), 255) << "depth " << int(v.Depth) << " channel " << ch << " at " << x << ","
                                              << y;
        }
        const uint32_t used = v.Red | v.Green | v.Bl;
        // Limits the opaque bits to the n bytes stored. Four bytes are handled apart because
        // shifting a 32-bit value by 32 is undefined.
        EXPECT_EQ(p & ~used, v.Opaque() & (n == 4 ? 0xFFFFFFFFu : (1u << (8 * n)) - 1)) << int(v.Depth);
      }
    }
  }
}

TEST(Pixfmt, BadInputWritesNothing) {
  const RGBA src = randomImage(4, 3, 5);
  const int32_t stride = kStd24.Stride(4);
  // The unsupported formats get 1000 bytes, so size cannot be what fails. The kStd24 rows need 3 ×
  // 16 = 48 bytes, and each breaks a single rule: 47 bytes, or a bad row range.
  const struct {
    const char* name;
    Visual v;
    size_t size;
    int32_t y0, y1;
    const char* message;
  } cases[] = {
      {"4 bits per pixel", Visual{4, 4, 32, false, 0x8, 0x4, 0x2}, 1000, 0, 3, "pixfmt: unsupported pixel format"},
      {"1 bit per pixel", Visual{1, 1, 32, false, 1, 1, 1}, 1000, 0, 3, "pixfmt: unsupported pixel format"},
      {"one byte short", kStd24, size_t(3 * stride - 1), 0, 3, "pixfmt: destination too small"},
      {"y0 negative", kStd24, size_t(3 * stride), -1, 3, "pixfmt: destination too small"},
      {"y1 past the height", kStd24, size_t(3 * stride), 0, 4, "pixfmt: destination too small"},
      {"y1 before y0", kStd24, size_t(3 * stride), 2, 1, "pixfmt: destination too small"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> dst(c.size, 0xAB);
    const Error err = c.v.Convert(dst, src, 4, 3, c.y0, c.y1);
    ASSERT_TRUE(err) << c.name;
    EXPECT_EQ(err.Message(), c.message) << c.name;
    for (uint8_t b : dst) ASSERT_EQ(b, 0xAB) << c.name;
  }
  const Visual fourBits{4, 4, 32, false, 0x8, 0x4, 0x2};
  // The empty destination is too small as well, so this also fixes the order of the checks: the
  // format error comes first.
  EXPECT_TRUE(fourBits.Convert({}, src, 4, 3, 0, 3).Is(ErrFormat));

  // An empty row range succeeds and writes nothing; so does a zero width.
  std::vector<uint8_t> dst(static_cast<size_t>(3 * stride), 0xAB);
  EXPECT_FALSE(kStd24.Convert(dst, src, 4, 3, 2, 2));
  EXPECT_FALSE(kStd24.Convert(dst, src, 0, 3, 0, 3));
  for (uint8_t b : dst) ASSERT_EQ(b, 0xAB);
  // Negative sizes and an empty source with rows to fill are refused.
  EXPECT_TRUE(kStd24.Convert(dst, src, -4, 3, 0, 3));
  // Even an empty row range does not excuse a negative height.
  EXPECT_TRUE(kStd24.Convert(dst, src, 4, -3, 0, 0));
  // Destination and row range are valid here, leaving the source as the only cause of the error.
  const Error empty = kStd24.Convert(dst, RGBA(), 4, 3, 0, 3);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty.Message(), "pixfmt: empty source image");
  for (uint8_t b : dst) ASSERT_EQ(b, 0xAB);
}

}  // namespace
}  // namespace tessel::pixfmt
