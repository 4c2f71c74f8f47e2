#pragma once

#include <atomic>
#include <cstdint>

#include "tessel/vst3/abi.h"

namespace tessel::bridge {

struct Component;

struct AudioProcessorInterface {
  const vst3::IAudioProcessorVtbl* lpVtbl;
  Component* component;
};

struct EditControllerInterface {
  const vst3::IEditControllerVtbl* lpVtbl;
  Component* component;
};

struct MIDIMappingInterface {
  vst3::IMidiMapping iface;
  Component* component;
};

struct ProgramInfoInterface {
  vst3::IUnitInfo iface;
  vst3::FUnknown* owner;
  uintptr_t componentID;
};

// One plug-in instance as the host holds it: one record with five faces
// (IComponent, IAudioProcessor, IEditController, IMidiMapping, IUnitInfo)
// that share one reference count. Every slot answers locally or forwards to
// a framework entry point with the instance's handle.
struct Component {
  const vst3::IComponentVtbl* lpVtbl;  // the record itself is the IComponent face
  AudioProcessorInterface audioProcessor;
  EditControllerInterface editController;
  MIDIMappingInterface midiMapping;
  ProgramInfoInterface programs;
  std::atomic<int32_t> refCount;
  uintptr_t instanceID;
};

// Fills the unit-information face.
void initProgramInfo(ProgramInfoInterface* face, vst3::FUnknown* owner, uintptr_t handle) noexcept;

// The record's query rules, shared by every face.
vst3::tresult componentQueryInterface(Component* c, const char* iid, void** obj) noexcept;
uint32_t componentAddRef(Component* c) noexcept;
uint32_t componentRelease(Component* c) noexcept;

}  // namespace tessel::bridge
