/*
 * Implements the plug-in's event list over a vector reserved in the constructor. The table
 * functions recover the EventList from the interface pointer and add and count through the same
 * methods as the host, so one capacity limit holds for both sides. There is no lock, so calls that
 * change the list must not overlap with others.
 */
#include "tools/hostlib/event_list.h"

#include <algorithm>

namespace tessel::host {

using namespace vst3;

const IEventListVtbl EventList::kVtbl = {
    &EventList::queryInterface, &EventList::addRef,   &EventList::release,
    &EventList::getEventCount,  &EventList::getEvent, &EventList::addEvent,
};

// A negative capacity becomes 0 before the cast to size_t, giving a list that refuses every event.
EventList::EventList(int32_t capacity) : face_{{&kVtbl}, this}, capacity_(std::max(capacity, 0)) {
  events_.reserve(static_cast<size_t>(capacity_));
}

bool EventList::Add(const Event& e) noexcept {
  // Keeps push_back from ever growing the vector, which would allocate and, if that threw, end the
  // program in this noexcept function.
  if (Count() >= capacity_) {
    ++refused_;
    return false;
  }
  events_.push_back(e);  // within the reserved capacity: no allocation
  return true;
}

Event EventList::NoteOn(int32_t sampleOffset, int16_t channel, int16_t pitch, float velocity,
                        int32_t noteId, int32_t busIndex) noexcept {
  Event e{};
  e.busIndex = busIndex;
  e.sampleOffset = sampleOffset;
  e.type = Event::kNoteOnEvent;
  e.noteOn.channel = channel;
  e.noteOn.pitch = pitch;
  e.noteOn.velocity = velocity;
  e.noteOn.noteId = noteId;
  return e;
}

Event EventList::NoteOff(int32_t sampleOffset, int16_t channel, int16_t pitch, float velocity,
                         int32_t noteId, int32_t busIndex) noexcept {
  Event e{};
  e.busIndex = busIndex;
  e.sampleOffset = sampleOffset;
  e.type = Event::kNoteOffEvent;
  e.noteOff.channel = channel;
  e.noteOff.pitch = pitch;
  e.noteOff.velocity = velocity;
  e.noteOff.noteId = noteId;
  return e;
}

namespace {
EventList* from(IEventList* self) noexcept { return Face<IEventList, EventList>::From(self); }
}  // namespace

tresult EventList::queryInterface(IEventList* self, const char* iid, void** obj) noexcept {
  EventList* l = from(self);
  return AnswerQuery(*l, iid, obj, {{&IID_FUnknown, l->Iface()}, {&IID_IEventList, l->Iface()}});
}
uint32_t EventList::addRef(IEventList* self) noexcept { return from(self)->AddRef(); }
uint32_t EventList::release(IEventList* self) noexcept { return from(self)->Release(); }

int32_t EventList::getEventCount(IEventList* self) noexcept { return from(self)->Count(); }

tresult EventList::getEvent(IEventList* self, int32_t index, Event* e) noexcept {
  EventList* l = from(self);
  // The sign is checked before the cast, since -1 would turn into a huge index. On failure the
  // caller's event is left untouched.
  if (e == nullptr || index < 0 || index >= l->Count()) return kInvalidArgument;
  *e = l->events_[static_cast<size_t>(index)];
  return kResultOk;
}

tresult EventList::addEvent(IEventList* self, Event* e) noexcept {
  if (e == nullptr) return kInvalidArgument;
  // Add copies the event, so the caller may reuse its own. A full list answers kResultFalse and
  // counts a refusal; a null event is not counted.
  return from(self)->Add(*e) ? kResultOk : kResultFalse;
}

}  // namespace tessel::host
