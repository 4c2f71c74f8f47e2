// The parameter changes the audio-path benchmarks put in each block, shared
// by tessel_abi_bench and tessel_abi_count so that both drive the same
// blocks.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/hostlib/parameter_changes.h"

namespace tessel::bench {

// The block's changes: change k goes to switch k % 2 (Lumavox's "Left" and
// "Right" have the IDs 0 and 1), at the middle of the
// k-th of `count` equal parts of the block when spread, else at offset 0.
// Every point flips its switch from the value it had before, across blocks
// too, so each change reaches the processor.
struct ChangePlan {
  ChangePlan(int32_t blockSize, int32_t count, bool spread = true) : count(count) {
    for (int32_t k = 0; k < count; ++k) {
      offsets.push_back(spread ? static_cast<int32_t>((2 * static_cast<int64_t>(k) + 1) * blockSize / (2 * count)) : 0);
    }
  }

  // Refills the host's input list for the next block; the storage was
  // reserved at Start, so nothing is allocated.
  void fill(host::ParameterChanges& changes) noexcept {
    changes.Clear();
    host::ParamValueQueue* queues[2] = {nullptr, nullptr};
    for (int32_t k = 0; k < count; ++k) {
      const int32_t which = k % 2;
      if (!queues[which]) queues[which] = changes.AddQueue(static_cast<vst3::ParamID>(which));
      current[which] = 1.0 - current[which];
      if (queues[which]) queues[which]->AddPoint(offsets[static_cast<size_t>(k)], current[which]);
    }
  }

  int32_t count;
  std::vector<int32_t> offsets;
  double current[2] = {1.0, 1.0};  // both switches start on
};

}  // namespace tessel::bench
