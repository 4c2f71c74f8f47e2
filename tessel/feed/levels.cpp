#include "tessel/feed/levels.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tessel::feed {

namespace {

// Per channel: peak, sum of squares, sample count.
constexpr size_t perChannel = 3;

struct measured {
  double peak = 0;
  double squares = 0;
};

// The largest |x| and the sum of x² of n samples, NaN samples skipped in
// both. Eight samples at a time with SSE2, which every x86-64 processor
// has, so that a meter costs the audio thread little next to the
// processing it watches: squares are summed in single precision over at
// most 2048 samples, then in double.
measured measure(const float* x, size_t n) noexcept {
  measured m;
  size_t i = 0;
#if defined(__SSE2__)
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  __m128 peak0 = _mm_setzero_ps(), peak1 = _mm_setzero_ps();
  while (i + 8 <= n) {
    __m128 sq0 = _mm_setzero_ps(), sq1 = _mm_setzero_ps();
    const size_t stretch = std::min(n, i + 2048);
    for (; i + 8 <= stretch; i += 8) {
      __m128 a = _mm_loadu_ps(x + i), b = _mm_loadu_ps(x + i + 4);
      // A NaN lane becomes 0: it raises neither the peak nor the squares.
      a = _mm_and_ps(a, _mm_cmpord_ps(a, a));
      b = _mm_and_ps(b, _mm_cmpord_ps(b, b));
      peak0 = _mm_max_ps(peak0, _mm_and_ps(a, magnitude));
      peak1 = _mm_max_ps(peak1, _mm_and_ps(b, magnitude));
      sq0 = _mm_add_ps(sq0, _mm_mul_ps(a, a));
      sq1 = _mm_add_ps(sq1, _mm_mul_ps(b, b));
    }
    alignas(16) float sums[4];
    _mm_store_ps(sums, _mm_add_ps(sq0, sq1));
    m.squares += (double(sums[0]) + double(sums[1])) + (double(sums[2]) + double(sums[3]));
  }
  alignas(16) float peaks[4];
  _mm_store_ps(peaks, _mm_max_ps(peak0, peak1));
  m.peak = std::max(std::max(peaks[0], peaks[1]), std::max(peaks[2], peaks[3]));
#endif
  for (; i < n; ++i) {
    const double v = x[i];
    // A NaN compares false and is skipped in both.
    const double a = std::fabs(v);
    if (a > m.peak) m.peak = a;
    if (a == a) m.squares += v * v;
  }
  return m;
}

std::vector<Merge> layoutFor(size_t channels) {
  std::vector<Merge> l;
  l.reserve(channels * perChannel);
  for (size_t c = 0; c < channels; ++c) l.insert(l.end(), {Merge::Max, Merge::Sum, Merge::Sum});
  return l;
}

}  // namespace

Levels::Levels(size_t channels)
    : channels_(channels), feed_(layoutFor(channels)), scratch_(channels * perChannel, 0.0) {}

void Levels::Publish(std::span<const std::span<float>> channels, size_t samples) noexcept {
  if (!feed_.HasReaders()) return;
  for (size_t c = 0; c < channels_; ++c) {
    measured m;
    size_t n = samples;
    if (c < channels.size()) {
      const std::span<float> ch = channels[c];
      n = std::min(samples, ch.size());
      m = measure(ch.data(), n);
    }
    scratch_[c * perChannel] = m.peak;
    scratch_[c * perChannel + 1] = m.squares;
    scratch_[c * perChannel + 2] = static_cast<double>(n);
  }
  feed_.Publish(scratch_);
}

LevelsReader Levels::NewReader() const {
  LevelsReader r;
  r.levels_.assign(channels_, Level{});
  r.reader_ = feed_.NewReader();
  return r;
}

LevelsReading LevelsReader::Read() noexcept {
  if (!reader_.Connected()) return {};
  const Reading got = reader_.Read();
  for (size_t c = 0; c < levels_.size(); ++c) {
    const double peak = got.Values[c * perChannel];
    const double squares = got.Values[c * perChannel + 1];
    const double count = got.Values[c * perChannel + 2];
    levels_[c].Peak = peak > 0 ? peak : 0;
    levels_[c].RMS = count > 0 ? std::sqrt(squares / count) : 0;
  }
  return {got.Blocks, levels_};
}

}  // namespace tessel::feed
