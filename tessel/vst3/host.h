#pragma once

#include <cstdint>
#include <type_traits>

#include "tessel/vst3/abi.h"

// The calls the module makes on host objects. Each wrapper checks for a
// null object, a null table and a null slot and then returns its default
// without calling the host; otherwise it passes its arguments on in the
// interface's order and returns the host's answer. None allocates, locks or
// throws, so all of them may be used on the audio thread.
namespace tessel::vst3 {

namespace detail {
// The object's slot, or null when the object, its table or the slot is null.
template <class I, class Slot>
auto slotOf(I* obj, Slot slot) noexcept {
  using Fn = std::remove_cvref_t<decltype(obj->lpVtbl->*slot)>;
  if (obj == nullptr || obj->lpVtbl == nullptr) return Fn{nullptr};
  return obj->lpVtbl->*slot;
}
}  // namespace detail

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
// addEvent. The readers are inline: the audio path calls them per event.
inline int32_t eventList_getEventCount(IEventList* list) noexcept {
  auto fn = detail::slotOf(list, &IEventListVtbl::getEventCount);
  return fn ? fn(list) : 0;
}
inline tresult eventList_getEvent(IEventList* list, int32_t index, Event* e) noexcept {
  auto fn = detail::slotOf(list, &IEventListVtbl::getEvent);
  return fn ? fn(list, index, e) : kResultFalse;
}
tresult eventList_addEvent(IEventList* list, Event* e) noexcept;

// IParameterChanges. Defaults: 0 queues; no queue. Inline, like the queue
// readers below: the audio path calls them per queue and per point.
inline int32_t parameterChanges_getParameterCount(IParameterChanges* changes) noexcept {
  auto fn = detail::slotOf(changes, &IParameterChangesVtbl::getParameterCount);
  return fn ? fn(changes) : 0;
}
inline IParamValueQueue* parameterChanges_getParameterData(IParameterChanges* changes,
                                                           int32_t index) noexcept {
  auto fn = detail::slotOf(changes, &IParameterChangesVtbl::getParameterData);
  return fn ? fn(changes, index) : nullptr;
}

// IParamValueQueue. Defaults: kNoParamId (an ID that no parameter has), 0
// points, kResultFalse. getPoint writes sampleOffset and value only when the
// host answered kResultOk; a failed call leaves them as they were, whatever
// the host wrote meanwhile.
inline ParamID paramValueQueue_getParameterId(IParamValueQueue* queue) noexcept {
  auto fn = detail::slotOf(queue, &IParamValueQueueVtbl::getParameterId);
  return fn ? fn(queue) : kNoParamId;
}
inline int32_t paramValueQueue_getPointCount(IParamValueQueue* queue) noexcept {
  auto fn = detail::slotOf(queue, &IParamValueQueueVtbl::getPointCount);
  return fn ? fn(queue) : 0;
}
inline tresult paramValueQueue_getPoint(IParamValueQueue* queue, int32_t index, int32_t* sampleOffset,
                                        double* value) noexcept {
  auto fn = detail::slotOf(queue, &IParamValueQueueVtbl::getPoint);
  if (!fn) return kResultFalse;
  // The host writes into locals; the caller's cells change only on success.
  int32_t offset = 0;
  double v = 0;
  tresult r = fn(queue, index, &offset, &v);
  if (r == kResultOk) {
    if (sampleOffset) *sampleOffset = offset;
    if (value) *value = v;
  }
  return r;
}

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
