#pragma once

// Reads of the host's fields on the audio path.
#include <emmintrin.h>

namespace tessel::runtime {

// Two 8-byte values of the host's into one register, each read on its own:
// the host has just written them with stores of their own size, and a
// 16-byte load across two such stores waits for both to reach the cache
// instead of taking them from the store buffer.
inline __m128i loadHalves(const void* lo, const void* hi) noexcept {
  return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(_mm_loadl_epi64(static_cast<const __m128i*>(lo))),
                                       static_cast<const double*>(hi)));
}

}  // namespace tessel::runtime
