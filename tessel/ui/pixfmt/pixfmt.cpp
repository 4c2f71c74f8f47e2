#include "tessel/ui/pixfmt/pixfmt.h"

#include "tessel/ui/pixfmt/isa.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

// Conversion runs for every frame an editor presents, so the common server
// layout (32 bits, least significant byte first, 8-bit masks) is close to a
// plain copy: SSE2 (the x86-64 baseline) swaps red and blue of four pixels
// at a time, and byte-shuffle variants are chosen at run time on CPUs that
// have SSSE3 or AVX2. Resampling by exactly two (a 2× backing scale) duplicates pixels in
// registers; any other ratio goes through a column table. Destination rows
// that sample the same source row as the row above are copies of it.
//
// Nothing is allocated: the column table is built in strips of a fixed
// buffer on the stack, and the general path's channel tables live on the
// stack as well.

namespace tessel::pixfmt {
namespace {

int64_t stride64(uint8_t bitsPerPixel, uint8_t scanlinePad, int64_t width) noexcept {
  if (width <= 0) return 0;
  const int64_t pad = scanlinePad != 0 ? scanlinePad : 32;
  const int64_t bits = width * bitsPerPixel;
  return pad * ((bits + pad - 1) / pad) / 8;
}

inline uint32_t load32(const uint8_t* p) noexcept {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

inline void store32(uint8_t* p, uint32_t v) noexcept { std::memcpy(p, &v, 4); }

// One RGBA pixel (as a little-endian word) in the fast layout: blue, green,
// red, then the opaque byte.
inline uint32_t swapRB(uint32_t p, uint32_t opaque) noexcept {
  return ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu) | opaque;
}

// Source columns x..sw of a doubled row, one pixel at a time: the tail the
// vector loops of every doubling kernel leave.
inline void doubleColumns(uint8_t* d, const uint8_t* s, int32_t x, int32_t sw, uint32_t opaque) noexcept {
  for (; x < sw; ++x) {
    const uint32_t p = swapRB(load32(s + 4 * x), opaque);
    store32(d + 8 * x, p);
    store32(d + 8 * x + 4, p);
  }
}

// Four pixels at once: swapping the 16-bit halves of each word brings blue
// to byte 0 and red to byte 2; green stays in byte 1; the opaque byte
// replaces alpha.
inline __m128i swapRB4(__m128i p, __m128i rbMask, __m128i gMask, __m128i opaque) noexcept {
  const __m128i rot = _mm_shufflehi_epi16(_mm_shufflelo_epi16(p, 0xB1), 0xB1);
  return _mm_or_si128(_mm_or_si128(_mm_and_si128(rot, rbMask), _mm_and_si128(p, gMask)), opaque);
}

void fastSame(uint8_t* d, const uint8_t* s, int32_t w, uint32_t opaque) noexcept {
  const __m128i rb = _mm_set1_epi32(0x00FF00FF), g = _mm_set1_epi32(0x0000FF00);
  const __m128i o = _mm_set1_epi32(static_cast<int>(opaque));
  int32_t x = 0;
  for (; x + 16 <= w; x += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x + 32));
    const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x + 48));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * x), swapRB4(a, rb, g, o));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * x + 16), swapRB4(b, rb, g, o));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * x + 32), swapRB4(c, rb, g, o));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * x + 48), swapRB4(e, rb, g, o));
  }
  for (; x + 4 <= w; x += 4) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * x), swapRB4(a, rb, g, o));
  }
  for (; x < w; ++x) store32(d + 4 * x, swapRB(load32(s + 4 * x), opaque));
}

// Destination width twice the source width: every source column twice.
void fastDouble(uint8_t* d, const uint8_t* s, int32_t w, uint32_t opaque) noexcept {
  const __m128i rb = _mm_set1_epi32(0x00FF00FF), g = _mm_set1_epi32(0x0000FF00);
  const __m128i o = _mm_set1_epi32(static_cast<int>(opaque));
  const int32_t sw = w / 2;
  int32_t x = 0;
  for (; x + 8 <= sw; x += 8) {
    const __m128i a = swapRB4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x)), rb, g, o);
    const __m128i b = swapRB4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x + 16)), rb, g, o);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8 * x), _mm_unpacklo_epi32(a, a));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8 * x + 16), _mm_unpackhi_epi32(a, a));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8 * x + 32), _mm_unpacklo_epi32(b, b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8 * x + 48), _mm_unpackhi_epi32(b, b));
  }
  doubleColumns(d, s, x, sw, opaque);
}

// Destination width k times the source width, k > 2.
void fastRepeat(uint8_t* d, const uint8_t* s, int32_t w, int32_t k, uint32_t opaque) noexcept {
  const int32_t sw = w / k;
  for (int32_t x = 0; x < sw; ++x) {
    const uint32_t p = swapRB(load32(s + 4 * x), opaque);
    for (int32_t i = 0; i < k; ++i) store32(d + 4 * (x * k + i), p);
  }
}

