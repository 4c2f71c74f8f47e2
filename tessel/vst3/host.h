#pragma once

#include <cstdint>

#include "tessel/vst3/abi.h"

// The calls the module makes on host objects. Each wrapper checks for a
// null object, a null table and a null slot and then returns its default
// without calling the host; otherwise it passes its arguments on in the
// interface's order and returns the host's answer. None allocates, locks or
// throws, so all of them may be used on the audio thread.
namespace tessel::vst3 {

// Any interface object, seen through the three FUnknown slots that every
// table starts with. Defaults: 0 for the counts. queryInterface sets *out
// to null before asking and answers kNoInterface when it cannot ask, and
// kInvalidArgument without asking when out is null.
uint32_t funknown_addRef(void* obj) noexcept;
uint32_t funknown_release(void* obj) noexcept;
tresult funknown_queryInterface(void* obj, const IID& iid, void** out) noexcept;

// IComponentHandler. Default kResultFalse.
tresult componentHandler_beginEdit(IComponentHandler* handler, ParamID id) noexcept;
tresult componentHandler_performEdit(IComponentHandler* handler, ParamID id,
                                     ParamValue valueNormalized) noexcept;
tresult componentHandler_endEdit(IComponentHandler* handler, ParamID id) noexcept;
tresult componentHandler_restartComponent(IComponentHandler* handler, int32_t flags) noexcept;

// IComponentHandler2. Default kNotImplemented: a handler that cannot take
// the mark has not taken it.
tresult componentHandler2_setDirty(IComponentHandler2* handler, TBool state) noexcept;

// IEventList. Defaults: 0 events; kResultFalse for getEvent (no event) and
// addEvent.
int32_t eventList_getEventCount(IEventList* list) noexcept;
tresult eventList_getEvent(IEventList* list, int32_t index, Event* e) noexcept;
tresult eventList_addEvent(IEventList* list, Event* e) noexcept;

// IParameterChanges. Defaults: 0 queues; no queue.
int32_t parameterChanges_getParameterCount(IParameterChanges* changes) noexcept;
IParamValueQueue* parameterChanges_getParameterData(IParameterChanges* changes,
                                                    int32_t index) noexcept;

// IParamValueQueue. Defaults: kNoParamId (an ID that no parameter has), 0
// points, kResultFalse. getPoint writes sampleOffset and value only when the
// host answered kResultOk; a failed call leaves them as they were, whatever
// the host wrote meanwhile.
ParamID paramValueQueue_getParameterId(IParamValueQueue* queue) noexcept;
int32_t paramValueQueue_getPointCount(IParamValueQueue* queue) noexcept;
tresult paramValueQueue_getPoint(IParamValueQueue* queue, int32_t index, int32_t* sampleOffset,
                                 double* value) noexcept;

// IBStream. Default kResultFalse with the counts and positions untouched;
// otherwise the host fills them.
tresult bstream_read(IBStream* stream, void* buffer, int32_t numBytes,
                     int32_t* numBytesRead) noexcept;
tresult bstream_write(IBStream* stream, void* buffer, int32_t numBytes,
                      int32_t* numBytesWritten) noexcept;
tresult bstream_seek(IBStream* stream, int64_t pos, int32_t mode, int64_t* result) noexcept;
tresult bstream_tell(IBStream* stream, int64_t* pos) noexcept;

// IPlugFrame. Default kResultFalse. The caller holds references on the
// frame and the view around the call.
tresult plugFrame_resizeView(IPlugFrame* frame, IPlugView* view, ViewRect* newSize) noexcept;

// IRunLoop. Default kResultFalse.
tresult runLoop_registerTimer(IRunLoop* loop, ITimerHandler* handler,
                              TimerInterval milliseconds) noexcept;
tresult runLoop_unregisterTimer(IRunLoop* loop, ITimerHandler* handler) noexcept;

}  // namespace tessel::vst3
