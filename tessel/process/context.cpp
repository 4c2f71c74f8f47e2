#include "tessel/process/context.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tessel::process {
namespace {

// Registries whose IDs all lie below this (or below four per parameter)
// are indexed by ID.
constexpr size_t kDirectIDs = 64;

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

ContextStorage StorageForBlock(int32_t maxBlockSize) noexcept {
  ContextStorage s;
  s.ScratchSamples = maxBlockSize > 0 ? static_cast<size_t>(maxBlockSize) : 0;
  s.ScratchChannels = maxScratchChannels;
  s.ParameterChanges =
      static_cast<size_t>(std::clamp<int64_t>(maxBlockSize, minParameterChanges, maxParameterChanges));
  s.InputEvents = s.OutputEvents = midi::defaultQueueCapacity;
  s.EventScratch = eventScratchCapacity;
  return s;
}

Context::Context(const ContextStorage& storage, std::shared_ptr<param::Registry> params)
    : params_(std::move(params)), eventBuffer_(storage.InputEvents, storage.OutputEvents) {
  workBuffer_.assign(storage.ScratchSamples, 0.0f);
  tempBuffer_.assign(storage.ScratchSamples, 0.0f);
  sampleIn_.reserve(storage.ScratchChannels);
  sampleOut_.reserve(storage.ScratchChannels);
  if (params_) {
    // The revision first: a parameter added while the table is built makes
    // the revision differ from what the table holds, never the reverse.
    paramRevision_ = params_->Revision();
    std::vector<param::Parameter*> all;
    all.reserve(static_cast<size_t>(std::max(params_->Count(), 0)));
    params_->ForEach([&](param::Parameter& p) { all.push_back(&p); });
    uint32_t maxID = 0;
    for (const param::Parameter* p : all) maxID = std::max(maxID, p->ID);
    if (!all.empty() && maxID < std::max<size_t>(kDirectIDs, 4 * all.size())) {
      paramDirect_.resize(size_t{maxID} + 1);
      directCount_ = maxID + 1;
      for (param::Parameter* p : all) paramDirect_[p->ID] = p;
    } else if (!all.empty()) {
      size_t capacity = 4;
      uint32_t bits = 2;
      while (capacity < 2 * all.size()) capacity <<= 1, ++bits;
      paramTable_.resize(capacity);
      paramMask_ = capacity - 1;
      paramShift_ = 32 - bits;
      for (param::Parameter* p : all) {
        size_t i = paramHash(p->ID);
        while (paramTable_[i].param) i = (i + 1) & paramMask_;
        paramTable_[i] = {p->ID, p};
      }
    }
  }
  paramChanges_.resize(storage.ParameterChanges);
  latest_.resize(directCount_ ? directCount_ : paramTable_.size());
  changes_ = paramChanges_.data();
  changeCapacity_ = static_cast<int64_t>(paramChanges_.size());
  eventScratch_.reserve(storage.EventScratch);
  dispatchScratch_.reserve(storage.EventScratch);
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

ptrdiff_t Context::slotOf(uint32_t id) const noexcept {
  if (id < directCount_) return paramDirect_[id] ? static_cast<ptrdiff_t>(id) : -1;
  if (paramTable_.empty()) return -1;
  for (size_t i = paramHash(id);; i = (i + 1) & paramMask_) {
    const paramEntry& e = paramTable_[i];
    if (!e.param) return -1;
    if (e.id == id) return static_cast<ptrdiff_t>(i);
  }
}

void Context::indexLatestChanges() noexcept {
  if (++latestScan_ == 0) {  // every earlier scan's mark must go
    for (latestChange& l : latest_) l.scan = 0;
    latestScan_ = 1;
  }
  for (int64_t i = 0; i < changeCount_; ++i) {
    const ptrdiff_t slot = slotOf(changes_[i].ParamID);
    if (slot >= 0) latest_[static_cast<size_t>(slot)] = {latestScan_, static_cast<uint32_t>(i)};
  }
  latestValid_ = true;
}

void Context::coalesceParameterChange(uint32_t paramID, double value, int64_t sampleOffset) noexcept {
  // Full: merge into the newest stored change of the same parameter.
  if (!latest_.empty()) {
    if ((coalescedCount_ | droppedCount_) == 0 || !latestValid_) indexLatestChanges();
    const ptrdiff_t slot = slotOf(paramID);
    if (slot >= 0) {
      const latestChange& l = latest_[static_cast<size_t>(slot)];
      if (l.scan != latestScan_) {
        ++droppedCount_;
        return;
      }
      ParameterChange& c = changes_[l.index];
      c.Value = value;
      c.SampleOffset = sampleOffset;
      ++coalescedCount_;
      return;
    }
  }
  // An ID without a table entry (not registered, or registered since the
  // context was made): its newest stored change is searched for.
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
ParameterChange* runEnd(ParameterChange* p, ParameterChange* end) noexcept {
  int64_t last = p->SampleOffset;
  for (++p; p != end && p->SampleOffset >= last; ++p) last = p->SampleOffset;
  return p;
}

// Merges the runs [i, mid) and [mid, hi) into out, the first run's change
// first on equal offsets (which keeps the sort stable); returns the end of
// what it wrote.
ParameterChange* mergeInto(const ParameterChange* i, const ParameterChange* mid, const ParameterChange* hi,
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

// A natural merge sort of the n changes at src into the free storage at
// dst (n of them): each pass merges neighbouring runs into the other
// buffer and the buffers trade places, so no pass copies back. Returns the
// buffer that holds the sorted changes.
ParameterChange* sortThroughFree(ParameterChange* src, ParameterChange* dst, size_t n) noexcept {
  const ParameterChange* first = runEnd(src, src + n);
  if (first == src + n) return src;
  for (;;) {
    const ParameterChange* const end = src + n;
    const ParameterChange* lo = src;
    const ParameterChange* mid = first;
    ParameterChange* out = dst;
    bool merged = true;  // the pass leaves one run
    for (;;) {
      const ParameterChange* hi = mid == end ? end : runEnd(const_cast<ParameterChange*>(mid), src + n);
      out = mergeInto(lo, mid, hi, out);
      if (hi == end) break;
      merged = false;
      lo = hi;
      mid = runEnd(const_cast<ParameterChange*>(lo), src + n);
    }
    std::swap(src, dst);
    if (merged) return src;
    first = runEnd(src, src + n);
  }
}

bool offsetBelow(int64_t offset, const ParameterChange& c) noexcept { return offset < c.SampleOffset; }
bool changeBelow(const ParameterChange& c, int64_t offset) noexcept { return c.SampleOffset < offset; }

// Merges the neighbouring runs [first, middle) and [middle, last) in place,
// the first run's change first on equal offsets (which keeps the sort
// stable), with `room` free changes at buf to merge through. What is
// already in place is left alone: the first run's changes up to the second
// run's first offset, and the second run's from the first run's last
// offset on. The shorter of the rest is copied into buf and merged back;
// when neither fits, both runs are cut at one offset, the parts between the
// cuts trade places (a rotation) and each side is merged the same way.
void mergeRuns(ParameterChange* first, ParameterChange* middle, ParameterChange* last, ParameterChange* buf,
               size_t room) noexcept {
  for (;;) {
    if (first == middle || middle == last) return;
    // (Scans, not binary searches: the merge that follows costs more than
    // they do, and they mostly stop at once.)
    const int64_t secondFirst = middle->SampleOffset, firstLast = (middle - 1)->SampleOffset;
    while (first != middle && first->SampleOffset <= secondFirst) ++first;
    if (first == middle) return;
    while (last[-1].SampleOffset >= firstLast) --last;
    const size_t len1 = static_cast<size_t>(middle - first), len2 = static_cast<size_t>(last - middle);
    // One change on a side goes past the whole rest of the other (the trims
    // left nothing there that it stays before): one move of that rest.
    if (len1 == 1) {
      const ParameterChange moved = *first;
      std::copy(middle, last, first);
      last[-1] = moved;
      return;
    }
    if (len2 == 1) {
      const ParameterChange moved = *middle;
      std::copy_backward(first, middle, last);
      *first = moved;
      return;
    }
    if (len1 <= len2 && len1 <= room) {
      std::copy(first, middle, buf);
      const ParameterChange *i = buf, *const iEnd = buf + len1;
      ParameterChange *j = middle, *out = first;
      // The trims left the second run's first change before the first
      // run's, and the first run's last after the second's.
      for (;;) {
        if (j->SampleOffset < i->SampleOffset) {
          *out++ = *j++;
          if (j == last) break;
        } else {
          *out++ = *i++;
          if (i == iEnd) return;  // the rest of the second run is in place
        }
      }
      std::copy(i, iEnd, out);
      return;
    }
    if (len2 <= room) {
      std::copy(middle, last, buf);
      const ParameterChange *const jBegin = buf, *j = buf + len2;
      ParameterChange *i = middle, *out = last;
      for (;;) {
        if ((j - 1)->SampleOffset < (i - 1)->SampleOffset) {
          *--out = *--i;
          if (i == first) break;
        } else {
          *--out = *--j;
          if (j == jBegin) return;  // the rest of the first run is in place
        }
      }
      std::copy_backward(jBegin, j, out);
      return;
    }
    ParameterChange *cut1, *cut2;
    if (len1 > len2) {
      cut1 = first + len1 / 2;
      cut2 = std::lower_bound(middle, last, cut1->SampleOffset, changeBelow);
    } else {
      cut2 = middle + len2 / 2;
      cut1 = std::upper_bound(first, middle, cut2->SampleOffset, offsetBelow);
    }
    ParameterChange* const mid = std::rotate(cut1, middle, cut2);
    mergeRuns(first, cut1, mid, buf, room);
    first = mid;
    middle = cut2;
  }
}

}  // namespace

void Context::SortParameterChanges() noexcept {
  const size_t n = static_cast<size_t>(changeCount_);
  if (n < 2) return;
  // A natural merge sort in the change storage itself: hosts send each
  // parameter's points in offset order, one queue after another, so the
  // changes arrive as a few sorted runs. Already sorted changes cost one
  // scan.
  latestValid_ = false;  // the changes may move
  ParameterChange* const begin = changes_;
  ParameterChange* const end = begin + n;
  const size_t room = static_cast<size_t>(changeCapacity_) - n;
  if (room >= n) {
    // The storage's free part holds them all (the usual block). Two runs
    // (a block changing two parameters) are merged in place through it;
    // more go back and forth between the two parts, pass by pass, and the
    // result is copied back when it ends up in the free part.
    ParameterChange* const mid = runEnd(begin, end);
    if (mid == end) return;
    if (runEnd(mid, end) == end) {
      mergeRuns(begin, mid, end, end, room);
      return;
    }
    if (ParameterChange* sorted = sortThroughFree(begin, end, n); sorted != begin) std::copy(sorted, sorted + n, begin);
    return;
  }
  // A storage more than half full: each pass merges neighbouring runs in
  // place, through what is free.
  for (;;) {
    ParameterChange* lo = begin;
    ParameterChange* mid = runEnd(lo, end);
    if (mid == end) return;
    while (mid != end) {
      ParameterChange* const hi = runEnd(mid, end);
      mergeRuns(lo, mid, hi, end, room);
      if (lo == begin && hi == end) return;  // the pass left one run
      lo = hi;
      if (lo == end) break;
      mid = runEnd(lo, end);
    }
  }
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
