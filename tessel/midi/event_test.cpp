/*
 * Checks the event queue, the input and output buffer pair, and the event value with its text,
 * bend and pitch conversions. The queue tests give events a tag in Data1 and read the tags back
 * through AppendAllEvents, so that order can be checked even among equal offsets. Conversions are
 * mostly checked with tables of cases that include values outside the MIDI ranges. One test adds
 * from two threads at once and looks at the result after both have finished.
 */
#include "tessel/midi/event.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

namespace tessel::midi {
namespace {

// The tag travels in the note number, which the queue does not look at when sorting; the velocity
// of 100 plays no part in the checks.
Event at(int32_t offset, uint8_t tag) { return NewNoteOn(0, tag, 100, offset); }

// The tags (Data1) of the queued events, in queue order.
std::vector<int> tags(const EventQueue& q) {
  std::vector<Event> events;
  q.AppendAllEvents(events);
  std::vector<int> out;
  for (const Event& e : events) out.push_back(e.Data1);
  return out;
}

TEST(EventQueue, AddKeepsOffsetOrderAndEqualOffsetsInArrivalOrder) {
  struct Case {
    const char* name;
    std::vector<int32_t> offsets;  // added in this order, tagged 0, 1, ...
    std::vector<int> want;         // tags in queue order
  };
  // In "mixed", tag 1 (offset 2) goes before tag 0 (offset 5), tag 2 joins behind its equal, tag
  // 0, and tag 3 (offset 0) goes to the front: 3, 1, 0, 2.
  const Case cases[] = {
      {"mixed", {5, 2, 5, 0}, {3, 1, 0, 2}},
      {"ascending", {0, 1, 2, 3}, {0, 1, 2, 3}},
      {"descending", {3, 2, 1, 0}, {3, 2, 1, 0}},
      {"all equal", {7, 7, 7, 7}, {0, 1, 2, 3}},
      {"into the middle of a run", {1, 4, 4, 9, 4, 1}, {0, 5, 1, 2, 4, 3}},
      {"negative offsets", {0, -3, 2, -3}, {1, 3, 0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new queue per case, so that nothing carries over and the tags restart at 0.
    EventQueue q;
    for (size_t i = 0; i < c.offsets.size(); ++i) q.Add(at(c.offsets[i], static_cast<uint8_t>(i)));
    EXPECT_EQ(tags(q), c.want);
    EXPECT_EQ(q.Size(), c.offsets.size());
  }
}

TEST(EventQueue, AppendAllEventsAppendsAfterTheListsOwn) {
  EventQueue q;
  q.Add(at(4, 10));
  q.Add(at(1, 11));
  // These offsets are larger than both queued ones, so the expected order below also shows that
  // the destination is not sorted, only extended.
  std::vector<Event> dst = {at(9, 1), at(9, 2), at(9, 3)};
  q.AppendAllEvents(dst);
  ASSERT_EQ(dst.size(), 5u);
  std::vector<int> got;
  for (const Event& e : dst) got.push_back(e.Data1);
  EXPECT_EQ(got, (std::vector<int>{1, 2, 3, 11, 10}));
  EXPECT_EQ(q.Size(), 2u);  // the queue is unchanged
}

TEST(EventQueue, ClearKeepsStorageAndReleasesReferences) {
  EventQueue q;
  EXPECT_TRUE(q.IsEmpty());
  EXPECT_EQ(q.Capacity(), defaultQueueCapacity);

  auto bytes = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{0xF0, 0x7E, 0xF7});
  Event sysex;
  sysex.Type = EventTypeSystemExclusive;
  sysex.SysEx = bytes;
  // The copies all have offset 0 and stay within the reserved 128, so the storage does not grow
  // here.
  for (int i = 0; i < 100; ++i) q.Add(sysex);
  EXPECT_EQ(bytes.use_count(), 102);  // bytes, sysex and the queued copies

  q.Clear();
  EXPECT_TRUE(q.IsEmpty());
  EXPECT_EQ(q.Size(), 0u);
  EXPECT_EQ(bytes.use_count(), 2);  // the vacated slots hold nothing
  EXPECT_EQ(q.Capacity(), defaultQueueCapacity);

  // A full block of additions reuses the storage without growing.
  for (int i = 0; i < static_cast<int>(defaultQueueCapacity); ++i) {
    // The offsets fall from 128 to 1, so each event is inserted at the front and moves all the
    // others; even that must not reallocate.
    q.Add(at(static_cast<int32_t>(defaultQueueCapacity) - i, 0));
    ASSERT_EQ(q.Capacity(), defaultQueueCapacity) << "grew at addition " << i;
  }
  EXPECT_EQ(q.Size(), defaultQueueCapacity);
  // One more than the storage holds makes it grow instead of failing.
  q.Add(at(0, 1));
  EXPECT_EQ(q.Size(), defaultQueueCapacity + 1);
  EXPECT_GT(q.Capacity(), defaultQueueCapacity);
}

TEST(EventBuffer, ReserveOutputEventsOnlyEnlarges) {
  EventBuffer buf;
  // 64 is below the default capacity of 128, so this request changes nothing.
  buf.ReserveOutputEvents(64);
  EXPECT_EQ(buf.Output().Capacity(), defaultQueueCapacity);

  buf.AddOutputEvent(at(3, 1));
  buf.AddOutputEvent(at(1, 2));
  buf.AddOutputEvent(at(2, 3));
  buf.ReserveOutputEvents(500);
  // The standard lets reserve allocate more than was asked for, hence "at least".
  EXPECT_GE(buf.Output().Capacity(), 500u);
  // Offsets 3, 1, 2 carry tags 1, 2, 3, so queue order is 2, 3, 1, and it must survive the move to
  // larger storage.
  EXPECT_EQ(tags(buf.Output()), (std::vector<int>{2, 3, 1}));
  EXPECT_EQ(buf.Input().Capacity(), defaultQueueCapacity);  // only the output queue
}

TEST(EventBuffer, ClearsEachQueueApart) {
  EventBuffer buf;
  buf.AddInputEvent(at(0, 1));
  buf.AddOutputEvent(at(0, 2));
  buf.ClearOutput();
  EXPECT_EQ(buf.Input().Size(), 1u);
  EXPECT_TRUE(buf.Output().IsEmpty());

  // Filled again so that clearing the input is also checked against a queue that holds something.
  buf.AddOutputEvent(at(0, 2));
  buf.ClearInput();
  EXPECT_TRUE(buf.Input().IsEmpty());
  std::vector<Event> out;
  buf.AppendOutputEvents(out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].Data1, 2);

  buf.AddInputEvent(at(0, 1));
  buf.ClearAll();
  EXPECT_TRUE(buf.Input().IsEmpty());
  EXPECT_TRUE(buf.Output().IsEmpty());
}

TEST(EventQueue, RemoveProcessedEventsAndOffsetEvents) {
  EventQueue q;
  // The offset doubles as the tag, so the tags still show the original offsets after the queue is
  // shifted.
  for (int32_t off : {0, 10, 20, 20, 31}) q.Add(at(off, static_cast<uint8_t>(off)));

  q.RemoveProcessedEvents(20);  // an event at exactly 20 is not yet processed
  EXPECT_EQ(tags(q), (std::vector<int>{20, 20, 31}));
  // No offset is below -5, so the prefix to remove is empty.
  q.RemoveProcessedEvents(-5);
  EXPECT_EQ(q.Size(), 3u);

  // The offsets 20, 20, 31 become 0, 0, 11.
  q.OffsetEvents(20);
  std::vector<Event> events;
  q.AppendAllEvents(events);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].Offset, 0);
  EXPECT_EQ(events[2].Offset, 11);

