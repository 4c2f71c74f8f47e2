// The audio entry point and one process call: the call checked, the block
// prepared, its transport, buses, events and changes taken from the host
// (process_transport.h, process_buses.h, process_events.h, process_split.h)
// and the product's routine run; a fault in the call answered here too.
// Everything here runs on the host's audio thread and allocates nothing in
// steady state. The entry point lives here, beside the call it makes, and
// what every block runs is inline, so that the whole way from the host's
// call to the product's routine is one function.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "tessel/runtime/component_impl.h"
#include "tessel/runtime/entry.h"
#include "tessel/runtime/guard.h"
#include "tessel/runtime/hazard.h"
#include "tessel/runtime/process_buses.h"
#include "tessel/runtime/process_events.h"
#include "tessel/runtime/process_split.h"
#include "tessel/runtime/process_transport.h"
#include "tessel/runtime/table.h"
#include "tessel/runtime/wrapper.h"

namespace tessel::runtime {
namespace {

// Sets every output channel of the block to silence and marks it silent.
// The samples are written through whichever of the two pointer arrays the
// block's sample size names; a block of any other size is left alone.
[[gnu::cold, gnu::noinline]] void silenceOutputs(vst3::ProcessData* data) noexcept {
  if (!data || !data->outputs || data->numOutputs <= 0 || data->numSamples <= 0) return;
  size_t sampleBytes;
  if (data->symbolicSampleSize == vst3::kSample32) {
    sampleBytes = sizeof(float);
  } else if (data->symbolicSampleSize == vst3::kSample64) {
    sampleBytes = sizeof(double);
  } else {
    return;
  }
  const size_t bytes = static_cast<size_t>(data->numSamples) * sampleBytes;
  for (int32_t b = 0; b < data->numOutputs; ++b) {
    vst3::AudioBusBuffers& bus = data->outputs[b];
    if (bus.numChannels <= 0) continue;
    if (sampleBytes == sizeof(float)) {
      if (!bus.channelBuffers32) continue;
      for (int32_t c = 0; c < bus.numChannels; ++c) {
        if (float* ch = bus.channelBuffers32[c]) std::memset(ch, 0, bytes);
      }
    } else {
      if (!bus.channelBuffers64) continue;
      for (int32_t c = 0; c < bus.numChannels; ++c) {
        if (double* ch = bus.channelBuffers64[c]) std::memset(ch, 0, bytes);
      }
    }
    bus.silenceFlags = bus.numChannels >= 64 ? ~uint64_t{0} : (uint64_t{1} << bus.numChannels) - 1;
  }
}

// The block's preparation, in the order the context sees it.
[[gnu::always_inline]] inline void prepareBlock(processState& st, size_t n) {
  process::Context& ctx = st.ctx;
  ctx.SampleRate = st.sampleRate;
  ctx.ResetParameterChanges();
  // Only a queue that holds something is cleared, out of line. (Both sizes
  // are read and tested at once.)
  if ((ctx.Events().Input().Size() | ctx.Events().Output().Size()) != 0) [[unlikely]] clearEvents(ctx);
  ctx.SetNumSamples(static_cast<int64_t>(n));
}

// One block once the call has been checked: from here on it uses only the
// state and the host's data. A plain state (a processor without event
// buses, factory programs or an observer, as most are) runs without the
// tests for them.
template <bool Plain>
[[gnu::always_inline]] inline void runBlock(processState& st, vst3::ProcessData& data) {
  const size_t n = static_cast<size_t>(std::max<int32_t>(data.numSamples, 0));
  prepareBlock(st, n);
  updateTransport(st.ctx.Transport, data.processContext, st.transport);
  mapAudioBuffers(st, data, n);
  // A state without event input never collects any: its list stays empty.
  if (!Plain && st.eventInput) collectInputEvents(st, data.inputEvents);
  const bool changes = collectParameterChanges(st, data.inputParameterChanges);
  if (!Plain && st.programs) applyPendingProgram(st);
  if (changes) {
    processSampleAccurate(st, data.outputEvents);
  } else {
    // The input queue was emptied with the block; it needs refilling only
    // when the host sent events. (The block's length is read again where it
    // is needed, rather than kept across the processor's call.)
    if (!Plain && st.eventInput && !st.blockEvents.empty()) {
      publishInputEvents(st, 0, std::max<int32_t>(data.numSamples, 0));
    }
    st.processor->ProcessAudio(st.ctx);
    if (!Plain && st.noteOutput && data.outputEvents) {
      sendOutputNotes(st, data.outputEvents, 0, std::max<int32_t>(data.numSamples, 0));
    }
  }
}

// The same for any other state, out of line.
[[gnu::noinline]] void runFullBlock(processState& st, vst3::ProcessData& data) {
  runBlock<false>(st, data);
}

}  // namespace

[[gnu::always_inline]] inline const ErrorKind* componentImpl::processBlock(vst3::ProcessData* data) {
  if (!data) return &errNilProcessData;
  // The caller (FwAudioProcess) has announced the call before these loads,
  // so a setup that swaps the state waits for it or parks the old one.
  // A host that calls process while processing is switched off (before
  // setProcessing(1) or after setProcessing(0)) gets success, its buffers
  // untouched.
  if (!processing_.load(hazard::kGuardedLoad)) return nullptr;
  processState* const st = state_.load(hazard::kGuardedLoad);
  if (!st) return &errNoProcessConfig;
  if (st->plain) [[likely]] {
    if (data->symbolicSampleSize != vst3::kSample32) return &errSampleSize;
    runBlock<true>(*st, *data);
  } else {
    if (st->observer) {
      reportHostCall(*st->observer, "IAudioProcessor.process", data->numSamples, data->numInputs, data->numOutputs, 0);
    }
    if (data->symbolicSampleSize != vst3::kSample32) return &errSampleSize;
    runFullBlock(*st, *data);
  }
  return nullptr;
}

void componentImpl::abandonBlock() noexcept {
  // A split block puts the bus views back only when it ends, and a next
  // block that keeps its mapping does not write them; everything else a
  // sub-block changes in the context, every block sets anew.
  processState* const st = state_.load(hazard::kGuardedLoad);
  if (st && st->multi) restoreBusViews(*st);
}

Error componentImpl::Process(vst3::ProcessData* data) {
  const ErrorKind* failed = processBlock(data);
  return failed ? Error(*failed) : Error();
}

}  // namespace tessel::runtime

