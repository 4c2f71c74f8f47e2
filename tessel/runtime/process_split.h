#pragma once

// Sample-accurate parameter changes: the host's change points collected
// into the context, and a block with changes split at their sample offsets,
// each group applied before the stretch that follows it. Every block asks
// whether the host sent changes, inline here; the rest is out of line
// (process_split.cpp) and runs only for blocks with changes.
#include <cstdint>

#include "tessel/process/context.h"
#include "tessel/runtime/component_impl.h"
#include "tessel/vst3/abi.h"
#include "tessel/vst3/host.h"

namespace tessel::runtime {

// Every point of the host's queues, into the context's change storage.
// Returns whether the block has changes (the host's points may all have
// been refused).
bool collectQueues(process::Context& ctx, vst3::IParameterChanges* changes, int32_t queues);

// Collects the host's changes; returns whether the block has any. (The
// storage was emptied with the block, so without queues it has none.)
[[gnu::always_inline]] inline bool collectParameterChanges(processState& st, vst3::IParameterChanges* changes) {
  if (!changes) return false;
  const int32_t queues = vst3::parameterChanges_getParameterCount(changes);
  return queues > 0 && collectQueues(st.ctx, changes, queues);
}

// A pending program selection, resolved against the block's changes.
void applyPendingProgram(processState& st);

// Runs a block with changes as its sub-blocks, the context's block values
// put back after the last one.
void processSampleAccurate(processState& st, vst3::IEventList* outputEvents);

}  // namespace tessel::runtime
