#pragma once

// The block's transport record, filled from the host's process context.
// Every block fills it, so the filling is inline here and only the plan for
// a new state word is made out of line (process_transport.cpp).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <emmintrin.h>

#include "tessel/process/context.h"
#include "tessel/runtime/component_impl.h"
#include "tessel/runtime/process_loads.h"
#include "tessel/vst3/abi.h"

namespace tessel::runtime {

// Makes the plan for a state word, in place (a plan returned by value
// would go through the caller's stack).
[[gnu::cold]] void planTransport(transportPlan& plan, uint32_t state) noexcept;

// Copies the pair of fields at `from` in the host's context to `to` in the
// record, masked.
inline void maskedPair(process::TransportInfo& t, size_t to, const vst3::ProcessContext& pc, size_t from,
                       const uint64_t* mask) noexcept {
  const char* const at = reinterpret_cast<const char*>(&pc) + from;
  const __m128i v = loadHalves(at, at + 8);
  const __m128i m = _mm_load_si128(reinterpret_cast<const __m128i*>(mask));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(reinterpret_cast<char*>(&t) + to), _mm_and_si128(v, m));
}

// Fills the transport record from the host's context without a branch, in
// pairs of fields that lie side by side both in the host's context and in
// the record (process_transport.cpp asserts the layout): a value whose
// validity bit is clear is and-ed with a zero mask, and the flags are
// stored as words of bytes. The masks and the flags come from the state's
// transport plan. Every field is written once (a cleared record first
// would write it twice).
[[gnu::always_inline]] inline void updateTransport(process::TransportInfo& t, const vst3::ProcessContext* pc,
                                                   transportPlan& plan) noexcept {
  using PC = vst3::ProcessContext;
  using TI = process::TransportInfo;
  if (!pc) [[unlikely]] {
    t = TI{};
    return;
  }
  const uint32_t s = pc->state;
  if (s != plan.state) [[unlikely]] planTransport(plan, s);
  std::memcpy(reinterpret_cast<char*>(&t) + offsetof(TI, IsPlaying), &plan.flags, sizeof plan.flags);
  maskedPair(t, offsetof(TI, Tempo), *pc, offsetof(PC, tempo), plan.tempo);
  maskedPair(t, offsetof(TI, ProjectTimeMusic), *pc, offsetof(PC, projectTimeMusic), plan.music);
  maskedPair(t, offsetof(TI, CycleStartMusic), *pc, offsetof(PC, cycleStartMusic), plan.cycle);
  // The two sample positions, which the record holds side by side and the
  // context does not (the system time lies between them): gathered into one
  // register, masked and stored together.
  const __m128i samples = loadHalves(&pc->projectTimeSamples, &pc->continousTimeSamples);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&t.ProjectTimeSamples),
                   _mm_and_si128(samples, _mm_load_si128(reinterpret_cast<const __m128i*>(plan.samples))));
  t.SamplesToNextClock = pc->samplesToNextClock & static_cast<int32_t>(plan.clock);
  std::memcpy(reinterpret_cast<char*>(&t) + offsetof(TI, HasTempo), &plan.has, sizeof plan.has);
}

}  // namespace tessel::runtime
