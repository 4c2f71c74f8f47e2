/*
 * Forwards calls to host objects through their function tables. Each wrapper fetches one slot with
 * slotOf, calls it with the object as first argument, and answers with a fixed fallback when there
 * is no slot to call. The funknown_ functions take an untyped pointer, the others the interface
 * they belong to. No state is kept between calls, so reference counting and call order stay with
 * the caller.
 */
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

using detail::slotOf;

// The cast from void* does not adjust the address, so obj must be the interface pointer itself,
// not the address of some object that contains it.
TESSEL_VST3_ANY_OBJECT uint32_t funknown_addRef(void* obj) noexcept {
  auto* unknown = static_cast<FUnknown*>(obj);
  auto fn = slotOf(unknown, &FUnknownVtbl::addRef);
  return fn ? fn(unknown) : 0;
}

// The object may be gone once this returns, so obj must not be used again unless the caller holds
// another reference. A result of 0 is ambiguous: either the last reference was dropped or there
// was no slot to call.
TESSEL_VST3_ANY_OBJECT uint32_t funknown_release(void* obj) noexcept {
  auto* unknown = static_cast<FUnknown*>(obj);
  auto fn = slotOf(unknown, &FUnknownVtbl::release);
  return fn ? fn(unknown) : 0;
}

TESSEL_VST3_ANY_OBJECT tresult funknown_queryInterface(void* obj, const IID& iid,
                                                       void** out) noexcept {
  // Comes first because the next step writes through out; it decides the answer even when obj is
  // null too.
  if (out == nullptr) return kInvalidArgument;
  *out = nullptr;
  auto* unknown = static_cast<FUnknown*>(obj);
  auto fn = slotOf(unknown, &FUnknownVtbl::queryInterface);
  // *out is already null here, so a caller that ignores the result finds no stale pointer.
  if (!fn) return kNoInterface;
  // The slot takes the identifier as raw bytes. By the FUnknown convention a success hands the
  // caller a reference that it must release.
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

tresult eventList_addEvent(IEventList* list, Event* e) noexcept {
  auto fn = slotOf(list, &IEventListVtbl::addEvent);
  return fn ? fn(list, e) : kResultFalse;
}

// The arguments reach the host unchecked. On the fallback path the count keeps whatever the caller
// had in it, so the result must be looked at before the count is believed.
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

// The handler pointer is all that names the timer here, so it must be the one given to
// runLoop_registerTimer.
tresult runLoop_unregisterTimer(IRunLoop* loop, ITimerHandler* handler) noexcept {
  auto fn = slotOf(loop, &IRunLoopVtbl::unregisterTimer);
  return fn ? fn(loop, handler) : kResultFalse;
}

}  // namespace tessel::vst3
