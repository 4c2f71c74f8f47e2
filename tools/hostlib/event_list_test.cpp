/*
 * Checks EventList from both sides, the interface table and the host's methods, which work on one
 * store. The tests cover event order and fields, bad arguments, the full list and the reference
 * count, and an AllocationScope watches the heap while the list is filled and cleared.
 */
#include "tools/hostlib/event_list.h"

#include <gtest/gtest.h>

#include "tests/support/alloc_counter.h"

namespace tessel::host {
namespace {

using namespace vst3;

TEST(EventList, AddAndReadThroughTheTable) {
  auto list = MakeRef<EventList>(4);
  IEventList* l = list->Iface();
  Event on = EventList::NoteOn(10, 1, 60, 0.5f, 7);
  Event off = EventList::NoteOff(20, 1, 60, 0.0f, 7);
  // One event enters through the table and the next through Add; both must land in the same list
  // in call order.
  EXPECT_EQ(l->lpVtbl->addEvent(l, &on), kResultOk);
  EXPECT_TRUE(list->Add(off));
  ASSERT_EQ(l->lpVtbl->getEventCount(l), 2);

  Event got{};
  ASSERT_EQ(l->lpVtbl->getEvent(l, 0, &got), kResultOk);
  EXPECT_EQ(got.type, Event::kNoteOnEvent);
  EXPECT_EQ(got.sampleOffset, 10);
  EXPECT_EQ(got.noteOn.pitch, 60);
  EXPECT_EQ(got.noteOn.velocity, 0.5f);
  EXPECT_EQ(got.noteOn.noteId, 7);
  ASSERT_EQ(l->lpVtbl->getEvent(l, 1, &got), kResultOk);
  EXPECT_EQ(got.type, Event::kNoteOffEvent);
  EXPECT_EQ(got.noteOff.noteId, 7);
}

TEST(EventList, BadArguments) {
  auto list = MakeRef<EventList>(2);
  IEventList* l = list->Iface();
  Event e = EventList::NoteOn(0, 0, 64, 1.0f);
  list->Add(e);
  Event got{};
  // A marker that shows whether a failed read wrote to the caller's event.
  got.sampleOffset = 123;
  // With one event stored, index 1 is out of range even though the capacity is 2.
  EXPECT_EQ(l->lpVtbl->getEvent(l, 1, &got), kInvalidArgument);
  EXPECT_EQ(l->lpVtbl->getEvent(l, -1, &got), kInvalidArgument);
  EXPECT_EQ(l->lpVtbl->getEvent(l, 0, nullptr), kInvalidArgument);
  EXPECT_EQ(got.sampleOffset, 123);
  EXPECT_EQ(l->lpVtbl->addEvent(l, nullptr), kInvalidArgument);
}

TEST(EventList, FullListRefusesAndClearReusesWithoutAllocating) {
  auto list = MakeRef<EventList>(3);
  IEventList* l = list->Iface();
  Event e = EventList::NoteOn(0, 0, 60, 1.0f);
  // Opened after the list exists, so the constructor's reservation is not counted.
  testing::AllocationScope scope;
  for (int round = 0; round < 100; ++round) {
    for (int i = 0; i < 3; ++i) {
      e.sampleOffset = i;
      ASSERT_EQ(l->lpVtbl->addEvent(l, &e), kResultOk);
    }
    // The fourth event of a round finds all 3 places taken. Clear keeps the refusal count, so 100
    // rounds add up to 100.
    EXPECT_EQ(l->lpVtbl->addEvent(l, &e), kResultFalse);
    EXPECT_EQ(list->Count(), 3);
    list->Clear();
  }
  EXPECT_EQ(scope.Count(), 0u);
  EXPECT_EQ(list->Refused(), 100u);
}

TEST(EventList, QueryAndReferenceBalance) {
  auto list = MakeRef<EventList>();
  IEventList* l = list->Iface();
  void* obj = nullptr;
  ASSERT_EQ(
      l->lpVtbl->queryInterface(l, reinterpret_cast<const char*>(IID_IEventList.data()), &obj),
      kResultOk);
  EXPECT_EQ(obj, l);
  EXPECT_EQ(l->lpVtbl->queryInterface(l, reinterpret_cast<const char*>(IID_IBStream.data()), &obj),
            kNoInterface);
  // Only the successful query added a reference; the refused one left the count alone.
  EXPECT_EQ(list->RefCount(), 2u);
  EXPECT_EQ(l->lpVtbl->release(l), 1u);
}

}  // namespace
}  // namespace tessel::host
