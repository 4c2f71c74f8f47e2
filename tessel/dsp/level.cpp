#include "tessel/dsp/level.h"

#include <algorithm>

namespace tessel::dsp {

double DecibelsToGain(double dB, double silence) noexcept {
  if (!(dB > silence)) return 0;
  // Unity exactly within a hundred-thousandth of a decibel of 0 (a gain
  // within 1.2e-6 of 1, far below hearing): hosts that keep normalised
  // values in single precision (Ardour's automation and its saved
  // sessions) send a 0 dB default back a few millionths of a decibel off,
  // and a default must still pass the input bit for bit.
  if (std::fabs(dB) < unityWithinDecibels) return 1;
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
