// Note input and output of the audio path.
#include "tessel/runtime/process_events.h"

#include <cmath>

#include "tessel/vst3/host.h"

namespace tessel::runtime {
namespace {

// Velocity is scaled back to the host's 0..1 range, so 127 becomes 1.0. sendOutputNotes has
// already dropped channels above 15 and notes or velocities above 127.
void addOutputNote(vst3::IEventList* list, int32_t offset, uint8_t channel, uint8_t note, uint8_t velocity,
                   bool on) noexcept {
  vst3::Event e{};
  e.sampleOffset = offset;
  if (on) {
    e.type = vst3::Event::kNoteOnEvent;
    e.noteOn.channel = channel;
    e.noteOn.pitch = note;
    e.noteOn.velocity = static_cast<float>(velocity) / 127.0f;
    // In VST3 a note ID of -1 means that the event carries none.
    e.noteOn.noteId = -1;
  } else {
    e.type = vst3::Event::kNoteOffEvent;
    e.noteOff.channel = channel;
    e.noteOff.pitch = note;
    e.noteOff.velocity = static_cast<float>(velocity) / 127.0f;
    e.noteOff.noteId = -1;
  }
  vst3::eventList_addEvent(list, &e);
}

}  // namespace

uint8_t velocityToMIDI(double v) noexcept {
  double r = std::round(v * 127.0);
  // Written as a negated test so that NaN also ends here, along with zero and negatives;
  // converting NaN to an integer would be undefined. In range, 0.5 gives 63.5, which rounds to 64.
  if (!(r > 0)) return 0;
  if (r > 127) return 127;
  return static_cast<uint8_t>(r);
}

std::optional<midi::Event> convertEvent(const vst3::Event& e) noexcept {
  midi::Event out;
  switch (e.type) {
    case vst3::Event::kNoteOnEvent:
      out = midi::NewNoteOn(static_cast<uint8_t>(e.noteOn.channel), static_cast<uint8_t>(e.noteOn.pitch),
                            velocityToMIDI(e.noteOn.velocity), e.sampleOffset);
      return out;
    case vst3::Event::kNoteOffEvent:
      out = midi::NewNoteOff(static_cast<uint8_t>(e.noteOff.channel), static_cast<uint8_t>(e.noteOff.pitch),
                             velocityToMIDI(e.noteOff.velocity), e.sampleOffset);
      return out;
    default:
      return std::nullopt;
  }
}

[[gnu::noinline]] void clearEvents(process::Context& ctx) { ctx.ClearAllEvents(); }

[[gnu::noinline]] void collectInputEvents(processState& st, vst3::IEventList* events) {
  // Emptied before the null check, so a block without an event list does not see the last block's
  // notes.
  st.blockEvents.clear();
  if (!events) return;
  const int32_t count = vst3::eventList_getEventCount(events);
  for (int32_t i = 0; i < count; ++i) {
    if (vst3::eventList_getEvent(events, i, &st.event) != vst3::kResultOk) continue;
    if (std::optional<midi::Event> e = convertEvent(st.event)) st.blockEvents.push_back(*e);
  }
}

// The end is exclusive: with sub-blocks 0..64 and 64..128, an event at offset 64 goes only to the
// second.
[[gnu::noinline]] void publishInputEvents(processState& st, int64_t start, int64_t end) {
  process::Context& ctx = st.ctx;
  // Each call replaces the queue, so a sub-block does not see its predecessor's events.
  ctx.ClearInputEvents();
  for (const midi::Event& e : st.blockEvents) {
    if (e.Offset >= start && e.Offset < end) ctx.AddInputEvent(e.ShiftOffset(static_cast<int32_t>(start)));
  }
}

[[gnu::noinline]] void sendOutputNotes(processState& st, vst3::IEventList* outputEvents, int64_t start, int64_t n) {
  if (!outputEvents || !st.noteOutputBus || !st.noteOutputBus->Active()) return;
  process::Context& ctx = st.ctx;
  st.outputEvents.clear();
  ctx.AppendOutputEvents(st.outputEvents);
  for (const midi::Event& e : st.outputEvents) {
    const bool on = e.Type == midi::EventTypeNoteOn;
    // Offsets count from the sub-block's start, so n is its length, not the block's.
    if (e.Offset < 0 || e.Offset >= n) continue;
    if (e.Note() > 127 || e.Velocity() > 127 || e.Channel > 15) continue;
    if (!on && e.Type != midi::EventTypeNoteOff) continue;
    // The host expects block offsets: offset 10 in a sub-block starting at 64 is sent as 74.
    addOutputNote(outputEvents, static_cast<int32_t>(start + e.Offset), e.Channel, e.Note(), e.Velocity(), on);
  }
  st.outputEvents.clear();
  // Emptied so that the next sub-block does not send these notes again.
  ctx.ClearOutputEvents();
}

}  // namespace tessel::runtime
