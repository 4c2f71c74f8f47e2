#include "tessel/dsp/level.h"

#include <algorithm>

namespace tessel::dsp {

double DecibelsToGain(double dB, double silence) noexcept {
  if (!(dB > silence)) return 0;
  if (dB == 0) return 1;  // pow gives 1 here too; said outright, it is the exact unity a default relies on
  return std::pow(10.0, dB / 20.0);
}

double GainToDecibels(double gain, double floor) noexcept {
  const double g = std::fabs(gain);
  if (!(g > 0)) return floor;
  return std::max(20.0 * std::log10(g), floor);
}

float Peak(std::span<const float> samples) noexcept {
  // A running maximum of the magnitudes, written as a select the compiler
  // turns into packed maxima; a NaN never wins the comparison.
  float peak = 0;
  for (const float s : samples) {
    const float m = std::fabs(s);
    peak = m > peak ? m : peak;
  }
  return peak;
}

}  // namespace tessel::dsp
