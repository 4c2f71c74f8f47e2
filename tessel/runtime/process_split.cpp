// A block with parameter changes: the host's points collected, program
// selections resolved, and the block run as sub-blocks between the changes'
// sample offsets.
#include "tessel/runtime/process_split.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>

#include "tessel/runtime/process_buses.h"
#include "tessel/runtime/process_events.h"

namespace tessel::runtime {
namespace {

// Applies one change that is not a program selection.
[[gnu::always_inline]] inline void applyParameterChange(processState& st, const process::ParameterChange& c) {
  // Unregistered IDs are consumed without effect.
  param::Parameter* p = st.ctx.FindParameter(c.ParamID);
  if (!p) [[unlikely]] return;
  p->SetNormalized(c.Value);
  if (st.automation && std::isfinite(c.Value)) [[unlikely]] {
    st.automation->AutomationParameterChanged(c.ParamID, std::clamp(c.Value, 0.0, 1.0));
  }
}

// Applies one group of changes that share a sample offset.
[[gnu::always_inline]] inline void applyParameterChanges(processState& st, const process::ParameterChange* first,
                                                         const process::ParameterChange* last) {
  factoryPrograms* const programs = st.programs;
  uint32_t programID = 0;
  if (programs) [[unlikely]] {
    // Program selections come before every other change of the group.
    programID = programs->parameterID();
    for (const process::ParameterChange* c = first; c != last; ++c) {
      if (c->ParamID != programID) continue;
      if (std::optional<int32_t> idx = programs->index(c->Value)) programs->applyIndex(*idx);
    }
  }
  for (const process::ParameterChange* c = first; c != last; ++c) {
    if (programs && c->ParamID == programID) [[unlikely]] continue;
    applyParameterChange(st, *c);
  }
}

// What the sub-blocks of one split block share, set up once.
struct splitBlock {
  processState& st;
  const process::Channel* blockIn;
  const process::Channel* blockOut;
  process::Channel* chunkIn;
  process::Channel* chunkOut;
  size_t ins, outs;
  bool stereo;  // two channels each way, the usual case
  bool events;  // the block has input events
  vst3::IEventList* notes;  // where output notes go; null: none
  // A running transport: what a sub-block that starts later moves.
  bool moveSamples, moveContinuous, moveMusic;
  int64_t blockSamples, blockContinuous;
  double blockMusic, samplesPerBeat;
};

// One sub-block: samples start (inclusive) to end (exclusive).
[[gnu::always_inline]] inline void runChunk(const splitBlock& b, int64_t start, int64_t end) {
  process::Context& ctx = b.st.ctx;
  const size_t len = static_cast<size_t>(end - start);
  if (b.stereo) [[likely]] {
    b.chunkIn[0] = process::Channel(b.blockIn[0].data() + start, len);
    b.chunkIn[1] = process::Channel(b.blockIn[1].data() + start, len);
    b.chunkOut[0] = process::Channel(b.blockOut[0].data() + start, len);
    b.chunkOut[1] = process::Channel(b.blockOut[1].data() + start, len);
  } else {
    for (size_t i = 0; i < b.ins; ++i) b.chunkIn[i] = process::Channel(b.blockIn[i].data() + start, len);
    for (size_t i = 0; i < b.outs; ++i) b.chunkOut[i] = process::Channel(b.blockOut[i].data() + start, len);
  }
  ctx.SetNumSamples(end - start);
  // Refilled when the block has events, or when the processor put some in
  // during an earlier sub-block.
  if (b.events || !ctx.Events().Input().IsEmpty()) [[unlikely]] publishInputEvents(b.st, start, end);
  if (start > 0) {
    process::TransportInfo& t = ctx.Transport;
    if (b.moveSamples) t.ProjectTimeSamples = b.blockSamples + start;
    if (b.moveContinuous) t.ContinuousTimeSamples = b.blockContinuous + start;
    if (b.moveMusic) t.ProjectTimeMusic = b.blockMusic + static_cast<double>(start) / b.samplesPerBeat;
  }
  b.st.processor->ProcessAudio(ctx);
  if (b.notes) [[unlikely]] sendOutputNotes(b.st, b.notes, start, end - start);
}

}  // namespace

namespace {

// Collects the host's changes again after a block the storage dropped
// changes of, each queue now leaving room for a change of every queue after
// it: a queue whose points do not all fit beside them stores its first
// points up to that room and merges its later ones into its newest, as a
// full storage would. So a block whose earlier parameters send many points
// still changes every parameter it names, since the storage holds a change
// for each; only more queues than the storage holds leave the storage's own
// rules to decide.
[[gnu::cold, gnu::noinline]] void collectLeavingRoom(process::Context& ctx, vst3::IParameterChanges* changes,
                                                     int32_t queues) {
  ctx.ResetParameterChanges();
  const auto capacity = static_cast<int64_t>(ctx.ParameterChangeCapacity());
  for (int32_t i = 0; i < queues; ++i) {
    vst3::IParamValueQueue* q = vst3::parameterChanges_getParameterData(changes, i);
    if (!q) continue;
    const uint32_t id = vst3::paramValueQueue_getParameterId(q);
    const int32_t points = vst3::paramValueQueue_getPointCount(q);
    auto getPoint = vst3::detail::slotOf(q, &vst3::IParamValueQueueVtbl::getPoint);
    if (!getPoint) continue;
    const auto before = static_cast<int64_t>(ctx.GetParameterChanges().size());
    // The queue's first point is always stored (the room is at least one).
    const int64_t room = capacity - before - (queues - 1 - i);
    const int64_t limit = before + std::max<int64_t>(room, 1);
    for (int32_t j = 0; j < points; ++j) {
      int32_t offset = 0;
      double value = 0;
      if (getPoint(q, j, &offset, &value) != vst3::kResultOk) continue;
      if (static_cast<int64_t>(ctx.GetParameterChanges().size()) < limit) {
        ctx.AddParameterChange(id, value, offset);
      } else {
        ctx.MergeIntoNewestParameterChange(value, offset);
      }
    }
  }
}

}  // namespace

[[gnu::noinline]] bool collectQueues(process::Context& ctx, vst3::IParameterChanges* changes, int32_t queues) {
  for (int32_t i = 0; i < queues; ++i) {
    vst3::IParamValueQueue* q = vst3::parameterChanges_getParameterData(changes, i);
    if (!q) continue;
    const uint32_t id = vst3::paramValueQueue_getParameterId(q);
    const int32_t points = vst3::paramValueQueue_getPointCount(q);
    // The queue's reader, taken once for its points. The host writes each
    // point into locals, which count only when it answers kResultOk.
    auto getPoint = vst3::detail::slotOf(q, &vst3::IParamValueQueueVtbl::getPoint);
    if (!getPoint) [[unlikely]] continue;
    for (int32_t j = 0; j < points; ++j) {
      int32_t offset = 0;
      double value = 0;
      if (getPoint(q, j, &offset, &value) != vst3::kResultOk) [[unlikely]] continue;
      ctx.AddParameterChange(id, value, offset);
    }
  }
  // A change with no stored change of its parameter to merge into was
  // dropped: the earlier queues took the room.
  if (ctx.DroppedParameterChanges() != 0) [[unlikely]] collectLeavingRoom(ctx, changes, queues);
  return ctx.HasParameterChanges();
}

[[gnu::noinline]] void applyPendingProgram(processState& st) {
  st.programs->applyPending(st.ctx.GetParameterChanges());
}

// The sub-blocks of one block. What they share is set up once: the
// sub-blocks' channel lists and bus views (fixed storage whose channels each
// sub-block rewrites), the transport's block values and samples per beat.
// What the sub-blocks change in the context (the channel lists, the bus
// views, the block length, three transport fields) is put back once, after
// the last one: between sub-blocks only parameter changes are applied, and
// nothing that runs then sees the context.
[[gnu::noinline]] void processSampleAccurate(processState& st, vst3::IEventList* outputEvents) {
  process::Context& ctx = st.ctx;
  ctx.SortParameterChanges();
  const std::span<const process::ParameterChange> changes = ctx.GetParameterChanges();
  const int64_t n = ctx.NumSamples();
  // The block's mapping, as it was just made.
  const size_t ins = ctx.Input.size(), outs = ctx.Output.size();
  if (st.multi) {
    // A sub-block's bus views cover the same slots of the sub-block's
    // channels as the block's views do of the block's.
    auto views = [](const directionPlan& d) noexcept {
      for (size_t b = 0; b < d.buses; ++b) {
        const process::ChannelList channels = d.views[b].Channels;
        d.chunkViews[b].BusInfo = d.views[b].BusInfo;
        d.chunkViews[b].Channels = channels.empty() ? process::ChannelList()
                                                    : process::ChannelList(d.chunk + (channels.data() - d.slots),
                                                                           channels.size());
      }
    };
    views(st.in);
    views(st.out);
    st.multi->InputBuses = std::span<const process::BusBuffers>(st.in.chunkViews, st.in.buses);
    st.multi->OutputBuses = std::span<const process::BusBuffers>(st.out.chunkViews, st.out.buses);
  }

  // A sub-block that starts later in a running transport sees its own
  // position: three fields move by its start.
  process::TransportInfo& t = ctx.Transport;
  const bool playing = t.IsPlaying;
  const double samplesPerBeat = playing && t.HasMusicalTime ? t.GetSamplesPerBeat(ctx.SampleRate) : 0;
  const splitBlock b{st,
                     st.in.slots,
                     st.out.slots,
                     st.in.chunk,
                     st.out.chunk,
                     ins,
                     outs,
                     ins == 2 && outs == 2,
                     !st.blockEvents.empty(),
                     st.noteOutput ? outputEvents : nullptr,
                     playing,
                     playing && t.HasContinuousTime,
                     playing && t.HasMusicalTime && samplesPerBeat > 0,
                     t.ProjectTimeSamples,
                     t.ContinuousTimeSamples,
                     t.ProjectTimeMusic,
                     samplesPerBeat};

  // The sub-blocks' lists stay in place for the whole block; each
  // sub-block rewrites only the channels in them.
  ctx.Input = process::ChannelList(b.chunkIn, ins);
  ctx.Output = process::ChannelList(b.chunkOut, outs);

  int64_t reached = 0;
  const process::ParameterChange* c = changes.data();
  const process::ParameterChange* const last = c + changes.size();
  if (!st.programs && !st.observer) [[likely]] {
    // Without programs to select first and reports to make before a group,
    // applying a group is applying its changes one by one, in order.
    for (; c != last; ++c) {
      const int64_t effective = std::min(c->SampleOffset, n);
      if (reached < effective) {
        runChunk(b, reached, effective);
        reached = effective;
      }
      applyParameterChange(st, *c);
    }
  }
  while (c != last) {
    const int64_t offset = c->SampleOffset;
    const int64_t effective = std::min(offset, n);
    if (reached < effective) {
      runChunk(b, reached, effective);
      reached = effective;
    }
    const process::ParameterChange* group = c + 1;
    while (group != last && group->SampleOffset == offset) ++group;
    if (st.observer) [[unlikely]] {
      for (const process::ParameterChange* k = c; k != group; ++k) {
        reportHostCall(*st.observer, "IAudioProcessor.process.parameter", k->ParamID, k->SampleOffset, 0, k->Value);
      }
    }
    applyParameterChanges(st, c, group);
    c = group;
  }
  if (reached < n) runChunk(b, reached, n);

  if (playing) {
    t.ProjectTimeSamples = b.blockSamples;
    t.ContinuousTimeSamples = b.blockContinuous;
    t.ProjectTimeMusic = b.blockMusic;
  }
  if (st.multi) restoreBusViews(st);
  ctx.SetNumSamples(n);
  ctx.Input = process::ChannelList(b.blockIn, ins);
  ctx.Output = process::ChannelList(b.blockOut, outs);
}

}  // namespace tessel::runtime
