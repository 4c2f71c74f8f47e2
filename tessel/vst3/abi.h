#pragma once

// The project's own definition of the VST 3 C binary interface on Linux
// x86-64: basic types, result codes, constants, interface identifiers,
// structures and interface function tables. It is written from the
// published sizes, offsets, values and slot orders of that interface; no
// SDK code is used. Every size, alignment, field offset and slot index is
// checked at compile time.
//
// Naming: types, structures, interfaces, fields and slots carry the names
// hosts use. Interface IFoo is `struct IFoo { const IFooVtbl* lpVtbl; }`
// and its identifier is `IID_IFoo`. Constants scoped by a structure or
// interface are static members of it (ProcessContext::kPlaying,
// Event::kNoteOnEvent, BusInfo::kDefaultActive, IBStream::kIBSeekSet);
// constants of a named group live in a namespace (SpeakerArr::kStereo,
// ViewType::kEditor, PlugType::kFx); the rest are in tessel::vst3 itself
// (kResultOk, kSample32, kLatencyChanged, kSpeakerL, kShiftKey, KEY_...).

#include "tessel/vst3/abi_interfaces.h"
#include "tessel/vst3/abi_types.h"
