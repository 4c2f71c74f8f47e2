#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "tessel/bus/bus.h"
#include "tessel/midi/event.h"
#include "tessel/param/registry.h"

namespace tessel::process {

inline constexpr int64_t minParameterChanges = 128;
inline constexpr int64_t maxParameterChanges = 16384;
inline constexpr size_t maxScratchChannels = 32;
inline constexpr size_t eventScratchCapacity = 64;
inline constexpr int32_t stereoChannelCount = 2;

// One channel of 32-bit samples: a view into memory the context does not own
// (the host's buffers while processing).
using Channel = std::span<float>;
using ChannelList = std::span<const Channel>;

// One parameter change as the host sent it: normalised value, sample
// offset inside the host's block.
struct ParameterChange {
  uint32_t ParamID = 0;
  double Value = 0;
  int64_t SampleOffset = 0;
};

// The host's transport for one block. Each value is meaningful only when
// its flag says so; without transport data everything is zero and false.
struct TransportInfo {
  bool IsPlaying = false;
  bool IsRecording = false;
  bool IsCycling = false;
  double Tempo = 0;
  int32_t TimeSigNumerator = 0;
  int32_t TimeSigDenominator = 0;
  double ProjectTimeMusic = 0;
  double BarPositionMusic = 0;
  double CycleStartMusic = 0;
  double CycleEndMusic = 0;
  int64_t ProjectTimeSamples = 0;
  int64_t ContinuousTimeSamples = 0;
  int32_t SamplesToNextClock = 0;
  bool HasTempo = false;
  bool HasTimeSignature = false;
  bool HasMusicalTime = false;
  bool HasBarPosition = false;
  bool HasCycle = false;
  bool HasContinuousTime = false;

  // Samples per quarter note: (60 / Tempo) * sampleRate, 0 without a
  // positive tempo.
  double GetSamplesPerBeat(double sampleRate) const noexcept;
  // The musical position in quarter notes, 0 without musical time.
  double GetBeatPosition() const noexcept;
  // Whether a beat boundary falls inside the next `numSamples` samples of
  // this block.
  bool IsOnBeat(double sampleRate, int64_t numSamples) const noexcept;
};

// The channels of one bus for the current (sub-)block, and the bus record
// (a snapshot that shares the live activation flag).
struct BusBuffers {
  ChannelList Channels;
  const bus::Info* BusInfo = nullptr;
};

// What a context makes room for when it is made; nothing of it grows
// later. A context made for a maximum block alone (NewContext) gets all of
// it, sized by StorageForBlock; the runtime makes only what the processor
// and its buses use (ProcessStorageUser in tessel/plugin/processor.h).
struct ContextStorage {
  size_t ScratchSamples = 0;   // WorkBuffer and TempBuffer, each
  size_t ScratchChannels = 0;  // room in SampleIn and SampleOut, each
  // The parameter-change storage.
  size_t ParameterChanges = static_cast<size_t>(minParameterChanges);
  size_t InputEvents = 0;   // room in the input event queue
  size_t OutputEvents = 0;  // room in the output event queue
  size_t EventScratch = 0;  // room in EventScratch and DispatchScratch, each
};

// Everything for blocks of at most maxBlockSize samples (a negative size
// counts as 0): scratch buffers of that many samples, scratch for 32
// channels, one change slot per sample clamped to 128..16384, event queues
// of 128 and event scratch of 64.
ContextStorage StorageForBlock(int32_t maxBlockSize) noexcept;

class Context;

// Per-bus views of a context, present when the processor has a bus
// configuration. The bus lists are views whose storage the runtime owns.
// Both it and the context are written on every block; each starts on a
// cache line of its own and fills whole lines, so that instances processed
// on different threads never share one.
class alignas(64) MultiBusContext {
 public:
  MultiBusContext(Context& ctx, std::shared_ptr<bus::Configuration> busConfig) noexcept
      : Ctx(&ctx), BusConfig(std::move(busConfig)) {}

  Context* Ctx;
  std::span<const BusBuffers> InputBuses;
  std::span<const BusBuffers> OutputBuses;
  std::shared_ptr<bus::Configuration> BusConfig;

