#pragma once

// IParameterChanges and IParamValueQueue over storage reserved once: a fixed
// number of queues, each with room for a fixed number of points. The host
// side fills them with AddQueue/AddPoint (or the plug-in does, through
// addParameterData/addPoint, for output changes); Clear empties them for the
// next block without freeing or allocating anything.
//
// The queues live inside their ParameterChanges and share its reference
// count: a plug-in that keeps a reference on a queue keeps the whole object.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "tools/hostlib/ref.h"

namespace tessel::host {

class ParameterChanges;

// One point of a queue.
struct ParamPoint {
  int32_t sampleOffset = 0;
  double value = 0;
  bool operator==(const ParamPoint&) const = default;
};

class ParamValueQueue {
 public:
  ParamValueQueue(const ParamValueQueue&) = delete;
  ParamValueQueue& operator=(const ParamValueQueue&) = delete;

  vst3::IParamValueQueue* Iface() noexcept { return &face_.iface; }

  vst3::ParamID Id() const noexcept { return id_; }
  int32_t PointCount() const noexcept { return static_cast<int32_t>(points_.size()); }
  int32_t Capacity() const noexcept { return capacity_; }
  std::span<const ParamPoint> Points() const noexcept { return points_; }

  // Inserts a point in sample-offset order, after any point with the same
  // offset; returns its index, or -1 when the queue is full.
  int32_t AddPoint(int32_t sampleOffset, double value) noexcept;
  // Appends a point as it is, out of order if need be (for tests of what a
  // plug-in does with a host that does not sort); -1 when full.
  int32_t AppendPoint(int32_t sampleOffset, double value) noexcept;

 private:
  friend class ParameterChanges;
  ParamValueQueue(ParameterChanges* owner, int32_t capacity);

  static tresult queryInterface(vst3::IParamValueQueue* self, const char* iid, void** obj) noexcept;
  static uint32_t addRef(vst3::IParamValueQueue* self) noexcept;
  static uint32_t release(vst3::IParamValueQueue* self) noexcept;
  static vst3::ParamID getParameterId(vst3::IParamValueQueue* self) noexcept;
  static int32_t getPointCount(vst3::IParamValueQueue* self) noexcept;
  static tresult getPoint(vst3::IParamValueQueue* self, int32_t index, int32_t* sampleOffset,
                          double* value) noexcept;
  static tresult addPoint(vst3::IParamValueQueue* self, int32_t sampleOffset, double value,
                          int32_t* index) noexcept;
  static const vst3::IParamValueQueueVtbl kVtbl;

  Face<vst3::IParamValueQueue, ParamValueQueue> face_;
  ParameterChanges* owner_;
  vst3::ParamID id_ = vst3::kNoParamId;
  int32_t capacity_;
  std::vector<ParamPoint> points_;
};

class ParameterChanges final : public RefCounted {
 public:
  explicit ParameterChanges(int32_t maxQueues = 64, int32_t maxPointsPerQueue = 256);

  vst3::IParameterChanges* Iface() noexcept { return &face_.iface; }

  // The queue of a parameter: the one in use for that ID, or a fresh one;
  // null when every queue is in use.
  ParamValueQueue* AddQueue(vst3::ParamID id) noexcept;
  // Adds one point to the parameter's queue; false when the queue or the
  // list is full.
  bool AddPoint(vst3::ParamID id, int32_t sampleOffset, double value) noexcept;
  // Empties every queue in use; nothing is freed.
  void Clear() noexcept;

  int32_t QueueCount() const noexcept { return used_; }
  int32_t MaxQueues() const noexcept { return static_cast<int32_t>(queues_.size()); }
  // The queue at an index below QueueCount(), else null.
  ParamValueQueue* Queue(int32_t index) noexcept;
  // The queue in use for an ID, else null.
  ParamValueQueue* Find(vst3::ParamID id) noexcept;
  // Points refused because a queue or the list was full, since creation.
  uint64_t Refused() const noexcept { return refused_; }

 private:
  friend class ParamValueQueue;

  static tresult queryInterface(vst3::IParameterChanges* self, const char* iid,
                                void** obj) noexcept;
  static uint32_t addRef(vst3::IParameterChanges* self) noexcept;
  static uint32_t release(vst3::IParameterChanges* self) noexcept;
  static int32_t getParameterCount(vst3::IParameterChanges* self) noexcept;
  static vst3::IParamValueQueue* getParameterData(vst3::IParameterChanges* self,
                                                  int32_t index) noexcept;
  static vst3::IParamValueQueue* addParameterData(vst3::IParameterChanges* self,
                                                  const vst3::ParamID* id, int32_t* index) noexcept;
  static const vst3::IParameterChangesVtbl kVtbl;

  int32_t indexOf(vst3::ParamID id) const noexcept;

  Face<vst3::IParameterChanges, ParameterChanges> face_;
  std::vector<std::unique_ptr<ParamValueQueue>> queues_;
  int32_t used_ = 0;
  uint64_t refused_ = 0;
};

}  // namespace tessel::host
