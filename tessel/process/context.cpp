#include "tessel/process/context.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tessel::process {
namespace {

// Registries whose IDs all lie below this (or below four per parameter)
// are indexed by ID.
constexpr size_t kDirectIDs = 64;

size_t changeCapacity(int32_t maxBlockSize) {
  return static_cast<size_t>(std::clamp<int64_t>(maxBlockSize, minParameterChanges, maxParameterChanges));
}

void silence(Channel ch, size_t n) noexcept {
  if (n) std::memset(ch.data(), 0, n * sizeof(float));
}

}  // namespace

double TransportInfo::GetSamplesPerBeat(double sampleRate) const noexcept {
  if (!HasTempo || !(Tempo > 0)) return 0;
  return (60.0 / Tempo) * sampleRate;
}

double TransportInfo::GetBeatPosition() const noexcept { return HasMusicalTime ? ProjectTimeMusic : 0; }

bool TransportInfo::IsOnBeat(double sampleRate, int64_t numSamples) const noexcept {
  double spb = GetSamplesPerBeat(sampleRate);
  if (!(spb > 0) || !HasMusicalTime || numSamples <= 0) return false;
  double start = ProjectTimeMusic;
  double end = start + static_cast<double>(numSamples) / spb;
  double next = std::ceil(start);
  return next < end;
}

void MultiBusContext::ClearAllOutputs() const noexcept {
  size_t n = static_cast<size_t>(Ctx->NumSamples());
  for (const BusBuffers& b : OutputBuses) {
    for (Channel ch : b.Channels) silence(ch, std::min(n, ch.size()));
  }
}

void MultiBusContext::PassThroughAll() const noexcept {
  size_t n = static_cast<size_t>(Ctx->NumSamples());
  for (size_t bi = 0; bi < OutputBuses.size(); ++bi) {
    ChannelList outs = OutputBuses[bi].Channels;
    ChannelList ins = bi < InputBuses.size() ? InputBuses[bi].Channels : ChannelList();
    for (size_t c = 0; c < outs.size(); ++c) {
      size_t len = std::min(n, outs[c].size());
      if (c < ins.size()) {
        len = std::min(len, ins[c].size());
        if (ins[c].data() != outs[c].data()) std::memmove(outs[c].data(), ins[c].data(), len * sizeof(float));
        silence(outs[c].subspan(len), std::min(n, outs[c].size()) - len);
      } else {
        silence(outs[c], len);
      }
    }
  }
}

Context::Context(int32_t maxBlockSize, std::shared_ptr<param::Registry> params)
    : params_(std::move(params)) {
  size_t block = maxBlockSize > 0 ? static_cast<size_t>(maxBlockSize) : 0;
  workBuffer_.assign(block, 0.0f);
  tempBuffer_.assign(block, 0.0f);
  sampleIn_.reserve(maxScratchChannels);
  sampleOut_.reserve(maxScratchChannels);
  if (params_) {
    // The revision first: a parameter added while the table is built makes
    // the revision differ from what the table holds, never the reverse.
    paramRevision_ = params_->Revision();
    const std::vector<std::shared_ptr<param::Parameter>> all = params_->All();
    uint32_t maxID = 0;
    for (const auto& p : all) maxID = std::max(maxID, p->ID);
    if (!all.empty() && maxID < std::max<size_t>(kDirectIDs, 4 * all.size())) {
      paramDirect_.resize(size_t{maxID} + 1);
      directCount_ = maxID + 1;
      for (const auto& p : all) paramDirect_[p->ID] = p.get();
    } else if (!all.empty()) {
      size_t capacity = 4;
      uint32_t bits = 2;
      while (capacity < 2 * all.size()) capacity <<= 1, ++bits;
      paramTable_.resize(capacity);
      paramMask_ = capacity - 1;
      paramShift_ = 32 - bits;
      for (const auto& p : all) {
        size_t i = paramHash(p->ID);
        while (paramTable_[i].param) i = (i + 1) & paramMask_;
        paramTable_[i] = {p->ID, p.get()};
      }
    }
  }
  paramChanges_.resize(changeCapacity(maxBlockSize));
  sortScratch_.resize(paramChanges_.size());
  changes_ = paramChanges_.data();
  changeCapacity_ = static_cast<int64_t>(paramChanges_.size());
  eventScratch_.reserve(eventScratchCapacity);
  dispatchScratch_.reserve(eventScratchCapacity);
}

int64_t Context::channelLength() const noexcept {
  if (!Input.empty() && !Input[0].empty()) return static_cast<int64_t>(Input[0].size());
  if (!Output.empty()) return static_cast<int64_t>(Output[0].size());
  return 0;
}

void Context::Clear() const noexcept {
  for (Channel ch : Output) silence(ch, ch.size());
}