using namespace tessel;
using namespace tessel::runtime;

namespace {

// A fault caught in a process call. The rest of the block is abandoned and
// the call still answers kResultOk, so the host keeps its audio running;
// what the block wrote before the fault is replaced by silence, so the host
// never plays half-written buffers, and the component's state is made ready
// for the next block.
[[gnu::cold, gnu::noinline]] tresult processFault(const processCall& call, vst3::ProcessData* data) noexcept {
  // Found through the call's slot, which the call keeps until it ends
  // anyway.
  componentWrapper* w = call.wrapper();
  if (componentImpl* impl = w ? w->impl() : nullptr) impl->abandonBlock();
  silenceOutputs(data);
  logPanic("FwAudioProcess", DescribeCurrentException());
  return vst3::kResultOk;
}

// A process call on an instance whose component is not the framework's
// own, or on a handle that names none.
[[gnu::cold, gnu::noinline]] tresult processForeign(const processCall& call, vst3::ProcessData* data) {
  componentWrapper* w = call.wrapper();
  return w ? resultOf(w->component->Process(data)) : vst3::kResultFalse;
}

}  // namespace

extern "C" tresult FwAudioProcess(uintptr_t handle, vst3::ProcessData* data) {
  processCall call(handle);
  tresult result = vst3::kResultFalse;
  try {
    if (componentImpl* impl = call.impl()) [[likely]] {
      result = impl->processBlock(data) ? vst3::kResultFalse : vst3::kResultOk;
    } else {
      result = processForeign(call, data);
    }
  } catch (...) {
    result = processFault(call, data);
  }
  call.end();
  return result;
}
