#pragma once

// Levels: decibels and linear gain, and the peak of a stretch of samples.
// Audio-safe: no allocation, no lock, no system call.

#include <cmath>
#include <span>

namespace tessel::dsp {

// How near 0 dB a level is exactly unity in DecibelsToGain.
inline constexpr double unityWithinDecibels = 1e-5;

// The linear gain of a level in decibels, 10^(dB/20): exactly 1 within
// unityWithinDecibels of 0 dB (where a 0 dB default sent back in single
// precision lands), and exactly 0 (silence) at or below `silence` and for
// NaN.
double DecibelsToGain(double dB, double silence = -HUGE_VAL) noexcept;

// The level in decibels of a linear gain, 20 log10 |gain|, never below
// `floor`; a gain of 0 (or NaN) is `floor` (-infinity without one).
double GainToDecibels(double gain, double floor = -HUGE_VAL) noexcept;

// The largest magnitude among the samples (0 for none); NaN samples are
// passed over.
float Peak(std::span<const float> samples) noexcept;

}  // namespace tessel::dsp
