#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

namespace tessel::midi {

enum EventType : uint8_t {
  EventTypeNoteOff = 0,
  EventTypeNoteOn = 1,
  EventTypePolyPressure = 2,
  EventTypeControlChange = 3,
  EventTypeProgramChange = 4,
  EventTypeChannelPressure = 5,
  EventTypePitchBend = 6,
  EventTypeSystemExclusive = 7,
  EventTypeClock = 8,
  EventTypeStart = 9,
  EventTypeStop = 10,
  EventTypeContinue = 11,
  EventTypeReset = 12,
  EventTypeActiveSensing = 13,
};

// "NoteOff", "NoteOn", ... or "EventType(%d)".
std::string String(EventType t);

// MIDI 1.0 controller numbers.
inline constexpr uint8_t CCModWheel = 1, CCBreath = 2, CCFoot = 4, CCPortamentoTime = 5, CCVolume = 7,
                         CCBalance = 8, CCPan = 10, CCExpression = 11, CCSustain = 64, CCPortamento = 65,
                         CCSostenuto = 66, CCSoft = 67, CCLegato = 68, CCHold2 = 69, CCAllSoundOff = 120,
                         CCResetAll = 121, CCLocalControl = 122, CCAllNotesOff = 123;
inline constexpr int semitonesPerOctave = 12;
inline constexpr int referenceNote = 69;
inline constexpr int maxNoteNumber = 127;

// One MIDI-style event at a sample offset of the current block. A plain
// value: copying it shares the SysEx bytes.
struct Event {
  std::shared_ptr<const std::vector<uint8_t>> SysEx;
  int32_t Offset = 0;
  int16_t Bend = 0;
  EventType Type = EventTypeNoteOff;
  uint8_t Channel = 0;
  uint8_t Data1 = 0;
  uint8_t Data2 = 0;

  // Data1 for NoteOff, NoteOn and PolyPressure, else 0.
  uint8_t Note() const noexcept;
  // Data2 for NoteOff and NoteOn, else 0.
  uint8_t Velocity() const noexcept;
  // A copy with Offset reduced by delta (saturating at the ends of the
  // 32-bit range).
  Event ShiftOffset(int32_t delta) const;
  // The pitch bend as a fraction in -1..1 (the bend value over 8192,
  // clamped, so -8192 gives -1 and 8191 just below 1), 0 for other types.
  double NormalizedBend() const noexcept;
  std::string String() const;
};

Event NewNoteOn(uint8_t channel, uint8_t note, uint8_t velocity, int32_t offset);
Event NewNoteOff(uint8_t channel, uint8_t note, uint8_t velocity, int32_t offset);
Event NewControlChange(uint8_t channel, uint8_t controller, uint8_t value, int32_t offset);
// The frequency in hertz of a note number in equal temperament, A4 (note
// 69) at 440 Hz; note numbers outside 0..127 are clamped into that range.
double NoteToFrequency(int note) noexcept;

inline constexpr size_t defaultQueueCapacity = 128;

// Events kept in offset order, equal offsets in the order added. The
// storage is reserved up front so that adding within capacity allocates
// nothing; a full queue grows. The number of events is mirrored in an
// atomic word, written under the lock, so that clearing or copying an empty
// queue and asking for the size take no lock.
class EventQueue {
 public:
  EventQueue() : EventQueue(defaultQueueCapacity) {}
  // Room for `capacity` events up front (0: none until the first Add).
  explicit EventQueue(size_t capacity);

  // Inserts after every queued event whose offset is not larger.
  void Add(const Event& e);
  // Appends a copy of every event, in queue order.
  void AppendAllEvents(std::vector<Event>& dst) const {
    if (size_.load(std::memory_order_acquire) != 0) appendLocked(dst);  // empty: nothing to copy, no lock
  }
  // Empties the queue and keeps its storage; the removed events, and the
  // SysEx bytes they referred to, are released. Clearing an empty queue
  // changes nothing, so it takes no lock: the audio path clears both queues
  // every block and most blocks carry no events.
  void Clear() {
    if (size_.load(std::memory_order_acquire) != 0) clearLocked();
  }
  bool IsEmpty() const { return size_.load(std::memory_order_acquire) == 0; }
  size_t Size() const { return size_.load(std::memory_order_acquire); }
  size_t Capacity() const;
  // Makes room for at least n events, keeping the content; never shrinks.
  void Reserve(size_t n);
  // Removes the events whose offset is below `offset` (an event at
  // `offset` stays), keeping the order of the rest.
  void RemoveProcessedEvents(int32_t offset);
  // Subtracts delta from every offset (saturating), keeping the order.
  void OffsetEvents(int32_t delta);

 private:
  void appendLocked(std::vector<Event>& dst) const;
  void clearLocked();

  mutable std::shared_mutex mu_;
  std::vector<Event> events_;
  std::atomic<size_t> size_{0};
};

// The input and output queues of one process context.
class EventBuffer {
 public:
  EventBuffer() = default;
  // Queues with room for these many events up front.
  EventBuffer(size_t inputCapacity, size_t outputCapacity) : input_(inputCapacity), output_(outputCapacity) {}

  void AddInputEvent(const Event& e) { input_.Add(e); }
  void AddOutputEvent(const Event& e) { output_.Add(e); }
  void AppendOutputEvents(std::vector<Event>& dst) const { output_.AppendAllEvents(dst); }
  void ClearInput() { input_.Clear(); }
  void ClearOutput() { output_.Clear(); }
  void ClearAll() {
    input_.Clear();
    output_.Clear();
  }
  void ReserveOutputEvents(size_t count) { output_.Reserve(count); }
  EventQueue& Input() noexcept { return input_; }
  EventQueue& Output() noexcept { return output_; }
  const EventQueue& Input() const noexcept { return input_; }
  const EventQueue& Output() const noexcept { return output_; }

 private:
  EventQueue input_;
  EventQueue output_;
};

}  // namespace tessel::midi
