#include "tessel/vst3/host.h"

// An object known only as void* is called through the FUnknown view of its
// table, whose slots are typed for FUnknown* while the object's own
// functions are typed for its interface. That is how the binary interface
// works; clang's function-type check would report it, so it is switched off
// for those calls alone.
#if defined(__clang__)
#define TESSEL_VST3_ANY_OBJECT __attribute__((no_sanitize("function")))
#else
#define TESSEL_VST3_ANY_OBJECT
#endif

namespace tessel::vst3 {

namespace {

// The object's slot, or null when the object, its table or the slot is null.
template <class I, class Slot>
auto slotOf(I* obj, Slot slot) noexcept {
  using Fn = std::remove_cvref_t<decltype(obj->lpVtbl->*slot)>;
  if (obj == nullptr || obj->lpVtbl == nullptr) return Fn{nullptr};
  return obj->lpVtbl->*slot;
}

}  // namespace

TESSEL_VST3_ANY_OBJECT uint32_t funknown_addRef(void* obj) noexcept {
  auto* unknown = static_cast<FUnknown*>(obj);
  auto fn = slotOf(unknown, &FUnknownVtbl::addRef);
  return fn ? fn(unknown) : 0;
}

TESSEL_VST3_ANY_OBJECT uint32_t funknown_release(void* obj) noexcept {
  auto* unknown = static_cast<FUnknown*>(obj);
  auto fn = slotOf(unknown, &FUnknownVtbl::release);
  return fn ? fn(unknown) : 0;
}

TESSEL_VST3_ANY_OBJECT tresult funknown_queryInterface(void* obj, const IID& iid,
                                                       void** out) noexcept {
  if (out == nullptr) return kInvalidArgument;
  *out = nullptr;
  auto* unknown = static_cast<FUnknown*>(obj);
  auto fn = slotOf(unknown, &FUnknownVtbl::queryInterface);
  if (!fn) return kNoInterface;
  return fn(unknown, reinterpret_cast<const char*>(iid.data()), out);
}

tresult componentHandler_beginEdit(IComponentHandler* handler, ParamID id) noexcept {
  auto fn = slotOf(handler, &IComponentHandlerVtbl::beginEdit);
  return fn ? fn(handler, id) : kResultFalse;
}

tresult componentHandler_performEdit(IComponentHandler* handler, ParamID id,
                                     ParamValue valueNormalized) noexcept {
  auto fn = slotOf(handler, &IComponentHandlerVtbl::performEdit);
  return fn ? fn(handler, id, valueNormalized) : kResultFalse;
}

tresult componentHandler_endEdit(IComponentHandler* handler, ParamID id) noexcept {
  auto fn = slotOf(handler, &IComponentHandlerVtbl::endEdit);
  return fn ? fn(handler, id) : kResultFalse;
}

tresult componentHandler_restartComponent(IComponentHandler* handler, int32_t flags) noexcept {
  auto fn = slotOf(handler, &IComponentHandlerVtbl::restartComponent);
  return fn ? fn(handler, flags) : kResultFalse;
}

tresult componentHandler2_setDirty(IComponentHandler2* handler, TBool state) noexcept {
  auto fn = slotOf(handler, &IComponentHandler2Vtbl::setDirty);
  return fn ? fn(handler, state) : kNotImplemented;
}

int32_t eventList_getEventCount(IEventList* list) noexcept {
  auto fn = slotOf(list, &IEventListVtbl::getEventCount);
  return fn ? fn(list) : 0;
}

tresult eventList_getEvent(IEventList* list, int32_t index, Event* e) noexcept {
  auto fn = slotOf(list, &IEventListVtbl::getEvent);
  return fn ? fn(list, index, e) : kResultFalse;
}

tresult eventList_addEvent(IEventList* list, Event* e) noexcept {
  auto fn = slotOf(list, &IEventListVtbl::addEvent);
  return fn ? fn(list, e) : kResultFalse;
}

int32_t parameterChanges_getParameterCount(IParameterChanges* changes) noexcept {
  auto fn = slotOf(changes, &IParameterChangesVtbl::getParameterCount);
  return fn ? fn(changes) : 0;
}

IParamValueQueue* parameterChanges_getParameterData(IParameterChanges* changes,
                                                    int32_t index) noexcept {
  auto fn = slotOf(changes, &IParameterChangesVtbl::getParameterData);
  return fn ? fn(changes, index) : nullptr;
}

ParamID paramValueQueue_getParameterId(IParamValueQueue* queue) noexcept {
  auto fn = slotOf(queue, &IParamValueQueueVtbl::getParameterId);
  return fn ? fn(queue) : kNoParamId;
}

int32_t paramValueQueue_getPointCount(IParamValueQueue* queue) noexcept {
  auto fn = slotOf(queue, &IParamValueQueueVtbl::getPointCount);
  return fn ? fn(queue) : 0;
}

tresult paramValueQueue_getPoint(IParamValueQueue* queue, int32_t index, int32_t* sampleOffset,
                                 double* value) noexcept {
  auto fn = slotOf(queue, &IParamValueQueueVtbl::getPoint);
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

tresult bstream_read(IBStream* stream, void* buffer, int32_t numBytes,
                     int32_t* numBytesRead) noexcept {
  auto fn = slotOf(stream, &IBStreamVtbl::read);
  return fn ? fn(stream, buffer, numBytes, numBytesRead) : kResultFalse;
}

tresult bstream_write(IBStream* stream, void* buffer, int32_t numBytes,
                      int32_t* numBytesWritten) noexcept {
  auto fn = slotOf(stream, &IBStreamVtbl::write);
  return fn ? fn(stream, buffer, numBytes, numBytesWritten) : kResultFalse;
}

tresult bstream_seek(IBStream* stream, int64_t pos, int32_t mode, int64_t* result) noexcept {
  auto fn = slotOf(stream, &IBStreamVtbl::seek);
  return fn ? fn(stream, pos, mode, result) : kResultFalse;
}

tresult bstream_tell(IBStream* stream, int64_t* pos) noexcept {
  auto fn = slotOf(stream, &IBStreamVtbl::tell);
  return fn ? fn(stream, pos) : kResultFalse;
}

tresult plugFrame_resizeView(IPlugFrame* frame, IPlugView* view, ViewRect* newSize) noexcept {
  auto fn = slotOf(frame, &IPlugFrameVtbl::resizeView);
  return fn ? fn(frame, view, newSize) : kResultFalse;
}

tresult runLoop_registerTimer(IRunLoop* loop, ITimerHandler* handler,
                              TimerInterval milliseconds) noexcept {
  auto fn = slotOf(loop, &IRunLoopVtbl::registerTimer);
  return fn ? fn(loop, handler, milliseconds) : kResultFalse;
}

tresult runLoop_unregisterTimer(IRunLoop* loop, ITimerHandler* handler) noexcept {
  auto fn = slotOf(loop, &IRunLoopVtbl::unregisterTimer);
  return fn ? fn(loop, handler) : kResultFalse;
}

}  // namespace tessel::vst3
