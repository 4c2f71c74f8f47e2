#pragma once

// The block's bus mapping: the host's audio buffers mapped into the
// block's channels and bus views without copying, and the kept mappings
// that let a block which passes what the last one did skip the mapping.
// The test for a kept mapping runs on every block and is inline here; the
// mapping itself is out of line (process_buses.cpp).
#include <cstddef>
#include <span>

#include <emmintrin.h>

#include "tessel/process/context.h"
#include "tessel/runtime/component_impl.h"
#include "tessel/runtime/process_loads.h"
#include "tessel/vst3/abi.h"

namespace tessel::runtime {

// Maps each direction on its own, keeping what it can, and notes the
// layout for the next block's test. A function of its own, which the usual
// block does not call.
void mapEachDirection(processState& st, const vst3::ProcessData& data, size_t n) noexcept;

// Whether the block keeps both directions' mappings as they stand: the
// same length, bus counts and bus arrays as the last block, and on each
// side the stereo bus's channel array and channel pointers the mapping was
// made from (both pointers of a side compared at once), the bus still
// active. The bus arrays are read only once they are known to be the kept
// ones. The host's fields are read one by one, at the width it writes them
// (see loadHalves).
[[gnu::always_inline]] inline bool keepsBoth(const processState& st, const vst3::ProcessData& data) noexcept {
  const keptLayout& k = st.kept;
  if (data.numSamples != k.numSamples || data.numInputs != k.numInputs || data.numOutputs != k.numOutputs ||
      data.inputs != k.buses[0] || data.outputs != k.buses[1]) [[unlikely]] {
    return false;
  }
  const vst3::AudioBusBuffers* const in = data.inputs;
  const vst3::AudioBusBuffers* const out = data.outputs;
  if (in->numChannels != 2 || out->numChannels != 2) [[unlikely]] return false;
  float* const* const ip = in->channelBuffers32;
  float* const* const op = out->channelBuffers32;
  if (ip != st.keptIn.channels || op != st.keptOut.channels) [[unlikely]] return false;
  // Both channel pointers of each side, against the kept left and right.
  const __m128i l = _mm_cmpeq_epi32(loadHalves(ip, ip + 1),
                                    _mm_load_si128(reinterpret_cast<const __m128i*>(&st.keptIn.left)));
  const __m128i r = _mm_cmpeq_epi32(loadHalves(op, op + 1),
                                    _mm_load_si128(reinterpret_cast<const __m128i*>(&st.keptOut.left)));
  if (_mm_movemask_epi8(_mm_and_si128(l, r)) != 0xffff) [[unlikely]] return false;
  return st.keptIn.active->load(std::memory_order_acquire) && st.keptOut.active->load(std::memory_order_acquire);
}

// Maps the host's buffers of both directions into the block's channels and
// bus views, and points the context's lists at them. (The multi-bus view's
// lists point at the block's bus views from setup on; a split block puts
// them back when it ends.)
[[gnu::always_inline]] inline void mapAudioBuffers(processState& st, const vst3::ProcessData& data,
                                                   size_t n) noexcept {
  // One stereo bus each way, as the last block passed it: both mappings
  // stand as they are. Only a stereo bus mapped whole is ever kept.
  if (keepsBoth(st, data)) [[likely]] {
    st.ctx.Input = st.keptIn.list;
    st.ctx.Output = st.keptOut.list;
    return;
  }
  mapEachDirection(st, data, n);
}

// Points the multi-bus view's lists back at the block's bus views.
inline void restoreBusViews(processState& st) noexcept {
  st.multi->InputBuses = std::span<const process::BusBuffers>(st.in.views, st.in.buses);
  st.multi->OutputBuses = std::span<const process::BusBuffers>(st.out.views, st.out.buses);
}

}  // namespace tessel::runtime