void fastTable(uint8_t* d, const uint8_t* s, const int32_t* table, int32_t n, uint32_t opaque) noexcept {
  for (int32_t x = 0; x < n; ++x) store32(d + 4 * x, swapRB(load32(s + 4 * table[x]), opaque));
}

// fastSame and fastDouble with a byte shuffle, for CPUs with SSSE3
// (checked at run time): 16 bytes at a time.
__attribute__((target("ssse3"))) void fastSameSSSE3(uint8_t* d, const uint8_t* s, int32_t w, uint32_t opaque) {
  const __m128i shuf = _mm_setr_epi8(2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1);
  const __m128i o = _mm_set1_epi32(static_cast<int>(opaque));
  int32_t x = 0;
  for (; x + 16 <= w; x += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x + 32));
    const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x + 48));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * x), _mm_or_si128(_mm_shuffle_epi8(a, shuf), o));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * x + 16), _mm_or_si128(_mm_shuffle_epi8(b, shuf), o));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * x + 32), _mm_or_si128(_mm_shuffle_epi8(c, shuf), o));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * x + 48), _mm_or_si128(_mm_shuffle_epi8(e, shuf), o));
  }
  for (; x + 4 <= w; x += 4) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * x), _mm_or_si128(_mm_shuffle_epi8(a, shuf), o));
  }
  for (; x < w; ++x) store32(d + 4 * x, swapRB(load32(s + 4 * x), opaque));
}

__attribute__((target("ssse3"))) void fastDoubleSSSE3(uint8_t* d, const uint8_t* s, int32_t w, uint32_t opaque) {
  // Pixels 0 0 1 1 and 2 2 3 3 of four source pixels, in the fast layout.
  const __m128i lo = _mm_setr_epi8(2, 1, 0, -1, 2, 1, 0, -1, 6, 5, 4, -1, 6, 5, 4, -1);
  const __m128i hi = _mm_setr_epi8(10, 9, 8, -1, 10, 9, 8, -1, 14, 13, 12, -1, 14, 13, 12, -1);
  const __m128i o = _mm_set1_epi32(static_cast<int>(opaque));
  const int32_t sw = w / 2;
  int32_t x = 0;
  for (; x + 8 <= sw; x += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8 * x), _mm_or_si128(_mm_shuffle_epi8(a, lo), o));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8 * x + 16), _mm_or_si128(_mm_shuffle_epi8(a, hi), o));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8 * x + 32), _mm_or_si128(_mm_shuffle_epi8(b, lo), o));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8 * x + 48), _mm_or_si128(_mm_shuffle_epi8(b, hi), o));
  }
  doubleColumns(d, s, x, sw, opaque);
}

// The same, 32 bytes at a time, for CPUs with AVX2 (checked at run time).
__attribute__((target("avx2"))) void fastSameAVX2(uint8_t* d, const uint8_t* s, int32_t w, uint32_t opaque) {
  const __m256i shuf = _mm256_setr_epi8(2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1,  //
                                        2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1);
  const __m256i o = _mm256_set1_epi32(static_cast<int>(opaque));
  int32_t x = 0;
  for (; x + 32 <= w; x += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * x));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * x + 32));
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * x + 64));
    const __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * x + 96));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * x), _mm256_or_si256(_mm256_shuffle_epi8(a, shuf), o));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * x + 32), _mm256_or_si256(_mm256_shuffle_epi8(b, shuf), o));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * x + 64), _mm256_or_si256(_mm256_shuffle_epi8(c, shuf), o));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * x + 96), _mm256_or_si256(_mm256_shuffle_epi8(e, shuf), o));
  }
  for (; x + 8 <= w; x += 8) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * x));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * x), _mm256_or_si256(_mm256_shuffle_epi8(a, shuf), o));
  }
  for (; x < w; ++x) store32(d + 4 * x, swapRB(load32(s + 4 * x), opaque));
}

