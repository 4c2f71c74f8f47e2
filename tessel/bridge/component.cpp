/*
 * Presents one plug-in instance to the host as a COM-style object with several interfaces, called
 * faces here. Each face starts with a pointer to a table of C functions; such a function finds the
 * Component behind the face it was called on and passes that Component's instanceID to the
 * runtime's Fw functions, which do the work. createComponent wires the faces up and hands out the
 * first reference, and componentQueryInterface gives out further faces. All faces handled here
 * share one reference count, and the release that brings it to zero gives the instance back to the
 * runtime and frees the object.
 */
#include "tessel/bridge/component.h"

#include <cstring>
#include <new>

#include "tessel/bridge/view.h"
#include "tessel/runtime/entry.h"
#include "tessel/runtime/services.h"

namespace tessel::bridge {
namespace {

using namespace vst3;

// The component face is the Component itself, so a plain cast is enough. This holds only while
// lpVtbl is the first member, since the host reads the function table through the same address.
Component* rec(IComponent* c) { return reinterpret_cast<Component*>(c); }
// The other faces lie inside the Component at addresses of their own, so casting them to Component
// would point into its middle. Each carries a back pointer instead, filled in by createComponent.
Component* rec(IAudioProcessor* a) { return reinterpret_cast<AudioProcessorInterface*>(a)->component; }
Component* rec(IEditController* e) { return reinterpret_cast<EditControllerInterface*>(e)->component; }
Component* rec(IMidiMapping* m) { return reinterpret_cast<MIDIMappingInterface*>(m)->component; }
uintptr_t id(Component* c) { return c->instanceID; }

extern "C" {

// IComponent
tresult component_queryInterface(IComponent* c, const char* iid, void** obj) {
  // Each face's queryInterface ends in the same function, so a host can get from any face to any
  // other that the instance offers.
  return componentQueryInterface(rec(c), iid, obj);
}
uint32_t component_addRef(IComponent* c) { return componentAddRef(rec(c)); }
uint32_t component_release(IComponent* c) { return componentRelease(rec(c)); }
tresult component_initialize(IComponent* c, FUnknown* context) { return FwComponentInitialize(id(rec(c)), context); }
// Leaves the reference count and instanceID alone: the object stays valid after terminate, until
// componentRelease sees the last reference go.
tresult component_terminate(IComponent* c) { return FwComponentTerminate(id(rec(c))); }
// No separate controller class: hosts then ask this object for
// IEditController.
tresult component_getControllerClassId(IComponent*, char*) { return kNotImplemented; }
tresult component_setIoMode(IComponent* c, IoMode mode) { return FwComponentSetIoMode(id(rec(c)), mode); }
int32_t component_getBusCount(IComponent* c, MediaType type, BusDirection dir) {
  return FwComponentGetBusCount(id(rec(c)), type, dir);
}
tresult component_getBusInfo(IComponent* c, MediaType type, BusDirection dir, int32_t index, BusInfo* bus) {
  return FwComponentGetBusInfo(id(rec(c)), type, dir, index, bus);
}
tresult component_getRoutingInfo(IComponent*, RoutingInfo*, RoutingInfo*) { return kNotImplemented; }
tresult component_activateBus(IComponent* c, MediaType type, BusDirection dir, int32_t index, TBool state) {
  return FwComponentActivateBus(id(rec(c)), type, dir, index, state);
}
tresult component_setActive(IComponent* c, TBool state) { return FwComponentSetActive(id(rec(c)), state); }
tresult component_setState(IComponent* c, IBStream* s) { return FwComponentSetState(id(rec(c)), s); }
tresult component_getState(IComponent* c, IBStream* s) { return FwComponentGetState(id(rec(c)), s); }

// IAudioProcessor
tresult audio_queryInterface(IAudioProcessor* a, const char* iid, void** obj) {
  return componentQueryInterface(rec(a), iid, obj);
}
uint32_t audio_addRef(IAudioProcessor* a) { return componentAddRef(rec(a)); }
uint32_t audio_release(IAudioProcessor* a) { return componentRelease(rec(a)); }
tresult audio_setBusArrangements(IAudioProcessor* a, SpeakerArrangement* ins, int32_t numIns,
                                 SpeakerArrangement* outs, int32_t numOuts) {
  return FwAudioSetBusArrangements(id(rec(a)), ins, numIns, outs, numOuts);
}
tresult audio_getBusArrangement(IAudioProcessor* a, BusDirection dir, int32_t index, SpeakerArrangement* arr) {
  return FwAudioGetBusArrangement(id(rec(a)), dir, index, arr);
}
tresult audio_canProcessSampleSize(IAudioProcessor* a, int32_t size) {
  return FwAudioCanProcessSampleSize(id(rec(a)), size);
}
uint32_t audio_getLatencySamples(IAudioProcessor* a) { return FwAudioGetLatencySamples(id(rec(a))); }
tresult audio_setupProcessing(IAudioProcessor* a, ProcessSetup* setup) {
  return FwAudioSetupProcessing(id(rec(a)), setup);
}
tresult audio_setProcessing(IAudioProcessor* a, TBool state) { return FwAudioSetProcessing(id(rec(a)), state); }
// The audio path adds only the lookup of the instance and one call. It takes no reference, so the
// host has to hold one for the whole call.
tresult audio_process(IAudioProcessor* a, ProcessData* data) { return FwAudioProcess(id(rec(a)), data); }
uint32_t audio_getTailSamples(IAudioProcessor* a) { return FwAudioGetTailSamples(id(rec(a))); }

// IEditController
tresult controller_queryInterface(IEditController* e, const char* iid, void** obj) {
  return componentQueryInterface(rec(e), iid, obj);
}
uint32_t controller_addRef(IEditController* e) { return componentAddRef(rec(e)); }
uint32_t controller_release(IEditController* e) { return componentRelease(rec(e)); }
// The component side's initialize and terminate do the work; a host that
// also initializes or terminates this face, as if it were an object of its
// own, changes nothing.
tresult controller_initialize(IEditController*, FUnknown*) { return kResultOk; }
tresult controller_terminate(IEditController*) { return kResultOk; }
tresult controller_setComponentState(IEditController* e, IBStream* s) {
  return FwEditControllerSetComponentState(id(rec(e)), s);
}
tresult controller_setState(IEditController* e, IBStream* s) { return FwEditControllerSetState(id(rec(e)), s); }
tresult controller_getState(IEditController* e, IBStream* s) { return FwEditControllerGetState(id(rec(e)), s); }
int32_t controller_getParameterCount(IEditController* e) { return FwEditControllerGetParameterCount(id(rec(e))); }
tresult controller_getParameterInfo(IEditController* e, int32_t index, ParameterInfo* info) {
  return FwEditControllerGetParameterInfo(id(rec(e)), index, info);
}
tresult controller_getParamStringByValue(IEditController* e, ParamID pid, ParamValue v, TChar* string) {
  return FwEditControllerGetParamStringByValue(id(rec(e)), pid, v, string);
}
tresult controller_getParamValueByString(IEditController* e, ParamID pid, TChar* string, ParamValue* v) {
  return FwEditControllerGetParamValueByString(id(rec(e)), pid, string, v);
}
ParamValue controller_normalizedParamToPlain(IEditController* e, ParamID pid, ParamValue v) {
  return FwEditControllerNormalizedParamToPlain(id(rec(e)), pid, v);
}
ParamValue controller_plainParamToNormalized(IEditController* e, ParamID pid, ParamValue v) {
  return FwEditControllerPlainParamToNormalized(id(rec(e)), pid, v);
}
ParamValue controller_getParamNormalized(IEditController* e, ParamID pid) {
  return FwEditControllerGetParamNormalized(id(rec(e)), pid);
}
tresult controller_setParamNormalized(IEditController* e, ParamID pid, ParamValue v) {
  return FwEditControllerSetParamNormalized(id(rec(e)), pid, v);
}
tresult controller_setComponentHandler(IEditController* e, IComponentHandler* handler) {
  return FwEditControllerSetComponentHandler(id(rec(e)), handler);
}
// The only view name VST 3 defines is "editor"; the view holds a reference
// on this face, so the instance outlives it.
IPlugView* controller_createView(IEditController* e, const char* name) {
  if (!name || std::strcmp(name, "editor") != 0) return nullptr;
  // Passes the face itself along with the id, because the view takes its reference through the
  // face.
  return createPlugView(e, id(rec(e)));
}

// IMidiMapping
tresult midi_queryInterface(IMidiMapping* m, const char* iid, void** obj) {
  return componentQueryInterface(rec(m), iid, obj);
}
uint32_t midi_addRef(IMidiMapping* m) { return componentAddRef(rec(m)); }
uint32_t midi_release(IMidiMapping* m) { return componentRelease(rec(m)); }
tresult midi_getMidiControllerAssignment(IMidiMapping* m, int32_t busIndex, int16_t channel, CtrlNumber ctrl,
                                         ParamID* pid) {
  // Checked here so that the runtime function is handed a real place to write the parameter id to.
  if (!pid) return kInvalidArgument;
  return FwGetMIDIControllerAssignment(id(rec(m)), busIndex, channel, ctrl, pid);
}

}  // extern "C"

// The slots are filled by position and have to follow the order the VST 3 ABI gives them.
// Functions of the same signature, such as setState and getState, can be exchanged without a
// compile error, and the host would then call the wrong one. The table is static, so instances can
// all point to it.
constexpr IComponentVtbl componentVtbl = {
    component_queryInterface, component_addRef,      component_release,
    component_initialize,     component_terminate,   component_getControllerClassId,
    component_setIoMode,      component_getBusCount, component_getBusInfo,
    component_getRoutingInfo, component_activateBus, component_setActive,
    component_setState,       component_getState,
};

constexpr IAudioProcessorVtbl audioProcessorVtbl = {
    audio_queryInterface,     audio_addRef,          audio_release,
    audio_setBusArrangements, audio_getBusArrangement, audio_canProcessSampleSize,
    audio_getLatencySamples,  audio_setupProcessing, audio_setProcessing,
    audio_process,            audio_getTailSamples,
};

// Order is critical here too: normalizedParamToPlain and plainParamToNormalized share a signature,
// as do the three state functions.
constexpr IEditControllerVtbl editControllerVtbl = {
    controller_queryInterface,         controller_addRef,
    controller_release,                controller_initialize,
    controller_terminate,              controller_setComponentState,
    controller_setState,               controller_getState,
    controller_getParameterCount,      controller_getParameterInfo,
    controller_getParamStringByValue,  controller_getParamValueByString,
    controller_normalizedParamToPlain, controller_plainParamToNormalized,
    controller_getParamNormalized,     controller_setParamNormalized,
    controller_setComponentHandler,    controller_createView,
};

constexpr IMidiMappingVtbl midiMappingVtbl = {
    midi_queryInterface, midi_addRef, midi_release, midi_getMidiControllerAssignment,
};

}  // namespace

// Stores the requested face in obj and counts one reference for the caller, who must release it.
// An unknown or unavailable interface stores null and leaves the count alone; with a null argument
// nothing is written.
tresult componentQueryInterface(Component* c, const char* iid, void** obj) noexcept {
  if (!iid || !obj) return kInvalidArgument;
  void* face = nullptr;
  // FUnknown yields the same pointer whichever face was asked, which COM rules require so that
  // hosts can compare objects by it.
  if (iidEqual(iid, IID_FUnknown) || iidEqual(iid, IID_IPluginBase) || iidEqual(iid, IID_IComponent)) {
    face = c;
  } else if (iidEqual(iid, IID_IAudioProcessor)) {
    face = &c->audioProcessor;
  } else if (iidEqual(iid, IID_IEditController)) {
    face = &c->editController;
  } else if (iidEqual(iid, IID_IUnitInfo)) {
    // Offered only if the runtime reports factory programs for this instance. Otherwise face stays
    // null and the host gets kNoInterface, as if the interface were unknown. MIDI mapping below
    // works the same way.
    if (FwFactoryProgramListCount(c->instanceID) != 0) face = &c->programs;
  } else if (iidEqual(iid, IID_IMidiMapping)) {
    if (FwHasMIDIControllerMapping(c->instanceID) != 0) face = &c->midiMapping;
  }
  *obj = face;
  if (!face) return kNoInterface;
  c->refCount.fetch_add(1);
  return kResultOk;
}

// fetch_add returns the count before the addition, hence the + 1: from 1 the caller gets 2.
uint32_t componentAddRef(Component* c) noexcept { return static_cast<uint32_t>(c->refCount.fetch_add(1) + 1); }

uint32_t componentRelease(Component* c) noexcept {
  // The decision rests on the result of this one atomic step, not on a second read of refCount. If
  // two threads release the last two references together, one gets 1 and the other 0, so the
  // cleanup runs once.
  int32_t left = c->refCount.fetch_sub(1) - 1;
  if (left == 0) {
    // Has to come before the delete, since the id is read from the object. After it only the local
    // count is used.
    FwReleaseComponent(c->instanceID);
    delete c;
  }
  return static_cast<uint32_t>(left);
}

}  // namespace tessel::bridge

// Builds the object for the runtime instance named by handle and returns its component face,
// holding one reference that belongs to the caller.
extern "C" void* createComponent(uintptr_t handle) {
  using namespace tessel::bridge;
  // The nothrow form reports a lack of memory as null, so no exception from the allocation crosses
  // the C interface.
  auto* c = new (std::nothrow) Component{};
  if (!c) return nullptr;
  c->lpVtbl = &componentVtbl;
  // Each face stores the address of c, so a Component must stay where it was allocated: a copy's
  // faces would still lead to the old object.
  c->audioProcessor = {&audioProcessorVtbl, c};
  c->editController = {&editControllerVtbl, c};
  c->midiMapping = {{&midiMappingVtbl}, c};
  // Takes the handle directly, as c->instanceID is not set yet. The cast to FUnknown works because
  // the component table begins with queryInterface, addRef and release.
  initProgramInfo(&c->programs, reinterpret_cast<tessel::vst3::FUnknown*>(c), handle);
  c->refCount.store(1);
  c->instanceID = handle;
  return c;
}