  int32_t NumInputBuses() const noexcept { return static_cast<int32_t>(InputBuses.size()); }
  int32_t NumOutputBuses() const noexcept { return static_cast<int32_t>(OutputBuses.size()); }
  // Silences every channel of every output bus.
  void ClearAllOutputs() const noexcept;
  // Copies each input bus to the output bus of the same index, channel by
  // channel, as far as both have channels; the rest of the outputs is
  // silenced.
  void PassThroughAll() const noexcept;
};

// Everything a processor's audio routine sees of one block. All storage the
// audio path needs is allocated when the context is made; filling and
// reading it during processing allocates nothing.
class alignas(64) Context {
 public:
  Context(const ContextStorage& storage, std::shared_ptr<param::Registry> params);
  Context(int32_t maxBlockSize, std::shared_ptr<param::Registry> params)
      : Context(StorageForBlock(maxBlockSize), std::move(params)) {}
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // The channels of the current (sub-)block.
  ChannelList Input;
  ChannelList Output;
  double SampleRate = 0;
  MultiBusContext* Buses = nullptr;
  TransportInfo Transport;

  // Block length.
  void SetNumSamples(int64_t n) noexcept {
    numSamples_ = n < 0 ? 0 : n;
    hasNumSamples_ = true;
  }
  int64_t NumSamples() const noexcept {
    if (hasNumSamples_) return numSamples_;
    return channelLength();
  }

  // Buffers.
  void Clear() const noexcept;
  // Copies each input channel to the output channel of the same index (as
  // far as both exist, over the block length) and silences further outputs.
  void PassThrough() const noexcept;
  void CopyInputToOutput(int32_t input, int32_t output) const noexcept;
  int32_t NumInputChannels() const noexcept { return static_cast<int32_t>(Input.size()); }
  int32_t NumOutputChannels() const noexcept { return static_cast<int32_t>(Output.size()); }
  // The larger of the input and output channel counts.
  int32_t GetNumChannels() const noexcept;
  // Stereo pairs among the channels (GetNumChannels / 2).
  int32_t GetNumStereoChannels() const noexcept;

  // Parameter changes.
  void AddParameterChange(uint32_t paramID, double value, int64_t sampleOffset) noexcept {
    if (changeCount_ < changeCapacity_) [[likely]] {
      changes_[changeCount_++] = {paramID, value, sampleOffset};
      return;
    }
    coalesceParameterChange(paramID, value, sampleOffset);
  }
  // A further change of the parameter whose change is the newest stored one
  // (the caller knows it is), merged into that change as a full storage
  // merges: for a reader that leaves room for the changes still to come.
  void MergeIntoNewestParameterChange(double value, int64_t sampleOffset) noexcept {
    ParameterChange& c = changes_[changeCount_ - 1];
    c.Value = value;
    c.SampleOffset = sampleOffset;
    ++coalescedCount_;
  }
  std::span<const ParameterChange> GetParameterChanges() const noexcept {
    return {changes_, static_cast<size_t>(changeCount_)};
  }
  bool HasParameterChanges() const noexcept { return changeCount_ > 0; }
  void ResetParameterChanges() noexcept { changeCount_ = coalescedCount_ = droppedCount_ = 0; }
  void SortParameterChanges() noexcept;
  // Sets the registered parameter of the change (clamped; values that are
  // not finite are ignored) and returns it, or null for an unknown ID.
  param::Parameter* ApplyParameterChange(const ParameterChange& change) const noexcept {
    param::Parameter* p = FindParameter(change.ParamID);
    if (p) p->SetNormalized(change.Value);
    return p;
  }
  // The registered parameter with this ID, or null. Audio-safe: no lock, no
  // reference count (see paramTable_).
  param::Parameter* FindParameter(uint32_t id) const noexcept {
    if (id < directCount_) {
      if (param::Parameter* p = paramDirect_[id]) return p;
    } else if (!paramTable_.empty()) {
      for (size_t i = paramHash(id);; i = (i + 1) & paramMask_) {
        const paramEntry& e = paramTable_[i];
        if (!e.param) break;
        if (e.id == id) return e.param;
      }
    }
    return findAddedParameter(id);
  }
  int64_t CoalescedParameterChanges() const noexcept { return coalescedCount_; }
  int64_t DroppedParameterChanges() const noexcept { return droppedCount_; }
  size_t ParameterChangeCapacity() const noexcept { return static_cast<size_t>(changeCapacity_); }
  // The current normalised and plain values of a parameter; 0 for an
  // unknown ID or without a registry.
  double Param(uint32_t id) const noexcept;
  double ParamPlain(uint32_t id) const noexcept;
  const std::shared_ptr<param::Registry>& Params() const noexcept { return params_; }

  // Events.
  void AddInputEvent(const midi::Event& e) { eventBuffer_.AddInputEvent(e); }
  void AddOutputEvent(const midi::Event& e) { eventBuffer_.AddOutputEvent(e); }
  void ClearInputEvents() { eventBuffer_.ClearInput(); }
  void ClearOutputEvents() { eventBuffer_.ClearOutput(); }
  void ClearAllEvents() { eventBuffer_.ClearAll(); }
  void AppendOutputEvents(std::vector<midi::Event>& dst) const { eventBuffer_.AppendOutputEvents(dst); }
  void ReserveOutputEvents(size_t count) { eventBuffer_.ReserveOutputEvents(count); }
  bool HasInputEvents() const { return !eventBuffer_.Input().IsEmpty(); }
  midi::EventBuffer& Events() noexcept { return eventBuffer_; }
  const midi::EventBuffer& Events() const noexcept { return eventBuffer_; }

