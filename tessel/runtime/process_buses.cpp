// The block's bus mapping, for a block that does not keep the last one's:
// each direction's host buses paired with the configured ones, and the
// mapping kept for the next block when it is one stereo bus mapped whole.
#include "tessel/runtime/process_buses.h"

#include <algorithm>
#include <cstdint>

namespace tessel::runtime {
namespace {

// Pairs the host's buses of one direction with the configured ones and
// maps the channels of each bus that matches whole (active, the same
// channel count, a pointer for every channel) into the direction's slots;
// every bus view is rewritten, the unmapped ones empty. Returns the number
// of channels mapped.
[[gnu::always_inline]] inline uint32_t mapChannels(directionPlan& d, keptMapping& kept,
                                                   const vst3::AudioBusBuffers* host, int32_t hostCount,
                                                   size_t n) noexcept {
  float* const* ptrs;
  if (kept.active) {
    // One stereo bus, in straight-line code.
    uint32_t mapped = 0;
    kept.host = &nothingKept;
    if (hostCount > 0 && host && host->numChannels == 2 && (ptrs = host->channelBuffers32) &&
        kept.active->load(std::memory_order_acquire)) {
      float* const left = ptrs[0];
      float* const right = ptrs[1];
      if (left && right) {  // a bus is mapped whole or not at all
        d.slots[0] = process::Channel(left, n);
        d.slots[1] = process::Channel(right, n);
        mapped = 2;
        kept.host = host;
        kept.count = hostCount;
        kept.channels = ptrs;
        kept.left = left;
        kept.right = right;
      }
    }
    d.views[0].Channels = process::ChannelList(d.slots, mapped);
    return mapped;
  }
  const size_t pairs = host && hostCount > 0 ? std::min<size_t>(static_cast<size_t>(hostCount), d.buses) : 0;
  uint32_t used = 0;
  for (size_t i = 0; i < d.buses; ++i) {
    process::ChannelList mapped;
    if (i < pairs) {
      const int32_t count = d.plan[i].channels;
      float* const* ptrs = host[i].channelBuffers32;
      if (host[i].numChannels == count && ptrs && d.plan[i].active->load(std::memory_order_acquire)) {
        process::Channel* at = d.slots + used;
        int32_t c = 0;
        for (; c < count && ptrs[c]; ++c) at[c] = process::Channel(ptrs[c], n);
        if (c == count) {  // a bus is mapped whole or not at all
          mapped = process::ChannelList(at, static_cast<size_t>(count));
          used += static_cast<uint32_t>(count);
        }
      }
    }
    d.views[i].Channels = mapped;
  }
  return used;
}

// Maps one direction and points the context's list for it (Input or
// Output) at what was mapped.
[[gnu::always_inline]] inline void mapDirection(directionPlan& d, keptMapping& kept, const vst3::AudioBusBuffers* host,
                                                int32_t hostCount, size_t n, bool sameLength,
                                                process::ChannelList& list) noexcept {
  // One stereo bus, the usual layout: when the host passes what the last
  // block mapped (the same bus array, channel array and channel pointers,
  // the same length, which the caller compares once for both directions)
  // and the bus is still active, the mapping stands as it is. Only a stereo
  // bus mapped whole is ever kept.
  float* const* ptrs;
  if (__builtin_expect(host == kept.host && hostCount == kept.count && host->numChannels == 2 &&
                           (ptrs = host->channelBuffers32) == kept.channels && ptrs[0] == kept.left &&
                           ptrs[1] == kept.right && sameLength && kept.active->load(std::memory_order_acquire),
                       1)) {
    list = kept.list;
    return;
  }
  list = process::ChannelList(d.slots, mapChannels(d, kept, host, hostCount, n));
}

}  // namespace

[[gnu::noinline]] void mapEachDirection(processState& st, const vst3::ProcessData& data, size_t n) noexcept {
  // Every mapping made or kept in a block is made for its length, so what
  // is kept was made for the last block's (the length of the count it
  // noted).
  const bool sameLength = n == static_cast<size_t>(std::max<int32_t>(st.kept.numSamples, 0));
  mapDirection(st.in, st.keptIn, data.inputs, data.numInputs, n, sameLength, st.ctx.Input);
  mapDirection(st.out, st.keptOut, data.outputs, data.numOutputs, n, sameLength, st.ctx.Output);
  st.kept.numSamples = data.numSamples;
  st.kept.numInputs = data.numInputs;
  st.kept.numOutputs = data.numOutputs;
  st.kept.buses[0] = st.keptIn.host;
  st.kept.buses[1] = st.keptOut.host;
}

}  // namespace tessel::runtime