  // Extreme shifts saturate and keep the order.
  q.OffsetEvents(std::numeric_limits<int32_t>::min());
  events.clear();
  q.AppendAllEvents(events);
  // Subtracting the minimum adds 2147483648, one more than the largest offset, so 0, 0 and 11 all
  // end at the maximum.
  for (const Event& e : events) EXPECT_EQ(e.Offset, std::numeric_limits<int32_t>::max());
  EXPECT_EQ(tags(q), (std::vector<int>{20, 20, 31}));

  // Removal takes offsets strictly below the limit, so events saturated at the maximum stay even
  // when the limit is the maximum itself.
  q.RemoveProcessedEvents(std::numeric_limits<int32_t>::max());
  EXPECT_EQ(q.Size(), 3u);
  // The new event sorts before the saturated ones and, as 5 is below 6, is the one removed next.
  q.Add(at(5, 1));
  q.RemoveProcessedEvents(6);
  EXPECT_EQ(tags(q), (std::vector<int>{20, 20, 31}));
}

// Two threads adding at once leave one sorted queue with every event.
TEST(EventQueue, ConcurrentAddsStayConsistent) {
  EventQueue q;
  constexpr int perThread = 2000;
  auto fill = [&q](int first) {
    // 301 is 43 * 7, so each thread runs through 43 offsets again and again: 0, 7, ... 294 for one
    // and 3, 10, ... 297 for the other. Each wrap back to a small offset forces inserts away from
    // the end, and the 4000 events outgrow the initial storage while both threads are adding.
    for (int i = 0; i < perThread; ++i) q.Add(at((first + i * 7) % 301, 0));
  };
  std::thread a(fill, 0), b(fill, 3);
  // Both joins come before the copy, so that it holds the additions of both threads.
  a.join();
  b.join();
  std::vector<Event> events;
  q.AppendAllEvents(events);
  ASSERT_EQ(events.size(), 2u * perThread);
  // The comparison is strict, so equal neighbours count as sorted; the many repeated offsets need
  // that.
  EXPECT_TRUE(std::is_sorted(events.begin(), events.end(),
                             [](const Event& x, const Event& y) { return x.Offset < y.Offset; }));
}

