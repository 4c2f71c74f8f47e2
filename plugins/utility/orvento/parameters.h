#pragma once

#include <cstdint>
#include <memory>

#include "tessel/param/parameter.h"

namespace orvento {

// Parameter IDs. Hosts store automation and saved projects by them: they
// never change.
inline constexpr uint32_t kGain = 0;
inline constexpr uint32_t kWidth = 1;
inline constexpr uint32_t kBalance = 2;
inline constexpr uint32_t kInvertL = 3;
inline constexpr uint32_t kInvertR = 4;
inline constexpr uint32_t kSwap = 5;
inline constexpr uint32_t kMono = 6;
inline constexpr uint32_t kBypass = 7;
// The factory programs' program-change parameter, which the framework makes.
inline constexpr uint32_t kProgram = 8;

// Gain's range in decibels; its bottom is silence.
inline constexpr double kGainMin = -60;
inline constexpr double kGainMax = 24;

// The product's parameters, the registry's own objects.
struct parameters {
  std::shared_ptr<tessel::param::Parameter> gain;     // -60 .. +24 dB, 0 dB
  std::shared_ptr<tessel::param::Parameter> width;    // 0 .. 200 %, 100 %
  std::shared_ptr<tessel::param::Parameter> balance;  // -100 (left) .. 100 (right), 0
  std::shared_ptr<tessel::param::Parameter> invertL;
  std::shared_ptr<tessel::param::Parameter> invertR;
  std::shared_ptr<tessel::param::Parameter> swap;
  std::shared_ptr<tessel::param::Parameter> mono;
  std::shared_ptr<tessel::param::Parameter> bypass;  // the host's bypass switch
};

// The parameters at their defaults.
parameters newParameters();

}  // namespace orvento
