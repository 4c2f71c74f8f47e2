/*
 * Gives MIDI events a text form and a pitch, and keeps them in a sorted queue that threads can
 * share. An event is inserted by its offset, copied out in order and dropped once its offset has
 * passed. Changes to the queue hold the mutex exclusively, while reads share it. When the number
 * of events changes, the atomic count is stored before the lock is released, because the header's
 * inline checks decide from that count alone whether to lock.
 */
#include "tessel/midi/event.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "tessel/core/format.h"

namespace tessel::midi {

namespace {

constexpr double referenceFrequency = 440.0;
// A 14-bit pitch bend spans -8192..8191 around its centre.
constexpr double bendScale = 8192.0;

// offset - delta without overflow: offsets saturate at the ends of the range.
int32_t subtractSaturating(int32_t offset, int32_t delta) noexcept {
  // Widening first keeps the difference exact: 5 minus -2147483648 is 2147483653, which the clamp
  // brings down to 2147483647.
  int64_t v = static_cast<int64_t>(offset) - static_cast<int64_t>(delta);
  v = std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
  return static_cast<int32_t>(v);
}

}  // namespace

std::string String(EventType t) {
  switch (t) {
    case EventTypeNoteOff:
      return "NoteOff";
    case EventTypeNoteOn:
      return "NoteOn";
    case EventTypePolyPressure:
      return "PolyPressure";
    case EventTypeControlChange:
      return "ControlChange";
    case EventTypeProgramChange:
      return "ProgramChange";
    case EventTypeChannelPressure:
      return "ChannelPressure";
    case EventTypePitchBend:
      return "PitchBend";
    case EventTypeSystemExclusive:
      return "SysEx";
    case EventTypeClock:
      return "Clock";
    case EventTypeStart:
      return "Start";
    case EventTypeStop:
      return "Stop";
    case EventTypeContinue:
      return "Continue";
    case EventTypeReset:
      return "Reset";
    case EventTypeActiveSensing:
      return "ActiveSensing";
  }
  // Reached by values outside the enumerators, so 42 prints as EventType(42).
  return Sprintf("EventType(%d)", static_cast<unsigned>(t));
}

// 0 is also a valid note number, so a caller must look at Type to tell it from "no note".
uint8_t Event::Note() const noexcept {
  switch (Type) {
    case EventTypeNoteOff:
    case EventTypeNoteOn:
    case EventTypePolyPressure:
      return Data1;
    default:
      return 0;
  }
}

uint8_t Event::Velocity() const noexcept {
  return Type == EventTypeNoteOff || Type == EventTypeNoteOn ? Data2 : 0;
}

Event Event::ShiftOffset(int32_t delta) const {
  Event e = *this;
  e.Offset = subtractSaturating(Offset, delta);
  return e;
}

double Event::NormalizedBend() const noexcept {
  if (Type != EventTypePitchBend) return 0;
  // Bend has 16 bits and can lie outside the 14-bit span: 32767 / 8192 is almost 4 and becomes 1.
  return std::clamp(static_cast<double>(Bend) / bendScale, -1.0, 1.0);
}

std::string Event::String() const {
  // The qualifier is needed: inside this member, the plain name String finds Event::String, not
  // the free function.
  std::string s = midi::String(Type);
  s += '{';
  switch (Type) {
    case EventTypeNoteOff:
    case EventTypeNoteOn:
      s += Sprintf("ch:%d, note:%d, vel:%d, ", Channel, Data1, Data2);
      break;
    case EventTypePolyPressure:
      s += Sprintf("ch:%d, note:%d, pressure:%d, ", Channel, Data1, Data2);
      break;
    case EventTypeControlChange:
      s += Sprintf("ch:%d, ctrl:%d, val:%d, ", Channel, Data1, Data2);
      break;
    case EventTypeProgramChange:
      s += Sprintf("ch:%d, prog:%d, ", Channel, Data1);
      break;
    case EventTypeChannelPressure:
      s += Sprintf("ch:%d, pressure:%d, ", Channel, Data1);
      break;
    case EventTypePitchBend:
      s += Sprintf("ch:%d, val:%d, ", Channel, Bend);
      break;
    case EventTypeSystemExclusive:
      // A SysEx event without a byte list prints as 0 bytes instead of dereferencing null.
      s += Sprintf("bytes:%d, ", SysEx ? SysEx->size() : size_t{0});
      break;
    default:
      break;
  }
  s += Sprintf("offset:%d}", Offset);
  return s;
}

Event NewNoteOn(uint8_t channel, uint8_t note, uint8_t velocity, int32_t offset) {
  Event e;
  e.Type = EventTypeNoteOn;
  e.Channel = channel;
  e.Data1 = note;
  e.Data2 = velocity;
  e.Offset = offset;
  return e;
}

Event NewNoteOff(uint8_t channel, uint8_t note, uint8_t velocity, int32_t offset) {
  Event e = NewNoteOn(channel, note, velocity, offset);
  e.Type = EventTypeNoteOff;
  return e;
}

Event NewControlChange(uint8_t channel, uint8_t controller, uint8_t value, int32_t offset) {
  Event e = NewNoteOn(channel, controller, value, offset);
  e.Type = EventTypeControlChange;
  return e;
}

double NoteToFrequency(int note) noexcept {
  // Clamping comes before the subtraction below, which would overflow for the smallest int.
  note = std::clamp(note, 0, maxNoteNumber);
  // Each 12 semitones double the frequency: note 81 is 12 above 69, so 440 * 2^1 = 880. The cast
  // keeps the division from truncating to whole octaves.
  return referenceFrequency * std::exp2(static_cast<double>(note - referenceNote) / semitonesPerOctave);
}

EventQueue::EventQueue(size_t capacity) { events_.reserve(capacity); }

void EventQueue::Add(const Event& e) {
  std::unique_lock lock(mu_);
  // Walk back from the end past every event with a later offset, so that an
  // event joins the end of its equal-offset run. Events mostly arrive in
  // order, which makes this an append.
  size_t i = events_.size();
  while (i > 0 && events_[i - 1].Offset > e.Offset) --i;
  // With offsets 1, 4, 4, 9 queued, a new 4 steps back over the 9 and lands at index 3.
  events_.insert(events_.begin() + static_cast<ptrdiff_t>(i), e);
  // Pairs with the acquire loads in the header. Were it left out, Clear and AppendAllEvents could
  // take a filled queue for an empty one.
  size_.store(events_.size(), std::memory_order_release);
}

void EventQueue::appendLocked(std::vector<Event>& dst) const {
  // The lock is taken here, so a caller must not already hold mu_, which is not recursive.
  std::shared_lock lock(mu_);
  dst.insert(dst.end(), events_.begin(), events_.end());
}

void EventQueue::clearLocked() {
  std::unique_lock lock(mu_);
  // Destroys the events (dropping their SysEx references), keeps the storage.
  events_.clear();
  size_.store(0, std::memory_order_release);
}

size_t EventQueue::Capacity() const {
  std::shared_lock lock(mu_);
  return events_.capacity();
}

void EventQueue::Reserve(size_t n) {
  std::unique_lock lock(mu_);
  events_.reserve(n);
}

void EventQueue::RemoveProcessedEvents(int32_t offset) {
  std::unique_lock lock(mu_);
  // The queue is sorted, so the processed events are a prefix.
  auto end = std::partition_point(events_.begin(), events_.end(),
                                  [offset](const Event& e) { return e.Offset < offset; });
  // Later events move down to the front and the storage stays.
  events_.erase(events_.begin(), end);
  size_.store(events_.size(), std::memory_order_release);
}

void EventQueue::OffsetEvents(int32_t delta) {
  // The count does not change, so size_ needs no store. Offsets that saturate to the same value
  // stay equal when shifted back.
  std::unique_lock lock(mu_);
  // Saturating subtraction is monotone, so the order is kept.
  for (Event& e : events_) e.Offset = subtractSaturating(e.Offset, delta);
}

}  // namespace tessel::midi
