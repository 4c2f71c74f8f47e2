#pragma once

// The instruction sets conversion can use, for tests and benchmarks that
// measure each path on one machine. Visual::Convert picks the best one the
// CPU offers; nothing here is needed to use it.

#include <cstdint>
#include <span>

#include "tessel/core/error.h"
#include "tessel/ui/image/image.h"
#include "tessel/ui/pixfmt/pixfmt.h"

namespace tessel::pixfmt {

// In increasing order; asking for one the CPU lacks gets the best it has.
enum class Isa {
  Baseline,  // SSE2, on every x86-64 CPU
  SSSE3,
  AVX2,
};

// The best instruction set this CPU (and its operating system) runs.
Isa BestIsa() noexcept;

// Visual::Convert with at most the given instruction set.
Error ConvertWith(Isa isa, const Visual& v, std::span<uint8_t> dst, const image::RGBA& src, int32_t width,
                  int32_t height, int32_t y0, int32_t y1);

}  // namespace tessel::pixfmt
