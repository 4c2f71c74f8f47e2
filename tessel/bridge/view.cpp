#include "tessel/bridge/view.h"

#include <new>

#include "tessel/runtime/entry.h"
#include "tessel/runtime/services.h"
#include "tessel/vst3/host.h"

namespace tessel::bridge {
namespace {

using namespace vst3;

PlugView* rec(IPlugView* v) { return reinterpret_cast<PlugView*>(v); }
PlugView* rec(IPlugViewContentScaleSupport* s) { return reinterpret_cast<ViewScale*>(s)->view; }
PlugViewTimer* rec(ITimerHandler* t) { return reinterpret_cast<PlugViewTimer*>(t); }

uint32_t viewAddRef(PlugView* v) noexcept { return v->references.fetch_add(1) + 1; }

// The final release tears the framework side down first (the editor is
// removed while the frame and the instance still exist), then lets go of
// the frame and the instance.
uint32_t viewRelease(PlugView* v) noexcept {
  const uint32_t left = v->references.fetch_sub(1) - 1;
  if (left == 0) {
    FwPlugViewDestroy(v->viewID);
    if (v->frame) funknown_release(v->frame);
    funknown_release(v->owner);  // may be the instance's final release
    delete v;
  }
  return left;
}

tresult viewQuery(PlugView* v, const char* iid, void** obj) noexcept {
  if (!obj) return kInvalidArgument;
  *obj = nullptr;
  if (!iid) return kInvalidArgument;
  if (iidEqual(iid, IID_FUnknown) || iidEqual(iid, IID_IPlugView)) {
    *obj = v;
  } else if (iidEqual(iid, IID_IPlugViewContentScaleSupport) && v->scalable) {
    *obj = &v->scale;
  } else {
    return kNoInterface;
  }
  viewAddRef(v);
  return kResultOk;
}

extern "C" {

// IPlugView
tresult view_queryInterface(IPlugView* v, const char* iid, void** obj) { return viewQuery(rec(v), iid, obj); }
uint32_t view_addRef(IPlugView* v) { return viewAddRef(rec(v)); }
uint32_t view_release(IPlugView* v) { return viewRelease(rec(v)); }
tresult view_isPlatformTypeSupported(IPlugView* v, const char* type) {
  return FwPlugViewSupportsPlatform(rec(v)->viewID, type);
}
tresult view_attached(IPlugView* v, void* parent, const char* type) {
  return FwPlugViewAttach(rec(v)->viewID, reinterpret_cast<uintptr_t>(parent), type);
}
tresult view_removed(IPlugView* v) { return FwPlugViewRemove(rec(v)->viewID); }
tresult view_onWheel(IPlugView* v, float distance) { return FwPlugViewWheel(rec(v)->viewID, distance); }
tresult view_onKeyDown(IPlugView* v, char16 key, int16_t keyCode, int16_t modifiers) {
  return FwPlugViewKey(rec(v)->viewID, static_cast<uint16_t>(key), keyCode, modifiers, 1);
}
tresult view_onKeyUp(IPlugView* v, char16 key, int16_t keyCode, int16_t modifiers) {
  return FwPlugViewKey(rec(v)->viewID, static_cast<uint16_t>(key), keyCode, modifiers, 0);
}
tresult view_getSize(IPlugView* v, ViewRect* size) { return FwPlugViewGetSize(rec(v)->viewID, size); }
tresult view_onSize(IPlugView* v, ViewRect* newSize) { return FwPlugViewResize(rec(v)->viewID, newSize); }
tresult view_onFocus(IPlugView* v, TBool state) { return FwPlugViewFocus(rec(v)->viewID, state); }
tresult view_setFrame(IPlugView* v, IPlugFrame* frame) {
  PlugView* r = rec(v);
  if (frame == r->frame) return kResultOk;
  if (frame) funknown_addRef(frame);
  IPlugFrame* previous = r->frame;
  r->frame = frame;
  if (previous) funknown_release(previous);
  return kResultOk;
}
tresult view_canResize(IPlugView* v) { return FwPlugViewCanResize(rec(v)->viewID); }
tresult view_checkSizeConstraint(IPlugView* v, ViewRect* rect) {
  return FwPlugViewConstrainSize(rec(v)->viewID, rect);
}

// IPlugViewContentScaleSupport: the same record, the same count.
tresult scale_queryInterface(IPlugViewContentScaleSupport* s, const char* iid, void** obj) {
  return viewQuery(rec(s), iid, obj);
}
uint32_t scale_addRef(IPlugViewContentScaleSupport* s) { return viewAddRef(rec(s)); }
uint32_t scale_release(IPlugViewContentScaleSupport* s) { return viewRelease(rec(s)); }
tresult scale_setContentScaleFactor(IPlugViewContentScaleSupport* s, float factor) {
  return FwPlugViewScale(rec(s)->viewID, factor);
}

// ITimerHandler
tresult timer_queryInterface(ITimerHandler* t, const char* iid, void** obj) {
  if (!obj) return kInvalidArgument;
  *obj = nullptr;
  if (!iid) return kInvalidArgument;
  if (!iidEqual(iid, IID_FUnknown) && !iidEqual(iid, IID_ITimerHandler)) return kNoInterface;
  rec(t)->references.fetch_add(1);
  *obj = t;
  return kResultOk;
}
uint32_t timer_addRef(ITimerHandler* t) { return rec(t)->references.fetch_add(1) + 1; }
// Never touches the run loop: it was released when the timer stopped.
uint32_t timer_release(ITimerHandler* t) {
  PlugViewTimer* r = rec(t);
  const uint32_t left = r->references.fetch_sub(1) - 1;
  if (left == 0) delete r;
  return left;
}
void timer_onTimer(ITimerHandler* t) {
  PlugViewTimer* r = rec(t);
  // A run loop that still calls a timer after unregisterTimer (one it had
  // already found due) reaches nothing.
  if (r->id.load(std::memory_order_relaxed) == 0) return;
  // The tick may stop this timer and the host may then drop its reference:
  // hold one of our own until the call is over.
  timer_addRef(t);
  if (uintptr_t id = r->id.load(std::memory_order_relaxed)) FwPlugViewTimerTick(id);
  timer_release(t);
}

}  // extern "C"

constexpr IPlugViewVtbl viewVtbl = {
    view_queryInterface, view_addRef,    view_release,  view_isPlatformTypeSupported,
    view_attached,       view_removed,   view_onWheel,  view_onKeyDown,
    view_onKeyUp,        view_getSize,   view_onSize,   view_onFocus,
    view_setFrame,       view_canResize, view_checkSizeConstraint,
};

constexpr IPlugViewContentScaleSupportVtbl viewScaleVtbl = {
    scale_queryInterface, scale_addRef, scale_release, scale_setContentScaleFactor,
};

constexpr ITimerHandlerVtbl timerVtbl = {timer_queryInterface, timer_addRef, timer_release, timer_onTimer};

}  // namespace

IPlugView* createPlugView(IEditController* owner, uintptr_t handle) noexcept {
  auto* v = new (std::nothrow) PlugView{};
  if (!v) return nullptr;
  v->viewID = FwEditControllerCreateView(handle, v, &v->scalable);
  if (v->viewID == 0) {
    delete v;
    return nullptr;
  }
  v->iface.lpVtbl = &viewVtbl;
  v->scale = {{&viewScaleVtbl}, v};
  v->owner = owner;
  v->references.store(1);  // the host's
  funknown_addRef(owner);  // the instance stays alive while the view exists
  return &v->iface;
}

}  // namespace tessel::bridge

