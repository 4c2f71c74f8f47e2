#pragma once

// The block's events: the host's note events converted into the context's
// input queue (for the whole block or one sub-block), and the notes the
// processor queued sent to the host's output list. Only blocks of a
// processor with event buses reach these.
#include <cstdint>
#include <optional>

#include "tessel/midi/event.h"
#include "tessel/process/context.h"
#include "tessel/runtime/component_impl.h"
#include "tessel/vst3/abi.h"

namespace tessel::runtime {

// A host note velocity (0..1) as a MIDI velocity (0..127).
uint8_t velocityToMIDI(double v) noexcept;

// A host note event as a framework event, when it is a note-on or note-off.
std::optional<midi::Event> convertEvent(const vst3::Event& e) noexcept;

// Empties the context's event queues.
void clearEvents(process::Context& ctx);

// The host's input events of the block, converted into the state's block
// list; the host's other events are skipped.
void collectInputEvents(processState& st, vst3::IEventList* events);

// The block's input events whose offsets lie in start..end, shifted by
// -start, into the context's input queue.
void publishInputEvents(processState& st, int64_t start, int64_t end);

// The notes the processor queued in a (sub-)block of n samples starting at
// `start`, to the host's output list.
void sendOutputNotes(processState& st, vst3::IEventList* outputEvents, int64_t start, int64_t n);

}  // namespace tessel::runtime
