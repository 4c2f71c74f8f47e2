/*
 * Gives the binary-interface layer plain C functions through which it drives plug-in instances. A
 * session starts at the factory: a class ID read through FwGetClassInfo goes to FwCreateInstance,
 * which registers the new instance in a table under a handle. The component, audio and controller
 * calls bring that handle back, and it stays valid until FwReleaseComponent takes the instance out
 * of the table. Plug views and timer ticks have handles of their own. Results travel as a tresult,
 * through out-pointers or as a plain value.
 */
#pragma once

// The framework entry points: one per forwarded interface slot, each taking
// the instance's handle first. The module exports them with C linkage; the
// binary-interface layer calls them and hosts never do. Every one runs under
// the fault guard and never lets an exception out.

#include <cstdint>

#include "tessel/core/export.h"
#include "tessel/vst3/abi.h"

extern "C" {

using tessel::vst3::tresult;

// Factory.
TESSEL_EXPORT void FwGetFactoryInfo(char* vendor, char* url, char* email, int32_t* flags);
// Gives 0 when the class list cannot be loaded; otherwise FwGetClassInfo accepts indexes from 0 up
// to one less than this count.
TESSEL_EXPORT int32_t FwCountClasses();
// An index out of range fails before anything is written. Each out-pointer may be null and is then
// skipped; the others need room for a whole class ID in cid, 32 chars in category and 64 in name.
TESSEL_EXPORT tresult FwGetClassInfo(int32_t index, char* cid, int32_t* cardinality, char* category, char* name);
// A new component object (its IComponent face, one reference) or null.
TESSEL_EXPORT void* FwCreateInstance(const char* cid);
// Ends the handle: the instance leaves the table first, then is terminated, and its component
// handler is released last, even if the terminate faults. Handle 0 or an unknown one does nothing.
TESSEL_EXPORT void FwReleaseComponent(uintptr_t handle);

// IComponent.
TESSEL_EXPORT tresult FwComponentInitialize(uintptr_t handle, void* context);
// Leaves the handle registered. FwReleaseComponent terminates again, so one instance can see two
// terminate calls.
TESSEL_EXPORT tresult FwComponentTerminate(uintptr_t handle);
TESSEL_EXPORT tresult FwComponentSetIoMode(uintptr_t handle, int32_t mode);
TESSEL_EXPORT int32_t FwComponentGetBusCount(uintptr_t handle, int32_t type, int32_t dir);
// When the lookup fails or bus is null, no field of bus is written.
TESSEL_EXPORT tresult FwComponentGetBusInfo(uintptr_t handle, int32_t type, int32_t dir, int32_t index,
                                            tessel::vst3::BusInfo* bus);
TESSEL_EXPORT tresult FwComponentActivateBus(uintptr_t handle, int32_t type, int32_t dir, int32_t index,
                                             int32_t state);
TESSEL_EXPORT tresult FwComponentSetActive(uintptr_t handle, int32_t state);
// Loading a state can also raise a latency notice, when the plug-in reports latency changes and
// the new state moves the latency.
TESSEL_EXPORT tresult FwComponentSetState(uintptr_t handle, tessel::vst3::IBStream* stream);
TESSEL_EXPORT tresult FwComponentGetState(uintptr_t handle, tessel::vst3::IBStream* stream);

// IAudioProcessor.
TESSEL_EXPORT tresult FwAudioSetBusArrangements(uintptr_t handle, uint64_t* inputs, int32_t numIns,
                                                uint64_t* outputs, int32_t numOuts);
TESSEL_EXPORT tresult FwAudioGetBusArrangement(uintptr_t handle, int32_t dir, int32_t index, uint64_t* arr);
TESSEL_EXPORT tresult FwAudioCanProcessSampleSize(uintptr_t handle, int32_t symbolicSampleSize);
TESSEL_EXPORT uint32_t FwAudioGetLatencySamples(uintptr_t handle);
// A null setup is passed on as null and the component decides the answer; otherwise it sees a
// copy, not the host's struct.
TESSEL_EXPORT tresult FwAudioSetupProcessing(uintptr_t handle, tessel::vst3::ProcessSetup* setup);
TESSEL_EXPORT tresult FwAudioSetProcessing(uintptr_t handle, int32_t state);
TESSEL_EXPORT tresult FwAudioProcess(uintptr_t handle, tessel::vst3::ProcessData* data);
TESSEL_EXPORT uint32_t FwAudioGetTailSamples(uintptr_t handle);

// IEditController.
TESSEL_EXPORT tresult FwEditControllerSetComponentState(uintptr_t handle, tessel::vst3::IBStream* stream);
TESSEL_EXPORT tresult FwEditControllerSetState(uintptr_t handle, tessel::vst3::IBStream* stream);
TESSEL_EXPORT tresult FwEditControllerGetState(uintptr_t handle, tessel::vst3::IBStream* stream);
TESSEL_EXPORT int32_t FwEditControllerGetParameterCount(uintptr_t handle);
TESSEL_EXPORT tresult FwEditControllerGetParameterInfo(uintptr_t handle, int32_t index,
                                                       tessel::vst3::ParameterInfo* info);
TESSEL_EXPORT tresult FwEditControllerGetParamStringByValue(uintptr_t handle, uint32_t id, double value,
                                                            char16_t* string);
TESSEL_EXPORT tresult FwEditControllerGetParamValueByString(uintptr_t handle, uint32_t id, char16_t* string,
                                                            double* value);
// An unknown handle gives value back unconverted, so 0.25 returns 0.25, while a fault gives 0.0.
TESSEL_EXPORT double FwEditControllerNormalizedParamToPlain(uintptr_t handle, uint32_t id, double value);
TESSEL_EXPORT double FwEditControllerPlainParamToNormalized(uintptr_t handle, uint32_t id, double value);
TESSEL_EXPORT double FwEditControllerGetParamNormalized(uintptr_t handle, uint32_t id);
TESSEL_EXPORT tresult FwEditControllerSetParamNormalized(uintptr_t handle, uint32_t id, double value);
TESSEL_EXPORT tresult FwEditControllerSetComponentHandler(uintptr_t handle,
                                                          tessel::vst3::IComponentHandler* handler);

// IMidiMapping and IUnitInfo.
TESSEL_EXPORT int32_t FwHasMIDIControllerMapping(uintptr_t handle);
TESSEL_EXPORT tresult FwGetMIDIControllerAssignment(uintptr_t handle, int32_t busIndex, int32_t channel,
                                                    int32_t controller, uint32_t* id);
// Answers 0 or 1: an instance has at most one factory program list.
TESSEL_EXPORT int32_t FwFactoryProgramListCount(uintptr_t handle);
TESSEL_EXPORT tresult FwFactoryProgramListInfo(uintptr_t handle, tessel::vst3::ProgramListInfo* info);
TESSEL_EXPORT tresult FwFactoryProgramName(uintptr_t handle, int32_t listId, int32_t programIndex,
                                           char16_t* name);

// IPlugView, IPlugViewContentScaleSupport and ITimerHandler, behind the
// plug-view and timer records. View calls take the view handle first, the
// tick the tick handle.
TESSEL_EXPORT uintptr_t FwEditControllerCreateView(uintptr_t handle, void* native, uint8_t* scalable);
TESSEL_EXPORT void FwPlugViewDestroy(uintptr_t view);
TESSEL_EXPORT tresult FwPlugViewSupportsPlatform(uintptr_t view, const char* type);
TESSEL_EXPORT tresult FwPlugViewAttach(uintptr_t view, uintptr_t parent, const char* type);
TESSEL_EXPORT tresult FwPlugViewRemove(uintptr_t view);
TESSEL_EXPORT tresult FwPlugViewGetSize(uintptr_t view, tessel::vst3::ViewRect* rect);
TESSEL_EXPORT tresult FwPlugViewResize(uintptr_t view, tessel::vst3::ViewRect* rect);
TESSEL_EXPORT tresult FwPlugViewCanResize(uintptr_t view);
TESSEL_EXPORT tresult FwPlugViewConstrainSize(uintptr_t view, tessel::vst3::ViewRect* rect);
TESSEL_EXPORT tresult FwPlugViewWheel(uintptr_t view, float distance);
TESSEL_EXPORT tresult FwPlugViewKey(uintptr_t view, uint16_t key, int16_t code, int16_t modifiers, int32_t down);
TESSEL_EXPORT tresult FwPlugViewFocus(uintptr_t view, int32_t focused);
TESSEL_EXPORT tresult FwPlugViewScale(uintptr_t view, float factor);
TESSEL_EXPORT void FwPlugViewTimerTick(uintptr_t tick);

}  // extern "C"