__attribute__((target("avx2"))) void fastDoubleAVX2(uint8_t* d, const uint8_t* s, int32_t w, uint32_t opaque) {
  // Each 16-byte source lane holds four pixels; the two byte shuffles make
  // pixels 0 0 1 1 and 2 2 3 3 of each lane, in the fast layout.
  const __m256i lo = _mm256_setr_epi8(2, 1, 0, -1, 2, 1, 0, -1, 6, 5, 4, -1, 6, 5, 4, -1,  //
                                      2, 1, 0, -1, 2, 1, 0, -1, 6, 5, 4, -1, 6, 5, 4, -1);
  const __m256i hi = _mm256_setr_epi8(10, 9, 8, -1, 10, 9, 8, -1, 14, 13, 12, -1, 14, 13, 12, -1,  //
                                      10, 9, 8, -1, 10, 9, 8, -1, 14, 13, 12, -1, 14, 13, 12, -1);
  const __m256i o = _mm256_set1_epi32(static_cast<int>(opaque));
  const int32_t sw = w / 2;
  int32_t x = 0;
  for (; x + 8 <= sw; x += 8) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * x));
    const __m256i l = _mm256_or_si256(_mm256_shuffle_epi8(a, lo), o);  // px 0011 | 4455
    const __m256i h = _mm256_or_si256(_mm256_shuffle_epi8(a, hi), o);  // px 2233 | 6677
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 8 * x), _mm256_permute2x128_si256(l, h, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 8 * x + 32), _mm256_permute2x128_si256(l, h, 0x31));
  }
  doubleColumns(d, s, x, sw, opaque);
}

using FastRowFn = void (*)(uint8_t*, const uint8_t*, int32_t, uint32_t);

struct FastKernels {
  FastRowFn same;
  FastRowFn twice;
};

FastKernels fastKernels(Isa isa) noexcept {
  switch (isa) {
    case Isa::AVX2: return {&fastSameAVX2, &fastDoubleAVX2};
    case Isa::SSSE3: return {&fastSameSSSE3, &fastDoubleSSSE3};
    default: return {&fastSame, &fastDouble};
  }
}

// The channel values of the general path, looked up per byte.
struct Lut {
  uint32_t r[256];
  uint32_t g[256];
  uint32_t b[256];
  uint32_t opaque;

  explicit Lut(const Visual& v) noexcept : opaque(v.Opaque()) {
    for (int i = 0; i < 256; ++i) {
      r[i] = Channel(v.Red, static_cast<uint8_t>(i));
      g[i] = Channel(v.Green, static_cast<uint8_t>(i));
      b[i] = Channel(v.Bl, static_cast<uint8_t>(i));
    }
  }
  uint32_t pixel(const uint8_t* s) const noexcept { return opaque | r[s[0]] | g[s[1]] | b[s[2]]; }
};

template <int N, bool MSB>
inline void put(uint8_t* d, uint32_t p) noexcept {
  for (int i = 0; i < N; ++i) d[i] = static_cast<uint8_t>(p >> (8 * (MSB ? N - 1 - i : i)));
}

template <>
inline void put<2, false>(uint8_t* d, uint32_t p) noexcept {
  const uint16_t v = static_cast<uint16_t>(p);
  std::memcpy(d, &v, 2);
}

template <>
inline void put<4, false>(uint8_t* d, uint32_t p) noexcept {
  store32(d, p);
}

template <>
inline void put<4, true>(uint8_t* d, uint32_t p) noexcept {
  store32(d, __builtin_bswap32(p));
}

// One row of the general path; table null means the columns map 1:1.
template <int N, bool MSB>
void generalRow(uint8_t* d, const uint8_t* s, const int32_t* table, int32_t n, const Lut& lut) noexcept {
  if (table == nullptr) {
    for (int32_t x = 0; x < n; ++x) put<N, MSB>(d + N * x, lut.pixel(s + 4 * x));
  } else {
    for (int32_t x = 0; x < n; ++x) put<N, MSB>(d + N * x, lut.pixel(s + 4 * table[x]));
  }
}

using GeneralRowFn = void (*)(uint8_t*, const uint8_t*, const int32_t*, int32_t, const Lut&) noexcept;

GeneralRowFn generalRowFor(int n, bool msb) noexcept {
  switch (n) {
    case 1: return &generalRow<1, false>;
    case 2: return msb ? &generalRow<2, true> : &generalRow<2, false>;
    case 3: return msb ? &generalRow<3, true> : &generalRow<3, false>;
    default: return msb ? &generalRow<4, true> : &generalRow<4, false>;
  }
}

// Columns per strip of the column table (4 KiB on the stack).
constexpr int32_t kStrip = 1024;

}  // namespace

Isa BestIsa() noexcept {
  // __builtin_cpu_supports also asks whether the operating system saves
  // the wider registers.
  static const Isa best = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return Isa::AVX2;
    if (__builtin_cpu_supports("ssse3")) return Isa::SSSE3;
    return Isa::Baseline;
  }();
  return best;
}

int32_t Visual::Stride(int32_t width) const noexcept {
  const int64_t s = stride64(BitsPerPixel, ScanlinePad, width);
  return s > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(s);
}

uint32_t Visual::Opaque() const noexcept { return Depth == 32 ? ~(Red | Green | Bl) : 0; }

bool Visual::Fast() const noexcept {
  return BitsPerPixel == 32 && !MSBFirst && Red == 0xFF0000 && Green == 0xFF00 && Bl == 0xFF;
}