using namespace tessel::vst3;
using tessel::bridge::PlugView;
using tessel::bridge::PlugViewTimer;

extern "C" tresult requestPlugViewResize(void* view, ViewRect* rect) {
  auto* v = static_cast<PlugView*>(view);
  IPlugFrame* frame = v->frame;
  if (!frame) return kResultFalse;
  // Both stay alive through the call even if the host releases them from
  // inside it; dropping the view's extra reference afterwards may be its
  // final release.
  funknown_addRef(frame);
  v->references.fetch_add(1);
  const tresult r = plugFrame_resizeView(frame, &v->iface, rect);
  funknown_release(frame);
  funknown_release(&v->iface);
  return r;
}

extern "C" void* startPlugViewTimer(void* view, uintptr_t id, uint64_t intervalMs) {
  auto* v = static_cast<PlugView*>(view);
  IPlugFrame* frame = v->frame;
  if (!frame || !frame->lpVtbl || !frame->lpVtbl->queryInterface) return nullptr;
  void* obj = nullptr;
  if (funknown_queryInterface(frame, IID_IRunLoop, &obj) != kResultOk || !obj) return nullptr;
  auto* loop = static_cast<IRunLoop*>(obj);
  auto* t = new (std::nothrow) PlugViewTimer{};
  if (!t) {
    funknown_release(loop);
    return nullptr;
  }
  t->iface.lpVtbl = &tessel::bridge::timerVtbl;
  t->id.store(id);
  t->loop = loop;  // the timer keeps the run loop's reference until it stops
  t->references.store(1);  // the creator's
  if (runLoop_registerTimer(loop, &t->iface, intervalMs) == kResultOk) return t;
  t->id.store(0);
  tessel::bridge::timer_release(&t->iface);  // freed unless the host kept a reference
  funknown_release(loop);
  return nullptr;
}

extern "C" void stopPlugViewTimer(void* timer) {
  auto* t = static_cast<PlugViewTimer*>(timer);
  t->id.store(0);
  IRunLoop* loop = t->loop;
  runLoop_unregisterTimer(loop, &t->iface);
  funknown_release(loop);
  tessel::bridge::timer_release(&t->iface);
}