TEST(Event, Constructors) {
  Event on = NewNoteOn(200, 255, 130, -1);  // stored unchanged, no masking
  EXPECT_EQ(on.Type, EventTypeNoteOn);
  EXPECT_EQ(on.Channel, 200);
  EXPECT_EQ(on.Data1, 255);
  EXPECT_EQ(on.Data2, 130);
  EXPECT_EQ(on.Offset, -1);
  EXPECT_EQ(on.Bend, 0);
  EXPECT_EQ(on.SysEx, nullptr);

  Event off = NewNoteOff(1, 60, 0, 7);
  EXPECT_EQ(off.Type, EventTypeNoteOff);
  EXPECT_EQ(off.Data1, 60);
  EXPECT_EQ(off.Offset, 7);

  // The controller number goes into Data1 and its value into Data2; CCSustain is 64.
  Event cc = NewControlChange(2, CCSustain, 127, 3);
  EXPECT_EQ(cc.Type, EventTypeControlChange);
  EXPECT_EQ(cc.Channel, 2);
  EXPECT_EQ(cc.Data1, 64);
  EXPECT_EQ(cc.Data2, 127);
}

TEST(Event, NoteAndVelocityByType) {
  struct Case {
    EventType type;
    int note, velocity;
  };
  // Poly pressure carries a note but no velocity, since its Data2 is the pressure. 42 is no
  // enumerator, yet a valid value of the enum, whose underlying type is fixed as uint8_t.
  const Case cases[] = {
      {EventTypeNoteOff, 60, 90},         {EventTypeNoteOn, 60, 90},
      {EventTypePolyPressure, 60, 0},     {EventTypeControlChange, 0, 0},
      {EventTypeProgramChange, 0, 0},     {EventTypeChannelPressure, 0, 0},
      {EventTypePitchBend, 0, 0},         {EventTypeClock, 0, 0},
      {static_cast<EventType>(42), 0, 0},
  };
  for (const Case& c : cases) {
    Event e;
    e.Type = c.type;
    // Both data bytes are set for each type, so a 0 in the result comes from the type check and
    // not from an empty field.
    e.Data1 = 60;
    e.Data2 = 90;
    EXPECT_EQ(e.Note(), c.note) << String(c.type);
    EXPECT_EQ(e.Velocity(), c.velocity) << String(c.type);
  }
}

TEST(Event, ShiftOffsetReturnsAShiftedCopy) {
  auto bytes = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{1, 2});
  Event e = NewNoteOn(0, 60, 100, 100);
  e.SysEx = bytes;
  // A positive delta moves the event earlier: 100 - 64 = 36. The negative one further down moves
  // it later: 100 + 28 = 128.
  Event shifted = e.ShiftOffset(64);
  EXPECT_EQ(shifted.Offset, 36);
  EXPECT_EQ(e.Offset, 100);
  EXPECT_EQ(shifted.SysEx.get(), bytes.get());  // the bytes are shared, not copied
  EXPECT_EQ(shifted.Data1, 60);
  EXPECT_EQ(e.ShiftOffset(-28).Offset, 128);
  // Both ends of the range: one below the minimum stays at the minimum, and 5 + 2147483648 stops
  // at the maximum.
  EXPECT_EQ(NewNoteOn(0, 0, 0, std::numeric_limits<int32_t>::min()).ShiftOffset(1).Offset,
            std::numeric_limits<int32_t>::min());
  EXPECT_EQ(NewNoteOn(0, 0, 0, 5).ShiftOffset(std::numeric_limits<int32_t>::min()).Offset,
            std::numeric_limits<int32_t>::max());
}