uint32_t Channel(uint32_t mask, uint8_t value) noexcept {
  if (mask == 0) return 0;
  // 64-bit products: a mask wider than 24 bits would overflow 32 bits and
  // a full channel would no longer fill it.
  const uint64_t unit = mask & (~mask + 1);
  const uint64_t max = mask / unit;
  return static_cast<uint32_t>(((max * value + 127) / 255) * unit);
}

uint32_t Visual::Pixel(uint8_t r, uint8_t g, uint8_t b) const noexcept {
  return Opaque() | Channel(Red, r) | Channel(Green, g) | Channel(Bl, b);
}

Error Visual::Convert(std::span<uint8_t> dst, const image::RGBA& src, int32_t width, int32_t height, int32_t y0,
                      int32_t y1) const {
  return ConvertWith(BestIsa(), *this, dst, src, width, height, y0, y1);
}

Error ConvertWith(Isa isa, const Visual& v, std::span<uint8_t> dst, const image::RGBA& src, int32_t width,
                  int32_t height, int32_t y0, int32_t y1) {
  const uint8_t bpp = v.BitsPerPixel;
  if (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return ErrFormat;
  const int64_t stride = stride64(bpp, v.ScanlinePad, width);
  if (width < 0 || height < 0 || static_cast<int64_t>(dst.size()) < static_cast<int64_t>(height) * stride ||
      y0 < 0 || y1 > height || y1 < y0) {
    return Error::New("pixfmt: destination too small");
  }
  if (y0 == y1 || width == 0) return {};
  if (src.Empty()) return Error::New("pixfmt: empty source image");

  const int32_t srcW = src.Width(), srcH = src.Height();
  const int32_t n = bpp / 8;
  const FastKernels kernels = fastKernels(std::min(isa, BestIsa()));
  const bool fast = v.Fast();
  // On the fast layout this is 0xFF000000 at depth 32 and 0 otherwise.
  const uint32_t opaque = v.Opaque();

  // Runs rowFn(dst row, src row) for the rows y0..y1 of one strip of
  // `bytes` bytes starting at byte `offset` of each row; a row that samples
  // the same source row as the one above it copies that row instead.
  auto eachRow = [&](int64_t offset, int64_t bytes, auto&& rowFn) {
    int64_t prev = -1;
    for (int32_t y = y0; y < y1; ++y) {
      const int64_t sy = srcH == height ? y : static_cast<int64_t>(y) * srcH / height;
      uint8_t* d = dst.data() + static_cast<int64_t>(y) * stride + offset;
      if (sy == prev) {
        std::memcpy(d, d - stride, static_cast<size_t>(bytes));
      } else {
        rowFn(d, src.Row(static_cast<int32_t>(sy)));
      }
      prev = sy;
    }
  };

  if (fast && width == srcW) {
    eachRow(0, 4 * int64_t{width}, [&](uint8_t* d, const uint8_t* s) { kernels.same(d, s, width, opaque); });
    return {};
  }
  if (fast && width % srcW == 0) {
    const int32_t k = width / srcW;
    if (k == 2) {
      eachRow(0, 4 * int64_t{width}, [&](uint8_t* d, const uint8_t* s) { kernels.twice(d, s, width, opaque); });
    } else {
      eachRow(0, 4 * int64_t{width}, [&](uint8_t* d, const uint8_t* s) { fastRepeat(d, s, width, k, opaque); });
    }
    return {};
  }

  const GeneralRowFn general = fast ? nullptr : generalRowFor(n, v.MSBFirst);
  // The channel tables are only needed off the fast path.
  std::optional<Lut> lut;
  if (!fast) lut.emplace(v);

  if (width == srcW) {
    eachRow(0, int64_t{n} * width, [&](uint8_t* d, const uint8_t* s) { general(d, s, nullptr, width, *lut); });
    return {};
  }

  // Source column of each destination column, x × srcW / width, built one
  // strip at a time by stepping the quotient and remainder.
  int32_t table[kStrip];
  const int64_t step = srcW / width, stepRem = srcW % width;
  int64_t sx = 0, rem = 0;
  for (int32_t x0 = 0; x0 < width; x0 += kStrip) {
    const int32_t count = std::min(kStrip, width - x0);
    for (int32_t i = 0; i < count; ++i) {
      table[i] = static_cast<int32_t>(sx);
      sx += step;
      rem += stepRem;
      if (rem >= width) {
        rem -= width;
        ++sx;
      }
    }
    const int64_t offset = int64_t{n} * x0, bytes = int64_t{n} * count;
    if (fast) {
      eachRow(offset, bytes, [&](uint8_t* d, const uint8_t* s) { fastTable(d, s, table, count, opaque); });
    } else {
      eachRow(offset, bytes, [&](uint8_t* d, const uint8_t* s) { general(d, s, table, count, *lut); });
    }
  }
  return {};
}

}  // namespace tessel::pixfmt
