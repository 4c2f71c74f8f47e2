/*
 * Keeps parameter automation in a pool of queues allocated up front, so that filling and clearing
 * them allocates nothing. The queues in use are the first used_ entries of the pool: AddQueue
 * takes the next one and Clear gives them all back. Plug-in calls arrive at static table
 * functions, which recover the object from the interface pointer and mostly forward to the same
 * methods the host calls. Each queue points back to its list for the shared reference count and
 * the refusal counter.
 */
#include "tools/hostlib/parameter_changes.h"

#include <algorithm>

namespace tessel::host {

using namespace vst3;

// ---------------------------------------------------------------------------
// ParamValueQueue

const IParamValueQueueVtbl ParamValueQueue::kVtbl = {
    &ParamValueQueue::queryInterface, &ParamValueQueue::addRef,        &ParamValueQueue::release,
    &ParamValueQueue::getParameterId, &ParamValueQueue::getPointCount, &ParamValueQueue::getPoint,
    &ParamValueQueue::addPoint,
};

// A negative capacity becomes zero, giving a queue that refuses every point. The owner is a plain
// pointer because the list owns the queue, and a counted one would form a cycle.
ParamValueQueue::ParamValueQueue(ParameterChanges* owner, int32_t capacity)
    : face_{{&kVtbl}, this}, owner_(owner), capacity_(std::max(capacity, 0)) {
  points_.reserve(static_cast<size_t>(capacity_));
}

int32_t ParamValueQueue::AddPoint(int32_t sampleOffset, double value) noexcept {
  // Tests capacity_ and not the vector's own capacity, which reserve may make larger than asked.
  if (PointCount() >= capacity_) {
    ++owner_->refused_;
    return -1;
  }
  // Finds the first point with a later offset, which puts equal offsets in arrival order. With 0,
  // 100, 300, 300 stored, a new 100 goes in at index 2. Points behind it move up by one, so
  // indices returned earlier can change.
  auto at = std::upper_bound(points_.begin(), points_.end(), sampleOffset,
                             [](int32_t off, const ParamPoint& p) { return off < p.sampleOffset; });
  // Taken before the insertion, which invalidates the iterator.
  auto index = at - points_.begin();
  points_.insert(at, ParamPoint{sampleOffset, value});  // within capacity: no allocation
  return static_cast<int32_t>(index);
}

// AddPoint's binary search needs sorted offsets, so the two can be mixed on one queue only while
// the appended offsets are in order.
int32_t ParamValueQueue::AppendPoint(int32_t sampleOffset, double value) noexcept {
  if (PointCount() >= capacity_) {
    ++owner_->refused_;
    return -1;
  }
  points_.push_back(ParamPoint{sampleOffset, value});
  return PointCount() - 1;
}

namespace {
ParamValueQueue* queueFrom(IParamValueQueue* self) noexcept {
  return Face<IParamValueQueue, ParamValueQueue>::From(self);
}
}  // namespace

// Both IDs yield the same interface pointer, and the owner is what gets the reference.
tresult ParamValueQueue::queryInterface(IParamValueQueue* self, const char* iid,
                                        void** obj) noexcept {
  ParamValueQueue* q = queueFrom(self);
  return AnswerQuery(*q->owner_, iid, obj,
                     {{&IID_FUnknown, q->Iface()}, {&IID_IParamValueQueue, q->Iface()}});
}
uint32_t ParamValueQueue::addRef(IParamValueQueue* self) noexcept {
  return queueFrom(self)->owner_->AddRef();
}
// The count belongs to the list, so the last release through a queue ends the list and this queue
// with it.
uint32_t ParamValueQueue::release(IParamValueQueue* self) noexcept {
  return queueFrom(self)->owner_->Release();
}
ParamID ParamValueQueue::getParameterId(IParamValueQueue* self) noexcept {
  return queueFrom(self)->id_;
}
int32_t ParamValueQueue::getPointCount(IParamValueQueue* self) noexcept {
  return queueFrom(self)->PointCount();
}

tresult ParamValueQueue::getPoint(IParamValueQueue* self, int32_t index, int32_t* sampleOffset,
                                  double* value) noexcept {
  ParamValueQueue* q = queueFrom(self);
  // Checked before either output is written, so a failed call leaves both untouched.
  if (sampleOffset == nullptr || value == nullptr || index < 0 || index >= q->PointCount()) {
    return kInvalidArgument;
  }
  const ParamPoint& p = q->points_[static_cast<size_t>(index)];
  *sampleOffset = p.sampleOffset;
  *value = p.value;
  return kResultOk;
}

tresult ParamValueQueue::addPoint(IParamValueQueue* self, int32_t sampleOffset, double value,
                                  int32_t* index) noexcept {
  int32_t i = queueFrom(self)->AddPoint(sampleOffset, value);
  // AddPoint has already counted the refusal. The caller's index is left as it was.
  if (i < 0) return kResultFalse;
  if (index != nullptr) *index = i;
  return kResultOk;
}

// ---------------------------------------------------------------------------
// ParameterChanges

const IParameterChangesVtbl ParameterChanges::kVtbl = {
    &ParameterChanges::queryInterface,   &ParameterChanges::addRef,
    &ParameterChanges::release,          &ParameterChanges::getParameterCount,
    &ParameterChanges::getParameterData, &ParameterChanges::addParameterData,
};

ParameterChanges::ParameterChanges(int32_t maxQueues, int32_t maxPointsPerQueue)
    : face_{{&kVtbl}, this} {
  queues_.reserve(static_cast<size_t>(std::max(maxQueues, 0)));
  for (int32_t i = 0; i < maxQueues; ++i) {
    // The queue constructor is private and open to this class as a friend, which std::make_unique
    // could not use.
    queues_.push_back(
        std::unique_ptr<ParamValueQueue>(new ParamValueQueue(this, maxPointsPerQueue)));
  }
}

// A linear search over the queues in use. Stopping at used_ keeps idle queues, whose ID is
// kNoParamId, from matching.
int32_t ParameterChanges::indexOf(ParamID id) const noexcept {
  for (int32_t i = 0; i < used_; ++i) {
    if (queues_[static_cast<size_t>(i)]->id_ == id) return i;
  }
  return -1;
}

// A null result is not counted here; each caller adds its own refusal.
ParamValueQueue* ParameterChanges::AddQueue(ParamID id) noexcept {
  int32_t i = indexOf(id);
  if (i >= 0) return queues_[static_cast<size_t>(i)].get();
  if (used_ >= MaxQueues()) return nullptr;
  // Taking slots in order keeps the used queues contiguous, so the new queue's index is the old
  // value of used_.
  ParamValueQueue* q = queues_[static_cast<size_t>(used_++)].get();
  q->id_ = id;
  q->points_.clear();
  return q;
}

bool ParameterChanges::AddPoint(ParamID id, int32_t sampleOffset, double value) noexcept {
  ParamValueQueue* q = AddQueue(id);
  if (q == nullptr) {
    // Counts the point when no queue was found. When the queue is full, its own AddPoint counts
    // instead, so a point is never counted twice.
    ++refused_;
    return false;
  }
  return q->AddPoint(sampleOffset, value) >= 0;
}

// Clearing a vector keeps its storage, which the next block fills again. Queue pointers handed out
// earlier still point to live objects, but those may be given to another parameter later. The
// refusal count is not reset.
void ParameterChanges::Clear() noexcept {
  for (int32_t i = 0; i < used_; ++i) {
    ParamValueQueue* q = queues_[static_cast<size_t>(i)].get();
    q->points_.clear();
    q->id_ = kNoParamId;
  }
  used_ = 0;
}

ParamValueQueue* ParameterChanges::Queue(int32_t index) noexcept {
  if (index < 0 || index >= used_) return nullptr;
  return queues_[static_cast<size_t>(index)].get();
}

ParamValueQueue* ParameterChanges::Find(ParamID id) noexcept {
  int32_t i = indexOf(id);
  return i < 0 ? nullptr : queues_[static_cast<size_t>(i)].get();
}

namespace {
ParameterChanges* changesFrom(IParameterChanges* self) noexcept {
  return Face<IParameterChanges, ParameterChanges>::From(self);
}
}  // namespace

tresult ParameterChanges::queryInterface(IParameterChanges* self, const char* iid,
                                         void** obj) noexcept {
  ParameterChanges* c = changesFrom(self);
  return AnswerQuery(*c, iid, obj,
                     {{&IID_FUnknown, c->Iface()}, {&IID_IParameterChanges, c->Iface()}});
}
uint32_t ParameterChanges::addRef(IParameterChanges* self) noexcept {
  return changesFrom(self)->AddRef();
}
uint32_t ParameterChanges::release(IParameterChanges* self) noexcept {
  return changesFrom(self)->Release();
}
int32_t ParameterChanges::getParameterCount(IParameterChanges* self) noexcept {
  return changesFrom(self)->used_;
}

// The pointer is borrowed: no reference is added, so a plug-in that keeps it must call addRef.
IParamValueQueue* ParameterChanges::getParameterData(IParameterChanges* self,
                                                     int32_t index) noexcept {
  ParamValueQueue* q = changesFrom(self)->Queue(index);
  return q ? q->Iface() : nullptr;
}

IParamValueQueue* ParameterChanges::addParameterData(IParameterChanges* self, const ParamID* id,
                                                     int32_t* index) noexcept {
  // A null ID returns before anything is counted or changed.
  if (id == nullptr) return nullptr;
  ParameterChanges* c = changesFrom(self);
  ParamValueQueue* q = c->AddQueue(*id);
  if (q == nullptr) {
    // A request for a queue counts as one refusal, even though no point has been offered yet.
    ++c->refused_;
    return nullptr;
  }
  // AddQueue returns only the pointer, so the position is looked up again; it may be a new queue
  // or one already in use.
  if (index != nullptr) *index = c->indexOf(*id);
  return q->Iface();
}

}  // namespace tessel::host
