// The transport plan for a state word of the host's process context, and
// the layout that updateTransport (process_transport.h) relies on.
#include "tessel/runtime/process_transport.h"

#include <type_traits>

namespace tessel::runtime {
namespace {

using PC = vst3::ProcessContext;
using TI = process::TransportInfo;
// The pairs: tempo with the time signature, musical position with the bar
// position, cycle start with its end.
static_assert(offsetof(PC, timeSigNumerator) == offsetof(PC, tempo) + 8 &&
              offsetof(PC, timeSigDenominator) == offsetof(PC, tempo) + 12 &&
              offsetof(TI, TimeSigNumerator) == offsetof(TI, Tempo) + 8 &&
              offsetof(TI, TimeSigDenominator) == offsetof(TI, Tempo) + 12);
static_assert(offsetof(PC, barPositionMusic) == offsetof(PC, projectTimeMusic) + 8 &&
              offsetof(TI, BarPositionMusic) == offsetof(TI, ProjectTimeMusic) + 8);
static_assert(offsetof(PC, cycleEndMusic) == offsetof(PC, cycleStartMusic) + 8 &&
              offsetof(TI, CycleEndMusic) == offsetof(TI, CycleStartMusic) + 8);
// The sample positions lie side by side in the record only.
static_assert(offsetof(TI, ContinuousTimeSamples) == offsetof(TI, ProjectTimeSamples) + 8);
// The flags, side by side in this order, with room for a whole word.
static_assert(offsetof(TI, IsRecording) == offsetof(TI, IsPlaying) + 1 &&
              offsetof(TI, IsCycling) == offsetof(TI, IsPlaying) + 2 &&
              offsetof(TI, IsPlaying) + 4 <= offsetof(TI, Tempo));
static_assert(offsetof(TI, HasTimeSignature) == offsetof(TI, HasTempo) + 1 &&
              offsetof(TI, HasMusicalTime) == offsetof(TI, HasTempo) + 2 &&
              offsetof(TI, HasBarPosition) == offsetof(TI, HasTempo) + 3 &&
              offsetof(TI, HasCycle) == offsetof(TI, HasTempo) + 4 &&
              offsetof(TI, HasContinuousTime) == offsetof(TI, HasTempo) + 5 &&
              offsetof(TI, HasTempo) + 8 <= sizeof(TI));
static_assert(std::is_trivially_copyable_v<TI>);

}  // namespace

[[gnu::cold, gnu::noinline]] void planTransport(transportPlan& plan, uint32_t s) noexcept {
  auto mask = [s](uint32_t bit) -> uint64_t { return s & bit ? ~uint64_t{0} : 0; };
  auto flag = [s](uint32_t bit, int byte) -> uint64_t { return s & bit ? uint64_t{1} << (8 * byte) : 0; };
  transportPlan p;
  p.tempo[0] = mask(PC::kTempoValid);
  p.tempo[1] = mask(PC::kTimeSigValid);
  p.music[0] = mask(PC::kProjectTimeMusicValid);
  p.music[1] = mask(PC::kBarPositionValid);
  p.cycle[0] = p.cycle[1] = mask(PC::kCycleValid);
  p.samples[0] = ~uint64_t{0};
  p.samples[1] = mask(PC::kContTimeValid);
  p.clock = static_cast<uint32_t>(mask(PC::kClockValid));
  p.has = flag(PC::kTempoValid, 0) | flag(PC::kTimeSigValid, 1) | flag(PC::kProjectTimeMusicValid, 2) |
          flag(PC::kBarPositionValid, 3) | flag(PC::kCycleValid, 4) | flag(PC::kContTimeValid, 5);
  p.flags = static_cast<uint32_t>(flag(PC::kPlaying, 0) | flag(PC::kRecording, 1) | flag(PC::kCycleActive, 2));
  p.state = s;
  plan = p;
}

}  // namespace tessel::runtime