TEST(Event, StringByType) {
  // Sets the fields that a type does not print as well, so that one leaking into the text would
  // break the comparison.
  auto make = [](EventType t, uint8_t ch, uint8_t d1, uint8_t d2, int16_t bend, int32_t offset) {
    Event e;
    e.Type = t;
    e.Channel = ch;
    e.Data1 = d1;
    e.Data2 = d2;
    e.Bend = bend;
    e.Offset = offset;
    return e;
  };
  Event sysex = make(EventTypeSystemExclusive, 3, 1, 2, 0, 9);
  sysex.SysEx = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{0xF0, 1, 2, 3, 0xF7});

  struct Case {
    Event e;
    const char* want;
  };
  // The program change carries 77 in Data2 and the clock event has all its fields filled, yet
  // neither shows them. A SysEx event without bytes prints a length of 0.
  const Case cases[] = {
      {NewNoteOn(0, 60, 100, 12), "NoteOn{ch:0, note:60, vel:100, offset:12}"},
      {NewNoteOff(15, 127, 0, 0), "NoteOff{ch:15, note:127, vel:0, offset:0}"},
      {make(EventTypePolyPressure, 1, 64, 33, 0, 2), "PolyPressure{ch:1, note:64, pressure:33, offset:2}"},
      {NewControlChange(2, 7, 99, -4), "ControlChange{ch:2, ctrl:7, val:99, offset:-4}"},
      {make(EventTypeProgramChange, 4, 12, 77, 0, 1), "ProgramChange{ch:4, prog:12, offset:1}"},
      {make(EventTypeChannelPressure, 5, 80, 77, 0, 1), "ChannelPressure{ch:5, pressure:80, offset:1}"},
      {make(EventTypePitchBend, 6, 1, 2, -8192, 3), "PitchBend{ch:6, val:-8192, offset:3}"},
      {make(EventTypePitchBend, 0, 0, 0, 8191, 0), "PitchBend{ch:0, val:8191, offset:0}"},
      {sysex, "SysEx{bytes:5, offset:9}"},
      {make(EventTypeSystemExclusive, 0, 0, 0, 0, 1), "SysEx{bytes:0, offset:1}"},
      {make(EventTypeClock, 1, 2, 3, 4, 5), "Clock{offset:5}"},
      {make(EventTypeActiveSensing, 1, 2, 3, 4, 6), "ActiveSensing{offset:6}"},
      {make(static_cast<EventType>(42), 1, 2, 3, 4, 3), "EventType(42){offset:3}"},
      {make(static_cast<EventType>(255), 0, 0, 0, 0, 0), "EventType(255){offset:0}"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.e.String(), c.want);
}

TEST(EventType, Names) {
  // The position in this list is the enumerator's value, 0 to 13, so 14 is the first value without
  // a name.
  const char* want[] = {"NoteOff", "NoteOn",   "PolyPressure", "ControlChange", "ProgramChange",
                        "ChannelPressure", "PitchBend", "SysEx", "Clock", "Start",
                        "Stop", "Continue", "Reset", "ActiveSensing"};
  for (int i = 0; i < 14; ++i) EXPECT_EQ(String(static_cast<EventType>(i)), want[i]);
  EXPECT_EQ(String(static_cast<EventType>(14)), "EventType(14)");
  EXPECT_EQ(String(static_cast<EventType>(42)), "EventType(42)");
}

TEST(Event, NormalizedBend) {
  struct Case {
    EventType type;
    int16_t bend;
    double want;
  };
  // Exact comparison works because dividing by 8192, a power of two, loses no bits. The 16-bit
  // extremes lie beyond the 14-bit span and clamp to 1 and -1, and the control change gives 0
  // despite its bend of 4096.
  const Case cases[] = {
      {EventTypePitchBend, 0, 0.0},           {EventTypePitchBend, 4096, 0.5},
      {EventTypePitchBend, -8192, -1.0},      {EventTypePitchBend, 8191, 8191.0 / 8192.0},
      {EventTypePitchBend, 32767, 1.0},       {EventTypePitchBend, -32768, -1.0},
      {EventTypeControlChange, 4096, 0.0},
  };
  for (const Case& c : cases) {
    Event e;
    e.Type = c.type;
    e.Bend = c.bend;
    EXPECT_EQ(e.NormalizedBend(), c.want) << c.bend;
  }
}

TEST(Event, NoteToFrequency) {
  EXPECT_DOUBLE_EQ(NoteToFrequency(69), 440.0);
  // Twelve semitones up doubles the reference and twelve down halves it.
  EXPECT_DOUBLE_EQ(NoteToFrequency(81), 880.0);
  EXPECT_DOUBLE_EQ(NoteToFrequency(57), 220.0);
  // Nine semitones below the reference: 440 * 2^(-9/12), an irrational number, hence the
  // tolerance.
  EXPECT_NEAR(NoteToFrequency(60), 261.6255653, 1e-6);
  EXPECT_NEAR(NoteToFrequency(0), 8.1757989, 1e-6);
  // Out-of-range note numbers clamp to the MIDI range.
  EXPECT_EQ(NoteToFrequency(-100), NoteToFrequency(0));
  EXPECT_EQ(NoteToFrequency(1000), NoteToFrequency(maxNoteNumber));
  // The smallest int is clamped to 0 before 69 is subtracted, so the subtraction cannot overflow.
  EXPECT_TRUE(std::isfinite(NoteToFrequency(std::numeric_limits<int>::min())));
}

}  // namespace
}  // namespace tessel::midi
