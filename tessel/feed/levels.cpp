#include "tessel/feed/levels.h"

#include <algorithm>
#include <cmath>

namespace tessel::feed {

namespace {

// Per channel: peak, sum of squares, sample count.
constexpr size_t perChannel = 3;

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
    double peak = 0, squares = 0;
    size_t n = samples;
    if (c < channels.size()) {
      const std::span<float> ch = channels[c];
      n = std::min(samples, ch.size());
      for (size_t i = 0; i < n; ++i) {
        const double x = ch[i];
        // A NaN compares false and is skipped in both.
        const double a = std::fabs(x);
        if (a > peak) peak = a;
        if (a == a) squares += x * x;
      }
    }
    scratch_[c * perChannel] = peak;
    scratch_[c * perChannel + 1] = squares;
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