  // Scratch for processors, sized when the context was made. In a plug-in
  // they are empty unless the processor asks for them (ProcessStorageUser);
  // the event scratch has room only when the processor has event buses.
  std::span<float> WorkBuffer() noexcept { return workBuffer_; }
  std::span<float> TempBuffer() noexcept { return tempBuffer_; }
  std::vector<float>& SampleIn() noexcept { return sampleIn_; }
  std::vector<float>& SampleOut() noexcept { return sampleOut_; }
  std::vector<midi::Event>& EventScratch() noexcept { return eventScratch_; }
  std::vector<midi::Event>& DispatchScratch() noexcept { return dispatchScratch_; }

 private:
  // The block length without a set one: the first input channel's length
  // when there is one and it is not empty, else the first output's.
  int64_t channelLength() const noexcept;

  // The registry's parameters by ID, for the audio path, built when the
  // context is made: indexed by ID when the IDs are small (the usual case:
  // a lookup is a compare and a load), otherwise an open-addressing table
  // (linear probing, at most half full: a multiply, a shift and a compare
  // or two). No lock and no reference count: parameters are never removed
  // from a registry and the context holds the registry, so every entry
  // stays valid. A parameter added after the context was made is in
  // neither: a miss asks the registry itself (under its lock) when its
  // revision has moved since, which only a product adding parameters late
  // ever pays.
  struct paramEntry {
    uint32_t id = 0;
    param::Parameter* param = nullptr;  // null: a free entry
  };
  size_t paramHash(uint32_t id) const noexcept { return static_cast<uint32_t>(id * 2654435769u) >> paramShift_; }
  param::Parameter* findAddedParameter(uint32_t id) const noexcept;
  // The entry of a parameter in whichever table the context has (its ID in
  // the direct one), or -1 for an ID in neither.
  ptrdiff_t slotOf(uint32_t id) const noexcept;
  // AddParameterChange with the storage full.
  void coalesceParameterChange(uint32_t paramID, double value, int64_t sampleOffset) noexcept;
  // Notes the newest stored change of every parameter with a table entry.
  void indexLatestChanges() noexcept;

  // What every block writes first, beside the transport record.
  int64_t numSamples_ = 0;
  bool hasNumSamples_ = false;
  ParameterChange* changes_ = nullptr;  // paramChanges_'s storage
  int64_t changeCapacity_ = 0;
  int64_t changeCount_ = 0;
  int64_t coalescedCount_ = 0;
  int64_t droppedCount_ = 0;

  std::vector<float> workBuffer_;
  std::vector<float> tempBuffer_;
  std::vector<float> sampleIn_;
  std::vector<float> sampleOut_;
  std::shared_ptr<param::Registry> params_;
  std::vector<param::Parameter*> paramDirect_;
  uint32_t directCount_ = 0;  // paramDirect_.size()
  std::vector<paramEntry> paramTable_;
  size_t paramMask_ = 0;
  uint32_t paramShift_ = 32;
  uint64_t paramRevision_ = 0;
  // The change storage; the sort merges through the part of it the block
  // leaves free.
  std::vector<ParameterChange> paramChanges_;
  // For a full storage: the position of each parameter's newest stored
  // change, one per table entry, valid where its scan is latestScan_. The
  // first change a block cannot store (the block's counts of merged and
  // dropped changes still 0) finds them all in one pass over the storage,
  // and so does the next one after a sort moved the changes; each further
  // one then merges in constant time instead of searching the storage.
  struct latestChange {
    uint32_t scan = 0;
    uint32_t index = 0;
  };
  std::vector<latestChange> latest_;
  uint32_t latestScan_ = 0;
  bool latestValid_ = false;
  midi::EventBuffer eventBuffer_;
  std::vector<midi::Event> eventScratch_;
  std::vector<midi::Event> dispatchScratch_;
};

// A context for blocks of at most maxBlockSize samples (negative counts as
// 0) bound to a registry.
std::unique_ptr<Context> NewContext(int32_t maxBlockSize, std::shared_ptr<param::Registry> params);

// A multi-bus view of ctx with empty bus lists.
std::unique_ptr<MultiBusContext> NewMultiBusContext(Context& ctx, std::shared_ptr<bus::Configuration> busConfig);

}  // namespace tessel::process
