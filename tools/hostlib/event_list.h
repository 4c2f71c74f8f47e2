#pragma once

// IEventList over storage reserved once: the input and output event lists
// of a process call. Adding, reading and clearing never allocate; a full
// list refuses further events.

#include <cstdint>
#include <span>
#include <vector>

#include "tools/hostlib/ref.h"

namespace tessel::host {

class EventList final : public RefCounted {
 public:
  explicit EventList(int32_t capacity = 512);

  vst3::IEventList* Iface() noexcept { return &face_.iface; }

  // Appends an event; false when the list is full.
  bool Add(const vst3::Event& e) noexcept;
  void Clear() noexcept { events_.clear(); }
  int32_t Count() const noexcept { return static_cast<int32_t>(events_.size()); }
  int32_t Capacity() const noexcept { return capacity_; }
  std::span<const vst3::Event> Events() const noexcept { return events_; }
  // How many events were refused because the list was full, since creation.
  uint64_t Refused() const noexcept { return refused_; }

  // Event records for the host side.
  static vst3::Event NoteOn(int32_t sampleOffset, int16_t channel, int16_t pitch, float velocity,
                            int32_t noteId = -1, int32_t busIndex = 0) noexcept;
  static vst3::Event NoteOff(int32_t sampleOffset, int16_t channel, int16_t pitch, float velocity,
                             int32_t noteId = -1, int32_t busIndex = 0) noexcept;

 private:
  static tresult queryInterface(vst3::IEventList* self, const char* iid, void** obj) noexcept;
  static uint32_t addRef(vst3::IEventList* self) noexcept;
  static uint32_t release(vst3::IEventList* self) noexcept;
  static int32_t getEventCount(vst3::IEventList* self) noexcept;
  static tresult getEvent(vst3::IEventList* self, int32_t index, vst3::Event* e) noexcept;
  static tresult addEvent(vst3::IEventList* self, vst3::Event* e) noexcept;
  static const vst3::IEventListVtbl kVtbl;

  Face<vst3::IEventList, EventList> face_;
  int32_t capacity_;
  std::vector<vst3::Event> events_;
  uint64_t refused_ = 0;
};

}  // namespace tessel::host