void Context::PassThrough() const noexcept {
  for (size_t c = 0; c < Output.size(); ++c) {
    if (c < Input.size()) {
      CopyInputToOutput(static_cast<int32_t>(c), static_cast<int32_t>(c));
    } else {
      silence(Output[c], std::min(Output[c].size(), static_cast<size_t>(NumSamples())));
    }
  }
}

void Context::CopyInputToOutput(int32_t input, int32_t output) const noexcept {
  if (input < 0 || output < 0 || static_cast<size_t>(input) >= Input.size() ||
      static_cast<size_t>(output) >= Output.size()) {
    return;
  }
  Channel in = Input[static_cast<size_t>(input)];
  Channel out = Output[static_cast<size_t>(output)];
  size_t n = std::min({static_cast<size_t>(NumSamples()), in.size(), out.size()});
  if (n && in.data() != out.data()) std::memmove(out.data(), in.data(), n * sizeof(float));
}

int32_t Context::GetNumChannels() const noexcept { return std::max(NumInputChannels(), NumOutputChannels()); }

int32_t Context::GetNumStereoChannels() const noexcept { return GetNumChannels() / stereoChannelCount; }

void Context::coalesceParameterChange(uint32_t paramID, double value, int64_t sampleOffset) noexcept {
  // Full: merge into the newest stored change of the same parameter.
  for (int64_t i = changeCount_ - 1; i >= 0; --i) {
    ParameterChange& c = changes_[i];
    if (c.ParamID == paramID) {
      c.Value = value;
      c.SampleOffset = sampleOffset;
      ++coalescedCount_;
      return;
    }
  }
  ++droppedCount_;
}

namespace {

// The end of the ascending run (offsets never falling) that starts at p.
const ParameterChange* runEnd(const ParameterChange* p, const ParameterChange* end) noexcept {
  int64_t last = p->SampleOffset;
  for (++p; p != end && p->SampleOffset >= last; ++p) last = p->SampleOffset;
  return p;
}

// Merges the runs [i, mid) and [mid, hi) into out, the first run's change
// first on equal offsets; returns the end of what it wrote.
ParameterChange* mergeRuns(const ParameterChange* i, const ParameterChange* mid, const ParameterChange* hi,
                           ParameterChange* out) noexcept {
  const ParameterChange* j = mid;
  if (i != mid && j != hi) {
    for (;;) {
      if (j->SampleOffset < i->SampleOffset) {
        *out++ = *j++;
        if (j == hi) break;
      } else {
        *out++ = *i++;
        if (i == mid) break;
      }
    }
  }
  while (i != mid) *out++ = *i++;
  while (j != hi) *out++ = *j++;
  return out;
}

}  // namespace

void Context::SortParameterChanges() noexcept {
  const size_t n = static_cast<size_t>(changeCount_);
  if (n < 2) return;
  // A natural merge sort: hosts send each parameter's points in offset
  // order, one queue after another, so the changes arrive as a few sorted
  // runs. Each pass merges neighbouring runs into the other buffer (taking
  // the earlier run's change on equal offsets, which keeps the sort
  // stable); the buffers then trade places, so the result never needs
  // copying back. Already sorted changes cost one scan. O(n log runs), no
  // allocation.
  ParameterChange* src = changes_;
  ParameterChange* dst = src == paramChanges_.data() ? sortScratch_.data() : paramChanges_.data();
  const ParameterChange* first = runEnd(src, src + n);
  if (first == src + n) return;
  for (;;) {
    const ParameterChange* const end = src + n;
    const ParameterChange* lo = src;
    const ParameterChange* mid = first;
    ParameterChange* out = dst;
    bool merged = true;  // the pass leaves one run
    for (;;) {
      const ParameterChange* hi = mid == end ? end : runEnd(mid, end);
      out = mergeRuns(lo, mid, hi, out);
      if (hi == end) break;
      merged = false;
      lo = hi;
      mid = runEnd(lo, end);
    }
    std::swap(src, dst);
    if (merged) break;
    first = runEnd(src, src + n);
  }
  changes_ = src;
}

param::Parameter* Context::findAddedParameter(uint32_t id) const noexcept {
  if (!params_ || params_->Revision() == paramRevision_) return nullptr;
  return params_->Find(id);
}

double Context::Param(uint32_t id) const noexcept {
  const param::Parameter* p = FindParameter(id);
  return p ? p->GetNormalized() : 0;
}

double Context::ParamPlain(uint32_t id) const noexcept {
  const param::Parameter* p = FindParameter(id);
  return p ? p->GetPlain() : 0;
}

std::unique_ptr<Context> NewContext(int32_t maxBlockSize, std::shared_ptr<param::Registry> params) {
  return std::make_unique<Context>(maxBlockSize, std::move(params));
}

std::unique_ptr<MultiBusContext> NewMultiBusContext(Context& ctx, std::shared_ptr<bus::Configuration> busConfig) {
  return std::make_unique<MultiBusContext>(ctx, std::move(busConfig));
}

}  // namespace tessel::process
